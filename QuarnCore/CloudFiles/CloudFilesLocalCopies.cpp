#include "QuarnCore/CloudFiles/CloudFiles.h"

#include <algorithm>
#include <system_error>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Normalization.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

CloudError notFound(const std::string& message) { return CloudError(404, "not_found", message); }

bool present(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error);
}

// "Sign.quarn" → "Sign (edited on this computer).quarn", cut to fit as a local name.
std::string editedName(const std::string& name) {
    return CloudFilePaths::localName(name, " (edited on this computer)");
}

} // namespace

fs::path CloudFiles::copyPath(const CloudFile& file) const {
    return store_.cache() / CloudFilePaths::safe(file.id) / CloudFilePaths::localName(file.name());
}

// A cached design whose content is no longer the revision it was linked to and
// has no upload waiting holds edits found nowhere else.
bool CloudFiles::editedHere(const std::string& fileID, const fs::path& copy) const {
    const auto file = state_.files.find(fileID);
    if (file == state_.files.end() || file->second.kind != CloudFileKind::design || !present(copy)) return false;
    const std::string copyKey = key(copy);
    for (const auto& upload : queue_)
        if (upload.localKey && *upload.localKey == copyKey) return false;
    const auto link = state_.links.find(copyKey);
    if (link == state_.links.end()) return false;
    try {
        return sha256(copy) != link->second.sha256;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<fs::path> CloudFiles::entryFolder(const std::string& fileID, const CloudCacheEntry& entry) const {
    const std::string folder = CloudFilePaths::safe(fileID);
    const auto slash = entry.file.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string first = entry.file.substr(0, slash);
    const std::string name = entry.file.substr(slash + 1);
    if (first != folder || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::nullopt;
    if (first == "." || first == "..") return std::nullopt;
    return store_.cache() / first;
}

void CloudFiles::localCopy(const std::string& fileID, Progress progress, CloudDone<fs::path> done) {
    const auto answer = [queue = &work_, done](CloudResult<fs::path> result) {
        queue->post([done, result] { done(result); });
    };
    if (fileID.starts_with(CloudFile::pendingPrefix)) {
        try {
            return answer({pendingCopy(fileID), nullptr});
        } catch (...) {
            return answer({std::nullopt, std::current_exception()});
        }
    }
    const auto found = state_.files.find(fileID);
    if (found == state_.files.end() || found->second.deleted)
        return answer({std::nullopt, std::make_exception_ptr(notFound("That file is no longer in your Tavren account."))});
    const CloudFile record = found->second;
    const fs::path copy = copyPath(record);
    const bool existed = present(copy);
    if (existed) {
        const auto entry = state_.cache.find(fileID);
        bool reuse = entry != state_.cache.end() && entry->second.rev == record.rev;
        const std::string copyKey = key(copy);
        for (const auto& upload : queue_)
            if (upload.localKey && *upload.localKey == copyKey) reuse = true;
        if (reuse) {
            if (entry != state_.cache.end()) entry->second.lastUsed = now();
            try {
                save();
            } catch (const std::exception&) {
            }
            return answer({copy, nullptr});
        }
    }
    const fs::path tmp = store_.tmp() / Uuid::random().string();
    fetchVerified(record, tmp, progress, [this, record, copy, tmp, answer](std::exception_ptr got) {
        const auto fail = [&](std::exception_ptr error) {
            fileio::removeQuietly(tmp);
            answer({std::nullopt, error});
        };
        if (got) return fail(got);
        std::error_code error;
        fs::create_directories(copy.parent_path(), error);
        if (error) return fail(std::make_exception_ptr(Error(error.message())));
        if (present(copy)) {
            // Edits made here and found nowhere else are set aside, not overwritten.
            if (editedHere(record.id, copy)) {
                const fs::path aside = copy.parent_path() / editedName(copy.filename().string());
                fs::rename(copy, aside, error);
                if (!error) state_.links.erase(key(copy));
            } else {
                fs::remove(copy, error);
            }
            if (error) return fail(std::make_exception_ptr(Error(error.message())));
        }
        fs::rename(tmp, copy, error);
        if (error) return fail(std::make_exception_ptr(Error(error.message())));
        state_.cache.insert_or_assign(record.id, CloudCacheEntry{CloudFilePaths::safe(record.id) + "/" +
                                                                     copy.filename().string(),
                                                                 record.rev, size(copy), now()});
        if (record.kind == CloudFileKind::design)
            state_.links.insert_or_assign(key(copy), CloudFileLink{record.id, record.path, record.rev, record.sha256});
        try {
            save();
        } catch (...) {
            return answer({std::nullopt, std::current_exception()});
        }
        answer({copy, nullptr});
    });
}

void CloudFiles::fetchVerified(const CloudFile& record, fs::path destination, Progress progress, Failable done) {
    server_->fileDownloadURL(
        record.id,
        guarded([this, record, destination, progress, done](CloudResult<std::string> url) {
            if (url.error) return done(url.error);
            // The engine may be gone when the download ends: only the queue and the guard are used.
            downloader_(*url.value, destination, progress,
                        [queue = &work_, guard = guarded([](std::function<void()> f) { f(); }), record, destination,
                         done](CloudResult<CloudNothing> got) mutable {
                queue->post([guard, record, destination, done, got]() mutable { guard([&] {
                    const auto fail = [&](std::exception_ptr error) {
                        fileio::removeQuietly(destination);
                        done(error);
                    };
                    if (got.error) return fail(got.error);
                    const CloudError damaged(0, "download_damaged",
                                             "\u201c" + record.name() + "\u201d didn't download completely. Try again.");
                    // A length other than the announced one is damage too, digest or not.
                    if (record.bytes > 0 && size(destination) != record.bytes)
                        return fail(std::make_exception_ptr(damaged));
                    if (!record.sha256.empty()) {
                        try {
                            if (sha256(destination) != record.sha256) return fail(std::make_exception_ptr(damaged));
                        } catch (...) {
                            return fail(std::current_exception());
                        }
                    }
                    done(nullptr);
                }); });
            });
        }),
        options());
}

fs::path CloudFiles::pendingCopy(const std::string& pendingID) {
    const auto upload = std::find_if(queue_.begin(), queue_.end(), [&](const CloudUpload& u) {
        return std::string(CloudFile::pendingPrefix) + u.id.string() == pendingID;
    });
    if (upload == queue_.end()) throw notFound("That file has already gone up; open it again from the list.");
    if (upload->localKey && present(*upload->localKey)) return fs::path(*upload->localKey);
    const fs::path copy = store_.cache() / ("pending-" + upload->id.string()) / CloudFilePaths::localName(upload->name);
    if (!present(copy)) {
        std::error_code error;
        fs::create_directories(copy.parent_path(), error);
        if (!error) fs::copy_file(store_.staging() / upload->staged, copy, error);
        if (error) throw Error("\u201c" + upload->name + "\u201d couldn't be copied: " + error.message() + ".");
    }
    return copy;
}

std::vector<std::string> CloudFiles::evict(const std::set<std::string>& pinned) {
    std::int64_t total = 0;
    for (const auto& [id, entry] : state_.cache) total += entry.bytes;
    if (total <= limits_.cacheBytes) return {};
    std::set<std::string> protectedKeys = pinned;
    for (const auto& upload : queue_)
        if (upload.localKey) protectedKeys.insert(*upload.localKey);
    std::vector<std::pair<std::string, CloudCacheEntry>> entries(state_.cache.begin(), state_.cache.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second.lastUsed < b.second.lastUsed; });
    std::vector<std::string> removed;
    for (const auto& [id, entry] : entries) {
        if (total <= limits_.cacheBytes) break;
        const fs::path copy = store_.cache() / entry.file;
        const std::string copyKey = key(copy);
        if (protectedKeys.contains(copyKey) || editedHere(id, copy)) continue;
        const fs::path folder = store_.cache() / CloudFilePaths::safe(id);
        // A folder holding a copy set aside as edited here stays.
        bool holdsEdits = false;
        if (const auto file = state_.files.find(id); file != state_.files.end())
            holdsEdits = present(folder / editedName(CloudFilePaths::localName(file->second.name())));
        if (const auto owned = entryFolder(id, entry); owned && !holdsEdits) {
            std::error_code ignored;
            fs::remove_all(*owned, ignored);
        }
        state_.cache.erase(id);
        state_.links.erase(copyKey);
        total -= entry.bytes;
        removed.push_back(id);
    }
    try {
        save();
    } catch (const std::exception&) {
    }
    return removed;
}

std::optional<fs::path> CloudFiles::cachedURL(const std::string& fileID) const {
    const auto entry = state_.cache.find(fileID);
    if (entry == state_.cache.end()) return std::nullopt;
    const fs::path copy = store_.cache() / entry->second.file;
    if (!present(copy)) return std::nullopt;
    return copy;
}

} // namespace quarn
