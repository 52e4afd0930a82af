// Live edits of design tools, and the one-shot transforms of the selection.
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Project/CoordinateReach.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {
// endLiveEdit compares this with activeToolID_: the trimming of models runs for this tool alone.
const std::string nodeEditingToolID = "com.quarn.vector.nodes";
} // namespace

// Must run before the tool touches the project, because the snapshot pushed here is the state that
// undo returns to. From here until the edit ends or is cancelled, liveEditOpen_ says that the
// newest undo entry belongs to this edit.
void Editing::beginLiveEditWithLabel(const std::string& label) {
    model_.document().mutableUndoStack().push_back({label, model_.document().project(), {}});
    model_.document().mutableRedoStack().clear();
    liveEditOpen_ = true;
    changes_.publish(ModelChanges::Topic::History);
}

void Editing::cancelLiveEdit() {
    // A tool that cancels without having begun must not cost the user the
    // newest ordinary undo step.
    if (!liveEditOpen_) return;
    // Only the undo entry goes: the project stays as the tool left it, and the redo steps cleared
    // at the beginning don't come back.
    liveEditOpen_ = false;
    if (!model_.document().undoStack().empty()) model_.document().mutableUndoStack().pop_back();
    changes_.publish(ModelChanges::Topic::History);
}

// Settles the project after a tool has changed it; `before` is the project as it was ahead of the
// change. The order matters: the coordinate limit can reject everything, so it comes first, and
// stale results are judged last, against the finished project. It also works with no live edit
// open, but then leaves the undo stack and the log alone.
void Editing::endLiveEdit(const Project& before) {
    const bool wasOpen = liveEditOpen_;
    liveEditOpen_ = false;
    if (const auto past = pastCoordinateLimit(model_.document().project(), &before)) {
        // The step is taken back whole, as though it had never begun.
        if (wasOpen && !model_.document().undoStack().empty()) model_.document().mutableUndoStack().pop_back();
        model_.document().setProject(before);
        if (wasOpen) changes_.publish(ModelChanges::Topic::History);
        const ReachRefusal refusal = reachRefusal(*past);
        model_.messages().setAlert(
            Messages::AlertMessage{Uuid::random(), refusal.title, refusal.message, std::nullopt});
        return;
    }
    // Without an open live edit the newest undo entry belongs to another step:
    // its label must not name this change in the log.
    if (wasOpen && !model_.document().undoStack().empty()) {
        // Logged before `working` is copied below, so that the later setProject calls carry the
        // log entry along.
        Project logged = model_.document().project();
        logged.appendChange(model_.document().undoStack().back().label, model_.clock().wallClock());
        model_.document().setProject(std::move(logged));
    }
    // New vectors get their layer first, since field values and arrays are worked out from this
    // same copy. The project is replaced only if something differs; a changed madeFrom in one
    // array is enough, even when the projects compare equal.
    Project working = model_.document().project();
    model_.document().putNewVectorsOnActiveLayer(working, before);
    const TextFieldValues values = model_.fields().fieldValues(working);
    const bool regenerated = model_.arrays().regenerateArraysIn(working, values);
    bool same = !regenerated && working == model_.document().project();
    if (same)
        for (std::size_t i = 0; i < working.arrays->size(); ++i)
            if (!((*working.arrays)[i].madeFrom == (*model_.document().project().arrays)[i].madeFrom)) same = false;
    if (!same) model_.document().setProject(std::move(working));

    if (activeToolID_ == nodeEditingToolID && !model_.document().project().models->empty()) {
        Project trimmed = model_.document().project();
        const std::vector<Uuid> refitted = trimmed.trimModels(before);
        model_.document().setProject(std::move(trimmed));
        if (!refitted.empty()) {
            // Trimming may have removed selected paths, so only ids that path() still finds stay
            // selected.
            IDSet kept;
            for (const Uuid& id : selection_)
                if (model_.document().project().path(id)) kept.insert(id);
            setSelection(std::move(kept));
        }
    }
    if (wasOpen) changes_.publish(ModelChanges::Topic::History);
    model_.generation().invalidateStaleResults(before, true);
}

void Editing::transformSelection(const Transform2D& transform, const std::string& label) {
    if (selection_.empty()) return;
    // The edit works on a copy of the ids, so a change of selection_ during mutate can't alter
    // what is transformed.
    const IDSet ids = selection_;
    model_.document().mutate(label, [&](Project& p) { p.transformVectors(ids, transform, false); });
}

void Editing::mirrorSelection(bool horizontal) {
    const Rect2 box = selectionBounds();
    // A box with min above max means there is nothing to flip. A box of zero width, such as x from
    // 10 to 10, passes.
    if (box.minX > box.maxX || box.minY > box.maxY) return;
    const Vec2 c{(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
    const Transform2D flip = Transform2D::translation(c.x, c.y)
                                 .concatenating(Transform2D::scale(horizontal ? -1 : 1, horizontal ? 1 : -1))
                                 .concatenating(Transform2D::translation(-c.x, -c.y));
    const IDSet ids = selection_;
    model_.document().mutate(horizontal ? "Flip horizontal" : "Flip vertical", [&](Project& p) { p.transformVectors(ids, flip, true); });
}

void Editing::centerSelectionOnMaterial() {
    const Rect2 box = selectionBounds();
    if (box.minX > box.maxX || box.minY > box.maxY || selection_.empty()) return;
    // The shift is the middle of the material less the middle of the box: with a width of 300 and
    // a box from 10 to 50, dx is 150 - 30 = 120.
    const double dx = model_.document().project().job.width / 2 - (box.minX + box.maxX) / 2;
    const double dy = model_.document().project().job.height / 2 - (box.minY + box.maxY) / 2;
    const IDSet ids = selection_;
    model_.document().mutate("Center on material",
           [&](Project& p) { p.transformVectors(ids, Transform2D::translation(dx, dy), false); });
}

} // namespace quarn
