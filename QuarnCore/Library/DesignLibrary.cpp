/*
 * Keeps the user's designs in one folder and mirrors its index in memory: the constructor decodes
 * library.json into document_, and the public calls read or change that copy under lock_. The
 * other add overloads end in the one that takes bytes, which looks for the same bytes, imports,
 * writes the files and only then enters the design. Changes go through saveLocked, which rewrites
 * the whole index. Readers hand out copies, and slow work such as hashing, importing and drawing
 * runs without the lock.
 */
#include "QuarnCore/Library/DesignLibrary.h"

#include <chrono>
#include <system_error>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Sha256.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Import/VectorClipboard.h"
#include "QuarnCore/Library/CatalogEntry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/Library/CatalogSearch.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

using json::Json;

constexpr const char* newerLibraryText =
    "This library was saved by a newer Tavren. It is open read-only, so nothing in it is lost.";

double wallClockSince2001() {
    using namespace std::chrono;
    // system_clock counts from 1970. The 31 years to 2001 hold 8 leap days, so 31 × 365 + 8 =
    // 11323 days of 86400 s are taken off, which is 978307200.
    return duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
}

// The path serves only the error text, so a bad date in the first item is reported at
// "items[0].added".
double requireDate(const Json& object, const char* key, const std::string& path) {
    const std::string text = json::requireString(object, key);
    const auto date = isodate::parse(text);
    if (!date) throw DecodingError(DecodingError::Kind::dataCorrupted, path + "." + key, "not an ISO 8601 date: " + text);
    return *date;
}

std::vector<std::string> requireStrings(const Json& object, const char* key, const std::string& path) {
    std::vector<std::string> out;
    const Json& list = json::requireArray(json::require(object, key), path + "." + key);
    for (std::size_t i = 0; i < list.size(); ++i)
        out.push_back(json::asString(list[i], path + "." + key + "[" + std::to_string(i) + "]"));
    return out;
}

// Only contentHash and origin may be absent, but an origin that is there must be complete. Keys
// not named here are ignored and would be gone after the next save, which is one reason an index
// of a newer format is not written back.
LibraryDesign readItem(const Json& o, const std::string& path) {
    json::requireObject(o, path);
    LibraryDesign d;
    d.added = requireDate(o, "added", path);
    d.contentHash = json::optionalString(o, "contentHash");
    d.file = json::requireString(o, "file");
    d.format = json::requireString(o, "format");
    d.height = json::requireDouble(o, "height");
    d.id = json::requireUuid(o, "id");
    d.modified = requireDate(o, "modified", path);
    d.notes = json::requireString(o, "notes");
    if (const Json* origin = json::optional(o, "origin")) {
        const std::string at = path + ".origin";
        json::requireObject(*origin, at);
        d.origin = LibraryDesign::Origin{json::requireString(*origin, "catalog"), json::requireString(*origin, "entryID"),
                                         json::requireInt(*origin, "version"), json::requireString(*origin, "creator"),
                                         json::requireString(*origin, "license")};
    }
    d.tags = requireStrings(o, "tags", path);
    d.title = json::requireString(o, "title");
    d.width = json::requireDouble(o, "width");
    return d;
}

Json writeItem(const LibraryDesign& d) {
    Json o{{"added", isodate::format(d.added)},
           {"file", d.file},
           {"format", d.format},
           {"height", json::number(d.height)},
           {"id", d.id.string()},
           {"modified", isodate::format(d.modified)},
           {"notes", d.notes},
           {"tags", d.tags},
           {"title", d.title},
           {"width", json::number(d.width)}};
    // Left out rather than written as null, so readItem finds the key absent again.
    if (d.contentHash) o["contentHash"] = *d.contentHash;
    if (d.origin)
        o["origin"] = Json{{"catalog", d.origin->catalog},
                           {"creator", d.origin->creator},
                           {"entryID", d.origin->entryID},
                           {"license", d.origin->license},
                           {"version", d.origin->version}};
    return o;
}

