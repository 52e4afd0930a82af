/*
 * Turns the limits gathered in need into one suggested bit, in two ways. For finishing a relief,
 * recommendFinishing filters the user's bits and the database bits, lets bestFinishing pick one
 * from either list by reach, and compares the two before falling back to standard shapes. For
 * other advice, genericBit builds a sample bit of the first preferred type in the first standard
 * size that fits, and returns a label with a search query. Both read spec and need as the earlier
 * checks left them, so those checks have to run first.
 */
#include "QuarnCore/Tools/BitAdvisor.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Tools/TavrenLinks.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn::BitAdvisor {

namespace {

// The store's search wants plain words; a curly inch mark reads as one too.
std::string genericQuery(std::string_view query) {
    // The mark takes several bytes in UTF-8, so it is matched as a string and skipped whole; other
    // text is copied byte by byte. A size of 1/4” thus becomes 1/4 in, with spaces round the word.
    constexpr std::string_view curlyQuote = "\u201D";
    std::string plain;
    for (std::size_t i = 0; i < query.size();) {
        if (query.substr(i).starts_with(curlyQuote)) {
            plain += " in ";
            i += curlyQuote.size();
        } else {
            plain += query[i++];
        }
    }
    return TavrenLinks::finishQuery(plain);
}

} // namespace

// Prefers sort order over tiny gains in reach: the first candidate within 0.02 of the best wins.
// With sorted reaches of 0.80, 0.85 and 0.86 the bar is 0.84, so the second bit is returned with
// its own 0.85. A bit with the current bit's geometry is left out, as it would change nothing.
std::optional<Analysis::FinishingBit> Analysis::bestFinishing(const std::vector<Tool>& in) {
    std::vector<Tool> candidates;
    for (const Tool& t : in)
        if (ReliefDetail::isFinishingCandidate(t) && !t.sameGeometry(spec.tool))
            candidates.push_back(t);
    // max_element below is dereferenced, so the list can't be empty there.
    if (candidates.empty()) return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(), [](const Tool& a, const Tool& b) {
        return order(a, b, [](const Tool& t) { return -t.diameter; });
    });
    // Indices match candidates after the sort, so reaches must be filled afterwards. Keeping them
    // saves a second reach calculation in the final loop.
    std::vector<double> reaches;
    reaches.reserve(candidates.size());
    for (const Tool& t : candidates) reaches.push_back(reach(t));
    const double best = *std::max_element(reaches.begin(), reaches.end());
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (reaches[i] >= best - 0.02) return FinishingBit{candidates[i], reaches[i]};
    // The best candidate passes its own test, so this is reached only when the comparisons fail,
    // as with a NaN reach.
    return std::nullopt;
}

Advice Analysis::recommendFinishing(const std::vector<Tool>& mine, const std::vector<Tool>& database, Kind kind) {
    const Tool& current = spec.tool;
    // A current bit of a suitable type has to be beaten by 0.1; one of another type sets no such
    // bar, and 0.1 is enough. If a suitable bit reaches 0.85 the threshold is 0.95, but good still
    // accepts 0.9.
    double threshold = 0.1;
    if (std::find(need.types.begin(), need.types.end(), current.type) != need.types.end())
        threshold = reach(current) + 0.1;
    const auto good = [&](double r) { return r >= 0.9 || r >= threshold; };

    // Once a minimum flute length is set, a bit whose length isn't known is rejected.
    const auto longEnough = [&](const Tool& t) {
        if (!need.minFlute) return true;
        const auto length = ToolNaming::knownFluteLength(t);
        return length && *length >= *need.minFlute - boundSlack;
    };
    // Database bits may not grow past a quarter inch, or past the current bit when it is larger.
    const double sizeLimit = current.diameter <= 6.35 ? 6.35 + boundSlack : current.diameter + boundSlack;
    // The size limit holds for database bits alone; the user's own bits may be larger.
    std::vector<Tool> ownBits, dbBits;
    for (const Tool& t : mine)
        if (longEnough(t)) ownBits.push_back(t);
    for (const Tool& t : database)
        if (longEnough(t) && t.diameter <= sizeLimit) dbBits.push_back(t);
    const auto bestMine = bestFinishing(ownBits);
    const auto bestDB = bestFinishing(dbBits);

    const auto ownAdvice = [&](const FinishingBit& b) {
        const std::string name = ToolNaming::shortName(b.tool);
        return Advice{Recommendation{Source::myTools, b.tool, name, std::nullopt, b.reach, std::nullopt},
                      "Your " + name + " reaches " + ReliefDetail::percent(b.reach) + "."};
    };
    const auto dbAdvice = [&](const FinishingBit& b) {
        const std::string name = ToolNaming::shortName(b.tool);
        return Advice{Recommendation{Source::database, b.tool, name, TavrenLinks::amazonLink(b.tool, context.tag),
                                     b.reach, std::nullopt},
                      "The " + name + " reaches " + ReliefDetail::percent(b.reach) + "."};
    };
    // An owned bit at 0.9 or more wins even over a better database bit. Below that, the database
    // bit must lead by more than 0.02: 0.70 against 0.71 keeps the user's bit, 0.70 against 0.75
    // doesn't.
    if (bestMine && good(bestMine->reach)) {
        if (bestMine->reach >= 0.9) return ownAdvice(*bestMine);
        if (bestDB && bestMine->reach < bestDB->reach - 0.02 && good(bestDB->reach)) return dbAdvice(*bestDB);
        return ownAdvice(*bestMine);
    }
    if (bestDB && good(bestDB->reach)) return dbAdvice(*bestDB);

    struct Generic {
        std::string label, query;
        double reach = 0;
    };
    // List order is a preference, because the first entry to reach 0.9 is taken: plain ball noses
    // come before tapered ones.
    std::vector<Generic> generics;
    for (double s : standardSizes()) {
        if (s > sizeLimit) continue;
        const std::string size = ToolNaming::size(s);
        generics.push_back({withArticle(size + " ball nose"), size + " ball nose CNC router bit",
                            reach(sampleBit(ToolType::ballNose, s, 90, 0))});
    }
    // These need no size check, since 3.175 mm is below the lowest possible limit of 6.35 mm.
    for (double t : standardTips) {
        const std::string tip = ToolNaming::number(t);
        generics.push_back({"a tapered ball nose with a " + tip + " mm radius tip",
                            "tapered ball nose " + tip + " mm radius CNC router bit",
                            reach(sampleBit(ToolType::taperedBallNose, 3.175, 10, t))});
    }
    if (generics.empty()) return {};
    auto chosen = std::find_if(generics.begin(), generics.end(), [](const Generic& g) { return g.reach >= 0.9; });
    // When nothing reaches 0.9 the highest reach is used, the earlier entry on a tie.
    if (chosen == generics.end())
        chosen = std::max_element(generics.begin(), generics.end(),
                                  [](const Generic& a, const Generic& b) { return a.reach < b.reach; });
    // A wrong type of bit has to be replaced anyway, so for that kind the best standard shape is
    // offered even below the threshold.
    if (!(chosen->reach >= threshold || kind == Kind::wrongType)) return {};
    return Advice{Recommendation{Source::generic, std::nullopt, chosen->label,
                                 TavrenLinks::amazonSearch(chosen->query, context.tag), chosen->reach, std::nullopt},
                  "None of the bits in your Tool Library do much better. " + upperFirst(chosen->label) +
                      " would reach " + ReliefDetail::percent(chosen->reach) + "."};
}

