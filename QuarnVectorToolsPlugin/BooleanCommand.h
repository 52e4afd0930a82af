#pragma once

#include <optional>
#include <string_view>

#include "QuarnKit/Design/VectorCommand.h"

namespace quarn {

// Weld, subtract or intersect the selected closed shapes. Open paths are left
// as they are and counted in the message.
class BooleanCommand : public VectorCommand {
public:
    enum class Kind { weld, subtract, intersect };
    static constexpr Kind allKinds[] = {Kind::weld, Kind::subtract, Kind::intersect};
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);

    explicit BooleanCommand(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }

    std::string id() const override;
    std::string title() const override;
    std::string symbol() const override;
    std::string summary() const override;
    bool isEnabled(const std::vector<VectorPath>& selected) const override;
    // Throws VectorCommandError; a clipper over its work budget is one too.
    VectorCommandResult run(const std::vector<VectorPath>& selected, const Project& project) const override;
    VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                          const ParameterValues&) const override {
        return run(selected, project);
    }

private:
    Kind kind_;
};

} // namespace quarn