// A format that can end a file name inside Files: no separators, not a path step.
bool usableFormat(std::string_view format) {
    // The format becomes the tail of "<ID>.<format>", so a separator in it would make that tail
    // another path step, and a NUL would end the name early in system calls that take C strings.
    if (format.empty() || format == "." || format == "..") return false;
    for (const char c : format)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

// Changes only A to Z, whatever the locale; bytes of other UTF-8 characters pass through as they
// are.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The error_code overload reports a failed delete instead of throwing it. Callers use this for
// leftovers, where a file that stays behind must not turn a finished change into an error.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Two toolpaths named Pocket and Profile give "Includes 2 toolpaths: Pocket, Profile."; without
// toolpaths the note is empty.
std::string toolpathNote(const ImportedVectors& imported) {
    if (imported.toolpaths.empty()) return {};
    std::string names;
    for (const auto& toolpath : imported.toolpaths) {
        if (!names.empty()) names += ", ";
        names += toolpath.name;
    }
    const std::size_t n = imported.toolpaths.size();
    return "Includes " + std::to_string(n) + " toolpath" + (n == 1 ? "" : "s") + ": " + names + ".";
}

} // namespace

std::string LibraryDesign::sizeText(Units units) const {
    // Written as !(x > 0) rather than x <= 0 so that NaN also counts as no size.
    if (!(width > 0) && !(height > 0)) return {};
    return CatalogEntry::sizeText(width, height, units);
}

// Only reads the version number and does not judge it; the constructor decides what a higher one
// means. Parser exceptions are turned into DecodingError, so callers meet one error type for bad
// syntax and bad content.
LibraryDocument LibraryDocument::decode(std::string_view bytes) {
    Json doc;
    try {
        doc = quarn::json::parse(bytes);
    } catch (const Json::exception& e) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", e.what());
    }
    json::requireObject(doc, "");
    LibraryDocument out;
    out.formatVersion = json::requireInt(doc, "formatVersion");
    const Json& items = json::requireArray(json::require(doc, "items"), "items");
    for (std::size_t i = 0; i < items.size(); ++i) out.items.push_back(readItem(items[i], "items[" + std::to_string(i) + "]"));
    const Json& favorites = json::requireArray(json::require(doc, "favorites"), "favorites");
    for (std::size_t i = 0; i < favorites.size(); ++i) {
        const std::string path = "favorites[" + std::to_string(i) + "]";
        const Json& f = json::requireObject(favorites[i], path);
        out.favorites.push_back({json::requireString(f, "catalog"), json::requireString(f, "entryID"),
                                 requireDate(f, "added", path)});
    }
    return out;
}

std::string LibraryDocument::encoded() const {
    Json items = Json::array();
    // The local array hides the member of the same name, hence this->items.
    for (const LibraryDesign& d : this->items) items.push_back(writeItem(d));
    Json favs = Json::array();
    for (const LibraryFavorite& f : favorites)
        favs.push_back(Json{{"added", isodate::format(f.added)}, {"catalog", f.catalog}, {"entryID", f.entryID}});
    const Json doc{{"favorites", std::move(favs)}, {"formatVersion", formatVersion}, {"items", std::move(items)}};
    // dump throws when a string is not valid UTF-8, for instance in a title; that surfaces as
    // EncodingError.
    try {
        return doc.dump(2) + "\n";
    } catch (const Json::exception& e) {
        throw EncodingError(e.what());
    }
}

// Takes no lock, because no other thread can know the object yet. An empty clock is replaced by
// the wall clock.
DesignLibrary::DesignLibrary(std::filesystem::path root, const VectorPainter* painter, Clock clock)
    : root_(std::move(root)), painter_(painter), clock_(clock ? std::move(clock) : Clock(wallClockSince2001)) {
    const auto bytes = fileio::readFile(fileURL());
    if (!bytes) return;
    try {
        // The assignment happens only when the whole document decodes, so a failure leaves
        // document_ as an empty library. A readable index of version 2 is shown in full but opens
        // read-only, since 2 > 1.
        document_ = LibraryDocument::decode(*bytes);
        readOnly_ = document_.formatVersion > LibraryDocument::currentFormatVersion;
        return;
    } catch (const std::exception&) {
    }
    // A newer version's index that this one cannot read is never moved or
    // overwritten; anything else unreadable is set aside at the first save.
    try {
        // The second try looks at formatVersion alone. With version 2 and an items value that is
        // no array, decode throws, yet the version is found here and the library opens empty and
        // read-only. With version 1 and the same damage, it falls through to unreadable_.
        const Json doc = quarn::json::parse(*bytes);
        const Json* version = doc.is_object() ? json::optional(doc, "formatVersion") : nullptr;
        if (version && version->is_number_integer() &&
            version->get<std::int64_t>() > LibraryDocument::currentFormatVersion) {
            readOnly_ = true;
            return;
        }
    } catch (const std::exception&) {
    }
    unreadable_ = true;
}

