#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Machine/Controller.h"

namespace quarn {

class Project;
struct ToolpathSpec;

// Whether the toolpaths that would go out are calculated and up to date, and
// every text that tells the user what is missing. A plain value: it holds no
// references and compares field by field. Id lists keep the toolpath order.
struct ToolpathReadiness {
    struct Notice {
        enum class Kind { calculating, needRecalculating, failed, notTicked, layerOutputOff, noToolpaths };
        Kind kind = Kind::noToolpaths;
        std::int64_t count = 0; // done for `calculating`; the count of the others
        std::int64_t total = 0; // `calculating` only
        std::vector<std::string> layerNames; // `layerOutputOff` only

        static Notice calculating(std::int64_t done, std::int64_t total) { return {Kind::calculating, done, total, {}}; }
        static Notice needRecalculating(std::int64_t n) { return {Kind::needRecalculating, n, 0, {}}; }
        static Notice failed(std::int64_t n) { return {Kind::failed, n, 0, {}}; }
        static Notice notTicked(std::int64_t n) { return {Kind::notTicked, n, 0, {}}; }
        static Notice layerOutputOff(std::vector<std::string> names) {
            return {Kind::layerOutputOff, 0, 0, std::move(names)};
        }
        static Notice noToolpaths() { return {Kind::noToolpaths, 0, 0, {}}; }

        bool operator==(const Notice&) const = default;
    };

    // Only the wording of `noToolpaths` depends on where the notice is shown.
    enum class Place { control, save };

    using MachineOf = std::function<MachineKind(const ToolpathSpec&)>;
    using IDSet = std::set<Uuid>;

    std::optional<MachineKind> machine; // none covers all toolpaths
    std::vector<Uuid> ready;
    std::vector<Uuid> computing;
    std::vector<Uuid> stale;
    std::vector<Uuid> failed;
    std::vector<Uuid> failedNoVectors; // part of `failed`
    std::vector<Uuid> unticked;
    std::vector<Uuid> layerOff;
    std::vector<std::string> offLayerNames; // in layer order, each once

    ToolpathReadiness() = default;
    explicit ToolpathReadiness(std::optional<MachineKind> machine_) : machine(machine_) {}

    static ToolpathReadiness classify(const Project& project, std::optional<MachineKind> machine,
                                      const MachineOf& machineOf, const IDSet& calculated, const IDSet& computing,
                                      const IDSet& failed, const IDSet& noVectors);

    std::int64_t ticked() const;
    std::int64_t total() const;
    std::int64_t notReady() const;
    bool isUpToDate() const;
    bool canRun() const;
    bool failedHaveNothingToCut() const;
    std::vector<Notice> notices() const;
    std::string text(const Notice& notice, Place place) const;
    // The waiting text while something computes, else the label unchanged.
    std::string buttonLabel(std::string_view label) const;
    // Ready toolpaths whose warnings say they cut deeper than the material.
    std::vector<std::string> tooDeepNames(const Project& project,
                                          const std::function<std::vector<std::string>(const Uuid&)>& warnings) const;

    static std::optional<std::string> tooDeepMessage(const std::vector<std::string>& names);

    static std::string waiting(std::int64_t n);
    static std::string calculating(std::int64_t done, std::int64_t total, bool laser);
    static std::string needRecalculating(std::int64_t n, bool laser);
    static std::string failedText(std::int64_t n, bool laser, bool nothingToCut);
    static std::string nothingToCut(std::int64_t n, bool laser);
    static std::string notTicked(std::int64_t n, bool laser);
    static std::string layerOutputOff(const std::vector<std::string>& names);
    static std::string noToolpaths(bool laser, Place place);
    static std::string deleteFailedButton(std::int64_t n);
    static std::string deleteFailedTitle(std::int64_t n);
    static constexpr std::string_view deleteFailedMessage = "Their settings go too. Edit › Undo brings them back.";
    static constexpr std::string_view deleteFailedUndo = "Delete Toolpaths";
    static constexpr std::string_view notUpToDateHelp = "Some ticked toolpaths aren't up to date yet.";
    static constexpr std::string_view tooDeepPhrase = "deeper than the material";

    bool operator==(const ToolpathReadiness&) const = default;
};

} // namespace quarn
