/*
 * Turns a project's toolpaths into a list of solid cuts (profiles, pockets and drills in one
 * stock), writes that list as JSON and reads it back. The builder takes the toolpaths in project
 * order and files each one either as included, with one or more cuts, or as skipped, with a
 * reason. The writer works from the inside out: small helpers return finished JSON text, which the
 * outer ones join without escaping it again. The reader mirrors that layout, filling in missing or
 * mistyped fields but throwing when the stock is missing or a cut's kind is missing or unknown.
 * Included and skipped toolpaths are not written, so a list that has been read back has neither.
 */
#include "QuarnCore/STEP/CutList.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ResultTable.h"
#include "QuarnCore/Toolpaths/CornerRelief.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

// build has no branch for this kind by name: its final else handles it. Another kind let through
// by unsupportedReason without its own branch would become drills there too.
constexpr std::string_view helicalBoreKind = "com.quarn.sample.helical-bore";

// The curve wins when the path has one, because an arc or cubic can reach outside the box of its
// end points.
Rect2 cutPathBounds(const VectorPath& p) {
    if (p.curve()) return p.curve()->bounds();
    Rect2 r = Rect2::empty;
    for (auto q : p.points()) r = r.including(q);
    return r;
}

std::optional<CutList::Corners> cornersOf(const ToolpathSpec& spec) {
    auto s = CornerRelief::settings(spec);
    if (!s) return std::nullopt;
    CutList::Corners c;
    c.shape = s->shape == CornerRelief::Shape::dogbone ? "dogbone" : "tbone";
    c.maxAngle = s->maxAngle;
    // Set for the T-bone shape alone, so cornersJSON leaves the key out for a dogbone.
    if (s->shape == CornerRelief::Shape::tbone) c.along = s->alongLonger ? "longer" : "shorter";
    return c;
}

std::string sideText(ProfileSide s) {
    return s == ProfileSide::outside ? "outside" : s == ProfileSide::inside ? "inside" : "on";
}

std::string pointJSON(Vec2 p) { return "[" + CutList::number(p.x) + "," + CutList::number(p.y) + "]"; }

// `each` must return finished JSON text, since nothing is escaped here. An empty vector gives
// "[]".
template <class T, class F> std::string arrayJSON(const std::vector<T>& items, F&& each) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ",";
        out += each(items[i]);
    }
    return out + "]";
}

// Reading: every number or boolean as a double, anything else as the fallback.
double readNumber(const nlohmann::json& j, const char* key, double fallback = 0) {
    if (!j.is_object()) return fallback;
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (it->is_number()) return it->get<double>();
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    return fallback;
}

// Keeps an absent value apart from zero: "skin": 0 gives 0, while a missing key, null or a string
// gives nullopt.
std::optional<double> readOptional(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !(it->is_number() || it->is_boolean())) return std::nullopt;
    return readNumber(j, key);
}

// Short arrays are padded with zeros, so [5] read as a point is (5, 0). The size test must come
// first because indexing past the end of a const array is undefined. Callers check that `a` is an
// array.
double elementNumber(const nlohmann::json& a, std::size_t i) {
    if (i >= a.size()) return 0;
    const auto& v = a[i];
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return 0;
}

Vec2 readPoint(const nlohmann::json& j) {
    if (!j.is_array()) return {};
    return {elementNumber(j, 0), elementNumber(j, 1)};
}

