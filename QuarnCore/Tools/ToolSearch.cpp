/*
 * Ranks tools against a typed query. The query is normalized once and split into words, each of
 * which must match the name, a size spelling, the type or the folder, or the tool is dropped.
 * Names, types and folders pass through the same normalization as the query, so plain byte
 * comparisons suffice. The survivors are sorted by score and cut to the limit.
 */
#include "QuarnCore/Tools/ToolSearch.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/LocalizedCompare.h"
#include "QuarnCore/Project/detail/ToolText.h"

namespace quarn::ToolSearch {

namespace {

constexpr int tokenPrefixScore = 40, nameScore = 30, sizeScore = 25, typeScore = 10, folderScore = 5;
constexpr int wholePrefixBonus = 100, wholeContainedBonus = 30, maxLengthPenalty = 20;

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement containing the searched text
    // cannot loop. The searched text must not be empty, as that is found everywhere.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The tokens are views, so the name must outlive them. A slash does not separate, which keeps
// "1/4" whole.
std::vector<std::string_view> nameTokens(std::string_view name) { return tooltext::splitDroppingEmpty(name, " ()-_,"); }

std::vector<std::string> splitWords(std::string_view q) {
    const auto pieces = tooltext::splitDroppingEmpty(q, " ");
    return {pieces.begin(), pieces.end()};
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

} // namespace

std::string normalized(std::string_view text) {
    std::string s = tooltext::lower(text);
    // Curly and double-prime inch marks become the plain quote that sizeTerms writes.
    s = replaceAll(std::move(s), "\u201D", "\"");
    s = replaceAll(std::move(s), "\u2033", "\"");
    return std::string(tooltext::trimSpacesAndTabs(s));
}

// Spells the diameter the ways it may be typed: 6.35 mm gives "6.35mm", "6.35", "0.25", "0.25in",
// "1/4" and "1/4"" with the inch mark.
std::vector<std::string> sizeTerms(const Tool& tool) {
    std::vector<std::string> terms;
    const double mm = std::round(tool.diameter * 100) / 100;
    terms.push_back(fmt::format("{:g}mm", mm));
    terms.push_back(fmt::format("{:g}", mm));
    const double inches = std::round(tool.diameter / 25.4 * 1000) / 1000;
    terms.push_back(fmt::format("{:g}", inches));
    terms.push_back(fmt::format("{:g}in", inches));
    const double s = tool.diameter / 25.4 * 64;
    const double n = std::round(s);
    // Accepts a diameter within 0.05 of a whole 64th of an inch, about 0.02 mm. 6.35 mm is 16
    // 64ths; 6 mm is 15.12 and gets no fraction. The upper bound keeps the cast in range.
    if (n > 0 && std::abs(s - n) < 0.05 && n < 1e15) {
        long long num = static_cast<long long>(n), den = 64;
        // Reduces by halving: 38.1 mm is 96/64, ends at 3/2 and is written "1-1/2". Stopping at a
        // denominator of 1 leaves whole inches.
        while (den > 1 && num % 2 == 0) {
            num /= 2;
            den /= 2;
        }
        const long long whole = num / den, rest = num % den;
        if (rest == 0) {
            terms.push_back(fmt::format("{}\"", whole));
        } else if (whole == 0) {
            terms.push_back(fmt::format("{}/{}", rest, den));
            terms.push_back(fmt::format("{}/{}\"", rest, den));
        } else {
            terms.push_back(fmt::format("{}-{}/{}", whole, rest, den));
            terms.push_back(fmt::format("{} {}/{}", whole, rest, den));
        }
    }
    if (tool.type.hasAngle()) {
        terms.push_back(fmt::format("{:g}°", tool.angle));
        terms.push_back(fmt::format("{:g}deg", tool.angle));
        terms.push_back(fmt::format("{:g}", tool.angle));
    }
    return terms;
}

// Expects a normalized query and its words. For "6mm end", a 6 mm tool named "end mill" earns 25
// for the size and 40 for the token, less 2 for its 8 characters: 63.
std::optional<int> score(const Tool& tool, std::string_view query, const std::vector<std::string>& words) {
    const std::string name = normalized(tool.name);
    const std::string folder = normalized(tool.group.value_or(""));
    const std::string type = normalized(tool.type.label());
    const auto tokens = nameTokens(name);
    std::optional<std::vector<std::string>> terms; // formatted only when a word gets that far
    auto sizeMatches = [&](const std::string& w) {
        if (!terms) terms = sizeTerms(tool);
        return std::any_of(terms->begin(), terms->end(), [&](const std::string& t) { return t.starts_with(w); });
    };
    int total = 0;
    for (const std::string& w : words) {
        // The tests run from the highest score to the lowest, and a word earns only the first that
        // holds.
        if (std::any_of(tokens.begin(), tokens.end(), [&](std::string_view t) { return t.starts_with(w); }))
            total += tokenPrefixScore;
        else if (contains(name, w))
            total += nameScore;
        else if (sizeMatches(w))
            total += sizeScore;
        else if (contains(type, w))
            total += typeScore;
        else if (contains(folder, w))
            total += folderScore;
        else
            return std::nullopt;
    }
    if (std::string_view(name).starts_with(query)) total += wholePrefixBonus;
    else if (contains(name, query)) total += wholeContainedBonus;
    // One point off per four characters, up to 20, puts the shorter of two otherwise equal names
    // first.
    total -= std::min<int>(static_cast<int>(characters::count(name) / 4), maxLengthPenalty);
    return total;
}

std::vector<Match> rank(const std::vector<Tool>& tools, std::string_view rawQuery, std::size_t limit) {
    const std::string query = normalized(rawQuery);
    const auto words = splitWords(query);
    // A blank query finds nothing rather than the whole list.
    if (words.empty() || limit == 0) return {};
    std::vector<Match> matches;
    for (const Tool& t : tools)
        if (const auto s = score(t, query, words)) matches.push_back({t, *s});
    // Ties go by name, then folder; the stable sort leaves full ties in input order.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.score != b.score) return a.score > b.score;
        if (const int c = localizedStandardCompare(a.tool.name, b.tool.name); c != 0) return c < 0;
        return a.tool.group.value_or("") < b.tool.group.value_or("");
    });
    if (matches.size() > limit) matches.resize(limit);
    return matches;
}

} // namespace quarn::ToolSearch
