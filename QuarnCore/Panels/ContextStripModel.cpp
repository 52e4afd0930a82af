/*
 * Describes a selection as a plain value made of a subject, a headline, facts and chips. The
 * builder gathers the selected paths, works out the bounds and layer text its branches share, then
 * tries a model, a single picture and plain vectors in that order; the first that fits fills the
 * result and returns. Facts use the job's unit format plus a suffix, while size and depth chips
 * use the shorter compact form. Nothing is kept between calls.
 */
#include "QuarnCore/Panels/ContextStripModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/DetailCandidate.h"

namespace quarn {

namespace {

// The order must follow InspectorSection, because both lookups below convert between an enumerator
// and its index here.
constexpr std::string_view sectionRaws[] = {"selection", "arrange", "model", "picture", "detail"};

std::string carveRaw(SurfaceDetail::Carve carve) {
    switch (carve) {
    case SurfaceDetail::Carve::none: return "none";
    case SurfaceDetail::Carve::emboss: return "emboss";
    case SurfaceDetail::Carve::engrave: return "engrave";
    }
    return "none";
}

std::string laserWord(SurfaceDetail::Laser laser) { return laser == SurfaceDetail::Laser::fill ? "Fill" : "Line"; }

} // namespace

std::string_view inspectorSectionRaw(InspectorSection section) { return sectionRaws[static_cast<int>(section)]; }

std::optional<InspectorSection> inspectorSection(std::string_view raw) {
    for (int i = 0; i < 5; ++i)
        if (sectionRaws[i] == raw) return static_cast<InspectorSection>(i);
    return std::nullopt;
}

const ContextStripModel ContextStripModel::empty{};

std::string ContextStripModel::compact(double mm, Units units) {
    const bool inch = units == Units::inches;
    const int decimals = inch ? 2 : 1;
    double v = inch ? mm / 25.4 : mm;
    // Values that would round to zero are set to zero first, so that no minus sign survives: -0.04
    // mm scales to -0.4, less than half a step, and prints as "0" rather than "-0".
    if (std::abs(v * std::pow(10.0, decimals)) < 0.5) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // Zeros are stripped only when there is a decimal point, so "100" could not shrink to "1".
    // "12.0" loses its zero, then the bare point, and becomes "12".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

ContextStripModel ContextStripModel::make(const Project& project, const std::set<Uuid>& selection) {
    // Walking the project's paths rather than the set puts the selection in project order, which
    // decides what selected.front() means below. Ids that match no path are ignored.
    std::vector<const VectorPath*> selected;
    for (const VectorPath& p : project.paths)
        if (selection.contains(p.id)) selected.push_back(&p);
    if (selected.empty()) return empty;

    const Units units = project.job.units;
    const std::string suffix = units == Units::inches ? "in" : "mm";
    const JobSetup& job = project.job;
    // The job's zero point measured from its bottom-left corner; the X and Y facts subtract it. On
    // a 300 by 200 job with a centre origin it is (150, 100), so bounds starting at x = 160 give X
    // as 10.
    Vec2 origin{0, 0};
    switch (job.xyOrigin.value) {
    case XYOrigin::bottomLeft: break;
    case XYOrigin::bottomRight: origin = {job.width, 0}; break;
    case XYOrigin::topLeft: origin = {0, job.height}; break;
    case XYOrigin::topRight: origin = {job.width, job.height}; break;
    case XYOrigin::center: origin = {job.width / 2, job.height / 2}; break;
    }
    auto fact = [&](double mm) { return units.format(mm) + " " + suffix; };

    Rect2 bounds = Rect2::empty;
    for (const VectorPath* p : selected) bounds = bounds.unionWith(p->bounds());
    const double w = bounds.maxX - bounds.minX, h = bounds.maxY - bounds.minY;

    const std::vector<Layer>& layers = *project.layers;
    // A path with no layer id, or with an id that matches no layer, counts as lying on the first
    // layer. The result is null only when the project has no layers.
    auto effectiveLayer = [&](const VectorPath& p) -> const Layer* {
        if (p.layerID)
            for (const Layer& l : layers)
                if (l.id == *p.layerID) return &l;
        return layers.empty() ? nullptr : &layers.front();
    };
    // Comparing addresses is enough, since the pointers refer into one vector. With no layers this
    // holds a single null, which makes the layer text empty.
    std::vector<const Layer*> distinct;
    for (const VectorPath* p : selected) {
        const Layer* l = effectiveLayer(*p);
        if (std::find(distinct.begin(), distinct.end(), l) == distinct.end()) distinct.push_back(l);
    }
    const std::string layerText =
        distinct.size() == 1 ? (distinct.front() ? distinct.front()->name : std::string())
                             : std::to_string(distinct.size()) + " layers";
    const Layer* firstLayer = effectiveLayer(*selected.front());
    // The swatch takes the first selected path's layer colour, even when the text counts several
    // layers.
    const ContextChip layerChip{ContextChip::LayerSwatch{firstLayer ? firstLayer->color : "#000000"},
                                "Layer: " + layerText, InspectorSection::selection};
    const ContextChip sizeChip{ContextChip::Size{compact(w, units), compact(h, units)}, "Size",
                               InspectorSection::selection};

    ContextStripModel out;
    out.facts = {{"X", fact(bounds.minX - origin.x)},
                 {"Y", fact(bounds.minY - origin.y)},
                 {"W", fact(w)},
                 {"H", fact(h)}};

    if (const auto model = project.selectedModel(selection)) {
        out.facts.push_back({"Depth", fact(model->depth)});
        double emboss = 0;
        bool anyEmboss = false;
        // Only embosses with a positive height count and the tallest wins, so heights 2 and 5
        // report 5.
        for (const SurfaceDetail& d : model->details)
            if (d.carve == SurfaceDetail::Carve::emboss && d.height > 0) {
                emboss = anyEmboss ? std::max(emboss, d.height) : d.height;
                anyEmboss = true;
            }
        if (anyEmboss) out.facts.push_back({"Emboss", "+" + fact(emboss)});
        for (const SurfaceDetail& d : model->details)
            if (d.laser != SurfaceDetail::Laser::none) {
                out.facts.push_back({"Laser", laserWord(d.laser)});
                break;
            }
        out.facts.push_back({"Layer", layerText});
        out.chips = {{ContextChip::Model{model->id}, "3D model", InspectorSection::model},
                     {ContextChip::Depth{compact(model->depth, units)}, "Depth", InspectorSection::selection},
                     layerChip};
        if (!model->details.empty()) {
            // Prefers the first carved detail; if none is carved the front one stays, and the chip
            // carries "none".
            const SurfaceDetail* chosen = &model->details.front();
            for (const SurfaceDetail& d : model->details)
                if (d.carve != SurfaceDetail::Carve::none) {
                    chosen = &d;
                    break;
                }
            out.chips.push_back({ContextChip::Detail{carveRaw(chosen->carve)}, "Emboss & Engrave",
                                 InspectorSection::detail});
        }
        out.subject = ModelSubject{};
        out.headline = model->name;
        return out;
    }

    // Returns before the Layer fact is added, so a picture lists just position and size.
    if (selected.size() == 1)
        if (const auto image = project.image(selected.front()->id)) {
            out.chips = {{ContextChip::Picture{image->id}, "Picture", InspectorSection::picture}, sizeChip};
            out.subject = PictureSubject{};
            out.headline = image->name;
            return out;
        }

    out.facts.push_back({"Layer", layerText});
    out.chips = {layerChip, sizeChip, {ContextChip::Outline{}, "Outline", InspectorSection::arrange}};
    if (const auto candidate = project.detailCandidate(selection); candidate && candidate->detail) {
        const SurfaceDetail& d = *candidate->detail;
        if (d.carve != SurfaceDetail::Carve::none) {
            out.facts.push_back({d.carve == SurfaceDetail::Carve::emboss ? "Emboss" : "Engrave", fact(d.height)});
            // The angle is rounded to whole degrees, halves away from zero: 59.5 reads as "Sloped
            // 60°".
            out.facts.push_back({"Wall", d.wall == SurfaceDetail::Wall::straight
                                             ? std::string("Straight")
                                             : "Sloped " + std::to_string(static_cast<long long>(std::round(d.wallAngle))) + "°"});
        }
        if (d.laser != SurfaceDetail::Laser::none) out.facts.push_back({"Laser", laserWord(d.laser)});
        // A detail that is only lasered still gets the chip, with "none" as its carve.
        if (d.carve != SurfaceDetail::Carve::none || d.laser != SurfaceDetail::Laser::none)
            out.chips.push_back({ContextChip::Detail{carveRaw(d.carve)}, "Emboss & Engrave", InspectorSection::detail});
    }
    const auto n = static_cast<std::int64_t>(selected.size());
    out.subject = Vectors{n};
    out.headline = n == 1 ? "1 vector" : std::to_string(n) + " vectors";
    return out;
}

} // namespace quarn