// The counterpart of curveJSON. A segment has no type tag; its length tells what it is, so
// [10,0,1] is an arc to (10, 0) with bulge 1 and [10,0] is a line.
CutList::Curve readCurve(const nlohmann::json& j) {
    CutList::Curve c;
    if (!j.is_object()) return c;
    if (auto it = j.find("segments"); it != j.end() && it->is_array()) {
        // All or nothing: one entry that isn't an array drops the whole segment list, though start
        // and closed are still read.
        bool allArrays = std::all_of(it->begin(), it->end(), [](const auto& s) { return s.is_array(); });
        if (allArrays)
            for (const auto& s : *it) {
                if (s.size() == 3) {
                    c.curve.segments.push_back(PathSegment::arc({elementNumber(s, 0), elementNumber(s, 1)}, elementNumber(s, 2)));
                } else if (s.size() == 6) {
                    c.curve.segments.push_back(PathSegment::cubic({elementNumber(s, 0), elementNumber(s, 1)},
                                                                  {elementNumber(s, 2), elementNumber(s, 3)},
                                                                  {elementNumber(s, 4), elementNumber(s, 5)}));
                } else {
                    // Every length other than 3 and 6 ends up here, with missing coordinates read
                    // as 0.
                    c.curve.segments.push_back(PathSegment::line({elementNumber(s, 0), elementNumber(s, 1)}));
                }
            }
    }
    if (auto it = j.find("start"); it != j.end()) c.curve.start = readPoint(*it);
    if (auto it = j.find("closed"); it != j.end() && it->is_boolean()) c.closed = it->get<bool>();
    return c;
}

// Corners need an object with a text shape; without one the cut has no corners at all. A missing
// maxAngle reads as 0.
std::optional<CutList::Corners> readCorners(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_object()) return std::nullopt;
    auto shape = it->find("shape");
    if (shape == it->end() || !shape->is_string()) return std::nullopt;
    CutList::Corners c;
    c.shape = shape->get<std::string>();
    c.maxAngle = readNumber(*it, "maxAngle");
    if (auto a = it->find("along"); a != it->end() && a->is_string()) c.along = a->get<std::string>();
    return c;
}