// Returns the label shown to the user and the search query, or nullopt when no type is preferred
// or no size passes the limits.
std::optional<std::pair<std::string, std::string>> Analysis::genericBit(Kind kind) {
    if (need.types.empty()) return std::nullopt;
    const ToolType a = need.types.front();
    const bool vShaped = std::find(vShapes.begin(), vShapes.end(), a.value) != vShapes.end();
    std::vector<double> sizes;
    double angle = 90;
    if (vShaped) {
        sizes.assign(standardVSizes().begin(), standardVSizes().end());
        angle = need.angle.value_or(60);
    } else {
        sizes.assign(standardSizes().begin(), standardSizes().end());
    }
    if (a == ToolType::drill) {
        angle = 118;
        // Rounding down to a tenth keeps the added drill within the maximum: 4.27 mm gives 4.2 mm.
        // It goes to the end of the list, so if the list isn't sorted below it is tried last.
        if (need.maxDiameter && std::isfinite(*need.maxDiameter))
            sizes.push_back(std::floor(*need.maxDiameter * 10) / 10);
    }
    // Puts sizes near the current bit first, the larger on a tie: for a 5 mm bit, 6 mm would come
    // before 4 mm. Advice for a bit that is too big, and for V-bits, keeps the standard order.
    if (kind != Kind::tooBig && a != ToolType::vBit) {
        const double current = spec.tool.diameter;
        std::stable_sort(sizes.begin(), sizes.end(), [current](double x, double y) {
            const double dx = std::abs(x - current), dy = std::abs(y - current);
            if (dx != dy) return dx < dy;
            return x > y;
        });
    }
    std::optional<Tool> chosen;
    // The first size to pass wins, so the order set above decides the result.
    for (double h : sizes) {
        if (need.maxDiameter && h > *need.maxDiameter + boundSlack) continue;
        if (need.minDiameter && h < *need.minDiameter - boundSlack) continue;
        if (!fitsRadius(h / 2, h)) continue;
        chosen = sampleBit(a, h, angle, 0);
        break;
    }
    if (!chosen) return std::nullopt;
    std::string label = ToolNaming::geometry(*chosen);
    std::string query = label;
    if (need.minFlute) {
        // Rounds up to the next eighth of an inch so the length never falls short: 20 mm is 6.3
        // eighths, which becomes 7, or 22.225 mm.
        const double length = std::ceil(*need.minFlute / 25.4 * 8) * 0.125 * 25.4;
        const std::string s = ToolNaming::size(length);
        label += " with flutes at least " + s + " long";
        query += " " + s + " cutting length";
    }
    return std::pair{withArticle(label), genericQuery(query + " CNC")};
}

} // namespace quarn::BitAdvisor