std::filesystem::path DesignLibrary::defaultRoot(const std::filesystem::path& appData) { return appData / "Library"; }

std::optional<DesignLibrary::UnreadableIndex> DesignLibrary::takeUnreadableIndex() {
    const std::lock_guard guard(lock_);
    // Both are tested because the first save clears unreadable_ and fills keptAs_; the news stays
    // available on either side of that save, until it has been taken.
    if (!unreadable_ && keptAs_.empty()) return std::nullopt;
    if (unreadableTaken_) return std::nullopt;
    unreadableTaken_ = true;
    return UnreadableIndex{keptAs_};
}

// readOnly_ does not change after construction, so this may be called with or without the lock.
void DesignLibrary::checkWritable() const {
    if (readOnly_) throw Error(newerLibraryText);
}

// The mutex is not recursive, so nothing in here may call a public method that locks, such as
// items().
void DesignLibrary::saveLocked() {
    checkWritable();
    std::filesystem::create_directories(root_);
    // The unreadable index must be out of the way before the write below, which would replace it.
    if (unreadable_) {
        std::string stamp = isodate::format(clock_());
        for (char& c : stamp)
            if (c == ':') c = '-';
        std::filesystem::path keptAs = root_ / ("library.unreadable-" + stamp + ".json");
        // A name already taken gets "-2", then "-3" and so on, so an index set aside earlier is
        // not overwritten.
        for (int n = 2; std::filesystem::exists(keptAs); ++n)
            keptAs = root_ / ("library.unreadable-" + stamp + "-" + std::to_string(n) + ".json");
        // If the rename throws, unreadable_ is still true and nothing has been written; the next
        // save tries again.
        std::filesystem::rename(fileURL(), keptAs);
        keptAs_ = keptAs;
        unreadable_ = false;
    }
    // The text is encoded before the write starts, so an EncodingError leaves the file on disk as
    // it was.
    fileio::writeFileAtomically(fileURL(), document_.encoded());
}

std::vector<LibraryDesign> DesignLibrary::items() const {
    const std::lock_guard guard(lock_);
    // Copied while the lock is held; a reference would let the caller read the list while another
    // thread changes it.
    return document_.items;
}

std::vector<LibraryFavorite> DesignLibrary::favorites() const {
    const std::lock_guard guard(lock_);
    return document_.favorites;
}

std::optional<LibraryDesign> DesignLibrary::item(const Uuid& id) const {
    const std::lock_guard guard(lock_);
    for (const LibraryDesign& d : document_.items)
        if (d.id == id) return d;
    return std::nullopt;
}

std::optional<std::filesystem::path> DesignLibrary::fileURL(const LibraryDesign& item) const {
    if (!usableFormat(item.format)) return std::nullopt;
    return filesDirectory() / (item.id.string() + "." + item.format);
}

std::filesystem::path DesignLibrary::thumbnailURL(const LibraryDesign& item) const {
    return thumbsDirectory() / (item.id.string() + ".png");
}

std::string DesignLibrary::hash(std::string_view bytes) { return Sha256::hexOf(bytes); }

// Stored hashes are compared first, and files are read only when none matches. This runs on a copy
// of the list, so hashing large files does not block other threads.
std::optional<LibraryDesign> DesignLibrary::item(std::string_view withContent) {
    const std::string h = hash(withContent);
    const std::vector<LibraryDesign> copy = items();
    for (const LibraryDesign& d : copy)
        if (d.contentHash == h) return d;

    std::optional<LibraryDesign> found;
    std::vector<std::pair<Uuid, std::string>> filled;
    for (const LibraryDesign& d : copy) {
        if (d.contentHash) continue;
        const auto path = fileURL(d);
        const auto digest = path ? Sha256::hexOfFile(*path) : std::nullopt;
        if (!digest) continue; // tried again at the next lookup
        filled.emplace_back(d.id, *digest);
        // The first match in list order wins, but the loop goes on so that the remaining items get
        // their hashes too. The copy came without a hash, so it is filled in before it is
        // returned.
        if (*digest == h && !found) {
            found = d;
            found->contentHash = *digest;
        }
    }
    // The list may have changed since it was copied, so each hash is assigned by id: a removed
    // item matches nothing, and a hash set meanwhile stays. A read-only library still returns the
    // match but keeps no new hashes.
    if (!filled.empty() && !readOnly_) {
        const std::lock_guard guard(lock_);
        for (const auto& [id, digest] : filled)
            for (LibraryDesign& d : document_.items)
                if (d.id == id && !d.contentHash) d.contentHash = digest;
        try {
            saveLocked();
        } catch (const std::exception&) {
            // The hashes stay in memory; the next change writes them.
        }
    }
    return found;
}

