/*
 * Loads a catalog's index, design files and thumbnails, going through a disk cache with one folder
 * per index URL. CatalogClient looks in CatalogCache first where that is allowed, otherwise calls
 * its fetch function, stores what arrives and passes it to the callback. CatalogTransport::http
 * makes such a fetch function: it reads file URLs directly and streams others on a task queue,
 * holding both to a size limit. A failed write to the cache doesn't fail a download, and a failed
 * index download falls back to the cached copy if there is one.
 */
#include "QuarnCore/Library/CatalogClient.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <system_error>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/PercentEncoding.h"
#include "QuarnCore/Foundation/Sha256.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/Library/LibraryAddress.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Whether every scalar is a letter, a digit or (after the first) a combining mark.
bool letterOrDigitCharacter(std::string_view character) {
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(character.size());
    bool first = true;
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), i, n, c);
        if (c < 0) return false;
        const bool mark = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
        // Takes decimal digits but not other number characters, so "½" doesn't pass here. Marks
        // count after the first scalar, which lets an accented letter written as letter plus mark
        // through.
        if (!(u_isalpha(c) || u_isdigit(c) || (!first && mark))) return false;
        first = false;
    }
    return !character.empty();
}

// Makes the readable part of the cache folder name, keeping letters, digits, dots and hyphens of
// the host. An address that can't be parsed, or one without a host, gives "local"; the hash in
// key() then tells such addresses apart.
std::string cacheHost(std::string_view indexURL) {
    const auto url = WebUrl::parse(indexURL);
    std::string out;
    if (url) {
        const std::string& host = url->host;
        std::int32_t i = 0;
        const auto n = static_cast<std::int32_t>(host.size());
        while (i < n) {
            const std::int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(host.data()), i, n, c);
            if (c == '.' || c == '-' || (c >= 0 && (u_isalpha(c) || u_isdigit(c))))
                out.append(host, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        }
    }
    return out.empty() ? "local" : out;
}

// Seconds from an origin that lies 978307200 seconds after the system clock's epoch. The client's
// clock must count from the same origin, because loadIndex subtracts this value from it to get the
// age.
double fileDate(const fs::path& file) {
    std::error_code ec;
    const auto written = fs::last_write_time(file, ec);
    if (ec) return CatalogClient::distantPast;
    using namespace std::chrono;
    const auto system = file_clock::to_sys(written);
    return duration<double>(system.time_since_epoch()).count() - 978307200.0;
}

bool isFileURL(std::string_view url) { return text::asciiLower(url.substr(0, 5)) == "file:"; }

// The local path a file URL names.
std::string filePath(std::string_view url) {
    // Decoding is needed because a URL writes a space in a path as "%20" while the file system has
    // the space itself.
    if (const auto parsed = WebUrl::parse(url)) return percentDecoded(parsed->path);
    return std::string(url.substr(std::min<std::size_t>(url.size(), 7)));
}

// The version is part of the name, so a raised version misses the old copy and is downloaded
// again.
std::string versioned(const CatalogEntry& entry, std::string_view extension) {
    return CatalogCache::safeID(entry.id) + "-v" + std::to_string(entry.version) + "." + std::string(extension);
}

// Reports an error with no value beside it.
template <class T> void fail(const CatalogDone<T>& done, std::exception_ptr error) { done({std::nullopt, error}); }

} // namespace

fs::path CatalogCache::defaultRoot(const fs::path& appData) { return appData / "Catalog"; }

// Host plus a 64-bit FNV-1a hash of the whole URL, so two catalogs on one host get separate
// folders. The unsigned multiplication wraps around, as the hash intends. The result names folders
// on disk: a change here leaves existing caches unfound.
std::string CatalogCache::key(std::string_view indexURL) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : indexURL) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    // Room for 16 hex digits and the terminating null; the number isn't padded, so it can be
    // shorter.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
    return cacheHost(indexURL) + "-" + hex;
}

// Replaces a character outside the permitted ones with "-", so "signs/welcome" gives
// "signs-welcome" and can't add a folder level. The limit of 120 counts characters as split
// returns them, not bytes.
std::string CatalogCache::safeName(std::string_view text) {
    std::string out;
    std::size_t count = 0;
    for (const std::string_view character : characters::split(text)) {
        if (count == 120) break;
        ++count;
        if (character == "-" || character == "_" || character == "." || letterOrDigitCharacter(character))
            out += character;
        else
            out += '-';
    }
    return out;
}

// The hash part comes from the full id and keeps apart ids whose clean forms match: "a/b" and
// "a-b" both become "a-b", as do long ids that differ after the cut. CatalogBuilder names its
// thumbnails with this as well.
std::string CatalogCache::safeID(std::string_view id) {
    return safeName(id) + "-" + Sha256::hexOf(id).substr(0, 8);
}

