/*
 * Holds the rules and wording used to judge whether a bit suits a toolpath. typeRule() gives, for
 * a toolpath kind, the preferred bit types, a second set of types and a sentence explaining the
 * need; the Analysis constructor merges the preferred types with the current bit's type into
 * need.types. The remaining functions turn enums to text and back, list standard sizes in mm, and
 * supply the labels, lengths and tool ordering that an Analysis works with.
 */
#include "QuarnCore/Tools/BitAdvisor.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Project/detail/ToolText.h"

namespace quarn::BitAdvisor {

std::string_view rawValue(Kind k) {
    switch (k) {
    case Kind::wrongType: return "wrongType";
    case Kind::tooBig: return "tooBig";
    case Kind::tooShallow: return "tooShallow";
    case Kind::betterBit: return "betterBit";
    }
    // Reached only by a value outside the listed enumerators.
    return "wrongType";
}

// Inverts rawValue() by trying each entry of allKinds, so a kind can be read back only if it is
// listed there and has its own text in the switch. The match is case-sensitive, and unknown text
// gives none.
std::optional<Kind> kindFromRawValue(std::string_view text) {
    for (Kind k : allKinds)
        if (rawValue(k) == text) return k;
    return std::nullopt;
}

std::string_view rawValue(Source s) {
    switch (s) {
    case Source::myTools: return "myTools";
    case Source::database: return "database";
    case Source::generic: return "generic";
    }
    return "generic";
}

// Built from the toolpath and the kind alone, so two findings of one kind for the same toolpath
// share an id, and titled() leaves it unchanged.
std::string Finding::id() const { return specID.string() + "|" + std::string(rawValue(kind)); }

Finding Finding::titled(std::string_view prefix) const {
    Finding f = *this;
    f.headline = std::string(prefix) + ": " + headline;
    return f;
}

// Inch fractions in mm, largest first: 12.7 down to 0.79375. standardVSizes() runs the other way,
// from 6.35 up to 50.8, so code that walks either list meets the sizes in opposite order.
const std::array<double, 7>& standardSizes() {
    static const std::array<double, 7> sizes{25.4 * (1.0 / 2), 25.4 * (3.0 / 8),  25.4 * (1.0 / 4), 25.4 * (3.0 / 16),
                                             25.4 * (1.0 / 8), 25.4 * (1.0 / 16), 25.4 * (1.0 / 32)};
    return sizes;
}

const std::array<double, 7>& standardVSizes() {
    static const std::array<double, 7> sizes{25.4 * (1.0 / 4), 25.4 * (1.0 / 2), 25.4 * (3.0 / 4), 25.4 * 1.0,
                                             25.4 * (5.0 / 4), 25.4 * (3.0 / 2), 25.4 * 2.0};
    return sizes;
}

// A type may be in neither set of a rule: for "vcarve" the laser is not preferred, yet allBut()
// keeps it out of the second set too. Kinds without a rule give none.
std::optional<TypeRule> typeRule(const ToolpathKind& kind) {
    using T = ToolType;
    const std::set<T::Value> v(vShapes.begin(), vShapes.end());
    auto with = [&](std::initializer_list<T::Value> more) {
        std::set<T::Value> s = v;
        s.insert(more.begin(), more.end());
        return s;
    };
    // The complement over allCases, so a newly added tool type lands in the second set of both
    // V-bit rules unless it is named here.
    auto allBut = [](std::initializer_list<T::Value> keep) {
        std::set<T::Value> s;
        for (T::Value t : T::allCases)
            if (std::find(keep.begin(), keep.end(), t) == keep.end()) s.insert(t);
        return s;
    };
    const std::set<T::Value> smoothWrong{T::endMill, T::vBit, T::engraving, T::chamfer, T::drill, T::keyhole,
                                         T::roundover};
    const std::string& k = kind.rawValue;
    if (k == "vcarve")
        return TypeRule{{T::vBit}, allBut({T::vBit, T::laser}),
                        "V-Carve needs a V-bit. Any other bit cuts the wrong depth everywhere."};
    if (k == "vcarve-inlay")
        return TypeRule{{T::vBit}, allBut({T::vBit, T::laser}),
                        "Inlays need a V-bit, so the pocket and the plug fit together."};
    if (k == "3d-finish")
        return TypeRule{{T::ballNose, T::taperedBallNose}, smoothWrong,
                        "A ball nose leaves a smooth 3D surface. This bit leaves steps and ridges."};
    if (k == "3d-detail")
        return TypeRule{{T::ballNose, T::taperedBallNose}, smoothWrong,
                        "A small ball nose follows emboss and engrave detail. This bit leaves steps and ridges."};
    if (k == "3d-rough")
        return TypeRule{{T::endMill, T::ballNose}, with({T::drill, T::keyhole, T::roundover}),
                        "Roughing needs an end mill or a ball nose to clear the wood fast."};
    if (k == "drill")
        return TypeRule{{T::drill, T::endMill}, with({T::keyhole, T::roundover}),
                        "This bit makes a cone, not a round hole."};
    if (k == "pocket")
        return TypeRule{{T::endMill, T::radiusedEndMill}, with({T::drill, T::keyhole, T::roundover}),
                        "A pocket needs a flat-bottom bit. This one leaves a pointed floor."};
    if (k == "area-clearance")
        return TypeRule{{T::endMill}, with({T::ballNose, T::taperedBallNose, T::drill, T::keyhole, T::roundover}),
                        "Clearing needs a flat end mill."};
    if (k == "profile")
        return TypeRule{{T::endMill}, with({T::drill, T::keyhole}),
                        "This bit can't cut straight down through the material."};
    return std::nullopt;
}

// Goes by the first letter in lower case, so "End mill" becomes "an End mill". Numbers are matched
// as text because "8 mm" is spoken with a vowel. Empty text returns early, as front() needs a
// character.
std::string withArticle(std::string_view text) {
    if (text.empty()) return std::string(text);
    const std::string lower = tooltext::lower(text);
    const char first = lower.front();
    if (first == 'a' || first == 'e' || first == 'i' || first == 'o' || text.starts_with("8 ") ||
        text.starts_with("11 ") || text.starts_with("18 "))
        return "an " + std::string(text);
    return "a " + std::string(text);
}

// Changes ASCII letters only; text starting with a digit or a multi-byte character is returned as
// it is.
std::string upperFirst(std::string text) {
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

// Moves the result into shared, read-only storage and delegates; an absent result becomes a null
// pointer, which users of `result` must expect.
Analysis::Analysis(ToolpathSpec spec_, Project project_, std::optional<ToolpathResult> result_, Context context_)
    : Analysis(std::move(spec_), std::move(project_),
               result_ ? std::make_shared<const ToolpathResult>(std::move(*result_)) : nullptr, std::move(context_)) {}

Analysis::Analysis(ToolpathSpec spec_, Project project_, std::shared_ptr<const ToolpathResult> result_, Context context_)
    : spec(std::move(spec_)), project(std::move(project_)), result(std::move(result_)), context(std::move(context_)) {
    // Reads the member, because the parameter context_ has already been moved from.
    reachMemo = context.knownReach;
    // The current bit's type is listed even when the rule does not prefer it, and the search below
    // prevents duplicates: a ball nose on a pocket gives ball nose, end mill and radiused end
    // mill.
    need.types.push_back(spec.tool.type);
    if (const auto rule = typeRule(spec.kind))
        for (ToolType t : rule->preferred)
            if (std::find(need.types.begin(), need.types.end(), t) == need.types.end()) need.types.push_back(t);
}

// Some labels carry their own article, so callers should not put withArticle() in front of them.
std::string Analysis::kindLabel() const {
    static const std::map<std::string, std::string, std::less<>> labels{
        {"vcarve", "V-Carve"},          {"pocket", "a pocket"},       {"profile", "a profile"},
        {"drill", "drilling"},          {"vcarve-inlay", "an inlay"}, {"3d-finish", "3D finishing"},
        {"3d-detail", "detail finishing"}, {"3d-rough", "3D roughing"}, {"area-clearance", "clearing"}};
    if (auto it = labels.find(spec.kind.rawValue); it != labels.end()) return it->second;
    return toolpathKindLabel(spec.kind);
}

std::string Analysis::fmt(double mm) const {
    if (project.job.units == Units::millimeters) return ToolNaming::number(mm) + " mm";
    return ToolNaming::number(mm / 25.4) + " in";
}

// The lower score comes first. Scores no more than scoreSlack apart count as equal, and then the
// name and finally the id decide, so the outcome does not hinge on tiny score differences.
bool Analysis::order(const Tool& a, const Tool& b, const std::function<double(const Tool&)>& primary) {
    const double p = primary(a), q = primary(b);
    if (std::abs(p - q) > scoreSlack) return p < q;
    if (a.name != b.name) return a.name < b.name;
    return a.id.string() < b.id.string();
}

// Judges by the name alone and matches inside longer words too. Since the name is lowered first,
// an entry in specialtyWords has to be lower case to match.
bool Analysis::isSpecialty(const Tool& tool) {
    const std::string name = tooltext::lower(tool.name);
    return std::any_of(specialtyWords.begin(), specialtyWords.end(),
                       [&](std::string_view w) { return name.find(w) != std::string::npos; });
}

} // namespace quarn::BitAdvisor
