#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Library/CatalogEntry.h"

namespace quarn::CatalogSearch {

struct Filter {
    std::optional<std::string> category; // exact category id
    std::optional<std::string> format;   // exact format
    std::optional<std::string> tag;      // any letter case
    bool featuredOnly = false;
    bool commercialOnly = false;

    static Filter none() { return {}; }
    bool operator==(const Filter&) const = default;
};

// Lower-cased, split at spaces and commas only, empty pieces dropped.
std::vector<std::string> words(std::string_view text);

// None when a filter excludes the entry or a word is found nowhere in it.
std::optional<double> score(const CatalogEntry& entry, const std::vector<std::string>& words, const Filter& filter);

// The kept entries, best score first, then by title as a file browser orders
// names; ties keep the catalog's order.
std::vector<CatalogEntry> rank(const std::vector<CatalogEntry>& entries, std::string_view query, const Filter& filter);

// Up to `limit` lower-cased tags, most used first, ties by code point order.
std::vector<std::string> tags(const std::vector<CatalogEntry>& entries, std::size_t limit);

} // namespace quarn::CatalogSearch
