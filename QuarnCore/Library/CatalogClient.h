#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuarnCore/Library/CatalogEntry.h"

namespace quarn {

class HttpTransport;
class TaskQueue;

template <class T> struct CatalogResult {
    std::optional<T> value;
    std::exception_ptr error;
};
template <class T> using CatalogDone = std::function<void(CatalogResult<T>)>;

// Fetches the bytes of an http, https or file URL, giving up past `limit`
// bytes when one is given (then CatalogError tooLarge). Fails with
// CatalogError http for a refused request and missingFile for an absent file.
using CatalogFetch =
    std::function<void(const std::string& url, std::optional<std::int64_t> limit, CatalogDone<std::string> done)>;

// Every catalog's index, design files and thumbnails on this computer, one
// folder per index address.
struct CatalogCache {
    std::filesystem::path root;

    // "<appData>/Catalog".
    static std::filesystem::path defaultRoot(const std::filesystem::path& appData);

    // Host (or "local"), "-", FNV-1a 64 of the address in hex.
    static std::string key(std::string_view indexURL);
    // Letters, digits, "-", "_" and "." kept, any other character made "-",
    // at most 120 characters.
    static std::string safeName(std::string_view text);
    // safeName of an entry id with "-" and the first 8 hex digits of its
    // SHA-256, so ids that differ only in what safeName replaces never share a file.
    static std::string safeID(std::string_view id);

    std::filesystem::path directory(std::string_view indexURL) const;
    std::filesystem::path indexFile(std::string_view indexURL) const;
    std::filesystem::path assetFile(const CatalogEntry& entry, std::string_view indexURL) const;
    std::filesystem::path thumbnailFile(const CatalogEntry& entry, std::string_view indexURL) const;

    struct CachedIndex {
        CatalogIndex index;
        double stored = 0; // the file's date, seconds since 2001
    };
    // None when missing, unreadable or not an index.
    std::optional<CachedIndex> loadIndex(std::string_view indexURL) const;
    void storeIndex(std::string_view bytes, std::string_view indexURL) const;
    // Makes the folders, then writes atomically; throws on failure.
    static void write(std::string_view bytes, const std::filesystem::path& file);
    // Bytes of every file under the root, hidden ones left out.
    std::int64_t size() const;
    void clear() const;
};

// The default fetch: files from the disk, everything else over `http` with a
// 30 s idle time-out and "User-Agent: Quarn"; completions on `queue`.
namespace CatalogTransport {
CatalogFetch http(std::shared_ptr<HttpTransport> http, TaskQueue& queue);
} // namespace CatalogTransport

// One catalog index address: its index, design files and thumbnails, from the
// host or the cache. Fields are fixed at creation, so calls may overlap.
class CatalogClient {
public:
    struct Loaded {
        CatalogIndex index;
        bool fromCache = false;
        std::optional<double> stored;
        std::optional<std::string> warning;
    };

    // The date a cached file gets when its own cannot be read: always too old.
    static constexpr double distantPast = -63113904000.0;

    CatalogClient(std::string indexURL, CatalogCache cache, CatalogFetch fetch, std::function<double()> clock,
                  double indexMaxAge = 3600, std::int64_t maxIndexBytes = 8'000'000,
                  std::int64_t maxFileBytes = 25'000'000);

    // The index document a typed catalog address names. Throws CatalogError badAddress.
    static std::string indexURL(std::string_view address, std::string_view home);

    const std::string& indexURL() const { return indexURL_; }
    const CatalogCache& cache() const { return cache_; }

    void loadIndex(bool refresh, CatalogDone<Loaded> done) const;
    void file(const CatalogEntry& entry, CatalogDone<std::string> done) const;
    // None (not an error) when the entry names no usable thumbnail.
    void thumbnail(const CatalogEntry& entry, CatalogDone<std::optional<std::string>> done) const;

    std::optional<std::string> fileURL(const CatalogEntry& entry) const;
    std::optional<std::filesystem::path> cachedFile(const CatalogEntry& entry) const;
    void storeThumbnail(std::string_view bytes, const CatalogEntry& entry) const;

    // Thumbnails larger than this are refused like design files over their limit.
    static constexpr std::int64_t maxThumbnailBytes = 2 << 20;

private:
    std::string indexURL_;
    CatalogCache cache_;
    CatalogFetch fetch_;
    std::function<double()> clock_;
    double indexMaxAge_;
    std::int64_t maxIndexBytes_;
    std::int64_t maxFileBytes_;
};

} // namespace quarn
