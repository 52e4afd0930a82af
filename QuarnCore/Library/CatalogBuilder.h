#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Library/CatalogEntry.h"

namespace quarn {

class ImporterRegistry;
class VectorPainter;

// Catalog-wide text from catalog.json in the designs folder.
struct CatalogManifest {
    std::optional<std::string> name, summary, homepage, creator, license;
    std::optional<std::vector<CatalogCategory>> categories;

    bool operator==(const CatalogManifest&) const = default;
    // Keys outside the manifest are ignored; a wrong type throws DecodingError.
    static CatalogManifest fromJson(const nlohmann::json& j);
    nlohmann::json toJson() const;
};

// One design's text from "<file name>.json" beside it.
struct CatalogSidecar {
    std::optional<std::string> title, summary, creator, license;
    std::optional<std::vector<std::string>> tags;
    std::optional<bool> featured;
    std::optional<std::string> published;
    std::optional<std::int64_t> version;
    std::optional<std::vector<CatalogBit>> bits;

    bool operator==(const CatalogSidecar&) const = default;
    static CatalogSidecar fromJson(const nlohmann::json& j);
    nlohmann::json toJson() const;
};

// Turns a folder of design files into a static catalog folder: index.json,
// the files under files/ and their thumbnails under thumbs/.
namespace CatalogBuilder {

struct Options {
    std::optional<std::string> name, summary, homepage;
    int thumbnailSize = 0;
    std::int64_t maxFileBytes = 0;
    std::optional<std::string> date; // "yyyy-MM-dd"; today when absent
};

struct Report {
    CatalogIndex index;
    std::vector<std::string> skipped;  // "<label>: <why>", build order
    std::vector<std::string> warnings; // "<label>: <importer note>"
};

// Designs that cannot be used are reported, not fatal. Stops with the JSON
// reader's error for a malformed manifest or sidecar, CatalogError missingFile
// for a designs folder that cannot be listed, or the file system's error for
// what cannot be written; an earlier index.json then stays as it was.
// Without a painter the entries get no thumbnails.
Report build(const std::filesystem::path& designs, const std::filesystem::path& output,
             const ImporterRegistry& importers, const Options& options, const VectorPainter* painter);

// Lower-case letters and numbers of any script, words joined by "-"; "design" when nothing is left.
std::string slug(std::string_view text);
// "welcome-sign" → "Welcome Sign": each piece's first character title-cased, the rest kept.
std::string titleCase(std::string_view stem);
// Today in the local time zone, "yyyy-MM-dd".
std::string today();

} // namespace CatalogBuilder
} // namespace quarn
