/*
 * Builds a catalog folder from a folder of designs in two passes. The first walks the folder and
 * collects the files whose extension an importer handles, sorted by label. The second imports them
 * one by one, copies the usable ones, draws thumbnails and adds index entries, with text from the
 * sidecar first and the manifest or a default after it. A design that can't be used goes into the
 * report, while malformed JSON and write errors are thrown. The index is written last, once the
 * files it names are in place.
 */
#include "QuarnCore/Library/CatalogBuilder.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <system_error>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/LocalizedCompare.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogClient.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

using json::Json;

// Keeps an absent key (nullopt) apart from an empty array (an empty vector). Elements are passed
// on with their position, such as "tags[2]", so that a wrong type can be traced to its place.
std::optional<std::vector<std::string>> optionalStrings(const Json& o, const char* key) {
    const Json* value = json::optional(o, key);
    if (!value) return std::nullopt;
    const Json& list = json::requireArray(*value, key);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.push_back(json::asString(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
    return out;
}

// An absent value leaves the key out instead of writing null, so reading the result back gives an
// absent value again.
template <class T> void put(Json& o, const char* key, const std::optional<T>& value) {
    if (value) o[key] = *value;
}

// First scalar a letter or a number, the rest combining marks.
bool letterOrNumber(std::string_view character) {
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(character.size());
    bool first = true;
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), i, n, c);
        // U8_NEXT gives a negative value for ill-formed UTF-8; such a character counts as a
        // separator in slug.
        if (c < 0) return false;
        const auto mask = U_GET_GC_MASK(c);
        if (first ? (mask & (U_GC_L_MASK | U_GC_N_MASK)) == 0 : (mask & U_GC_M_MASK) == 0) return false;
        first = false;
    }
    return !character.empty();
}

// Maps just the first scalar; `i` then stands behind it, so combining marks that follow are copied
// unchanged. Ill-formed text comes back as it was. Four bytes are enough for any scalar in UTF-8.
std::string titleCasedFirst(std::string_view character) {
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(character.size());
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), i, n, c);
    if (c < 0) return std::string(character);
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, u_totitle(c), error);
    if (error) return std::string(character);
    return std::string(buffer, static_cast<std::size_t>(length)) + std::string(character.substr(static_cast<std::size_t>(i)));
}

bool hiddenName(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// A file found by the walk. `parts` are the path components below the designs folder and `label`
// is the same path joined with "/", used for sorting and in the report. `outside` is set during
// the walk but reported later, so that the skipped list follows the sorted order.
struct Design {
    fs::path path;
    std::vector<std::string> parts;
    std::string label;
    bool outside = false;
};

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// A file that can't be read, such as one that doesn't exist, gives nullopt, and callers then use
// empty defaults. A file that is there but isn't valid JSON throws, with the parser's error turned
// into a DecodingError that carries the file name.
std::optional<Json> readJsonFile(const fs::path& file) {
    const auto bytes = fileio::readFile(file);
    if (!bytes) return std::nullopt;
    try {
        return quarn::json::parse(*bytes);
    } catch (const Json::exception& e) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, file.filename().string(), e.what());
    }
}

} // namespace

CatalogManifest CatalogManifest::fromJson(const Json& j) {
    json::requireObject(j, "");
    CatalogManifest m;
    m.name = json::optionalString(j, "name");
    m.summary = json::optionalString(j, "summary");
    m.homepage = json::optionalString(j, "homepage");
    m.creator = json::optionalString(j, "creator");
    m.license = json::optionalString(j, "license");
    // Without the key `categories` stays absent; an empty array gives an empty list. Entries need
    // an id and a name, while the symbol may be missing.
    if (const Json* list = json::optional(j, "categories")) {
        json::requireArray(*list, "categories");
        std::vector<CatalogCategory> categories;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const Json& c = json::requireObject((*list)[i], "categories[" + std::to_string(i) + "]");
            categories.push_back({json::requireString(c, "id"), json::requireString(c, "name"),
                                  json::optionalString(c, "symbol")});
        }
        m.categories = std::move(categories);
    }
    return m;
}

