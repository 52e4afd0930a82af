// Emboss, engrave and laser details of placed models made from the canvas,
// and vectors traced from a model's relief.
#include <algorithm>

#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// Compares as sets, so order and repeats in members don't matter: a detail over a and b matches
// the list b, a, b, but not a alone.
bool sameMembers(const Project& p, const SurfaceDetail& detail, const std::vector<Uuid>& members) {
    std::set<Uuid> have;
    for (const VectorPath& path : p.detailPaths(detail)) have.insert(path.id);
    return have == std::set<Uuid>(members.begin(), members.end());
}

// The existing detail's sizes for a remade detail, else the defaults.
std::optional<SurfaceDetail> addFrom(Project& p, const DetailCandidate& c, SurfaceDetail::Carve carve) {
    // Only height, line width, wall and wall angle are carried over. The carve is the caller's
    // choice, and the old laser setting isn't passed on, so a caller that wants one must set it on
    // the result.
    SurfaceDetail sizes;
    if (c.detail) sizes = *c.detail;
    return p.addDetail(c.members, c.model.id, carve, c.detail ? sizes.height : SurfaceDetail::defaultHeight,
                       c.detail ? sizes.lineWidth : SurfaceDetail::defaultLineWidth,
                       c.detail ? sizes.wall : SurfaceDetail::Wall::straight,
                       c.detail ? sizes.wallAngle : SurfaceDetail::defaultWallAngle);
}

} // namespace

std::optional<DetailCandidate> Toolpaths::detailCandidate() const { return model_.document().project().detailCandidate(model_.editing().selection()); }

// Applies a carve to the selected vectors on their model. The candidate is taken before the edit
// starts, and without one nothing is recorded in the document.
void Toolpaths::addDetail(SurfaceDetail::Carve carve) {
    const std::optional<DetailCandidate> c = detailCandidate();
    if (!c) return;
    model_.editing().setPendingDetailTip(std::nullopt);
    model_.document().mutate(carve == SurfaceDetail::Carve::emboss ? "Emboss" : "Engrave", [&](Project& p) {
        // The same vectors mean an edit in place, which keeps the detail's sizes and laser
        // setting. With a detail over a and b and a selection of a, b and c, the members differ
        // and a detail is added over all three with the old sizes.
        if (c->detail && sameMembers(p, *c->detail, c->members)) {
            SurfaceDetail changed = *c->detail;
            changed.carve = carve;
            p.setDetail(changed);
            return;
        }
        addFrom(p, *c, carve);
    });
}

// Works in two stages: first the detail gets its laser setting in one document edit, then a laser
// toolpath over the same vectors is built and committed as a draft. A laser of none is refused
// before anything is touched.
void Toolpaths::addLaserDetail(SurfaceDetail::Laser laser) {
    if (laser == SurfaceDetail::Laser::none) return;
    const std::optional<DetailCandidate> c = detailCandidate();
    if (!c) return;
    model_.editing().setPendingDetailTip(std::nullopt);
    const bool line = laser == SurfaceDetail::Laser::line;
    model_.document().mutate(line ? "Laser line" : "Laser fill", [&](Project& p) {
        if (c->detail && sameMembers(p, *c->detail, c->members)) {
            SurfaceDetail changed = *c->detail;
            changed.laser = laser;
            p.setDetail(changed);
            return;
        }
        // addDetail takes no laser setting, so the detail is made first and then written back with
        // it. The old carve is restored in the same step, so vectors that were embossed stay
        // embossed when a laser is added.
        if (std::optional<SurfaceDetail> made = addFrom(p, *c, SurfaceDetail::Carve::none)) {
            made->carve = c->detail ? c->detail->carve : SurfaceDetail::Carve::none;
            made->laser = laser;
            p.setDetail(*made);
        }
    });
    // The first laser tool in the list for the job's material is taken, in the list's own order.
    // If there is none, the first of the built-in laser defaults is used, so the toolpath has a
    // tool in any case.
    std::optional<Tool> bit;
    for (const Tool& t : model_.stores().toolsForMaterialOrAll())
        if (t.isLaser()) {
            bit = t;
            break;
        }
    const auto fills = std::count_if(model_.document().project().toolpaths->begin(), model_.document().project().toolpaths->end(),
                                     [](const ToolpathSpec& s) { return s.kind.rawValue == "laser-fill"; });
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.name = std::string("Laser ") + (line ? "Line" : "Fill") + " " + std::to_string(fills + 1);
    spec.kind = ToolpathKind("laser-fill");
    spec.tool = bit.value_or(Tool::laserDefaults().front());
    // Must be filled before layerForNewToolpath below, which chooses the layer from these paths
    // and the active layer.
    spec.pathIDs = c->members;
    spec.tabs = TabSettings{false, 4, 6.35, 3.175};
    // This parameter is what tells a line from a fill, since the kind is the same for both.
    spec.parameters.set(LaserEngraveStrategy::mode().key, line ? "line" : "fill");
    spec.layerID = model_.document().project().layerForNewToolpath(spec.pathIDs, model_.layers().activeLayerID());
    model_.document().project().applyLayerDefaults(spec, true, LaserEngraveStrategy().parameters());
    commitDraft(ToolpathDraft{std::move(spec), true, std::nullopt, std::nullopt, std::nullopt, {}});
}

