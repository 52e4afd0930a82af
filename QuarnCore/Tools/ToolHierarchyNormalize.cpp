/*
 * Rewrites vendor folder paths into provider, standard, optional material and bit types. A first
 * pass over the paths, shapes(), records per provider whether its folders look like a vendor
 * database and whether they are sorted by material; the single-path normalize() then uses that to
 * give the middle tiers their roles. normalizeTools runs both passes over a tool list, and
 * normalizeImported and migrate differ in whether unknown providers are left alone. The shape pass
 * has to see the whole list first, because one path can decide how its siblings are read.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "QuarnCore/Foundation/IcuRegex.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Project/detail/ToolText.h"

namespace quarn::ToolHierarchy {

namespace {

constexpr std::array<std::string_view, 24> knownProviderNames{
    "spetool", "idc",      "amana",  "whiteside", "freud",  "yonico",  "toolstoday",   "bits & bits",
    "bitsbits", "onsrud",  "kyocera", "carbide 3d", "carbide3d", "sienci", "magnate", "cmt",
    "lonsdale", "infinity", "vortex", "harvey",    "garr",   "precise bits", "drillman", "tool master"};

constexpr std::array<std::string_view, 1> materialSortedProviderNames{"spetool"};

const IcuRegex& millimetreShankPattern() {
    static const IcuRegex re(R"(^([0-9]+(\.[0-9]+)?)\s*(mm|millimeters?)\s+shank$)", true);
    return re;
}
const IcuRegex& inchShankPattern() {
    static const IcuRegex re(
        R"(^([0-9]+-[0-9]+/[0-9]+|[0-9]+/[0-9]+|[0-9]+(\.[0-9]+)?)\s*("|\x{201D}|\x{2033}|''|in\.?|inch|inches)?\s*shank$)",
        true);
    return re;
}
// Longer forms come first, since the first alternative that fits wins: otherwise "1/4" would be
// read as 1.
const IcuRegex& leadingNumberPattern() {
    static const IcuRegex re(R"(^([0-9]+-[0-9]+/[0-9]+|[0-9]+/[0-9]+|[0-9]+(\.[0-9]+)?))");
    return re;
}
const IcuRegex& metricHintPattern() {
    static const IcuRegex re(R"([0-9.]\s*(mm|millimeter))", true);
    return re;
}

// Drops binary noise from inch conversions; 1/64 in is exactly 0.396875 mm, so six places keep
// 64ths whole.
double sixDecimals(double v) { return std::round(v * 1e6) / 1e6; }

bool startsWithAny(std::string_view key, auto const& names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return key.starts_with(n); });
}

bool namesStandardOrShank(std::string_view tier) { return standard(tier) || shank(tier); }

// Tells whether the tiers after the standard already have their final roles. A lone bit type is
// not enough under material sorting, where a material tier has to precede it; two tiers must be a
// correctly spelled material and then a bit type.
bool restInShape(const std::vector<std::string>& middle, bool materialSorted) {
    if (middle.empty()) return true;
    if (middle.size() == 1) return !materialSorted;
    if (middle.size() == 2) {
        const std::string& m = middle[0];
        const std::string& b = middle[1];
        return isMaterial(m) && fixTypos(m) == m && b != allMaterials && !isMaterial(b);
    }
    return false;
}

} // namespace

std::optional<Standard> standard(std::string_view tier) {
    const std::string text = tooltext::lower(tooltext::trimBlanks(tier));
    const auto words = tooltext::letterWords(text);
    auto hasWord = [&](std::string_view w) { return std::find(words.begin(), words.end(), w) != words.end(); };
    // The words imperial and metric count inside a longer tier, unit names just as the whole tier:
    // "Imperial Bits" matches, while "1/4 in shank" is left for shank().
    if (hasWord("imperial")) return Standard::imperial;
    if (text == "inch" || text == "inches" || text == "in") return Standard::imperial;
    if (hasWord("metric")) return Standard::metric;
    if (text == "mm" || text == "millimeter" || text == "millimeters" || text == "millimetre" ||
        text == "millimetres")
        return Standard::metric;
    return std::nullopt;
}

Standard standardForDiameter(double diameter) {
    const double s = diameter / 25.4 * 64;
    const double n = std::round(s);
    // 6.35 mm gives s = 16 and is imperial; 6 mm gives about 15.12, which is 0.12 from 15, and is
    // metric. The tolerance of 0.02 is about 0.008 mm, and n > 0 keeps zero and tiny sizes out of
    // imperial.
    return n > 0 && std::abs(s - n) < 0.02 ? Standard::imperial : Standard::metric;
}

std::optional<double> shank(std::string_view rawTier) {
    const std::string_view tier = tooltext::trimBlanks(rawTier);
    if (const auto m = millimetreShankPattern().find(tier)) {
        const std::string& digits = *m->groups[0];
        double v = 0;
        try {
            v = std::stod(digits);
        } catch (...) {
            return std::nullopt;
        }
        if (!(v > 0) || !std::isfinite(v)) return std::nullopt;
        return sixDecimals(v);
    }
    const auto m = inchShankPattern().find(tier);
    if (!m) return std::nullopt;
    const auto n = leadingNumberPattern().find(m->text);
    if (!n) return std::nullopt;
    const auto value = ToolNaming::parseNumber(n->text);
    if (!value || !(*value > 0)) return std::nullopt;
    const std::string after = tooltext::lower(tooltext::trimBlanks(std::string_view(m->text).substr(n->text.size())));
    // A size without a unit counts as inches when it is a fraction: "1/4 shank" gives 6.35, while
    // "8 shank" could mean either unit and gives none.
    if (std::string_view(after).starts_with("shank") && n->text.find('/') == std::string::npos) return std::nullopt;
    return sixDecimals(*value * 25.4);
}

std::vector<std::string> middleTiers(const std::vector<std::string>& all) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < all.size(); ++i)
        if (!namesStandardOrShank(all[i])) out.push_back(all[i]);
    return out;
}

std::string providerKey(std::string_view firstTier) { return tooltext::lower(cleanProvider(firstTier)); }

bool isKnownProvider(const std::vector<std::string>& all) {
    if (all.empty()) return false;
    const std::string key = providerKey(all[0]);
    if (startsWithAny(key, knownProviderNames)) return true;
    // An unlisted provider is known when its own name recurs in a second tier that names a
    // standard, as in Acme, "Acme Imperial Bits". An empty key is kept out because find would
    // match it anywhere.
    if (all.size() >= 2 && standard(all[1]) && !key.empty())
        return tooltext::lower(all[1]).find(key) != std::string::npos;
    return false;
}

std::map<std::string, ProviderShape> shapes(const std::vector<std::string>& paths) {
    std::map<std::string, ProviderShape> out;
    const std::set<std::string> distinct(paths.begin(), paths.end());
    for (const std::string& path : distinct) {
        const auto all = tiers(path);
        if (all.size() < 2) continue;
        const std::string key = providerKey(all[0]);
        // The flags are set and not cleared, so one telling path decides for all folders under the
        // same provider key; "Acme v2" and "Acme v3" share an entry.
        ProviderShape& shape = out[key];
        if (std::any_of(all.begin() + 1, all.end(), [](const std::string& t) { return namesStandardOrShank(t); }))
            shape.database = true;
        // Two middle tiers are required, as a lone tier naming a material gives no sign of sorting
        // by it.
        const auto middle = middleTiers(all);
        if (middle.size() >= 2 && std::any_of(middle.begin(), middle.end(), [](const std::string& t) {
                return t == allMaterials || isMaterial(t);
            }))
            shape.materialSorted = true;
        if (startsWithAny(key, materialSortedProviderNames)) shape.materialSorted = true;
    }
    return out;
}

// The tiers "Acme Tool Database", "Imperial Bits", "1/4 in shank", "end mills" become Acme,
// Imperial, End Mills with a shank of 6.35; with materialSorted set, "All materials" is put before
// End Mills. None means the path has fewer than two tiers or no standard could be found for it.
std::optional<Normalized> normalize(std::string_view path, bool materialSorted, std::optional<Standard> inferred) {
    const auto all = tiers(std::string(path));
    if (all.size() < 2) return std::nullopt;
    // The standard comes from the second tier, then from the first shank tier, then from the
    // caller's guess.
    std::optional<Standard> measure = standard(all[1]);
    const bool secondNamesStandard = measure.has_value();
    if (!measure) {
        const auto shankTier = std::find_if(all.begin() + 1, all.end(), [](const std::string& t) {
            return shank(t).has_value();
        });
        if (shankTier != all.end())
            measure = metricHintPattern().contains(*shankTier) ? Standard::metric : Standard::imperial;
        else
            measure = inferred;
    }
    if (!measure) return std::nullopt;
    const std::string provider = cleanProvider(all[0]);
    std::optional<double> shankSize;
    bool anyShank = false;
    std::vector<std::string> middle;
    for (std::size_t i = secondNamesStandard ? 2 : 1; i < all.size(); ++i) {
        if (const auto s = shank(all[i])) {
            // The first shank size wins; further shank tiers are dropped from the path as well.
            if (!anyShank) shankSize = s;
            anyShank = true;
            continue;
        }
        middle.push_back(all[i]);
    }
    // A path already in final form keeps its wording, including the case of its bit types, so
    // title-casing does not touch it.
    if (secondNamesStandard && provider == all[0] && standardFromRawValue(all[1]) && !anyShank &&
        restInShape(middle, materialSorted))
        return Normalized{join(all), std::nullopt};

    std::optional<std::string> material;
    std::vector<std::string> bitTypes;
    if (middle.size() == 1) {
        bitTypes = middle;
        if (materialSorted) material = std::string(allMaterials);
    } else if (middle.size() == 2) {
        const std::string &a = middle[0], &b = middle[1];
        if (a == allMaterials) {
            material = a;
            bitTypes = {b};
        } else if (isMaterial(a)) {
            // When both tiers name a material, the second is taken as the material and the first
            // as the bit type.
            if (isMaterial(b)) {
                material = b;
                bitTypes = {a};
            } else {
                material = a;
                bitTypes = {b};
            }
        } else if (isMaterial(b)) {
            material = b;
            bitTypes = {a};
        } else if (materialSorted) {
            material = std::string(allMaterials);
            bitTypes = {mergeSubtype(a, b)};
        } else {
            bitTypes = {a, b};
        }
    } else if (middle.size() >= 3) {
        const auto found = std::find_if(middle.begin(), middle.end(), [](const std::string& t) { return isMaterial(t); });
        if (found != middle.end()) {
            material = *found;
            for (auto it = middle.begin(); it != middle.end(); ++it)
                if (it != found) bitTypes.push_back(*it);
        } else {
            if (materialSorted) material = std::string(allMaterials);
            bitTypes = middle;
        }
        if (materialSorted && !bitTypes.empty()) {
            std::string merged = bitTypes[0];
            // Folding goes left to right: "End Mills", "Compression", "Long" ends as "End Mills –
            // Compression – Long".
            for (std::size_t i = 1; i < bitTypes.size(); ++i) merged = mergeSubtype(merged, bitTypes[i]);
            bitTypes = {merged};
        }
    }
    std::vector<std::string> out{provider, std::string(rawValue(*measure))};
    // titleCase would turn "All materials" into "All Materials", which no longer equals the
    // constant that isMaterial and siblingsInOrder compare with.
    if (material) out.push_back(*material == allMaterials ? *material : titleCase(*material));
    for (const auto& b : bitTypes) out.push_back(titleCase(b));
    return Normalized{join(out), shankSize};
}

// Paths that cannot be placed are absent from the result. No standard is guessed here, so a path
// must name one itself or have a shank tier.
std::map<std::string, Normalized> normalize(const std::vector<std::string>& paths) {
    std::map<std::string, Normalized> out;
    const auto providerShapes = shapes(paths);
    const std::set<std::string> distinct(paths.begin(), paths.end());
    for (const std::string& path : distinct) {
        const auto all = tiers(path);
        bool sorted = false;
        if (!all.empty())
            if (auto it = providerShapes.find(providerKey(all[0])); it != providerShapes.end())
                sorted = it->second.materialSorted;
        if (auto n = normalize(path, sorted)) out.emplace(path, std::move(*n));
    }
    return out;
}

std::optional<std::string> normalizedFolder(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    const auto found = normalize(std::vector<std::string>{*path});
    if (auto it = found.find(*path); it != found.end()) return it->second.group;
    return path;
}

std::pair<std::vector<Tool>, int> normalizeTools(const std::vector<Tool>& tools, bool knownProvidersOnly) {
    std::vector<std::string> paths;
    for (const Tool& t : tools) {
        if (t.isLaser()) continue;
        if (t.group) paths.push_back(*t.group);
        if (t.copiedFrom && t.copiedFrom->group) paths.push_back(*t.copiedFrom->group);
    }
    const auto providerShapes = shapes(paths);
    // Distinct paths repeat across thousands of bits of one vendor import.
    std::map<std::pair<std::string, Standard>, std::optional<Normalized>> memo;
    auto place = [&](const std::string& path, Standard inferred) -> std::optional<Normalized> {
        const auto all = tiers(path);
        if (all.size() < 2) return std::nullopt;
        if (knownProvidersOnly) {
            if (!isKnownProvider(all)) return std::nullopt;
        }
        const auto it = providerShapes.find(providerKey(all[0]));
        const ProviderShape shape = it == providerShapes.end() ? ProviderShape{} : it->second;
        // Migration needs both signs, a known provider and a tier somewhere under it naming a
        // standard or shank, so folders merely named after a vendor stay as they are.
        if (knownProvidersOnly && !shape.database) return std::nullopt;
        // The guessed standard is part of the key because one path can hold both metric and
        // imperial sizes; a failed placing is remembered too.
        const auto key = std::make_pair(path, inferred);
        if (auto m = memo.find(key); m != memo.end()) return m->second;
        auto result = normalize(path, shape.materialSorted, inferred);
        memo.emplace(key, result);
        return result;
    };
    std::vector<Tool> out;
    out.reserve(tools.size());
    int changed = 0;
    for (const Tool& t : tools) {
        if (t.isLaser()) {
            out.push_back(t);
            continue;
        }
        Tool n = t;
        const Standard inferred = standardForDiameter(t.diameter);
        if (t.group) {
            if (const auto r = place(*t.group, inferred)) {
                n.group = r->group;
                // A size already on the tool outranks the one read from the folder name.
                if (!n.shank && r->shank) n.shank = r->shank;
            }
        }
        if (t.copiedFrom && t.copiedFrom->group) {
            // The source folder is judged by this tool's diameter too; no shank is taken from it.
            if (const auto r = place(*t.copiedFrom->group, inferred)) n.copiedFrom->group = r->group;
        }
        if (!(n == t)) ++changed;
        out.push_back(std::move(n));
    }
    return {std::move(out), changed};
}

std::vector<Tool> normalizeImported(const std::vector<Tool>& tools) { return normalizeTools(tools, false).first; }

std::pair<std::vector<Tool>, int> migrate(const std::vector<Tool>& tools) { return normalizeTools(tools, true); }

} // namespace quarn::ToolHierarchy