Json CatalogManifest::toJson() const {
    Json o = Json::object();
    put(o, "name", name);
    put(o, "summary", summary);
    put(o, "homepage", homepage);
    put(o, "creator", creator);
    put(o, "license", license);
    if (categories) {
        Json list = Json::array();
        for (const CatalogCategory& c : *categories) {
            Json e{{"id", c.id}, {"name", c.name}};
            if (c.symbol) e["symbol"] = *c.symbol;
            list.push_back(std::move(e));
        }
        o["categories"] = std::move(list);
    }
    return o;
}

// The fields stay optional so that build can tell "not given" from "given but empty": an empty
// title in the sidecar replaces the title made from the file name.
CatalogSidecar CatalogSidecar::fromJson(const Json& j) {
    json::requireObject(j, "");
    CatalogSidecar s;
    s.title = json::optionalString(j, "title");
    s.summary = json::optionalString(j, "summary");
    s.creator = json::optionalString(j, "creator");
    s.license = json::optionalString(j, "license");
    s.tags = optionalStrings(j, "tags");
    s.featured = json::optionalBool(j, "featured");
    s.published = json::optionalString(j, "published");
    s.version = json::optionalInt(j, "version");
    if (const Json* list = json::optional(j, "bits")) {
        json::requireArray(*list, "bits");
        std::vector<CatalogBit> bits;
        for (const Json& b : *list) bits.push_back(CatalogBit::fromJson(b));
        s.bits = std::move(bits);
    }
    return s;
}

Json CatalogSidecar::toJson() const {
    Json o = Json::object();
    put(o, "title", title);
    put(o, "summary", summary);
    put(o, "creator", creator);
    put(o, "license", license);
    put(o, "tags", tags);
    put(o, "featured", featured);
    put(o, "published", published);
    put(o, "version", version);
    if (bits) {
        Json list = Json::array();
        for (const CatalogBit& b : *bits) list.push_back(b.toJson());
        o["bits"] = std::move(list);
    }
    return o;
}