// The pending tip is cleared even when there is no detail to remove. The document is edited only
// when there is one, so a call without a detail leaves no named edit.
void Toolpaths::removeDetail() {
    model_.editing().setPendingDetailTip(std::nullopt);
    const std::optional<DetailCandidate> c = detailCandidate();
    if (!c || !c->detail) return;
    model_.document().mutate("Remove from model", [&](Project& p) { p.removeDetail(c->members); });
}

void Toolpaths::setDetail(const SurfaceDetail& detail) {
    model_.document().mutate("Edit emboss", [&](Project& p) { p.setDetail(detail); });
}

// Takes the selected model, or the project's only one when none is selected. With two or more
// models and no selection it does nothing, since the choice would be arbitrary. The id is
// remembered for traceModel, which runs later without being given one.
void Toolpaths::openTraceDetail() {
    std::optional<PlacedModel> model = model_.document().project().selectedModel(model_.editing().selection());
    if (!model && model_.document().project().models->size() == 1) model = model_.document().project().models->front();
    if (!model) return;
    traceDetailModelID_ = model->id;
    model_.view().setShowTraceDetail(true);
}

// Shared path of both traces. The model is the given one, else the one remembered by
// openTraceDetail, else the selected one, else the first in the project. Returns the number of
// paths added, and 0 when there is no model or nothing was traced.
std::size_t Toolpaths::traceModel(const std::optional<Uuid>& given,
                                 const std::function<std::vector<VectorPath>(const Uuid&)>& trace,
                                 const std::string& label) {
    std::optional<Uuid> id = given ? given : traceDetailModelID_;
    if (!id)
        if (const auto selected = model_.document().project().selectedModel(model_.editing().selection())) id = selected->id;
    if (!id && !model_.document().project().models->empty()) id = model_.document().project().models->front().id;
    if (!id) return 0;
    // The id must still belong to a model in the project. If it doesn't, the result is 0 and no
    // other model is tried.
    for (const PlacedModel& m : *model_.document().project().models)
        if (m.id == *id) {
            std::vector<VectorPath> paths;
            // A trace that throws counts as one that found nothing. It runs before any document
            // edit, so a failure leaves the project as it was.
            try {
                paths = trace(*id);
            } catch (...) {
                return 0;
            }
            return addTracedDetail(paths, m, label);
        }
    return 0;
}

std::size_t Toolpaths::traceModelDetail(const std::optional<Uuid>& modelID, const ReliefTrace::Options& options) {
    return traceModel(
        modelID, [&](const Uuid& id) { return model_.document().project().tracedDetailPaths(id, options); }, "Trace model detail");
}

std::size_t Toolpaths::traceModelLevel(const std::optional<Uuid>& modelID, const ReliefTrace::LevelOptions& options) {
    return traceModel(
        modelID, [&](const Uuid& id) { return model_.document().project().tracedLevelPaths(id, options); }, "Trace model at a height");
}

std::size_t Toolpaths::addTracedDetail(const std::vector<VectorPath>& paths, const PlacedModel& model,
                                      const std::string& label) {
    // Leaves before the edit, so an empty trace neither adds a named change nor alters the
    // selection.
    if (paths.empty()) return 0;
    model_.editing().setPendingDetailTip(std::nullopt);
    model_.document().mutate(label, [&](Project& p) {
        for (const VectorPath& path : paths) p.paths.push_back(path);
    });
    // The model's frame is selected together with the new paths, so the selection names both the
    // vectors and the model they can become a detail of.
    IDSet selected{model.frameID};
    for (const VectorPath& path : paths) selected.insert(path.id);
    model_.editing().setSelection(std::move(selected));
    // The random id makes each request a new value, even when the section is the same as last
    // time.
    model_.view().setInspectorScrollTarget(
        ViewRequests::InspectorScrollTarget{InspectorSection::detail, Uuid::random()});
    return paths.size();
}

} // namespace quarn