// A missing or non-text value gives an empty string, so callers can't tell it from an empty one.
std::string readString(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

const std::set<std::string>& CutList::laserKinds() {
    static const std::set<std::string> kinds{"laser-cut", "laser-fill", "laser-image"};
    return kinds;
}

const std::string& CutList::nameOf(const Cut& c) {
    // The spelled-out return type matters: without it the lambda would return a copy, and nameOf
    // would hand back a reference to a temporary.
    return std::visit([](const auto& v) -> const std::string& { return v.name; }, c);
}

double CutList::cutDepthOf(const Cut& c) {
    return std::visit([](const auto& v) { return v.cutDepth; }, c);
}

// For a built profile the depth already has the bottom skin taken off: 18 mm stock cut 18 deep
// with a 0.5 skin has a cutDepth of 17.5 and doesn't count as through. The 1e-9 absorbs rounding.
bool CutList::isThrough(const Cut& c) const { return cutDepthOf(c) >= stock.thickness - 1e-9; }

// One outside profile that goes through is enough to choose partsOnly. Inside and on-line
// profiles, pockets and drills don't count. Reads both cuts and stock, so both must be filled in
// first.
CutList::Parts CutList::defaultParts() const {
    for (const auto& c : cuts)
        if (const auto* p = std::get_if<Profile>(&c); p && p->side == ProfileSide::outside && isThrough(c))
            return Parts::partsOnly;
    return Parts::all;
}

// Just a test on the chosen mode: the tabs stay in the cuts, and json still writes them.
bool CutList::partsOnlyDropsTabs() const {
    if (parts != Parts::partsOnly) return false;
    return std::any_of(cuts.begin(), cuts.end(), [](const Cut& c) {
        const auto* p = std::get_if<Profile>(&c);
        return p && p->tabs;
    });
}

// nullopt means the kind can be expressed as cuts, though build may still skip the toolpath for
// want of usable shapes. The laser tests come first so that a laser toolpath gets the laser reason
// and not the general one at the end.
std::optional<std::string> CutList::unsupportedReason(const ToolpathSpec& spec) {
    static const std::string laser = "laser toolpaths don't change the solid";
    if (spec.tool.type == ToolType::laser) return laser;
    const std::string& kind = spec.kind.rawValue;
    if (laserKinds().count(kind)) return laser;
    // Catches laser strategies whose kind isn't in laserKinds. A kind with no registered strategy
    // falls through to the tests below.
    if (auto s = ToolpathRegistry::shared().strategy(spec.kind); s && s->machine() == MachineKind::laser) return laser;
    if (kind == "imported-moves") return "imported moves have no exact shape";
    // Keep this list in step with the branches in build.
    if (kind != "profile" && kind != "pocket" && kind != "drill" && kind != "area-clearance" && kind != helicalBoreKind)
        return "no exact surface (export 3MF or OBJ for it)";
    return std::nullopt;
}

CutList CutList::build(const Project& project, const ResultTable& results, bool enabledOnly,
                       std::optional<Parts> parts) {
    CutList list;
    std::unordered_map<Uuid, const VectorPath*> byID;
    // The map holds pointers into project.paths, not copies. If two paths shared an id, emplace
    // would keep the first.
    for (const auto& p : project.paths) byID.emplace(p.id, &p);
    for (const auto& spec : *project.toolpaths) {
        // Only records the reason; the caller still has to move on to the next toolpath itself.
        auto skip = [&](std::string reason) { list.skipped.push_back({spec.name, spec.kind, std::move(reason)}); };
        // Without enabledOnly, toolpaths that are turned off or sit on a layer without output are
        // built as well.
        if (enabledOnly) {
            if (!spec.exportEnabled) {
                skip("turned off");
                continue;
            }
            if (const Layer* layer = project.layer(project.layerID(spec)); layer && !layer->output) {
                skip("its layer's output is off");
                continue;
            }
        }
        if (auto reason = unsupportedReason(spec)) {
            skip(*reason);
            continue;
        }
        // Only the presence of a result counts. The cuts below are made from the toolpath's
        // settings and its paths.
        if (!results.count(spec.id)) {
            skip("not calculated yet");
            continue;
        }
        std::vector<Curve> all, closed;
        std::vector<const VectorPath*> closedPaths;
        for (const auto& id : spec.pathIDs) {
            auto it = byID.find(id);
            // An id with no path in the project is passed over. If none are left, the toolpath is
            // skipped at the end of the loop.
            if (it == byID.end()) continue;
            const VectorPath& p = *it->second;
            // A path without a curve becomes a polyline through its points.
            Curve c{p.curve() ? *p.curve() : PathCurve::polyline(p.points(), p.closed()), p.closed()};
            all.push_back(c);
            if (p.closed()) {
                closed.push_back(c);
                closedPaths.push_back(&p);
            }
        }
        // Remembered so that one test after the branches can tell whether any of them added a cut.
        std::size_t before = list.cuts.size();
        const std::string& kind = spec.kind.rawValue;
        if (kind == "profile") {
            // Profiles take open paths too; the other kinds use the closed ones alone.
            if (!all.empty()) {
                Profile pr;
                pr.name = spec.name;
                pr.side = spec.side;
                pr.toolDiameter = spec.tool.diameter;
                pr.allowance = spec.parameters.doubleValue(ProfileStrategy::allowance);
                pr.startDepth = spec.startDepth;
                pr.skin = ProfileStrategy::bottomSkin(spec);
                // Written as a negated comparison so that NaN is dropped along with zero and
                // negative values.
                if (pr.skin && !(*pr.skin > 1e-9)) pr.skin.reset();
                // The skin is material left at the bottom, so it comes off the depth: 18 with a
                // skin of 0.5 gives 17.5. The reset above must come first, or a negative skin
                // would deepen the cut.
                pr.cutDepth = spec.cutDepth - pr.skin.value_or(0);
                if (spec.tabs.enabled && spec.tabs.countPerShape > 0)
                    pr.tabs = Tabs{spec.tabs.countPerShape, spec.tabs.width, spec.tabs.thickness};
                pr.paths = all;
                // A cut on the line has no side to leave material on, so finalCut and corners stay
                // empty for it.
                if (spec.side != ProfileSide::on) {
                    pr.finalCut = ProfileStrategy::finalCutSkin(spec);
                    if (pr.finalCut && !(*pr.finalCut > 1e-9)) pr.finalCut.reset();
                    pr.corners = cornersOf(spec);
                }
                pr.lastLayer = ProfileStrategy::lastLayerSlice(spec);
                if (pr.lastLayer && !(*pr.lastLayer > 1e-9)) pr.lastLayer.reset();
                list.cuts.push_back(std::move(pr));
            }
        } else if (kind == "pocket" || kind == "area-clearance") {
            if (!closed.empty()) {
                // Area clearance is stored as a pocket, without corners, and can't be told from
                // one in the JSON. The values are positional and must follow the field order of
                // Pocket.
                Pocket po{spec.name, spec.tool.diameter, spec.startDepth, spec.cutDepth, closed,
                          kind == "pocket" ? cornersOf(spec) : std::nullopt};
                list.cuts.push_back(std::move(po));
            }
        } else if (kind == "drill") {
            if (!closedPaths.empty()) {
                Drill d{spec.name, spec.tool.diameter, spec.startDepth, spec.cutDepth, {}};
                // The hole goes at the middle of the shape's bounds and takes the tool's diameter,
                // whatever the shape's size: a 10 mm circle with a 6 mm bit gives a 6 mm hole.
                for (const auto* p : closedPaths) d.centers.push_back(cutPathBounds(*p).center());
                list.cuts.push_back(std::move(d));
            }
        } else {
            // One drill per hole size: holes as wide as the bit at least.
            std::vector<std::int64_t> order;
            std::map<std::int64_t, Drill> groups;
            for (const auto* p : closedPaths) {
                Rect2 b = cutPathBounds(*p);
                // The narrower side decides, so a 10 by 12 shape counts as a hole of 10.
                double size = std::min(b.width(), b.height());
                // The negated first test also rejects NaN, and its 1e-6 lets through a hole that
                // rounding made a hair too small. The second keeps size * 1e6 below 9e18, within
                // the range of a 64-bit integer, before llround.
                if (!(size >= spec.tool.diameter - 1e-6) || !(std::fabs(size) < 9e12)) continue;
                // Sizes are grouped in millionths: 6.0000001 and 6.0000004 both give 6000000 and
                // share one drill, whose diameter is that of the first hole found.
                auto key = std::int64_t(std::llround(size * 1e6));
                auto [it, fresh] = groups.try_emplace(key, Drill{spec.name, size, spec.startDepth, spec.cutDepth, {}});
                if (fresh) order.push_back(key);
                it->second.centers.push_back(b.center());
            }
            // The map is sorted by size; `order` restores the sequence in which the sizes first
            // appeared. Each key is in it once, so moving the drills out is fine.
            for (auto k : order) list.cuts.push_back(std::move(groups[k]));
        }
        if (list.cuts.size() == before) skip("no shapes it can cut");
        else list.included.push_back(spec.id);
    }
    list.name = project.job.name.empty() ? "Part" : project.job.name;
    list.stock = {project.job.width, project.job.height, project.job.thickness, {0, 0}};
    // Has to come last, because defaultParts looks at the cuts and the stock thickness set above.
    list.parts = parts ? *parts : list.defaultParts();
    return list;
}

// Six decimals with trailing zeros trimmed: 12.5 stays "12.5" and 3 becomes "3". NaN and infinity,
// which JSON can't express, become "0".
std::string CutList::number(double v) {
    if (!std::isfinite(v)) return "0";
    std::string s = fmt::format("{:.6f}", v);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

// Returns the text with its quotes, escaped and valid as UTF-8 whatever bytes come in.
std::string CutList::string(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20) out += fmt::format("\\u{:04x}", c);
                else out.push_back(char(c));
            }
            ++i;
            continue;
        }
        // Whole UTF-8 sequences pass unchanged; a broken one becomes U+FFFD.
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        std::uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        // Checked before the loop so that a sequence cut off by the end of the text is not read
        // past it.
        bool ok = len > 0 && i + std::size_t(len) <= text.size();
        for (int k = 1; ok && k < len; ++k) {
            auto d = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point each length may encode, indexed by length. It refuses overlong
        // forms: C0 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused
        // with them.
        static constexpr std::uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(text.substr(i, std::size_t(len)));
            i += std::size_t(len);
        } else {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so good text after a broken sequence survives: E2 82 41
            // gives two replacement characters and then "A".
            ++i;
        }
    }
    return out + "\"";
}