namespace CatalogBuilder {

// Runs of other characters become one dash, and none is put at the start: "Oak & Pine  Sign!"
// gives "oak-pine-sign". Ids and output paths are made from this, so a change here moves designs
// to new ids.
std::string slug(std::string_view text) {
    std::string out;
    bool lastDash = false;
    const std::string lower = characters::lowerCased(text);
    for (const std::string_view character : characters::split(lower)) {
        if (letterOrNumber(character)) {
            out += character;
            lastDash = false;
        } else if (!out.empty() && !lastDash) {
            out += '-';
            lastDash = true;
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "design" : out;
}

std::string titleCase(std::string_view stem) {
    std::string out;
    std::string piece;
    // Ends the current piece. Empty pieces are ignored, so "oak__sign" gives "Oak Sign" with a
    // single space.
    const auto flush = [&] {
        if (piece.empty()) return;
        const auto chars = characters::split(piece);
        std::string word = titleCasedFirst(chars.front());
        for (std::size_t i = 1; i < chars.size(); ++i) word += chars[i];
        out += (out.empty() ? "" : " ") + word;
        piece.clear();
    };
    for (const char c : stem) {
        if (c == '-' || c == '_' || c == ' ')
            flush();
        else
            piece += c;
    }
    // The last piece has no separator behind it, so it has to be flushed here.
    flush();
    return out;
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Ten characters for a four-digit year, plus the terminating null.
    char text[11];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

Report build(const fs::path& designs, const fs::path& output, const ImporterRegistry& importers,
             const Options& options, const VectorPainter* painter) {
    // Read before any folder is created, so a malformed manifest stops the build with the output
    // untouched.
    const CatalogManifest manifest = [&] {
        const auto j = readJsonFile(designs / "catalog.json");
        return j ? CatalogManifest::fromJson(*j) : CatalogManifest{};
    }();

    const auto extensionList = importers.fileExtensions();
    const std::set<std::string> extensions(extensionList.begin(), extensionList.end());

    std::error_code ec;
    // The resolved form of the designs folder, needed because the items are resolved too before
    // the two are compared as text.
    const fs::path root = fs::weakly_canonical(designs, ec);
    std::vector<Design> found;
    {
        // With these options the walk doesn't follow links to folders. Links to files are still
        // seen, since is_regular_file looks at the target.
        auto it = fs::recursive_directory_iterator(designs, fs::directory_options::none, ec);
        if (ec || !fs::is_directory(designs)) throw CatalogError::missingFile(designs.string());
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) throw CatalogError::missingFile(designs.string());
            const fs::path& item = it->path();
            if (hiddenName(item)) {
                // Skipping the item alone would still walk what is inside a hidden folder.
                if (it->is_directory(ec)) it.disable_recursion_pending();
                continue;
            }
            std::error_code fileError;
            if (!it->is_regular_file(fileError) || fileError) continue;
            std::string ext = item.extension().string();
            // extension() includes the dot, while the importers' list is matched without it and in
            // lower case, so "Sign.SVG" is looked up as "svg".
            if (!ext.empty()) ext.erase(0, 1);
            for (char& c : ext)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (!extensions.contains(ext)) continue;

            Design d;
            d.path = item;
            for (const auto& part : item.lexically_relative(designs))
                if (!part.empty() && part != ".") d.parts.push_back(part.string());
            // Where a link resolves to decides whether the design belongs here.
            const fs::path resolved = fs::weakly_canonical(item, fileError);
            // The slash at the end keeps a sibling with a longer name out:
            // "/work/designs-old/a.svg" starts with "/work/designs" but not with "/work/designs/".
            const std::string prefix = root.string() + "/";
            d.outside = fileError || resolved.string().rfind(prefix, 0) != 0;
            if (d.parts.empty()) d.parts = {item.filename().string()};
            d.label = joined(d.parts);
            found.push_back(std::move(d));
        }
    }
    // This order is that of the index entries and the report, and it decides which of two designs
    // with the same id is kept. Equal labels stay in the order of the walk.
    std::stable_sort(found.begin(), found.end(),
                     [](const Design& a, const Design& b) { return localizedStandardCompare(a.label, b.label) < 0; });

    fs::create_directories(output / "files");
    fs::create_directories(output / "thumbs");

    Report report;
    CatalogIndex& index = report.index;
    index.formatVersion = 1;
    index.name = options.name ? *options.name : manifest.name ? *manifest.name : designs.filename().string();
    // A path that ends in a slash has an empty filename: for "shop/designs/" the parent path is
    // "shop/designs", which gives "designs".
    if (index.name.empty()) index.name = designs.parent_path().filename().string();
    index.summary = options.summary.value_or(manifest.summary.value_or(""));
    // Taken once, so the index and the entries without a date of their own carry the same day even
    // when the build runs past midnight.
    const std::string date = options.date.value_or(today());
    index.updated = date;
    index.homepage = options.homepage ? options.homepage : manifest.homepage;
    index.categories = manifest.categories.value_or(std::vector<CatalogCategory>{});
    // Starts with the manifest's categories, which thus keep their order, names and symbols;
    // folders not listed there are appended when first used.
    std::set<std::string> knownCategories;
    for (const CatalogCategory& c : index.categories) knownCategories.insert(c.id);

    std::set<std::string> takenIDs;
    for (const Design& d : found) {
        const std::string& label = d.label;
        if (d.outside) {
            report.skipped.push_back(label + ": outside the designs folder");
            continue;
        }
        // The top folder alone makes the category. "Signs/Oak/welcome.svg" gets the id
        // "signs/welcome", and so would "Signs/Pine/welcome.svg" or "Signs/welcome.dxf"; the first
        // in sorted order takes it and the others are skipped.
        const std::string categoryText = d.parts.size() >= 2 ? d.parts.front() : "Designs";
        const std::string categoryID = slug(categoryText);
        const std::string stem = d.path.stem().string();
        std::string ext = d.path.extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const std::string id = categoryID + "/" + slug(stem);
        // The id is claimed before the file is read, so it stays taken when the design is skipped
        // further down.
        if (!takenIDs.insert(id).second) {
            report.skipped.push_back(label + ": another design already has the id " + id);
            continue;
        }
        const auto bytes = fileio::readFile(d.path);
        if (!bytes) {
            report.skipped.push_back(label + ": The file couldn't be read.");
            continue;
        }
        // The limit has to be set by the caller: with the default of 0 any file that isn't empty
        // is skipped. A file of exactly the limit passes.
        if (static_cast<std::int64_t>(bytes->size()) > options.maxFileBytes) {
            report.skipped.push_back(label + ": larger than " + std::to_string(options.maxFileBytes) + " bytes");
            continue;
        }
        const auto importer = importers.importerForExtension(ext);
        if (!importer) continue;
        ImportedVectors imported;
        // A failing import costs one design, with the importer's message as the reason, and not
        // the whole build.
        try {
            imported = importer->importVectors(*bytes, d.path.filename().string());
        } catch (const std::exception& e) {
            report.skipped.push_back(label + ": " + e.what());
            continue;
        }
        Rect2 box = Rect2::empty;
        for (const VectorPath& path : imported.paths) box = box.unionWith(path.bounds());
        // Checked before anything is written for this design, so a file without vectors leaves no
        // copy behind.
        if (imported.paths.empty() || box.isEmpty()) {
            report.skipped.push_back(label + ": no vectors");
            continue;
        }
        for (const std::string& w : imported.warnings()) report.warnings.push_back(label + ": " + w);

        // The name is the full file name plus ".json", as in "welcome.svg.json". A malformed
        // sidecar isn't caught here: it ends the build before the index is written.
        const CatalogSidecar sidecar = [&] {
            const auto j = readJsonFile(fs::path(d.path.string() + ".json"));
            return j ? CatalogSidecar::fromJson(*j) : CatalogSidecar{};
        }();
        // Comes after the checks, so a folder whose designs were all skipped adds no category.
        if (knownCategories.insert(categoryID).second) index.categories.push_back({categoryID, categoryText, std::nullopt});

        CatalogEntry entry;
        entry.id = id;
        // Relative to the output folder and built from slugs, so the copy doesn't keep the
        // original file name. The same text serves as the index value and as the path to write to.
        entry.file = "files/" + categoryID + "/" + slug(stem) + "." + ext;
        // The id contains a slash, and safeID replaces it, so the thumbnails lie side by side in
        // one folder.
        const std::string thumbnailPath = "thumbs/" + CatalogCache::safeID(id) + ".png";
        fs::create_directories(output / "files" / categoryID);
        fileio::writeFileAtomically(output / entry.file, *bytes);
        if (painter)
            if (const auto png = VectorThumbnail::png(imported.paths, options.thumbnailSize, 2, 0.08, *painter)) {
                fileio::writeFileAtomically(output / thumbnailPath,
                                            std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
                // Set after the picture has been written; without a painter or a picture the entry
                // names no thumbnail.
                entry.thumbnail = thumbnailPath;
            }
        entry.title = sidecar.title ? *sidecar.title : titleCase(stem);
        entry.summary = sidecar.summary.value_or("");
        entry.creator = sidecar.creator ? *sidecar.creator : manifest.creator.value_or("");
        entry.license = sidecar.license ? *sidecar.license : manifest.license.value_or("CC0-1.0");
        entry.category = categoryID;
        if (sidecar.tags)
            for (const std::string& t : *sidecar.tags) entry.tags.push_back(lowerCased(t));
        entry.format = ext;
        entry.width = box.width();
        entry.height = box.height();
        entry.bytes = static_cast<std::int64_t>(bytes->size());
        entry.featured = sidecar.featured.value_or(false);
        entry.published = sidecar.published ? *sidecar.published : date;
        entry.version = sidecar.version.value_or(1);
        entry.hasToolpaths = !imported.toolpaths.empty();
        const std::string importerID = importer->id();
        // An importer whose id contains a dot is recorded as required by the entry; other ids are
        // left out.
        if (importerID.find('.') != std::string::npos) entry.requiredImporters = {importerID};
        // A list in the sidecar replaces the recommendations made from the toolpaths, even when it
        // is empty.
        entry.bits = sidecar.bits ? *sidecar.bits : CatalogBit::recommendations(imported.toolpaths);
        index.entries.push_back(std::move(entry));
    }
    fileio::writeFileAtomically(output / "index.json", index.encoded());
    return report;
}

} // namespace CatalogBuilder
} // namespace quarn
