// Adding, deleting and grouping vectors; traced and optimized vectors.
#include <set>

#include "QuarnCore/Vectors/CurveFitterPaths.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {
constexpr double tracedCornerAngle = 40; // degrees
} // namespace

void Editing::addPaths(std::vector<VectorPath> paths, bool select, const std::string& label) {
    if (paths.empty()) return;
    IDSet ids;
    for (const VectorPath& p : paths) ids.insert(p.id);
    model_.document().mutate(label, [&](Project& p) {
        for (const VectorPath& path : paths) p.paths.push_back(path);
    });
    if (select) setSelection(std::move(ids));
}

void Editing::deleteSelection(const std::optional<std::string>& label, bool confirmed) {
    if (selection_.empty()) return;
    if (!confirmed && confirmingArrayDelete(selection_, label)) return;
    const IDSet ids = selection_;
    const std::string name =
        label ? *label : (ids.size() == 1 ? std::string("Delete vector") : "Delete " + std::to_string(ids.size()) + " vectors");
    model_.document().mutate(name, [&](Project& p) {
        p.paths.eraseIf([&](const VectorPath& path) { return ids.contains(path.id); });
        auto& toolpaths = p.toolpaths.mutate();
        for (ToolpathSpec& spec : toolpaths)
            std::erase_if(spec.pathIDs, [&](const Uuid& id) { return ids.contains(id); });
    });
    setSelection({});
}

bool Editing::confirmingArrayDelete(const IDSet& selection, const std::optional<std::string>& label) {
    const std::vector<PathArray> arrays = model_.document().project().arraysWholly(selection);
    if (arrays.empty()) return false;
    std::int64_t copies = 0;
    for (const PathArray& a : arrays) copies += a.copyCount();
    setPendingArrayDelete(PendingArrayDelete{Uuid::random(), selection, label, copies});
    return true;
}

void Editing::deleteConfirmedArray(const PendingArrayDelete& pending) {
    setPendingArrayDelete(std::nullopt);
    setSelection(pending.selection);
    deleteSelection(pending.label, true);
}

void Editing::setPendingArrayDelete(std::optional<PendingArrayDelete> pending) {
    if (pendingArrayDelete_ == pending) return;
    pendingArrayDelete_ = std::move(pending);
    changes_.publish(ModelChanges::Topic::Sheets);
}

DesignHost::IDSet Editing::expandGroups(const IDSet& ids) const {
    IDSet result = ids;
    std::set<Uuid> groups;
    for (const VectorPath& p : model_.document().project().paths)
        if (ids.contains(p.id) && p.groupID) groups.insert(*p.groupID);
    if (!groups.empty())
        for (const VectorPath& p : model_.document().project().paths)
            if (p.groupID && groups.contains(*p.groupID)) result.insert(p.id);
    for (const PlacedModel& m : *model_.document().project().models) {
        if (!result.contains(m.frameID)) continue;
        for (const SurfaceDetail& d : model_.document().project().details(m.frameID))
            for (const VectorPath& q : model_.document().project().detailPaths(d)) result.insert(q.id);
    }
    return result;
}

bool Editing::canGroupSelection() const {
    const std::vector<VectorPath> selected = selectedPaths();
    if (selected.size() < 2) return false;
    std::set<std::optional<Uuid>> groups;
    for (const VectorPath& p : selected) groups.insert(p.groupID);
    if (groups.size() > 1) return true;
    const std::optional<Uuid> only = *groups.begin();
    if (!only) return true;
    for (const VectorPath& p : model_.document().project().paths)
        if (p.groupID == only && !selection_.contains(p.id)) return true;
    return false;
}

bool Editing::canUngroupSelection() const {
    for (const VectorPath& p : model_.document().project().paths)
        if (selection_.contains(p.id) && p.groupID) return true;
    return false;
}

void Editing::groupSelection() {
    if (selection_.size() < 2) return;
    const Uuid group = Uuid::random();
    const IDSet ids = selection_;
    model_.document().mutate("Group", [&](Project& p) {
        p.paths.modifyEach([&](VectorPath& path) {
            if (!ids.contains(path.id)) return false;
            path.groupID = group;
            return true;
        });
    });
}

void Editing::ungroupSelection() {
    const IDSet ids = selection_;
    model_.document().mutate("Ungroup", [&](Project& p) {
        p.paths.modifyEach([&](VectorPath& path) {
            if (!ids.contains(path.id) || !path.groupID) return false;
            path.groupID.reset();
            return true;
        });
    });
}

void Editing::addTracedVectors(const std::vector<std::vector<Vec2>>& outlines, double tolerance, bool centered) {
    if (outlines.empty()) return;
    Rect2 bounds = Rect2::empty;
    for (const auto& outline : outlines)
        for (const Vec2& v : outline) bounds = bounds.unionWith(Rect2{v.x, v.y, v.x, v.y});
    Vec2 offset{0, 0};
    if (centered)
        offset = {model_.document().project().job.width / 2 - (bounds.minX + bounds.maxX) / 2,
                  model_.document().project().job.height / 2 - (bounds.minY + bounds.maxY) / 2};
    const Uuid group = Uuid::random();
    std::vector<VectorPath> paths;
    for (const auto& outline : outlines) {
        std::vector<Vec2> moved;
        moved.reserve(outline.size());
        for (const Vec2& v : outline) moved.push_back({v.x + offset.x, v.y + offset.y});
        paths.push_back(CurveFitter::fitted(VectorPath(Uuid::random(), std::move(moved), true, group), tolerance,
                                            tracedCornerAngle));
    }
    addPaths(std::move(paths), true, "Image to vectors");
    model_.view().setSidebarTab(SidebarTab::design);
    model_.view().setViewMode(ViewMode::design);
    model_.view().requestZoomToFit();
}

VectorOptimizer::Report Editing::optimizeVectors(const VectorOptimizer::Options& options) {
    const IDSet ids = selection_;
    std::optional<VectorOptimizer::Result> kept;
    model_.document().mutate("Optimize for CNC", [&](Project& p) { kept = VectorOptimizer::apply(p, ids, options); });
    if (!kept) return {};
    if (!ids.empty()) {
        IDSet result;
        for (const VectorPath& p : kept->paths) result.insert(p.id);
        setSelection(std::move(result));
    }
    return kept->report;
}

} // namespace quarn
