/*
 * Judges candidate bits against the limits the checks leave in need, and measures the cut depth
 * and relief reach those checks compare. In pick, basicFit first drops bits by type, size and
 * flute length, rank orders the rest, and fits then returns the best-ranked bit that clears the
 * narrow spots and holes. The clearance and reach answers are memoized in the Analysis, so need,
 * narrow, narrowMinDepth and holeRadii have to be settled before a search starts; a later change
 * would leave old answers in fitMemo.
 */
#include "QuarnCore/Tools/BitAdvisor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn::BitAdvisor {

namespace {

// The shortest text that reads back to the value, with ".0" on whole values.
std::string reachKeyNumber(double v) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    std::string text(buffer, end);
    // Turns 6 into "6.0" and leaves 3.175 as it is. Exponent forms contain an "e" and stay
    // unchanged, and the finite test keeps "inf" and "nan" from gaining a suffix.
    if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

bool is3DKind(const std::string& k) { return k == "3d-finish" || k == "3d-rough" || k == "3d-detail"; }

} // namespace

// A keyhole bit of 10 mm with a 4 mm neck gives 2. A neck of zero or less falls back to half the
// diameter.
double effectiveRadius(const Tool& tool) {
    const double half = tool.diameter / 2;
    if (tool.type == ToolType::keyhole && tool.neckDiameter > 0) return std::min(half, tool.neckDiameter / 2);
    return half;
}

std::string reachKey(const Tool& tool) {
    return std::string(tool.type.rawValue()) + "|" + reachKeyNumber(tool.diameter) + "|" +
           reachKeyNumber(tool.tipRadius) + "|" + reachKeyNumber(tool.angle);
}

// The cutting values are the same for each sample, so samples differ in type, diameter, angle and
// tip radius alone.
Tool sampleBit(ToolType type, double diameter, double angle, double tipRadius) {
    Tool t; // the all-zero id, no name, no folder
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.tipRadius = tipRadius;
    t.stepdown = 1;
    t.stepover = 0.4;
    t.feedRate = 1000;
    t.plungeRate = 300;
    t.spindleRPM = 18000;
    return t;
}

double deepestCut(const ToolpathSpec& spec, const Project& project, const std::optional<ToolpathResult>& result) {
    return deepestCut(spec, project, result ? &*result : nullptr);
}

double deepestCut(const ToolpathSpec& spec, const Project& project, const ToolpathResult* result) {
    if (result) {
        bool any = false;
        double lowest = 0;
        for (const Move& m : result->moves) {
            if (m.kind == MoveKind::rapid) continue;
            // The first cutting move replaces the initial 0, so a path that stays above the top
            // keeps its positive z and ends as depth 0 through the clamp below. Cuts to -3 and -5
            // give 5. A result with nothing but rapids falls through to the estimate from the
            // settings.
            lowest = any ? std::min(lowest, m.to.z) : m.to.z;
            any = true;
        }
        if (any) return std::max(0.0, -lowest);
    }
    const std::string& k = spec.kind.rawValue;
    if (is3DKind(k)) {
        double modelDepth = 0;
        for (const PlacedModel& m : *project.models)
            if (std::find(spec.pathIDs.begin(), spec.pathIDs.end(), m.frameID) != spec.pathIDs.end())
                modelDepth = std::max(modelDepth, std::max(m.depth, 0.0) + m.embossHeight());
        const auto clear = spec.parameters.value(Relief3DRoughingStrategy::clearAround).stringValue();
        const std::string mode = clear ? *clear : Relief3DRoughingStrategy::clearAround.defaultValue.stringValue().value_or("off");
        // Clearing the whole board can go deeper than the model itself: a model of 8 mm with a
        // background of 12 mm gives 12. A missing or non-finite background takes the parameter's
        // default.
        if (mode == "board") {
            const auto floor = spec.parameters.value(Relief3DRoughingStrategy::backgroundDepth).doubleValue();
            const double background = floor && std::isfinite(*floor)
                                          ? *floor
                                          : Relief3DRoughingStrategy::backgroundDepth.defaultValue.doubleValue().value_or(0);
            return std::max(background, modelDepth);
        }
        return modelDepth;
    }
    // With no cutting moves to measure, a V-carve reports 0, which keeps checkTooShallow from
    // raising a flute finding on a guess.
    if (k == "vcarve" || k == "vcarve-inlay") return 0;
    return std::max(0.0, ProfileStrategy::effectiveCutDepth(spec));
}

std::vector<Analysis::Model> reliefModels(const std::vector<Uuid>& pathIDs, const Project& project) {
    std::vector<Analysis::Model> models;
    for (const Uuid& id : pathIDs) {
        const auto model = project.model(id);
        if (!model) continue;
        const VectorPath* frame = project.path(id);
        if (!frame) continue;
        const Rect2 box = frame->bounds();
        // Written as a negated comparison so that a NaN bound is skipped along with an empty
        // width.
        if (!(box.minX < box.maxX)) continue;
        try {
            models.push_back({model->id, model->heightMap(), box.maxX - box.minX, std::max(model->depth, 0.0)});
        } catch (const std::exception&) {
            // A model whose heights cannot be read is left out.
        }
    }
    return models;
}