// Sorts by key, so callers may add pairs in any order and equal lists give equal text. Keys are
// escaped here, but values must already be JSON.
std::string CutList::object(std::vector<std::pair<std::string, std::string>> pairs) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "{";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += ",";
        out += string(pairs[i].first) + ":" + pairs[i].second;
    }
    return out + "}";
}

std::string CutList::cornersJSON(const Corners& c) {
    std::vector<std::pair<std::string, std::string>> pairs{{"maxAngle", number(c.maxAngle)}, {"shape", string(c.shape)}};
    if (c.along) pairs.push_back({"along", string(*c.along)});
    return object(std::move(pairs));
}

// Segments hold only their end point, hence the separate start. The number count identifies the
// type for readCurve, so a new segment type needs a length of its own.
std::string CutList::curveJSON(const Curve& c) {
    std::string segments = arrayJSON(c.curve.segments, [](const PathSegment& s) {
        if (s.isArc()) return "[" + number(s.to.x) + "," + number(s.to.y) + "," + number(s.bulge) + "]";
        if (s.isCubic())
            return "[" + number(s.c1.x) + "," + number(s.c1.y) + "," + number(s.c2.x) + "," + number(s.c2.y) + "," +
                   number(s.to.x) + "," + number(s.to.y) + "]";
        return pointJSON(s.to);
    });
    return object({{"closed", c.closed ? "true" : "false"}, {"segments", segments}, {"start", pointJSON(c.curve.start)}});
}

