/*
 * Turns a toolpath into the numbers and sentences behind a side view of its cut. forToolpath picks
 * a kind from the spec, lets make fill the common fields, then adds the settings that kind uses.
 * The fields keep whatever they were given; the active queries decide whether a setting counts for
 * the current kind, and the depths, pass levels and spoken text follow the same rules. Nothing is
 * cached, so a field changed after make is seen by the next query.
 */
#include "QuarnKit/CutSection/CutSectionModel.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/ToolNaming.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Zero, negative and NaN all come back empty, since NaN > 0 is false too. The active queries can
// then treat an empty result as a setting that is not in use.
std::optional<double> positive(std::optional<double> v) {
    if (v && *v > 0) return v;
    return std::nullopt;
}

} // namespace

CutSectionModel CutSectionModel::make(Kind kind, double thickness, double startDepth, double cutDepth, Tool tool,
                                      Units units, ProfileSide side, double leaveOnWall, std::optional<double> cleanup,
                                      Bottom bottom, double bottomThickness, bool tabs, double tabThickness,
                                      std::optional<double> stepover, std::optional<double> lastPassStepover,
                                      std::optional<double> peckDepth, std::optional<double> flatDepth,
                                      std::vector<double> passDepths) {
    CutSectionModel m;
    m.kind = kind;
    m.thickness = thickness;
    m.startDepth = startDepth;
    m.cutDepth = cutDepth;
    // The fallback has to be read before the next line moves tool into the model, as a moved-from
    // tool should no longer be read.
    m.stepover = stepover.value_or(tool.stepover);
    m.tool = std::move(tool);
    m.units = units;
    m.side = side;
    m.leaveOnWall = leaveOnWall;
    m.cleanup = cleanup;
    m.bottom = bottom;
    m.bottomThickness = bottomThickness;
    m.tabs = tabs;
    m.tabThickness = tabThickness;
    m.lastPassStepover = lastPassStepover;
    m.peckDepth = peckDepth;
    m.flatDepth = flatDepth;
    m.passDepths = std::move(passDepths);
    return m;
}

// These strings serve both the lookup in kindFromRawValue and the hash at the end. A value outside
// the enumerators gives an empty view.
std::string_view CutSectionModel::rawValue(Kind k) {
    switch (k) {
    case Kind::profile: return "profile";
    case Kind::pocket: return "pocket";
    case Kind::drill: return "drill";
    case Kind::vcarve: return "vcarve";
    case Kind::helix: return "helix";
    }
    return {};
}

std::string_view CutSectionModel::rawValue(Bottom b) {
    switch (b) {
    case Bottom::cutThrough: return "cutThrough";
    case Bottom::thinLastPass: return "thinLastPass";
    case Bottom::leaveSkin: return "leaveSkin";
    }
    return {};
}

