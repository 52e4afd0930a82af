#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

class ImporterRegistry;
class VectorPainter;

// One design of My Library. Dates are seconds since 2001-01-01 UTC.
struct LibraryDesign {
    // Where a copy of a catalog design came from.
    struct Origin {
        std::string catalog; // the catalog's key: its index or server address
        std::string entryID;
        std::int64_t version = 1;
        std::string creator;
        std::string license;
        bool operator==(const Origin&) const = default;
    };

    Uuid id;
    std::string title;
    std::vector<std::string> tags;
    std::string notes;
    std::string format; // lower-case extension, no dot
    std::string file;   // "<ID>.<format>" inside Files
    double width = 0;   // millimetres; 0 for an empty box
    double height = 0;
    double added = 0;
    double modified = 0;
    std::optional<Origin> origin;
    std::optional<std::string> contentHash; // 64 lower-case hex digits

    bool operator==(const LibraryDesign&) const = default;

    // The size line; empty when neither side is above 0.
    std::string sizeText(Units units) const;
};

// A catalog entry starred on this computer.
struct LibraryFavorite {
    std::string catalog;
    std::string entryID;
    double added = 0;
    bool operator==(const LibraryFavorite&) const = default;
};

// The whole of library.json.
struct LibraryDocument {
    static constexpr std::int64_t currentFormatVersion = 1;

    std::int64_t formatVersion = currentFormatVersion;
    std::vector<LibraryDesign> items; // newest first
    std::vector<LibraryFavorite> favorites;

    bool operator==(const LibraryDocument&) const = default;

    // Whole or not at all: a missing key, a wrong type or a date in another
    // form anywhere throws DecodingError.
    static LibraryDocument decode(std::string_view bytes);
    // Pretty-printed, keys sorted, absent optionals left out.
    std::string encoded() const;
};

// My Library: one folder with library.json, the design files under Files and
// their thumbnails under Thumbs. Every change is saved at once; any thread may
// call it.
class DesignLibrary {
public:
    using Clock = std::function<double()>;

    // Never fails: an index that cannot be read opens as an empty library.
    // Without a painter, designs get a thumbnail only when their file brings one.
    explicit DesignLibrary(std::filesystem::path root, const VectorPainter* painter = nullptr, Clock clock = {});

    // "<appData>/Library".
    static std::filesystem::path defaultRoot(const std::filesystem::path& appData);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path fileURL() const { return root_ / "library.json"; }
    std::filesystem::path filesDirectory() const { return root_ / "Files"; }
    std::filesystem::path thumbsDirectory() const { return root_ / "Thumbs"; }

    std::vector<LibraryDesign> items() const;
    std::vector<LibraryFavorite> favorites() const;
    std::optional<LibraryDesign> item(const Uuid& id) const;
    // Made from the id and format, never from the stored file name, so an
    // index cannot point outside the folder; none for a format that is no file
    // extension.
    std::optional<std::filesystem::path> fileURL(const LibraryDesign& item) const;
    std::filesystem::path thumbnailURL(const LibraryDesign& item) const;

    static std::string hash(std::string_view bytes);
    // The item holding exactly these bytes. Items without a hash get one on
    // the way, all saved together.
    std::optional<LibraryDesign> item(std::string_view withContent);

    // Throws CatalogError (no importer, no vectors), the importer's error, or
    // the file system's; then nothing of the design is kept. Bytes already in
    // the library give back the item that holds them.
    LibraryDesign add(std::string_view data, std::string_view format, const std::string& title,
                      const std::vector<std::string>& tags, const std::string& notes,
                      const std::optional<LibraryDesign::Origin>& origin, const ImporterRegistry& importers);
    LibraryDesign add(const std::filesystem::path& file, const std::optional<std::string>& title,
                      const std::vector<std::string>& tags, const ImporterRegistry& importers);
    LibraryDesign add(const std::vector<VectorPath>& paths, const std::string& title,
                      const std::vector<std::string>& tags, const ImporterRegistry& importers);

    void update(const Uuid& id, const std::optional<std::string>& title,
                const std::optional<std::vector<std::string>>& tags, const std::optional<std::string>& notes);
    void remove(const Uuid& id);

    // The newest copy of a catalog entry.
    std::optional<LibraryDesign> item(std::string_view catalog, std::string_view entryID) const;
    bool isFavorite(std::string_view catalog, std::string_view entryID) const;
    void setFavorite(bool starred, const std::string& catalog, const std::string& entryID);

    // Every word of the text (split as the catalog search splits) in the
    // title, tags, notes or format; all items for no words.
    std::vector<LibraryDesign> items(std::string_view matching) const;

    // True when library.json was saved by a newer version: every change then
    // throws, so nothing the newer version wrote is dropped.
    bool readOnly() const { return readOnly_; }
    // Once, when library.json could not be read at opening: where the first
    // save moved it (empty until then).
    struct UnreadableIndex {
        std::filesystem::path keptAs;
    };
    std::optional<UnreadableIndex> takeUnreadableIndex();

private:
    void checkWritable() const;
    // With the lock held.
    void saveLocked();

    std::filesystem::path root_;
    const VectorPainter* painter_;
    Clock clock_;
    mutable std::mutex lock_;
    LibraryDocument document_;
    bool readOnly_ = false;
    bool unreadable_ = false;
    bool unreadableTaken_ = false;
    std::filesystem::path keptAs_;
};

} // namespace quarn
