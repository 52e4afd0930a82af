// Edits of one placed 3D model: its depth, its proportions lock and the
// shaving of narrow bumps off its outline.
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {
// The edits below ask this first, so an id that is no longer in the project makes no document edit
// at all.
bool hasPlacedModel(const Project& project, const Uuid& id) {
    for (const PlacedModel& m : *project.models)
        if (m.id == id) return true;
    return false;
}
} // namespace

void Editing::setModelDepth(const Uuid& modelID, double depth) {
    if (!hasPlacedModel(model_.document().project(), modelID)) return;
    model_.document().mutate("3D model depth", [&](Project& p) { p.setModelDepth(modelID, depth); });
}

void Editing::cleanModelEdges(const Uuid& modelID, double width) {
    if (!hasPlacedModel(model_.document().project(), modelID)) return;
    // Stays empty when the width would consume the whole model and is 0 when nothing was narrow
    // enough. Both are explained to the user; any other result shows in the outline itself and
    // needs no message.
    std::optional<double> outcome;
    model_.document().mutate("Clean up 3D model edges", [&](Project& p) { outcome = p.cleanModelEdges(modelID, width); });
    // Cleaning can remove paths, so the selection is rebuilt from the ids the project still has.
    IDSet kept;
    for (const Uuid& id : selection_)
        if (model_.document().project().path(id)) kept.insert(id);
    setSelection(std::move(kept));
    if (!outcome)
        model_.messages().setAlert(Messages::AlertMessage{
            Uuid::random(), "Clean Up Edges", "That width would remove the whole model. Try a smaller one.",
            std::nullopt});
    else if (*outcome == 0)
        model_.messages().setAlert(Messages::AlertMessage{
            Uuid::random(), "Clean Up Edges",
            "No bumps that narrow were found. Try a larger width, or remove a bump by editing "
            "the outline's nodes.",
            std::nullopt});
}

void Editing::setModelProportionsLocked(const Uuid& modelID, bool locked) {
    if (!hasPlacedModel(model_.document().project(), modelID)) return;
    // The edit's name follows the new state, so locking and unlocking are told apart.
    model_.document().mutate(locked ? "Lock 3D model proportions" : "Unlock 3D model proportions",
           [&](Project& p) { p.setModelProportionsLocked(modelID, locked); });
}

double Editing::modelCleanWidth(const SettingsStore& settings) {
    const auto stored = settings.number(modelCleanWidthKey);
    // A missing, zero or negative setting falls back to the default, so callers get a stored width
    // only when it is above zero.
    return stored && *stored > 0 ? *stored : defaultModelCleanWidth;
}

} // namespace quarn