fs::path CatalogCache::directory(std::string_view indexURL) const { return root / key(indexURL); }
fs::path CatalogCache::indexFile(std::string_view indexURL) const { return directory(indexURL) / "index.json"; }

fs::path CatalogCache::assetFile(const CatalogEntry& entry, std::string_view indexURL) const {
    return directory(indexURL) / "files" / versioned(entry, safeName(entry.format));
}

fs::path CatalogCache::thumbnailFile(const CatalogEntry& entry, std::string_view indexURL) const {
    return directory(indexURL) / "thumbs" / (safeID(entry.id) + "-v" + std::to_string(entry.version) + ".png");
}

// A cached index that can't be decoded counts as absent, so the caller simply downloads a new one.
std::optional<CatalogCache::CachedIndex> CatalogCache::loadIndex(std::string_view indexURL) const {
    const fs::path file = indexFile(indexURL);
    const auto bytes = fileio::readFile(file);
    if (!bytes) return std::nullopt;
    try {
        return CachedIndex{CatalogIndex::decode(*bytes), fileDate(file)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void CatalogCache::storeIndex(std::string_view bytes, std::string_view indexURL) const {
    write(bytes, indexFile(indexURL));
}

// Throws when the folder or file can't be written; the client's methods catch this, since a
// missing cache file just costs another download.
void CatalogCache::write(std::string_view bytes, const fs::path& file) {
    fs::create_directories(file.parent_path());
    fileio::writeFileAtomically(file, bytes);
}

// Adds up what can be read: a missing root gives 0, and an error during the walk ends it with the
// total so far. Hidden files and folders aren't counted.
std::int64_t CatalogCache::size() const {
    std::error_code ec;
    std::int64_t total = 0;
    auto it = fs::recursive_directory_iterator(root, ec);
    if (ec) return 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec)) {
            const auto bytes = it->file_size(ec);
            if (!ec) total += static_cast<std::int64_t>(bytes);
        }
    }
    return total;
}

// A missing cache is no error, but a failing removal throws, unlike the lookups above.
void CatalogCache::clear() const {
    std::error_code ec;
    if (!fs::exists(root, ec)) return;
    fs::remove_all(root);
}

