/*
 * Settles a queued upload once its outcome is known: finished, left for another try, dropped, or
 * renamed after a conflict. Each path finds the entry by id, edits the queue in memory and then
 * saves; a standard exception from the save is swallowed, so the change still holds in memory.
 * restart and resolveConflict count their attempts in the entry and end in giveUp with a notice
 * once the limit is passed.
 */
#include "QuarnCore/CloudFiles/CloudFiles.h"

namespace quarn {

namespace {

// Counting from 0, three restarts leave the entry queued and the fourth gives it up.
constexpr int restartLimit = 4;
// Five renames are allowed; the sixth conflict drops the upload.
constexpr int renameLimit = 5;

} // namespace

void CloudFiles::finish(const CloudUpload& upload, const CloudFile& row, bool uploaded) {
    state_.files.insert_or_assign(row.id, row);
    if (upload.localKey)
        state_.links.insert_or_assign(*upload.localKey,
                                      CloudFileLink{row.id, row.path, row.rev, row.sha256.empty() ? upload.sha256 : row.sha256});
    if (uploaded) {
        // An estimate that holds until the next usage reply replaces it.
        if (state_.usage) state_.usage->usedBytes += upload.bytes;
        ++uploads_;
    }
    // The upload passed in must not refer into the queue, since it is read again after its entry
    // is erased.
    std::erase_if(queue_, [&](const CloudUpload& u) { return u.id == upload.id; });
    if (!uploaded) removeStaged(upload);
    try {
        save();
    } catch (const std::exception&) {
    }
}

void CloudFiles::restart(const CloudUpload& upload, const std::string& message) {
    const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const CloudUpload& u) { return u.id == upload.id; });
    if (it == queue_.end()) return;
    if (++it->restarts < restartLimit) {
        try {
            saveQueue();
        } catch (const std::exception&) {
        }
        return;
    }
    notices_.push_back(CloudFilesNotice::rejected(upload.name, message));
    giveUp(upload);
}

void CloudFiles::giveUp(const CloudUpload& upload) {
    std::erase_if(queue_, [&](const CloudUpload& u) { return u.id == upload.id; });
    removeStaged(upload);
    try {
        saveQueue();
    } catch (const std::exception&) {
    }
}

void CloudFiles::resolveConflict(const CloudUpload& upload, const std::optional<CloudFile>& current) {
    if (current) state_.files.insert_or_assign(current->id, *current);
    const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const CloudUpload& u) { return u.id == upload.id; });
    if (it == queue_.end()) return;
    CloudUpload entry = *it;
    if (++entry.renames > renameLimit) {
        notices_.push_back(CloudFilesNotice::rejected(upload.name, "The server kept refusing its name."));
        giveUp(upload);
        return;
    }
    if (entry.kind != CloudFileKind::design) {
        // Takes off an earlier number first, so a taken "Logo 2" leads to "Logo 3" and not to
        // "Logo 2 2".
        const std::string base = strip(entry.path, " \\d+$");
        for (int n = 2;; ++n) {
            const std::string candidate = CloudFilePaths::insert(" " + std::to_string(n), base);
            if (!pathTaken(candidate, upload.id)) {
                entry.path = candidate;
                break;
            }
        }
    } else {
        // Strips an earlier suffix, so "Plan (from Studio) 2" starts again from "Plan" and
        // suffixes don't pile up.
        const std::string base = strip(entry.path, " \\(from [^()]*\\)( \\d+)?$");
        int n = 1;
        std::string candidate = CloudFilePaths::conflictCopy(base, device_, now(), n, timeZone_);
        while (pathTaken(candidate, upload.id))
            candidate = CloudFilePaths::conflictCopy(base, device_, now(), ++n, timeZone_);
        notices_.push_back(CloudFilesNotice::conflict(CloudFilePaths::lastComponent(entry.path),
                                                      CloudFilePaths::lastComponent(candidate),
                                                      current ? current->device : std::nullopt));
        entry.path = candidate;
        // Ties the document to the new path with no file id and revision 0, as the copy has no
        // server row yet.
        if (entry.localKey) state_.links.insert_or_assign(*entry.localKey, CloudFileLink{std::nullopt, candidate, 0, ""});
    }
    const auto again = std::find_if(queue_.begin(), queue_.end(), [&](const CloudUpload& u) { return u.id == upload.id; });
    *again = entry;
    try {
        save();
    } catch (const std::exception&) {
    }
}

} // namespace quarn