std::string CutList::cutJSON(const Cut& c) {
    auto paths = [](const std::vector<Curve>& curves) { return arrayJSON(curves, [](const Curve& k) { return curveJSON(k); }); };
    if (const auto* p = std::get_if<Profile>(&c)) {
        std::vector<std::pair<std::string, std::string>> pairs{
            {"allowance", number(p->allowance)}, {"cutDepth", number(p->cutDepth)}, {"kind", string("profile")},
            {"name", string(p->name)}, {"paths", paths(p->paths)}, {"side", string(sideText(p->side))},
            {"startDepth", number(p->startDepth)}, {"toolDiameter", number(p->toolDiameter)},
            {"tabs", p->tabs ? object({{"count", std::to_string(p->tabs->count)},
                                       {"thickness", number(p->tabs->thickness)},
                                       {"width", number(p->tabs->width)}})
                             : "null"}};
        // Unset options are left out, whereas tabs are written as null; parse reads both as not
        // set.
        if (p->corners) pairs.push_back({"corners", cornersJSON(*p->corners)});
        if (p->finalCut) pairs.push_back({"finalCut", number(*p->finalCut)});
        if (p->lastLayer) pairs.push_back({"lastLayer", number(*p->lastLayer)});
        if (p->skin) pairs.push_back({"skin", number(*p->skin)});
        return object(std::move(pairs));
    }
    if (const auto* p = std::get_if<Pocket>(&c)) {
        std::vector<std::pair<std::string, std::string>> pairs{
            {"cutDepth", number(p->cutDepth)}, {"kind", string("pocket")}, {"name", string(p->name)},
            {"paths", paths(p->paths)}, {"startDepth", number(p->startDepth)}, {"toolDiameter", number(p->toolDiameter)}};
        if (p->corners) pairs.push_back({"corners", cornersJSON(*p->corners)});
        return object(std::move(pairs));
    }
    // Whatever isn't a profile or a pocket must be a drill here; std::get throws for any other
    // type.
    const auto& d = std::get<Drill>(c);
    return object({{"centers", arrayJSON(d.centers, pointJSON)}, {"cutDepth", number(d.cutDepth)},
                   {"diameter", number(d.diameter)}, {"kind", string("drill")}, {"name", string(d.name)},
                   {"startDepth", number(d.startDepth)}});
}

