#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/Project.h"

namespace quarn {

// One group of the design as the assistant shows it: the paths sharing a group
// id, or one path without a group. Labels hold for one request only.
struct SceneGroup {
    Uuid id;          // the paths' group id, or the lone path's own id
    std::string label; // "G" and the 1-based position in the list
    std::vector<Uuid> pathIDs; // in the project's path order
    Rect2 bounds = Rect2::empty; // mm
    int closedCount = 0;
    int openCount = 0;
    std::optional<AssistantIntent> intent; // of the group's annotation
    std::optional<std::string> text;       // of the text block the group's outlines come from
    std::optional<std::string> note;       // of the group's annotation
    bool selected = false;                 // any of its paths is selected
    std::optional<std::string> modelLabel; // "M" label of a placed model that one of its paths frames
    std::optional<std::string> modelName;

    bool isModel() const { return modelLabel.has_value(); }
    bool operator==(const SceneGroup&) const = default;
};

// A placed model that can be named, with the group holding its frame.
struct SceneModel {
    std::string label; // "M" and the 1-based position among the project's placed models
    PlacedModel model;
    SceneGroup group;

    bool operator==(const SceneModel&) const = default;
};

// The design described to the chat model, and its references resolved back.
// Pure functions over a project and the selected path ids; ids matching no
// path are ignored.
namespace AssistantScene {

std::vector<SceneGroup> groups(const Project& project, const Project::IDSet& selection);
std::vector<SceneModel> models(const Project& project, const std::vector<SceneGroup>& groups);
// Plain text without a final line feed. Compute `groups` once per request and
// resolve the reply's references against the same list.
std::string summary(const Project& project, const Project::IDSet& selection, const std::vector<SceneGroup>& groups);
std::string summary(const Project& project, const Project::IDSet& selection);
// One line on the selected vectors; none when no path is selected.
std::optional<std::string> selectionLine(const Project& project, const Project::IDSet& selection,
                                         const std::vector<SceneGroup>& groups);
std::optional<std::string> selectionLine(const Project& project, const Project::IDSet& selection);

// The groups a reference names within the list shown to the model: "all",
// "last" (the groups in `last`, else the list's last group), "selection",
// the placed models, a "G" label, an "M" label, or a group id. Empty: it names nothing.
std::vector<SceneGroup> resolve(std::string_view reference, const std::vector<SceneGroup>& groups,
                                const std::vector<Uuid>& last);
// "last", "latest" or "previous", ignoring case and surrounding spaces and tabs.
bool isLastRef(std::string_view reference);
// A word for the placed models as a whole, such as "the model" or "This 3D relief".
bool isModelRef(std::string_view reference);

} // namespace AssistantScene

} // namespace quarn

template <> struct std::hash<quarn::SceneGroup> {
    std::size_t operator()(const quarn::SceneGroup& g) const noexcept;
};
template <> struct std::hash<quarn::SceneModel> {
    std::size_t operator()(const quarn::SceneModel& m) const noexcept;
};
