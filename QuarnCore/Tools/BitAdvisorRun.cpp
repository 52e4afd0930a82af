/*
 * Checks a toolpath's bit and words the advice on it. The shared_ptr overload of advise builds an
 * Analysis, and run fills its findings and need through the checks, then asks recommend for a
 * replacement bit where one is wanted. Findings are sorted by kind before they are returned, and
 * adviseAll joins the lists of a whole project. The checks must finish before recommend is called,
 * because it searches by the limits they leave in need.
 */
#include "QuarnCore/Tools/BitAdvisor.h"

#include <algorithm>

#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Tools/MyTools.h"
#include "QuarnCore/Tools/TavrenLinks.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn::BitAdvisor {

namespace {

// The plural form follows "None of your bits", the singular follows "Your" and a bit's name.
struct Verbs {
    std::string plural, singular;
};

// vcarveWidth changes the wording for a V-carve with a minimum diameter, where the bit falls short
// in width, not in reach.
Verbs adviceVerbs(Kind kind, bool vcarveWidth) {
    switch (kind) {
    case Kind::tooBig: return {"fit", "fits"};
    case Kind::tooShallow:
        if (vcarveWidth) return {"are big enough", "is big enough"};
        return {"reach deep enough", "reaches deep enough"};
    case Kind::wrongType:
    case Kind::betterBit: break;
    }
    return {"would work", "would work"};
}

bool isLaserKind(const std::string& k) { return k == "laser-cut" || k == "laser-fill" || k == "laser-image"; }

} // namespace

// The order of checks matters. A wrong type replaces the size check, the depth check runs either
// way, and a better bit is looked for only when nothing else was found.
void Analysis::run() {
    const Tool& bit = spec.tool;
    bool typeFinding = false;
    if (const auto rule = typeRule(spec.kind); rule && rule->wrong.count(bit.type)) {
        // A keyhole bit is reported at any depth. Other wrong types are let off when the cut stays
        // above the bottom of the stock: 3 mm deep in 18 mm stock adds no type finding, and the
        // size check still runs.
        const bool profile = spec.kind.rawValue == "profile";
        const bool keyholeProfile = profile && bit.type == ToolType::keyhole;
        // A shallow profile only marks the surface, which a V-bit does well.
        const bool shallowProfile =
            profile && !keyholeProfile &&
            ProfileStrategy::effectiveCutDepth(spec) < project.job.thickness - boundSlack;
        if (!shallowProfile) {
            typeFinding = true;
            findings.push_back(
                {Kind::wrongType, spec.id, "Wrong kind of bit for " + kindLabel(),
                 keyholeProfile ? "A keyhole bit can't be used on a Profile toolpath: it would be pulled up through "
                                  "the slot. A Keyhole toolpath is coming."
                                : rule->reason,
                 {}});
            // From here on the search is for the preferred types, no longer the current one. The
            // rule must list at least one, as front is read next.
            need.types = rule->preferred;
            const ToolType first = rule->preferred.front();
            if (std::find(vShapes.begin(), vShapes.end(), first.value) != vShapes.end()) need.angle = 60;
        }
    }
    if (!typeFinding) checkTooBig();
    checkTooShallow();
    if (findings.empty()) checkBetterBit();

    // Runs after all the checks so that a suggestion meets their combined limits, such as type and
    // flute length together. A betterBit finding keeps what checkBetterBit gave it.
    for (Finding& f : findings) {
        if (f.kind == Kind::betterBit) continue;
        Advice advice = recommend(f.kind);
        f.recommendation = std::move(advice.recommendation);
        if (advice.sentence) f.message += " " + *advice.sentence;
    }
    // A separate pass, so that betterBit findings, skipped above, get the disclosure too when they
    // carry a link.
    const auto disclosure = TavrenLinks::disclosure(context.tag);
    for (Finding& f : findings)
        if (f.recommendation && f.recommendation->url) f.recommendation->disclosure = disclosure;
}

// Tries the user's bits, then the database, then a generic size, and stops at the first hit; so a
// bit the user owns is suggested before one to buy, and gets no link.
Advice Analysis::recommend(Kind kind) {
    const auto mine = MyTools::tools(context.library);
    const auto database = MyTools::databaseTools(context.library);
    // Finishing a relief compares how much of the surface a bit reaches, so it goes its own way.
    // The kind is tested first, so the models are fetched only when needed.
    if (spec.kind.rawValue == "3d-finish" && (kind == Kind::wrongType || kind == Kind::tooBig) &&
        !reliefModelsOnce().empty())
        return recommendFinishing(mine, database, kind);

    const Verbs verbs = adviceVerbs(kind, spec.kind.rawValue == "vcarve" && need.minDiameter.has_value());
    if (const auto own = pick(mine, kind)) {
        const std::string name = ToolNaming::shortName(*own);
        return {Recommendation{Source::myTools, *own, name, std::nullopt, std::nullopt, std::nullopt},
                "Your " + name + " " + verbs.singular + "."};
    }
    if (const auto db = pick(database, kind)) {
        const std::string name = ToolNaming::shortName(*db);
        return {Recommendation{Source::database, *db, name, TavrenLinks::amazonLink(*db, context.tag), std::nullopt,
                               std::nullopt},
                "None of your bits " + verbs.plural + ". The " + name + " does."};
    }
    if (const auto generic = genericBit(kind)) {
        const auto& [label, query] = *generic;
        return {Recommendation{Source::generic, std::nullopt, label, TavrenLinks::amazonSearch(query, context.tag),
                               std::nullopt, std::nullopt},
                "None of the bits in your Tool Library " + verbs.plural + ". " + upperFirst(label) + " would."};
    }
    // With nothing to suggest, the finding keeps its message and gets no recommendation.
    return {};
}

// Copies the result into shared ownership; without a result the analysis gets a null pointer.
std::vector<Finding> advise(const ToolpathSpec& spec, const Project& project,
                            const std::optional<ToolpathResult>& result, const Context& context) {
    return advise(spec, project, result ? std::make_shared<const ToolpathResult>(*result) : nullptr, context);
}

std::vector<Finding> advise(const ToolpathSpec& spec, const Project& project,
                            std::shared_ptr<const ToolpathResult> result, const Context& context) {
    // Written as a negation so that a NaN diameter is turned away along with zero and negative
    // ones.
    if (spec.tool.isLaser() || !(spec.tool.diameter > 0) || isLaserKind(spec.kind.rawValue)) return {};
    Analysis analysis(spec, project, std::move(result), context);
    analysis.run();
    std::vector<Finding> findings = std::move(analysis.findings);
    // The order of the Kind enumerators is the order shown, so moving one changes the output.
    // Findings of the same kind stay in the order they were found.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    return findings;
}

// Findings follow toolpath order and are sorted by kind within a toolpath, not across the project.
std::vector<Finding> adviseAll(const Project& project, const ResultTable& results,
                               const Context& context) {
    std::vector<Finding> all;
    for (const ToolpathSpec& spec : *project.toolpaths) {
        auto findings = advise(spec, project, results.shared(spec.id), context);
        all.insert(all.end(), std::make_move_iterator(findings.begin()), std::make_move_iterator(findings.end()));
    }
    return all;
}

} // namespace quarn::BitAdvisor