LibraryDesign DesignLibrary::add(std::string_view data, std::string_view format, const std::string& title,
                                 const std::vector<std::string>& tags, const std::string& notes,
                                 const std::optional<LibraryDesign::Origin>& origin,
                                 const ImporterRegistry& importers) {
    checkWritable();
    const std::string ext = lowerAscii(format);
    // An unusable extension never reaches the registry and ends in the same noImporter error as an
    // unknown one.
    const auto importer = usableFormat(ext) ? importers.importerForExtension(ext) : nullptr;
    if (!importer) throw CatalogError::noImporter(ext);
    // Done before importing, so known bytes are not parsed again. The existing item comes back
    // unchanged; the title, tags, notes and origin passed here are not applied to it.
    if (auto existing = item(data)) return *existing;

    const ImportedVectors imported = importer->importVectors(data, title + "." + ext);
    if (imported.paths.empty()) throw CatalogError::noVectors(title);
    // The size is that of the box around all paths together; if that box is empty, width and
    // height stay 0.
    Rect2 box = Rect2::empty;
    for (const VectorPath& path : imported.paths) box = box.unionWith(path.bounds());

    LibraryDesign d;
    d.id = Uuid::random();
    d.title = title;
    d.tags = tags;
    // The caller's notes win; the toolpath note only fills an empty field.
    d.notes = !notes.empty() ? notes : toolpathNote(imported);
    d.format = ext;
    d.file = d.id.string() + "." + ext;
    d.added = d.modified = clock_();
    d.origin = origin;
    d.contentHash = hash(data);
    if (!box.isEmpty()) {
        d.width = box.width();
        d.height = box.height();
    }

    // The file is written before the index mentions it, so a saved entry does not point at a file
    // still to come.
    const std::filesystem::path file = filesDirectory() / d.file;
    std::filesystem::create_directories(filesDirectory());
    fileio::writeFileAtomically(file, data);

    // A preview from the importer is preferred; the painter draws one only when there is none.
    std::optional<std::vector<std::uint8_t>> png = imported.previewPNG;
    if (!png && painter_) png = VectorThumbnail::png(imported.paths, 160, 2, 0.08, *painter_);
    bool wroteThumbnail = false;
    if (png) {
        try {
            std::filesystem::create_directories(thumbsDirectory());
            fileio::writeFileAtomically(thumbnailURL(d),
                                        std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
            wroteThumbnail = true;
        } catch (const std::exception&) {
            // The design is added without a picture.
        }
    }

    // Locked only now, so that importing and writing do not hold up other threads. The price is
    // the second duplicate check below.
    const std::lock_guard guard(lock_);
    // The same bytes may have been added on another thread meanwhile.
    for (const LibraryDesign& other : document_.items)
        if (other.contentHash == d.contentHash) {
            // These files carry the new random id, so deleting them does not touch those of the
            // item that is returned.
            removeQuietly(file);
            if (wroteThumbnail) removeQuietly(thumbnailURL(d));
            return other;
        }
    // Inserting at the front keeps the list newest first, which the lookup by catalog and entryID
    // relies on.
    document_.items.insert(document_.items.begin(), d);
    saveLocked();
    return d;
}

LibraryDesign DesignLibrary::add(const std::filesystem::path& file, const std::optional<std::string>& title,
                                 const std::vector<std::string>& tags, const ImporterRegistry& importers) {
    const auto bytes = fileio::readFile(file);
    if (!bytes) throw Error("The file " + file.filename().string() + " couldn't be read.");
    // "Oak Sign.SVG" gives ".SVG", then "SVG", which the other overload lower-cases; the stem "Oak
    // Sign" serves as title when none is given.
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return add(*bytes, ext, title.value_or(file.stem().string()), tags, "", std::nullopt, importers);
}

LibraryDesign DesignLibrary::add(const std::vector<VectorPath>& paths, const std::string& title,
                                 const std::vector<std::string>& tags, const ImporterRegistry& importers) {
    // The paths are written out as SVG and imported again like any file, so an importer for svg
    // must be registered or this throws noImporter.
    return add(VectorClipboard::svg(paths), "svg", title, tags, "", std::nullopt, importers);
}

// A missing optional leaves its field alone, while an empty string or list clears it. The file and
// contentHash are untouched, so the item is still found by its bytes.
void DesignLibrary::update(const Uuid& id, const std::optional<std::string>& title,
                           const std::optional<std::vector<std::string>>& tags,
                           const std::optional<std::string>& notes) {
    const std::lock_guard guard(lock_);
    checkWritable();
    for (LibraryDesign& d : document_.items)
        if (d.id == id) {
            if (title) d.title = *title;
            if (tags) d.tags = *tags;
            if (notes) d.notes = *notes;
            d.modified = clock_();
            break;
        }
    saveLocked();
}

// The index is saved before the files are deleted: a failed save leaves the files in place, and a
// failed delete leaves only stray files, not an entry without its design. An unknown id returns
// before the write check, so it does not throw even when read-only.
void DesignLibrary::remove(const Uuid& id) {
    std::optional<LibraryDesign> gone;
    {
        const std::lock_guard guard(lock_);
        for (const LibraryDesign& d : document_.items)
            if (d.id == id) gone = d;
        if (!gone) return;
        checkWritable();
        std::erase_if(document_.items, [&](const LibraryDesign& d) { return d.id == id; });
        saveLocked();
    }
    if (const auto file = fileURL(*gone)) removeQuietly(*file);
    removeQuietly(thumbnailURL(*gone));
}

std::optional<LibraryDesign> DesignLibrary::item(std::string_view catalog, std::string_view entryID) const {
    const std::lock_guard guard(lock_);
    // The first hit is the latest one added, since add inserts at the front.
    for (const LibraryDesign& d : document_.items)
        if (d.origin && d.origin->catalog == catalog && d.origin->entryID == entryID) return d;
    return std::nullopt;
}

bool DesignLibrary::isFavorite(std::string_view catalog, std::string_view entryID) const {
    const std::lock_guard guard(lock_);
    for (const LibraryFavorite& f : document_.favorites)
        if (f.catalog == catalog && f.entryID == entryID) return true;
    return false;
}

void DesignLibrary::setFavorite(bool starred, const std::string& catalog, const std::string& entryID) {
    const std::lock_guard guard(lock_);
    checkWritable();
    // Any old star is erased first, so an entry has one at most; starring again renews its date
    // and moves it to the end.
    std::erase_if(document_.favorites,
                  [&](const LibraryFavorite& f) { return f.catalog == catalog && f.entryID == entryID; });
    if (starred) document_.favorites.push_back({catalog, entryID, clock_()});
    saveLocked();
}

std::vector<LibraryDesign> DesignLibrary::items(std::string_view matching) const {
    const std::vector<std::string> words = CatalogSearch::words(matching);
    std::vector<LibraryDesign> all = items();
    if (words.empty()) return all;
    std::vector<LibraryDesign> out;
    // Words match anywhere inside the text: a design "Oak Sign" tagged "wood" in format svg is
    // found by "ign, wood" but not by "wood pine". Words hold no spaces, so a match cannot run
    // from one field into the next.
    for (LibraryDesign& d : all) {
        std::string text = d.title + " ";
        for (std::size_t i = 0; i < d.tags.size(); ++i) text += (i ? " " : "") + d.tags[i];
        text = lowerCased(text + " " + d.notes + " " + d.format);
        bool every = true;
        for (const std::string& w : words)
            if (text.find(w) == std::string::npos) {
                every = false;
                break;
            }
        // The list is this call's own copy, so its items can be moved out without touching the
        // library.
        if (every) out.push_back(std::move(d));
    }
    return out;
}

} // namespace quarn
