#include "QuarnCore/CloudFiles/CloudFiles.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace fs = std::filesystem;

namespace OpenDesignUpdateRule {

std::optional<RemoteRevision> remoteRevision(const OpenDesignCloudState& state) {
    if (!state.link || !state.link->fileID) return std::nullopt;
    if (!state.file || state.file->id != *state.link->fileID || state.file->deleted) return std::nullopt;
    const CloudFile& file = *state.file;
    if (file.rev <= state.link->rev) return std::nullopt;
    if (file.sha256.empty() || file.sha256 == state.link->sha256) return std::nullopt;
    if (state.waitingSHAs.contains(file.sha256)) return std::nullopt;
    return RemoteRevision{*state.link->fileID, file.rev, file.device, file.modified, file.name()};
}

std::vector<ChangeEntry> mergedChangeLog(const std::vector<ChangeEntry>& mine, const std::vector<ChangeEntry>& theirs,
                                         std::size_t max) {
    std::vector<ChangeEntry> kept;
    kept.reserve(mine.size() + theirs.size());
    std::unordered_set<Uuid> seen;
    for (const auto* side : {&theirs, &mine})
        for (const auto& entry : *side)
            if (seen.insert(entry.id).second) kept.push_back(entry);
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    if (kept.size() > max) kept.erase(kept.begin(), kept.end() - std::ptrdiff_t(max));
    return kept;
}

} // namespace OpenDesignUpdateRule

OpenDesignCloudState CloudFiles::openDesignState(const fs::path& localURL) const {
    const std::string localKey = key(localURL);
    OpenDesignCloudState state;
    if (const auto link = state_.links.find(localKey); link != state_.links.end()) {
        state.link = link->second;
        if (link->second.fileID)
            if (const auto file = state_.files.find(*link->second.fileID); file != state_.files.end())
                state.file = file->second;
    }
    for (const auto& upload : queue_)
        if (upload.localKey == localKey) state.waitingSHAs.insert(upload.sha256);
    return state;
}

void CloudFiles::downloadCurrentRevision(const std::string& fileID, Progress progress, CloudDone<Downloaded> done) {
    const auto answer = [queue = &work_, done](CloudResult<Downloaded> result) { queue->post([done, result] { done(result); }); };
    const auto found = state_.files.find(fileID);
    if (found == state_.files.end() || found->second.deleted)
        return answer({std::nullopt, std::make_exception_ptr(
                                         CloudError(404, "not_found", "That file is no longer in your Tavren account."))});
    const CloudFile record = found->second;
    const fs::path destination = store_.tmp() / Uuid::random().string();
    fetchVerified(record, destination, progress, [record, destination, answer](std::exception_ptr error) {
        if (error) return answer({std::nullopt, error});
        answer({Downloaded{record, destination}, nullptr});
    });
}

void CloudFiles::adopt(const CloudFile& file, const fs::path& at) {
    const std::string localKey = key(at);
    const std::vector<CloudUpload> before = queue_;
    for (const auto& upload : before) {
        if (upload.localKey != localKey || (inFlight_ && upload.id == *inFlight_)) continue;
        std::erase_if(queue_, [&](const CloudUpload& u) { return u.id == upload.id; });
        removeStaged(upload);
        try {
            saveQueue();
        } catch (const std::exception&) {
        }
    }
    state_.links.insert_or_assign(localKey, CloudFileLink{file.id, file.path, file.rev, file.sha256});
    if (const auto entry = state_.cache.find(file.id);
        entry != state_.cache.end() && key(store_.cache() / entry->second.file) == localKey) {
        entry->second.rev = file.rev;
        entry->second.bytes = size(at);
        entry->second.lastUsed = now();
    }
    try {
        save();
    } catch (const std::exception&) {
    }
}

} // namespace quarn
