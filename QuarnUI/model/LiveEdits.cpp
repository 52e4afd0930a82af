// Live edits of design tools, and the one-shot transforms of the selection.
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Project/CoordinateReach.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {
const std::string nodeEditingToolID = "com.quarn.vector.nodes";
} // namespace

void AppModel::beginLiveEditWithLabel(const std::string& label) {
    document().mutableUndoStack().push_back(Document::UndoEntry{label, document().project(), {}});
    document().mutableRedoStack().clear();
    liveEditOpen_ = true;
    notify(Topic::History);
}

void AppModel::cancelLiveEdit() {
    // A tool that cancels without having begun must not cost the user the
    // newest ordinary undo step.
    if (!liveEditOpen_) return;
    liveEditOpen_ = false;
    if (!document().mutableUndoStack().empty()) document().mutableUndoStack().pop_back();
    notify(Topic::History);
}

void AppModel::endLiveEdit(const Project& before) {
    const bool wasOpen = liveEditOpen_;
    liveEditOpen_ = false;
    if (const auto past = pastCoordinateLimit(document().project(), &before)) {
        // The step is taken back whole, as though it had never begun.
        if (wasOpen && !document().mutableUndoStack().empty()) document().mutableUndoStack().pop_back();
        document().setProject(before);
        if (wasOpen) notify(Topic::History);
        const ReachRefusal refusal = reachRefusal(*past);
        messages().setAlert(
            Messages::AlertMessage{Uuid::random(), refusal.title, refusal.message, std::nullopt});
        return;
    }
    // Without an open live edit the newest undo entry belongs to another step:
    // its label must not name this change in the log.
    if (wasOpen && !document().mutableUndoStack().empty()) {
        Project logged = document().project();
        logged.appendChange(document().mutableUndoStack().back().label, now());
        document().setProject(std::move(logged));
    }
    Project working = document().project();
    document().putNewVectorsOnActiveLayer(working, before);
    const TextFieldValues values = fields().fieldValues(working);
    const bool regenerated = arrays().regenerateArraysIn(working, values);
    bool same = !regenerated && working == document().project();
    if (same)
        for (std::size_t i = 0; i < working.arrays->size(); ++i)
            if (!((*working.arrays)[i].madeFrom == (*document().project().arrays)[i].madeFrom)) same = false;
    if (!same) setProject(std::move(working));

    if (activeToolID_ == nodeEditingToolID && !document().project().models->empty()) {
        Project trimmed = document().project();
        const std::vector<Uuid> refitted = trimmed.trimModels(before);
        document().setProject(std::move(trimmed));
        if (!refitted.empty()) {
            IDSet kept;
            for (const Uuid& id : selection_)
                if (document().project().path(id)) kept.insert(id);
            setSelection(std::move(kept));
        }
    }
    if (wasOpen) notify(Topic::History);
    invalidateStaleResults(before, true);
}

void AppModel::transformSelection(const Transform2D& transform, const std::string& label) {
    if (selection_.empty()) return;
    const IDSet ids = selection_;
    document().mutate(label, [&](Project& p) { p.transformVectors(ids, transform, false); });
}

void AppModel::mirrorSelection(bool horizontal) {
    const Rect2 box = selectionBounds();
    if (box.minX > box.maxX || box.minY > box.maxY) return;
    const Vec2 c{(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
    const Transform2D flip = Transform2D::translation(c.x, c.y)
                                 .concatenating(Transform2D::scale(horizontal ? -1 : 1, horizontal ? 1 : -1))
                                 .concatenating(Transform2D::translation(-c.x, -c.y));
    const IDSet ids = selection_;
    document().mutate(horizontal ? "Flip horizontal" : "Flip vertical", [&](Project& p) { p.transformVectors(ids, flip, true); });
}

void AppModel::centerSelectionOnMaterial() {
    const Rect2 box = selectionBounds();
    if (box.minX > box.maxX || box.minY > box.maxY || selection_.empty()) return;
    const double dx = document().project().job.width / 2 - (box.minX + box.maxX) / 2;
    const double dy = document().project().job.height / 2 - (box.minY + box.maxY) / 2;
    const IDSet ids = selection_;
    document().mutate("Center on material",
           [&](Project& p) { p.transformVectors(ids, Transform2D::translation(dx, dy), false); });
}

} // namespace quarn
