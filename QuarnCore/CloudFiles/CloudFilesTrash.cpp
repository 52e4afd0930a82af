/*
 * Trashes, restores and deletes cloud files, and wipes the local side of an account. The three
 * server operations share one path: the call goes out, state_ changes only when the reply carries
 * no error, and usageThenSave then refreshes the usage, saves and reports to done.
 * forgetEverything is purely local: it asks the server nothing and reports no errors.
 */
#include "QuarnCore/CloudFiles/CloudFiles.h"

#include <system_error>

#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace fs = std::filesystem;

// Last step of trash, restore and deleteNow. done hears one outcome: the refresh error, whatever
// save threw, or null for success.
void CloudFiles::usageThenSave(Failable done) {
    refreshUsage([this, done](std::exception_ptr error) {
        if (error) return done(error);
        try {
            save();
        } catch (...) {
            return done(std::current_exception());
        }
        // Stands outside the try, so an exception from done itself can't lead to a second call of
        // done.
        done(nullptr);
    });
}

void CloudFiles::trash(const std::string& fileID, Failable done) {
    const auto found = state_.files.find(fileID);
    // An id without a row counts as success, since there is nothing to trash. The answer is
    // posted, not given inside this call.
    if (found == state_.files.end()) return work_.post([done] { done(nullptr); });
    // A copy, because the map may change before the reply arrives.
    const CloudFile before = found->second;
    server_->trashFile(fileID, false,
                       guarded([this, before, done](CloudResult<std::optional<CloudFile>> reply) {
                           if (reply.error) return done(reply.error);
                           // The server's row wins; a reply without one falls back to the row as
                           // it was before the call.
                           CloudFile row = *reply.value ? **reply.value : before;
                           if (!*reply.value) row.deletedAt = now();
                           // Set even on the server's own row, so the file counts as deleted
                           // whatever that row says.
                           row.deleted = true;
                           state_.files.insert_or_assign(before.id, row);
                           usageThenSave(done);
                       }),
                       options());
}

void CloudFiles::restore(const std::string& fileID, Failable done) {
    const auto found = state_.files.find(fileID);
    if (found == state_.files.end()) return work_.post([done] { done(nullptr); });
    const CloudFile before = found->second;
    server_->restoreFile(fileID,
                         guarded([this, before, done](CloudResult<std::optional<CloudFile>> reply) {
                             if (reply.error) return done(reply.error);
                             CloudFile row = *reply.value ? **reply.value : before;
                             row.deleted = false;
                             // Both dates must go along with the flag, or the restored row would
                             // still carry its trash dates.
                             row.deletedAt.reset();
                             row.purgeAt.reset();
                             state_.files.insert_or_assign(before.id, row);
                             usageThenSave(done);
                         }),
                         options());
}

void CloudFiles::deleteNow(const std::string& fileID, Failable done) {
    if (!state_.files.contains(fileID)) return work_.post([done] { done(nullptr); });
    // The true flag is what sets this call apart from the one in trash.
    server_->trashFile(fileID, true,
                       guarded([this, fileID, done](CloudResult<std::optional<CloudFile>> reply) {
                           if (reply.error) return done(reply.error);
                           state_.files.erase(fileID);
                           if (const auto entry = state_.cache.find(fileID); entry != state_.cache.end()) {
                               // Only the file's own folder, never a path the entry could point elsewhere.
                               if (const auto folder = entryFolder(fileID, entry->second)) {
                                   std::error_code ignored;
                                   fs::remove_all(*folder, ignored);
                               }
                               // Comes last because the folder is worked out from this entry. A
                               // folder that couldn't be removed doesn't keep the entry.
                               state_.cache.erase(entry);
                           }
                           usageThenSave(done);
                       }),
                       options());
}

void CloudFiles::forgetEverything(const std::set<std::string>& pinned) {
    queue_.clear();
    // Collected before state_ is replaced, as the cache entries are gone afterwards. A pinned copy
    // "a/b.txt" keeps its whole folder "a".
    std::set<std::string> kept;
    for (const auto& [id, entry] : state_.cache) {
        const fs::path copy = store_.cache() / entry.file;
        if (pinned.contains(key(copy))) kept.insert(key(copy.parent_path()));
    }
    state_ = CloudFilesState::fresh(accountID_);
    std::error_code ignored;
    for (const auto& folder : {store_.staging(), store_.thumbs(), store_.tmp()}) fs::remove_all(folder, ignored);
    // Listed first and removed after, so the directory doesn't change while it is being walked. A
    // missing cache folder just gives an empty list.
    std::vector<fs::path> items;
    for (fs::directory_iterator it(store_.cache(), ignored), end; !ignored && it != end; it.increment(ignored))
        items.push_back(it->path());
    for (const auto& item : items)
        if (!kept.contains(key(item))) fs::remove_all(item, ignored);
    fs::remove(store_.stateFile(), ignored);
    fs::remove(store_.queueFile(), ignored);
    status_ = CloudFilesStatus::signedOut();
}

} // namespace quarn