namespace CatalogTransport {

// The returned function shares ownership of the transport but holds the queue by reference, so the
// queue must outlive it and its running transfers. For a file URL `done` is called before the
// function returns; for other URLs the reply is handled on the queue.
CatalogFetch http(std::shared_ptr<HttpTransport> transport, TaskQueue& queue) {
    return [transport, &queue](const std::string& url, std::optional<std::int64_t> limit,
                               CatalogDone<std::string> done) {
        if (isFileURL(url)) {
            const fs::path path = filePath(url);
            std::error_code ec;
            if (!fs::is_regular_file(path, ec)) return fail(done, std::make_exception_ptr(CatalogError::missingFile(path.string())));
            // The size is checked before reading, so a file over the limit isn't loaded into
            // memory.
            const auto size = fs::file_size(path, ec);
            if (!ec && limit && static_cast<std::int64_t>(size) > *limit)
                return fail(done, std::make_exception_ptr(CatalogError::tooLarge(static_cast<std::int64_t>(size), *limit)));
            auto bytes = fileio::readFile(path);
            if (!bytes) return fail(done, std::make_exception_ptr(Error("The file " + path.string() + " couldn't be read.")));
            return done({std::move(*bytes), nullptr});
        }
        HttpRequest request;
        request.url = url;
        request.headers = {{"User-Agent", "Quarn"}};
        request.timeout = 30;
        // One past the limit, so a body of exactly the limit still arrives whole.
        if (limit) request.maxReplyBytes = static_cast<std::size_t>(*limit) + 1;

        // State of one download, shared by the handlers below. It owns the two streams, which
        // keeps them alive after the outer function has returned.
        struct Transfer {
            std::optional<AsyncStream<HttpStreamReply>> reply;
            std::optional<AsyncStream<std::string>> chunks;
            std::string body;
            bool ended = false;
        };
        auto transfer = std::make_shared<Transfer>();
        // The single way out of a download. The first call wins and later ones do nothing, so
        // `done` runs at most once; `ended` is set before `done` is called so that this also holds
        // if that call leads back here.
        auto finish = [transfer, done](CatalogResult<std::string> result) {
            if (transfer->ended) return;
            transfer->ended = true;
            done(std::move(result));
            // Ends an abandoned transfer and lets the handlers, which hold the transfer, go.
            if (transfer->chunks) transfer->chunks->cancel();
            if (transfer->reply) transfer->reply->cancel();
        };
        // The stream is stored in the transfer before it is consumed, so that finish can cancel
        // it.
        transfer->reply.emplace(transport->stream(std::move(request)));
        transfer->reply->consume(
            queue,
            [transfer, finish, url, limit, &queue](HttpStreamReply reply) mutable {
                const int status = reply.head.status;
                if (status < 200 || status > 299)
                    return finish({std::nullopt, std::make_exception_ptr(CatalogError::http(status, url))});
                // A shortcut that refuses a large body before it is received. The header may be
                // missing or unreadable, so the count of received bytes below is what enforces the
                // limit.
                if (limit) {
                    if (const auto length = httpHeader(reply.head.headers, "Content-Length")) {
                        const auto declared = text::parseInt64(*length);
                        if (declared && *declared > *limit)
                            return finish({std::nullopt, std::make_exception_ptr(CatalogError::tooLarge(*declared, *limit))});
                    }
                }
                transfer->chunks.emplace(std::move(reply.chunks));
                transfer->chunks->consume(
                    queue,
                    [transfer, finish, limit](std::string chunk) mutable {
                        // Chunks that still arrive after the end are dropped; otherwise they would
                        // fill the body again.
                        if (transfer->ended) return;
                        transfer->body += chunk;
                        // With a limit of 10, a body of 8 bytes and a chunk of 3 make 11, which
                        // ends the transfer; 10 bytes in total would pass.
                        if (limit && static_cast<std::int64_t>(transfer->body.size()) > *limit) {
                            const auto received = static_cast<std::int64_t>(transfer->body.size());
                            // Frees the received bytes now instead of when the last handler lets
                            // go of the transfer.
                            transfer->body.clear();
                            transfer->body.shrink_to_fit();
                            finish({std::nullopt, std::make_exception_ptr(CatalogError::tooLarge(received, *limit))});
                        }
                    },
                    [transfer, finish, limit](std::exception_ptr error) mutable {
                        // No error means that the chunks ended normally and the body is complete.
                        if (!error) return finish({std::move(transfer->body), nullptr});
                        // Rethrown to look at its type. The transport's own tooLarge becomes the
                        // catalog's error, so callers see one kind whichever side noticed first;
                        // the real size is unknown here, so the smallest one over the limit is
                        // given. Other errors are passed on unchanged below.
                        try {
                            std::rethrow_exception(error);
                        } catch (const TransportError& e) {
                            if (e.kind() == TransportError::Kind::tooLarge && limit)
                                return finish({std::nullopt, std::make_exception_ptr(CatalogError::tooLarge(*limit + 1, *limit))});
                        } catch (...) {
                        }
                        finish({std::nullopt, error});
                    });
            },
            [finish](std::exception_ptr error) mutable {
                // The end of the reply stream without an error isn't the end of the download: the
                // chunks may still be arriving, and their handler finishes it.
                if (error) finish({std::nullopt, error});
            });
    };
}

} // namespace CatalogTransport

CatalogClient::CatalogClient(std::string indexURL, CatalogCache cache, CatalogFetch fetch, std::function<double()> clock,
                             double indexMaxAge, std::int64_t maxIndexBytes, std::int64_t maxFileBytes)
    : indexURL_(std::move(indexURL)), cache_(std::move(cache)), fetch_(std::move(fetch)), clock_(std::move(clock)),
      indexMaxAge_(indexMaxAge), maxIndexBytes_(maxIndexBytes), maxFileBytes_(maxFileBytes) {}

// Turns what the user typed into the address of an index, or throws badAddress with the text
// trimmed of surrounding white space.
std::string CatalogClient::indexURL(std::string_view address, std::string_view home) {
    if (auto url = LibraryAddress::indexURLFromText(address, home)) return *url;
    throw CatalogError::badAddress(text::trim(address, " \t\r\n\v\f"));
}