// The match is exact and case-sensitive: "pocket" is found, "Pocket" is not. A new kind has to be
// listed in allKinds as well as in rawValue, or its string is never matched.
std::optional<CutSectionModel::Kind> CutSectionModel::kindFromRawValue(std::string_view raw) {
    for (auto k : allKinds)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

std::optional<CutSectionModel::Bottom> CutSectionModel::bottomFromRawValue(std::string_view raw) {
    for (auto b : allBottoms)
        if (rawValue(b) == raw) return b;
    return std::nullopt;
}

// A flat depth stored on a model of another kind is ignored here, not cleared, so it counts again
// if the kind changes back.
std::optional<double> CutSectionModel::activeFlatDepth() const {
    return kind == Kind::vcarve ? positive(flatDepth) : std::nullopt;
}
std::optional<double> CutSectionModel::activePeck() const { return kind == Kind::drill ? positive(peckDepth) : std::nullopt; }
std::optional<double> CutSectionModel::activeLastPass() const {
    return kind == Kind::pocket ? positive(lastPassStepover) : std::nullopt;
}
bool CutSectionModel::wallSide() const { return kind == Kind::profile && side != ProfileSide::on; }
// The sign is kept because it carries the direction: 0.5 leaves material, -0.5 cuts past the line.
// Magnitudes up to 1e-9 count as zero, so rounding noise gives no band and no sentence.
std::optional<double> CutSectionModel::activeLeaveOnWall() const {
    if (wallSide() && std::abs(leaveOnWall) > 1e-9) return leaveOnWall;
    return std::nullopt;
}
std::optional<double> CutSectionModel::activeCleanup() const { return wallSide() ? positive(cleanup) : std::nullopt; }
// A thin last pass or a skin without a positive thickness is reported as cutThrough.
CutSectionModel::Bottom CutSectionModel::activeBottom() const {
    return kind == Kind::profile && bottomThickness > 0 ? bottom : Bottom::cutThrough;
}
std::optional<double> CutSectionModel::activeTab() const {
    if (kind == Kind::profile && tabs && tabThickness > 0) return tabThickness;
    return std::nullopt;
}

// An active flat depth replaces cutDepth, and the result is never above startDepth. With
// startDepth 0, cutDepth 6 and flatDepth 2.5 a V-carve gives 2.5; a pocket with startDepth 3 and
// cutDepth 1 gives 3.
double CutSectionModel::drawnDepth() const {
    const double d = activeFlatDepth().value_or(cutDepth);
    return std::max(startDepth, std::max(d, 0.0));
}

// Drills and helices report no count even with passDepths filled. An empty list gives no value
// rather than 0, so a returned count is at least 1.
std::optional<std::int64_t> CutSectionModel::passCount() const {
    if ((kind == Kind::profile || kind == Kind::pocket || kind == Kind::vcarve) && !passDepths.empty())
        return static_cast<std::int64_t>(passDepths.size());
    return std::nullopt;
}

// Both a thin last pass and a skin hold the tip above the full depth by their thickness: 18 deep
// with 0.5 gives 17.5. A thickness larger than the depth stops at 0 instead of lifting the tip out
// of the material.
double CutSectionModel::tipDepth() const {
    const double s =
        kind == Kind::profile && bottom != Bottom::cutThrough && bottomThickness > 0 ? bottomThickness : 0.0;
    return std::max(drawnDepth() - s, 0.0);
}

// Lists only the floors strictly between the start and the tip. The last floor is skipped because
// it is the bottom of the cut: floors 3, 6, 9 from startDepth 0 give 3 and 6. Above maxDrawnPasses
// the list is empty and manyPassesText supplies words in its place, so both must use the same
// limit.
std::vector<double> CutSectionModel::passLevels() const {
    const auto n = passCount();
    if (!n || *n > static_cast<std::int64_t>(maxDrawnPasses) || passDepths.size() < 2) return {};
    std::vector<double> out;
    const double tip = tipDepth();
    for (std::size_t i = 0; i + 1 < passDepths.size(); ++i) {
        const double d = passDepths[i];
        if (startDepth + 1e-6 < d && d < tip - 1e-6) out.push_back(d);
    }
    return out;
}

std::optional<std::string> CutSectionModel::manyPassesText() const {
    const auto n = passCount();
    if (n && *n > static_cast<std::int64_t>(maxDrawnPasses)) return std::to_string(*n) + " passes";
    return std::nullopt;
}

std::string CutSectionModel::length(double mm) const {
    std::string t = units.trimmed(mm);
    // A tiny negative length can be trimmed down to "-0"; the sign is dropped so that it reads as
    // plain zero.
    if (t == "-0") t = "0";
    return t + (units == Units::inches ? " in" : " mm");
}

std::string CutSectionModel::percent(double fraction) {
    const double p = std::round(fraction * 100);
    // This test must come before the cast, because converting NaN or infinity to an integer is
    // undefined. A fraction of 0.125 becomes 12.5, rounds to 13 and reads "13%".
    if (!std::isfinite(p)) return "0%";
    return std::to_string(static_cast<long long>(p)) + "%";
}

// Collects whole sentences, the main one for the kind first, and joins them with single spaces.
// Optional settings go through the active queries, so a peck depth stored on a pocket is not
// spoken.
std::string CutSectionModel::spokenDescription() const {
    const std::string start = startDepth > 1e-9 ? ", starting " + length(startDepth) + " below the top" : "";
    const std::string with = ", with the " + ToolNaming::shortName(tool);
    std::vector<std::string> s;
    switch (kind) {
    case Kind::profile: {
        const std::string sideText = side == ProfileSide::on ? "on the line"
                                     : side == ProfileSide::inside ? "inside the line"
                                                                   : "outside the line";
        s.push_back("Profile cut " + sideText + ", " + length(drawnDepth()) + " deep" + start + with + ".");
        break;
    }
    case Kind::pocket:
        s.push_back("Pocket " + length(drawnDepth()) + " deep" + start + with + ", stepover " + percent(stepover) + ".");
        break;
    case Kind::drill: s.push_back("Drilled hole " + length(drawnDepth()) + " deep" + start + with + "."); break;
    case Kind::vcarve:
        if (const auto flat = activeFlatDepth())
            s.push_back("V-carve with a flat bottom " + length(*flat) + " deep" + start + with + ".");
        else
            s.push_back("V-carve up to " + length(drawnDepth()) + " deep" + start + with + ".");
        break;
    case Kind::helix: s.push_back("Helical hole " + length(drawnDepth()) + " deep" + start + with + "."); break;
    }
    if (const auto v = activeLastPass()) s.push_back("The last pass has a closer stepover of " + percent(*v) + ".");
    if (const auto v = activePeck()) s.push_back("Pecks " + length(*v) + " at a time.");
    // The sign chooses the sentence and is then removed: -0.3 is read as a cut 0.3 past the line,
    // not as a negative length.
    if (const auto v = activeLeaveOnWall())
        s.push_back(*v > 0 ? "Leaves " + length(*v) + " on the wall." : "Cuts " + length(-*v) + " past the line.");
    if (const auto v = activeCleanup()) s.push_back("A cleanup pass takes the last " + length(*v) + " off the wall.");
    if (kind == Kind::profile && bottomThickness > 0) {
        if (bottom == Bottom::thinLastPass) s.push_back("The last pass is a thin " + length(bottomThickness) + ".");
        if (bottom == Bottom::leaveSkin) s.push_back("Leaves a " + length(bottomThickness) + " skin at the bottom.");
    }
    if (const auto v = activeTab()) s.push_back("Tabs " + length(*v) + " thick hold the parts.");
    if (const auto n = passCount()) s.push_back(*n == 1 ? "Cut in 1 pass." : "Cut in " + std::to_string(*n) + " passes.");
    std::string out;
    for (const auto& sentence : s) out += (out.empty() ? "" : " ") + sentence;
    return out;
}

// Kinds are recognised by their string id, and an id outside the five gives no model. The switch
// then overwrites only what differs from the defaults set by make.
std::optional<CutSectionModel> CutSectionModel::forToolpath(const ToolpathSpec& spec, const JobSetup& job,
                                                            bool showsPasses, const std::vector<double>& passDepths) {
    std::optional<Kind> kind;
    const std::string& id = spec.kind.rawValue;
    if (id == "profile") kind = Kind::profile;
    else if (id == "pocket") kind = Kind::pocket;
    else if (id == "drill") kind = Kind::drill;
    else if (id == "vcarve") kind = Kind::vcarve;
    else if (id == helicalBoreKind) kind = Kind::helix;
    if (!kind) return std::nullopt;
    CutSectionModel m = make(*kind, job.thickness, spec.startDepth, spec.cutDepth, spec.tool, job.units);
    const ParameterValues& p = spec.parameters;
    switch (*kind) {
    case Kind::profile:
        m.side = spec.side;
        m.leaveOnWall = p.doubleValue("allowance", 0);
        // An amount of 0 may be stored here; activeCleanup later treats it as no cleanup pass.
        if (p.boolValue("finalCut", false)) m.cleanup = p.doubleValue("finalCutAmount", 0);
        // A skin takes precedence: with both switches on, the last layer settings are not read.
        if (p.boolValue("leaveSkin", false)) {
            m.bottom = Bottom::leaveSkin;
            m.bottomThickness = p.doubleValue("skinThickness", 0);
        } else if (p.boolValue("lastLayer", false)) {
            m.bottom = Bottom::thinLastPass;
            m.bottomThickness = p.doubleValue("lastLayerThickness", 0);
        }
        m.tabs = spec.tabs.enabled;
        m.tabThickness = spec.tabs.thickness;
        break;
    case Kind::pocket: {
        m.stepover = spec.tool.stepover;
        const double last = p.doubleValue("finalStepover", 0);
        if (last > 0) m.lastPassStepover = last;
        break;
    }
    case Kind::drill:
        if (spec.peckDepth > 0) m.peckDepth = spec.peckDepth;
        break;
    case Kind::vcarve: {
        // For a V-bit the full depth is its radius divided by vTan(): diameter 12 with vTan() 1
        // gives 6. Other tools use the job thickness instead.
        const double full = spec.tool.type == ToolType::vBit ? spec.tool.diameter / 2 / spec.tool.vTan() : job.thickness;
        m.cutDepth = full;
        // spec.cutDepth means the flat depth here. It is capped where the bit reaches its full
        // width, so with the same bit a depth of 10 becomes 6 and a depth of 4 stays 4.
        if (spec.cutDepth > 0) m.flatDepth = std::min(spec.cutDepth, spec.tool.diameter / 2 / spec.tool.vTan());
        break;
    }
    case Kind::helix: break;
    }
    // Without this the list stays empty, which also silences the pass count, the pass lines and
    // the pass sentence.
    if (showsPasses) m.passDepths = passDepths;
    return m;
}

} // namespace quarn

// Covers the same fields as the defaulted ==. A field may be hashed only if == compares it too, or
// equal models could end up with different hashes.
std::size_t std::hash<quarn::CutSectionModel>::operator()(const quarn::CutSectionModel& m) const noexcept {
    quarn::Hasher h;
    h.add(quarn::CutSectionModel::rawValue(m.kind))
        .add(m.thickness)
        .add(m.startDepth)
        .add(m.cutDepth)
        .addHashed(m.tool)
        .add(m.side.rawValue())
        .add(m.leaveOnWall)
        .add(m.cleanup)
        .add(quarn::CutSectionModel::rawValue(m.bottom))
        .add(m.bottomThickness)
        .add(m.tabs)
        .add(m.tabThickness)
        .add(m.stepover)
        .add(m.lastPassStepover)
        .add(m.peckDepth)
        .add(m.flatDepth)
        .add(m.passDepths)
        .add(m.units.rawValue());
    return h.value();
}
