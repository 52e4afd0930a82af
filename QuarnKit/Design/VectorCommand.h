#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnKit/Design/KitList.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Project/ParameterValues.h"

namespace quarn {

class Project;

// What a vector command asks the application to do with the document.
struct VectorCommandResult {
    // For each input path that goes away, the ids of the paths in `added`
    // that take its place in toolpaths; an empty list drops it from them.
    std::map<Uuid, std::vector<Uuid>> replacements;
    // New paths; when there are any they become the selection.
    std::vector<VectorPath> added;
    // Shown after the command, titled with the command's title.
    std::optional<std::string> message;
    // Per-plug-in data to store; none removes the entry.
    std::map<std::string, std::optional<std::vector<std::uint8_t>>> pluginData;
    std::map<Uuid, Transform2D> moved;
};

// A command's refusal; the message is shown to the user as it is.
class VectorCommandError : public Error {
public:
    explicit VectorCommandError(const std::string& message) : Error(message) {}
    std::string message() const { return what(); }
};

// An operation on the selected vectors that a plug-in adds to the canvas.
// A command implements at least one of the two run operations: each default
// forwards to the other.
class VectorCommand {
public:
    virtual ~VectorCommand() = default;

    virtual std::string id() const = 0;
    // Also the undo label and the title of its alerts.
    virtual std::string title() const = 0;
    virtual std::string symbol() const = 0;
    virtual std::string summary() const { return {}; }
    virtual bool isEnabled(const std::vector<VectorPath>& selected) const { return !selected.empty(); }
    virtual bool isEnabledInProject(const std::vector<VectorPath>& selected, const Project& project) const;
    virtual bool showsInContextMenu(const std::vector<VectorPath>& selected, const Project& project) const;
    virtual std::vector<ParameterDescriptor> parameters() const { return {}; }
    // Both may throw VectorCommandError.
    virtual VectorCommandResult run(const std::vector<VectorPath>& selected, const Project& project) const;
    virtual VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                                  const ParameterValues& parameters) const;
};

class VectorCommandRegistry {
public:
    using CommandPtr = std::shared_ptr<VectorCommand>;

    const std::vector<CommandPtr>& all() const { return list_.items(); }
    void registerCommand(CommandPtr command) { list_.put(std::move(command)); }
    void unregisterCommand(std::string_view id) { list_.remove(id); }
    CommandPtr command(std::string_view id) const { return list_.find(id); }

private:
    detail::KitList<VectorCommand> list_;
};

} // namespace quarn
