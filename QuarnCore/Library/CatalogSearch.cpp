/*
 * Filters and ranks catalog entries for a typed query. rank splits the query with words, asks
 * score about each entry, drops those without a score and sorts the rest; a filter or a single
 * unmatched word is enough to drop one. tags works apart from this and counts the tags in use.
 */
#include "QuarnCore/Library/CatalogSearch.h"

#include <algorithm>
#include <map>

#include "QuarnCore/Foundation/LocalizedCompare.h"

namespace quarn::CatalogSearch {

// The end of the text counts as a separator, so the last word needs no extra step. "Oak, sign"
// gives "oak" at the comma, nothing at the space, since i equals start there, and "sign" at the
// end.
std::vector<std::string> words(std::string_view text) {
    const std::string lower = lowerCased(text);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= lower.size(); ++i) {
        if (i == lower.size() || lower[i] == ' ' || lower[i] == ',') {
            if (i > start) out.push_back(lower.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

namespace {

// An empty filter string means the same as no filter.
bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

bool passes(const CatalogEntry& e, const Filter& f) {
    if (given(f.category) && e.category != *f.category) return false;
    if (given(f.format) && e.format != *f.format) return false;
    if (given(f.tag)) {
        const std::string wanted = lowerCased(*f.tag);
        if (std::none_of(e.tags.begin(), e.tags.end(), [&](const std::string& t) { return lowerCased(t) == wanted; }))
            return false;
    }
    if (f.featuredOnly && !e.featured) return false;
    if (f.commercialOnly && !CatalogLicense::allowsCommercialUse(e.license)) return false;
    return true;
}

bool contains(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

} // namespace

// Words must arrive lower-cased, as words() returns them. Each word adds only its best match: a
// featured "Oak Sign" scores 0.5 + 3 + 2 = 5.5 for "oak" and "ign". Only the title's start or a
// space begins a title word, so "sign" in "oak-sign" earns 2.
std::optional<double> score(const CatalogEntry& entry, const std::vector<std::string>& words, const Filter& filter) {
    if (!passes(entry, filter)) return std::nullopt;
    double total = entry.featured ? 0.5 : 0;
    if (words.empty()) return total;
    const std::string title = lowerCased(entry.title);
    std::vector<std::string> tags;
    for (const std::string& t : entry.tags) tags.push_back(lowerCased(t));
    const std::string other = lowerCased(entry.category + " " + entry.creator + " " + entry.summary + " " +
                                         entry.format + " " + entry.id);
    for (const std::string& w : words) {
        if (title.starts_with(w) || contains(title, " " + w)) total += 3;
        else if (contains(title, w)) total += 2;
        else if (std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return t.starts_with(w); }))
            total += 2;
        else if (std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return contains(t, w); }))
            total += 1.5;
        else if (contains(other, w)) total += 1;
        else return std::nullopt;
    }
    return total;
}

std::vector<CatalogEntry> rank(const std::vector<CatalogEntry>& entries, std::string_view query, const Filter& filter) {
    const std::vector<std::string> w = words(query);
    struct Kept {
        double score;
        std::string titleKey;
        // Points into the caller's entries, so that sorting moves no whole entries; they are
        // copied only once the order is final.
        const CatalogEntry* entry;
    };
    std::vector<Kept> kept;
    for (const CatalogEntry& e : entries)
        if (const auto s = score(e, w, filter)) kept.push_back({*s, {}, &e});
    // One collation key per title instead of a collator call per comparison.
    for (Kept& k : kept) k.titleKey = localizedStandardSortKey(k.entry->title);
    // Scores are sums of halves, which a double holds exactly, so comparing them with != is
    // reliable.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.titleKey < b.titleKey;
    });
    std::vector<CatalogEntry> out;
    out.reserve(kept.size());
    for (const Kept& k : kept) out.push_back(*k.entry);
    return out;
}

std::vector<std::string> tags(const std::vector<CatalogEntry>& entries, std::size_t limit) {
    // Counts occurrences, not entries: "Oak" and "oak" on one entry count as 2.
    std::map<std::string, std::size_t> counts;
    for (const CatalogEntry& e : entries)
        for (const std::string& t : e.tags) ++counts[lowerCased(t)];
    std::vector<std::pair<std::string, std::size_t>> list(counts.begin(), counts.end());
    // std::map's order is byte order, which for UTF-8 is code point order.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size() && i < limit; ++i) out.push_back(list[i].first);
    return out;
}

} // namespace quarn::CatalogSearch
