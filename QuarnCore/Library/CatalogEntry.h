#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Tools/CatalogBit.h"

namespace quarn {

// One design of a static catalog, also the core of a library server's design.
struct CatalogEntry {
    std::string id = {}; // category id, "/", slug for built catalogs
    std::string title = {};
    std::string summary = {};
    std::string creator = {};
    std::string license = "CC0-1.0";
    std::string category = {};
    std::vector<std::string> tags = {};
    std::string format = {}; // lower-case file extension
    std::string file = {};   // relative to the catalog folder, or an absolute URL
    std::optional<std::string> thumbnail = {};
    double width = 0; // millimetres
    double height = 0;
    std::int64_t bytes = 0;
    bool featured = false;
    std::optional<std::string> published = {};
    std::int64_t version = 1;
    bool hasToolpaths = false;
    std::vector<std::string> requiredImporters = {}; // "requires" in JSON (a keyword here)
    std::vector<CatalogBit> bits = {};

    bool operator==(const CatalogEntry&) const = default;

    // One entry object, read as the index reads it. Throws DecodingError.
    static CatalogEntry fromJson(const nlohmann::json& object);

    std::string sizeText(Units units) const { return sizeText(width, height, units); }
    // "W × H mm" (no decimals) or "W × H in" (two); empty when neither size is above 0.
    static std::string sizeText(double width, double height, Units units);
};

struct CatalogCategory {
    std::string id; // compared exactly with the entries' category
    std::string name;
    std::optional<std::string> symbol;

    bool operator==(const CatalogCategory&) const = default;
};

struct CatalogIndex {
    static constexpr std::int64_t currentFormatVersion = 1;

    std::int64_t formatVersion = currentFormatVersion;
    std::string name = "Catalog";
    std::string summary;
    std::optional<std::string> updated;
    std::optional<std::string> homepage;
    std::vector<CatalogCategory> categories;
    std::vector<CatalogEntry> entries;

    bool operator==(const CatalogIndex&) const = default;

    // Strict: a missing required key or a mistyped value anywhere but in an
    // entry's bits fails the whole document. Throws DecodingError.
    static CatalogIndex decode(std::string_view bytes);
    // Pretty-printed, keys sorted, absent optionals left out.
    std::string encoded() const;

    const CatalogEntry* entry(std::string_view id) const;
    // The declared name, else the id capitalised.
    std::string categoryName(std::string_view id) const;
    // The declared categories, then those only entries use (capitalised, no symbol).
    std::vector<CatalogCategory> allCategories() const;

    // The URL of a file or thumbnail an entry names, for the index read from
    // `indexURL`; none for an unusable path (empty, "..", a foreign scheme).
    static std::optional<std::string> url(std::string_view path, std::string_view indexURL);
};

// Reads one element of a list, keeping a failure from spoiling the list.
template <class T> struct Lenient {
    std::optional<T> value;

    template <class Read> static Lenient read(Read&& reader) {
        try {
            return {reader()};
        } catch (...) {
            return {};
        }
    }
};

namespace CatalogLicense {
std::string name(std::string_view code);
bool allowsCommercialUse(std::string_view code);
bool requiresAttribution(std::string_view code);
} // namespace CatalogLicense

// Every word's first letter upper case, the rest lower (root locale).
std::string capitalizedWords(std::string_view text);
// Lower case of any script, accents kept (root locale).
std::string lowerCased(std::string_view text);

} // namespace quarn