void CatalogClient::loadIndex(bool refresh, CatalogDone<Loaded> done) const {
    // Read even for a refresh, because this copy is also what is shown if the download fails.
    const auto cached = cache_.loadIndex(indexURL_);
    // File URLs skip this shortcut and are read again each time. An index whose age has reached
    // indexMaxAge_ exactly is no longer fresh.
    if (!refresh && !isFileURL(indexURL_) && cached && clock_() - cached->stored < indexMaxAge_)
        return done({Loaded{cached->index, true, cached->stored, std::nullopt}, nullptr});

    // With a cached copy a failure becomes a successful result that carries a warning; without one
    // the error itself goes to the caller.
    const auto fallBack = [cached, done](std::exception_ptr error) {
        if (!cached) return done({std::nullopt, error});
        std::string warning;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            warning = e.what();
        } catch (...) {
            warning = "The catalog couldn't be loaded.";
        }
        done({Loaded{cached->index, true, cached->stored, warning}, nullptr});
    };
    // Copied so that the callback doesn't need `this`: the client may be gone by the time the
    // reply arrives.
    const CatalogCache cache = cache_;
    const std::string url = indexURL_;
    const auto clock = clock_;
    fetch_(url, maxIndexBytes_, [fallBack, done, cache, url, clock, limit = maxIndexBytes_](CatalogResult<std::string> got) {
        if (got.error) return fallBack(got.error);
        const std::string& bytes = *got.value;
        // Checked again because fetch_ can be any function the client was given, and it may not
        // keep to the limit.
        if (static_cast<std::int64_t>(bytes.size()) > limit)
            return fallBack(std::make_exception_ptr(CatalogError::tooLarge(static_cast<std::int64_t>(bytes.size()), limit)));
        CatalogIndex index;
        try {
            // Decoded before it is stored, so an unreadable reply doesn't overwrite a good cached
            // index.
            index = CatalogIndex::decode(bytes);
        } catch (const std::exception& e) {
            return fallBack(std::make_exception_ptr(CatalogError::unreadableIndex(e.what())));
        }
        try {
            cache.storeIndex(bytes, url);
        } catch (const std::exception&) {
            // The next load downloads again.
        }
        done({Loaded{std::move(index), false, clock(), std::nullopt}, nullptr});
    });
}

std::optional<std::string> CatalogClient::fileURL(const CatalogEntry& entry) const {
    return CatalogIndex::url(entry.file, indexURL_);
}

// Looks on disk and downloads nothing; nullopt means that file() would have to fetch.
std::optional<fs::path> CatalogClient::cachedFile(const CatalogEntry& entry) const {
    const fs::path file = cache_.assetFile(entry, indexURL_);
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return file;
    return std::nullopt;
}

// A cached copy is handed over before this returns, otherwise `done` runs when the fetch reports.
// An entry whose address can't be built gives missingFile.
void CatalogClient::file(const CatalogEntry& entry, CatalogDone<std::string> done) const {
    const fs::path cached = cache_.assetFile(entry, indexURL_);
    if (auto bytes = fileio::readFile(cached)) return done({std::move(*bytes), nullptr});
    const auto url = fileURL(entry);
    if (!url) return fail(done, std::make_exception_ptr(CatalogError::missingFile(entry.file)));
    fetch_(*url, maxFileBytes_, [done, cached, limit = maxFileBytes_](CatalogResult<std::string> got) {
        if (got.error) return done(std::move(got));
        if (static_cast<std::int64_t>(got.value->size()) > limit)
            return fail(done, std::make_exception_ptr(CatalogError::tooLarge(static_cast<std::int64_t>(got.value->size()), limit)));
        try {
            // Must come before the bytes are moved into `done` below. If the write fails, the
            // caller still gets them.
            CatalogCache::write(*got.value, cached);
        } catch (const std::exception&) {
        }
        done(std::move(got));
    });
}

// Has three outcomes: the picture's bytes, a null error with no bytes when the entry has no usable
// thumbnail address, or the error of a failed fetch. Callers must therefore check for bytes even
// without an error.
void CatalogClient::thumbnail(const CatalogEntry& entry, CatalogDone<std::optional<std::string>> done) const {
    const fs::path cached = cache_.thumbnailFile(entry, indexURL_);
    if (auto bytes = fileio::readFile(cached)) return done({std::optional<std::string>(std::move(*bytes)), nullptr});
    const auto url = entry.thumbnail ? CatalogIndex::url(*entry.thumbnail, indexURL_) : std::nullopt;
    if (!url) return done({std::optional<std::string>(), nullptr});
    fetch_(*url, maxThumbnailBytes, [done, cached](CatalogResult<std::string> got) {
        if (got.error) return done({std::nullopt, got.error});
        try {
            CatalogCache::write(*got.value, cached);
        } catch (const std::exception&) {
        }
        done({std::optional<std::string>(std::move(*got.value)), nullptr});
    });
}

// Writes to the path that thumbnail() looks at first, so a later call finds the picture without a
// download. A failed write is ignored.
void CatalogClient::storeThumbnail(std::string_view bytes, const CatalogEntry& entry) const {
    try {
        CatalogCache::write(bytes, cache_.thumbnailFile(entry, indexURL_));
    } catch (const std::exception&) {
    }
}

} // namespace quarn