std::string CutList::json() const {
    std::string stockJSON = object({{"height", number(stock.height)}, {"origin", pointJSON(stock.origin)},
                                    {"thickness", number(stock.thickness)}, {"width", number(stock.width)}});
    return object({{"cuts", arrayJSON(cuts, [](const Cut& c) { return cutJSON(c); })},
                   {"name", string(name)},
                   {"parts", string(parts == Parts::partsOnly ? "partsOnly" : "all")},
                   {"stock", stockJSON},
                   {"units", string("mm")}});
}

// A missing or non-array "cuts" gives an empty list and no error.
CutList CutList::parse(std::string_view bytes) {
    auto j = quarn::json::parse(bytes);
    if (!j.is_object()) throw ParseError();
    auto stockIt = j.find("stock");
    if (stockIt == j.end() || !stockIt->is_object()) throw ParseError();
    CutList list;
    if (auto cuts = j.find("cuts"); cuts != j.end() && cuts->is_array()) {
        for (const auto& c : *cuts) {
            // Entries that aren't objects are passed over, but an object with a missing or unknown
            // kind fails the whole parse.
            if (!c.is_object()) continue;
            std::string name = readString(c, "name");
            std::vector<Curve> paths;
            if (auto p = c.find("paths"); p != c.end() && p->is_array())
                for (const auto& k : *p) paths.push_back(readCurve(k));
            auto kind = c.find("kind");
            if (kind == c.end() || !kind->is_string()) throw ParseError();
            const auto& k = kind->get_ref<const std::string&>();
            if (k == "profile") {
                Profile p;
                p.name = std::move(name);
                p.paths = std::move(paths);
                if (auto t = c.find("tabs"); t != c.end() && t->is_object()) {
                    // The fraction is cut off, so 2.9 becomes 2, and a missing count gives tabs
                    // with a count of 0.
                    double count = readNumber(*t, "count");
                    // A count past 64 bits is refused rather than converted.
                    if (std::isfinite(count) && std::fabs(count) < 9.2e18)
                        p.tabs = Tabs{std::int64_t(count), readNumber(*t, "width"), readNumber(*t, "thickness")};
                }
                std::string side = readString(c, "side");
                // Any other text, or none, reads as a cut on the line.
                p.side = side == "outside" ? ProfileSide::outside : side == "inside" ? ProfileSide::inside : ProfileSide::on;
                p.toolDiameter = readNumber(c, "toolDiameter");
                p.allowance = readNumber(c, "allowance");
                p.startDepth = readNumber(c, "startDepth");
                // The written depth already has the skin taken off, so it must not be subtracted
                // again: 17.5 with a skin of 0.5 stays 17.5.
                p.cutDepth = readNumber(c, "cutDepth");
                p.finalCut = readOptional(c, "finalCut");
                p.lastLayer = readOptional(c, "lastLayer");
                p.skin = readOptional(c, "skin");
                p.corners = readCorners(c, "corners");
                list.cuts.push_back(std::move(p));
            } else if (k == "pocket") {
                list.cuts.push_back(Pocket{std::move(name), readNumber(c, "toolDiameter"), readNumber(c, "startDepth"),
                                           readNumber(c, "cutDepth"), std::move(paths), readCorners(c, "corners")});
            } else if (k == "drill") {
                Drill d{std::move(name), readNumber(c, "diameter"), readNumber(c, "startDepth"), readNumber(c, "cutDepth"), {}};
                if (auto centers = c.find("centers"); centers != c.end() && centers->is_array())
                    for (const auto& p : *centers) d.centers.push_back(readPoint(p));
                list.cuts.push_back(std::move(d));
            } else {
                throw ParseError();
            }
        }
    }
    list.name = readString(j, "name");
    list.stock = {readNumber(*stockIt, "width"), readNumber(*stockIt, "height"), readNumber(*stockIt, "thickness"),
                  stockIt->contains("origin") ? readPoint((*stockIt)["origin"]) : Vec2{}};
    // A missing or unknown value means all; defaultParts is not consulted here.
    list.parts = readString(j, "parts") == "partsOnly" ? Parts::partsOnly : Parts::all;
    return list;
}

} // namespace quarn
