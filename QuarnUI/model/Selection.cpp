// The selection and its rules.
#include <algorithm>
#include <unordered_set>

#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {

void Editing::setSelection(IDSet selection) {
    const IDSet previous = selection_;
    // Compares the request as it came in, before the rules below change it, so a pending tip goes
    // even when they lead back to the same selection.
    const bool assignedDiffers = selection != previous;
    IDSet value = std::move(selection);

    // Array copies are never selected themselves: their arrays' sources are.
    if (!model_.document().project().arrays->empty() && !value.empty()) value = model_.document().project().redirectingArrayCopies(value);

    // An empty request skips the lookup and its fallback, so clearing the selection works.
    if (!value.empty()) {
        // The few chosen ids are looked for among the paths, not the paths among them.
        auto named = [this](const IDSet& ids) {
            IDSet found;
            for (const VectorPath& p : model_.document().project().paths)
                if (ids.contains(p.id)) found.insert(p.id);
            return found;
        };
        IDSet kept = named(value);
        // A smaller set means that some ids name no path. Those that do are kept: {A, gone}
        // becomes {A}. If none is left, the previous selection stays, as far as its paths still
        // exist.
        if (kept.size() != value.size()) {
            if (kept.empty()) kept = named(previous);
            value = std::move(kept);
        }
    }

    // Spares building the set of unselectable paths when no layer is locked or hidden.
    const bool anyClosedLayer = std::any_of(model_.document().project().layers->begin(), model_.document().project().layers->end(),
                                            [](const Layer& l) { return l.locked || !l.visible; });
    if (anyClosedLayer && !value.empty()) {
        // Comes after the fallback, so paths brought back from the previous selection are filtered
        // as well.
        const IDSet closed = model_.document().project().unselectablePathIDs();
        for (auto it = value.begin(); it != value.end();)
            it = closed.contains(*it) ? value.erase(it) : std::next(it);
    }

    // Collects both possible changes, so listeners hear at most one publish per call.
    ModelChanges::Change change;
    if (pendingDetailTip_ && assignedDiffers) {
        pendingDetailTip_.reset();
        change |= ModelChanges::Topic::Selection;
    }
    if (value != selection_) {
        selection_ = std::move(value);
        change |= ModelChanges::Topic::Selection;
    }
    if (change) changes_.publish(change);
}

void Editing::setPendingDetailTip(std::optional<Uuid> id) {
    if (pendingDetailTip_ == id) return;
    pendingDetailTip_ = id;
    changes_.publish(ModelChanges::Topic::Selection);
}

// Returns copies in the project's path order, whatever order they were chosen in.
std::vector<VectorPath> Editing::selectedPaths() const {
    std::vector<VectorPath> out;
    if (selection_.empty()) return out;
    for (const VectorPath& p : model_.document().project().paths)
        if (selection_.contains(p.id)) out.push_back(p);
    return out;
}

Rect2 Editing::selectionBounds() const {
    Rect2 box = Rect2::empty;
    if (selection_.empty()) {
        // Holds no chunks of a document nothing is selected in.
        selectionBoundsMemo_.clear();
        selectionBoundsOf_.clear();
        return box;
    }
    // Each chunk's box depends on the selection as well as on the paths, so boxes made for another
    // selection are dropped.
    if (selectionBoundsOf_ != selection_) {
        selectionBoundsMemo_.clear();
        selectionBoundsOf_ = selection_;
    }
    const CowList<VectorPath>& paths = model_.document().project().paths;
    selectionBoundsMemo_.update(paths, [&](std::size_t first, std::size_t end) {
        // A chunk without selected paths stays empty and adds nothing to the union.
        Rect2 chunk = Rect2::empty;
        for (std::size_t i = first; i < end; ++i)
            if (selection_.contains(paths[i].id)) chunk = chunk.unionWith(paths[i].bounds());
        return chunk;
    });
    for (std::size_t c = 0; c < selectionBoundsMemo_.size(); ++c) box = box.unionWith(selectionBoundsMemo_[c]);
    return box;
}

void Editing::selectAll() {
    const IDSet closed = model_.document().project().unselectablePathIDs();
    IDSet all;
    for (const VectorPath& p : model_.document().project().paths)
        if (!closed.contains(p.id)) all.insert(p.id);
    // Array copies may be in the set; setSelection replaces them with their sources.
    setSelection(std::move(all));
}

std::vector<TextBlock> Editing::selectedTextBlocks() const {
    // A text's paths carry its block's id as their group, so one selected path is enough to return
    // the whole block, and several of the same block return it once.
    std::set<Uuid> groups;
    for (const VectorPath& p : model_.document().project().paths)
        if (selection_.contains(p.id) && p.groupID) groups.insert(*p.groupID);
    std::vector<TextBlock> out;
    for (const TextBlock& block : *model_.document().project().textBlocks)
        if (groups.contains(block.id)) out.push_back(block);
    return out;
}

bool Editing::selectionIsText() const {
    const std::vector<VectorPath> paths = selectedPaths();
    // all_of is true for an empty range, so an empty selection needs its own answer.
    if (paths.empty()) return false;
    std::set<Uuid> blocks;
    for (const TextBlock& block : *model_.document().project().textBlocks) blocks.insert(block.id);
    // One path without a group, or in a group that is no text block, makes the answer false.
    return std::all_of(paths.begin(), paths.end(),
                       [&](const VectorPath& p) { return p.groupID && blocks.contains(*p.groupID); });
}

} // namespace quarn