const std::vector<Analysis::Model>& Analysis::reliefModelsOnce() {
    // The optional tells "not loaded yet" from "loaded and empty", so a project without usable
    // models is not searched again on the next call.
    if (!models) models = reliefModels(spec.pathIDs, project);
    return *models;
}

double Analysis::reach(const Tool& tool) {
    const std::string key = reachKey(tool);
    if (const auto it = reachMemo.find(key); it != reachMemo.end()) return it->second;
    // Starts at full reach and takes the minimum, so the model the bit serves worst decides.
    double least = 1;
    for (const Model& m : reliefModelsOnce())
        least = std::min(least, ReliefDetail::reach(m.map, m.width, m.depth, tool, std::nullopt, reachMaxSide));
    reachMemo[key] = least;
    return least;
}

bool Analysis::basicFit(const Tool& tool) const {
    if (tool.isLaser() || std::find(need.types.begin(), need.types.end(), tool.type) == need.types.end())
        return false;
    // The negated form also rejects a NaN diameter.
    if (!(tool.diameter > 0 && tool.diameter <= maxBitDiameter)) return false;
    if (tool.id == spec.tool.id) return false;
    // An unknown length is an empty optional, and two empty ones compare equal. A bit of the same
    // geometry is therefore refused when neither length is known, and an unknown length fails a
    // minFlute limit too.
    const auto length = ToolNaming::knownFluteLength(tool);
    if (tool.sameGeometry(spec.tool)) {
        // The same bit again only helps when it is the longer-fluted one.
        if (!need.minFlute || length == ToolNaming::knownFluteLength(spec.tool)) return false;
    }
    if (need.maxDiameter && tool.diameter > *need.maxDiameter + boundSlack) return false;
    if (need.minDiameter && tool.diameter < *need.minDiameter - boundSlack) return false;
    if (need.minFlute && !(length && *length >= *need.minFlute - boundSlack)) return false;
    return true;
}

std::function<double(const Tool&)> Analysis::rank(Kind kind) const {
    return [this, kind](const Tool& t) {
        const auto at = std::find(need.types.begin(), need.types.end(), t.type);
        // The penalties form tiers: place in need.types, then a V angle more than 0.5 degrees off,
        // then specialty bits, then diameter. For tooBig the widest remaining bit wins. Otherwise
        // the closest diameter wins, with a tiny bonus for width: against a 6 mm bit, 7 mm scores
        // 9.993 and 5 mm scores 9.995, so 7 mm comes first. The returned function reads this
        // Analysis and must not outlive it.
        double score = static_cast<double>(at - need.types.begin()) * 1'000'000;
        if (need.angle && t.type.hasAngle() && std::abs(t.angle - *need.angle) > 0.5) score += 100'000;
        if (isSpecialty(t)) score += 10'000;
        if (kind == Kind::tooBig) return score - t.diameter;
        return score + 10 * std::abs(t.diameter - spec.tool.diameter) - 0.001 * t.diameter;
    };
}

bool Analysis::fitsRadius(double radius, double diameter) {
    // The key is the effective width in thousandths of a millimetre: a radius of 3.175 gives 6350.
    // checkNarrow seeds the memo with keys on this scale.
    const std::int64_t key = std::llround(radius * 2000);
    if (const auto it = fitMemo.find(key); it != fitMemo.end()) {
        ++fitMemoHits;
        return it->second;
    }
    bool ok = !(narrow && !narrow->significantAreas(radius, narrowMinDepth).empty());
    if (ok)
        ok = std::none_of(holeRadii.begin(), holeRadii.end(), [&](double r) { return r + 0.01 < diameter / 2; });
    fitMemo[key] = ok;
    return ok;
}

bool Analysis::fits(const Tool& tool) { return fitsRadius(effectiveRadius(tool), tool.diameter); }

std::optional<Tool> Analysis::pick(const std::vector<Tool>& from, Kind kind) {
    std::vector<Tool> candidates;
    for (const Tool& t : from)
        if (basicFit(t)) candidates.push_back(t);
    const auto score = rank(kind);
    std::vector<std::pair<double, const Tool*>> scored;
    scored.reserve(candidates.size());
    // Holds pointers into candidates, which must not grow or move from here on. The comparator
    // also finds a bit's score by its address.
    for (const Tool& t : candidates) scored.emplace_back(score(t), &t);
    // Scores are worked out once per bit, not once per comparison.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        const auto scoreOf = [&](const Tool& t) { return &t == a.second ? a.first : b.first; };
        return order(*a.second, *b.second, scoreOf);
    });
    // Clearance may need a grid query, so it runs in rank order and stops at the first bit that
    // passes.
    for (const auto& [s, t] : scored)
        if (fits(*t)) return *t;
    return std::nullopt;
}

} // namespace quarn::BitAdvisor
