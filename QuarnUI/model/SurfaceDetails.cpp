// Emboss, engrave and laser details of placed models made from the canvas,
// and vectors traced from a model's relief.
#include <algorithm>

#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

bool sameMembers(const Project& p, const SurfaceDetail& detail, const std::vector<Uuid>& members) {
    std::set<Uuid> have;
    for (const VectorPath& path : p.detailPaths(detail)) have.insert(path.id);
    return have == std::set<Uuid>(members.begin(), members.end());
}

// The existing detail's sizes for a remade detail, else the defaults.
std::optional<SurfaceDetail> addFrom(Project& p, const DetailCandidate& c, SurfaceDetail::Carve carve) {
    SurfaceDetail sizes;
    if (c.detail) sizes = *c.detail;
    return p.addDetail(c.members, c.model.id, carve, c.detail ? sizes.height : SurfaceDetail::defaultHeight,
                       c.detail ? sizes.lineWidth : SurfaceDetail::defaultLineWidth,
                       c.detail ? sizes.wall : SurfaceDetail::Wall::straight,
                       c.detail ? sizes.wallAngle : SurfaceDetail::defaultWallAngle);
}

} // namespace

std::optional<DetailCandidate> AppModel::detailCandidate() const { return document().project().detailCandidate(editing().selection()); }

void AppModel::addDetail(SurfaceDetail::Carve carve) {
    const std::optional<DetailCandidate> c = detailCandidate();
    if (!c) return;
    editing().setPendingDetailTip(std::nullopt);
    document().mutate(carve == SurfaceDetail::Carve::emboss ? "Emboss" : "Engrave", [&](Project& p) {
        if (c->detail && sameMembers(p, *c->detail, c->members)) {
            SurfaceDetail changed = *c->detail;
            changed.carve = carve;
            p.setDetail(changed);
            return;
        }
        addFrom(p, *c, carve);
    });
}

void AppModel::addLaserDetail(SurfaceDetail::Laser laser) {
    if (laser == SurfaceDetail::Laser::none) return;
    const std::optional<DetailCandidate> c = detailCandidate();
    if (!c) return;
    editing().setPendingDetailTip(std::nullopt);
    const bool line = laser == SurfaceDetail::Laser::line;
    document().mutate(line ? "Laser line" : "Laser fill", [&](Project& p) {
        if (c->detail && sameMembers(p, *c->detail, c->members)) {
            SurfaceDetail changed = *c->detail;
            changed.laser = laser;
            p.setDetail(changed);
            return;
        }
        if (std::optional<SurfaceDetail> made = addFrom(p, *c, SurfaceDetail::Carve::none)) {
            made->carve = c->detail ? c->detail->carve : SurfaceDetail::Carve::none;
            made->laser = laser;
            p.setDetail(*made);
        }
    });
    std::optional<Tool> bit;
    for (const Tool& t : stores().toolsForMaterialOrAll())
        if (t.isLaser()) {
            bit = t;
            break;
        }
    const auto fills = std::count_if(document().project().toolpaths->begin(), document().project().toolpaths->end(),
                                     [](const ToolpathSpec& s) { return s.kind.rawValue == "laser-fill"; });
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.name = std::string("Laser ") + (line ? "Line" : "Fill") + " " + std::to_string(fills + 1);
    spec.kind = ToolpathKind("laser-fill");
    spec.tool = bit.value_or(Tool::laserDefaults().front());
    spec.pathIDs = c->members;
    spec.tabs = TabSettings{false, 4, 6.35, 3.175};
    spec.parameters.set(LaserEngraveStrategy::mode().key, line ? "line" : "fill");
    spec.layerID = document().project().layerForNewToolpath(spec.pathIDs, layers().activeLayerID());
    document().project().applyLayerDefaults(spec, true, LaserEngraveStrategy().parameters());
    commitDraft(ToolpathDraft{std::move(spec), true, std::nullopt, std::nullopt, std::nullopt, {}});
}

void AppModel::removeDetail() {
    editing().setPendingDetailTip(std::nullopt);
    const std::optional<DetailCandidate> c = detailCandidate();
    if (!c || !c->detail) return;
    document().mutate("Remove from model", [&](Project& p) { p.removeDetail(c->members); });
}

void AppModel::setDetail(const SurfaceDetail& detail) {
    document().mutate("Edit emboss", [&](Project& p) { p.setDetail(detail); });
}

void AppModel::openTraceDetail() {
    std::optional<PlacedModel> model = document().project().selectedModel(editing().selection());
    if (!model && document().project().models->size() == 1) model = document().project().models->front();
    if (!model) return;
    traceDetailModelID_ = model->id;
    view().setShowTraceDetail(true);
}

std::size_t AppModel::traceModel(const std::optional<Uuid>& given,
                                 const std::function<std::vector<VectorPath>(const Uuid&)>& trace,
                                 const std::string& label) {
    std::optional<Uuid> id = given ? given : traceDetailModelID_;
    if (!id)
        if (const auto selected = document().project().selectedModel(editing().selection())) id = selected->id;
    if (!id && !document().project().models->empty()) id = document().project().models->front().id;
    if (!id) return 0;
    for (const PlacedModel& m : *document().project().models)
        if (m.id == *id) {
            std::vector<VectorPath> paths;
            try {
                paths = trace(*id);
            } catch (...) {
                return 0;
            }
            return addTracedDetail(paths, m, label);
        }
    return 0;
}

std::size_t AppModel::traceModelDetail(const std::optional<Uuid>& modelID, const ReliefTrace::Options& options) {
    return traceModel(
        modelID, [&](const Uuid& id) { return document().project().tracedDetailPaths(id, options); }, "Trace model detail");
}

std::size_t AppModel::traceModelLevel(const std::optional<Uuid>& modelID, const ReliefTrace::LevelOptions& options) {
    return traceModel(
        modelID, [&](const Uuid& id) { return document().project().tracedLevelPaths(id, options); }, "Trace model at a height");
}

std::size_t AppModel::addTracedDetail(const std::vector<VectorPath>& paths, const PlacedModel& model,
                                      const std::string& label) {
    if (paths.empty()) return 0;
    editing().setPendingDetailTip(std::nullopt);
    document().mutate(label, [&](Project& p) {
        for (const VectorPath& path : paths) p.paths.push_back(path);
    });
    IDSet selected{model.frameID};
    for (const VectorPath& path : paths) selected.insert(path.id);
    editing().setSelection(std::move(selected));
    view().setInspectorScrollTarget(
        ViewRequests::InspectorScrollTarget{InspectorSection::detail, Uuid::random()});
    return paths.size();
}

} // namespace quarn
