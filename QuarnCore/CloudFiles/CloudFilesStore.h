#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Cloud/CloudFileRecords.h"
#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

// The account's storage usage as last learnt from the server.
struct CloudFilesUsage {
    std::int64_t usedBytes = 0;
    std::int64_t quotaBytes = 0; // 0 or less: no quota known
    std::int64_t trashBytes = 0;
    std::optional<std::int64_t> maxFileBytes;

    double fraction() const;
    std::int64_t freeBytes() const;
    bool nearlyFull() const;
    bool full() const;
    bool fits(std::int64_t more) const;

    bool operator==(const CloudFilesUsage&) const = default;
};

struct CloudFilesLimits {
    static constexpr std::int64_t defaultQuotaBytes = 5'368'709'120;
    static constexpr double nearlyFullFraction = 0.9;

    std::int64_t maxFileBytes = 262'144'000;
    std::int64_t cacheBytes = 1'073'741'824;
    std::int64_t maxThumbnailBytes = 262'144;
    int trashDays = 30;

    bool operator==(const CloudFilesLimits&) const = default;
};

// One downloaded copy, inside cache/.
struct CloudCacheEntry {
    std::string file; // "<safe id>/<name>"
    std::int64_t rev = 0;
    std::int64_t bytes = 0;
    double lastUsed = 0;

    bool operator==(const CloudCacheEntry&) const = default;
};

// One entry of the upload queue.
struct CloudUpload {
    Uuid id;
    CloudFileKind kind = CloudFileKind::other;
    std::string path;
    std::string name;
    std::string staged; // file name inside staging/
    std::int64_t bytes = 0;
    std::string sha256;
    std::optional<std::string> localKey; // designs only
    std::optional<std::string> thumbnail; // staged thumbnail's name inside staging/
    double queued = 0;
    int renames = 0;
    int restarts = 0;

    bool operator==(const CloudUpload&) const = default;
};

struct CloudFilesState {
    static constexpr int currentFormat = 1;

    int format = currentFormat;
    std::string accountID;
    std::int64_t rev = 0;
    std::map<std::string, CloudFile> files;
    std::optional<CloudFilesUsage> usage;
    std::optional<double> lastFullRefresh;
    std::map<std::string, CloudFileLink> links; // by local key
    std::map<std::string, CloudCacheEntry> cache; // by file id

    static CloudFilesState fresh(std::string accountID);
    bool operator==(const CloudFilesState&) const = default;
};

// The JSON forms; readers throw DecodingError.
std::string encodeCloudFilesState(const CloudFilesState& state);
CloudFilesState decodeCloudFilesState(const std::string& bytes);
std::string encodeCloudUploads(const std::vector<CloudUpload>& queue);
std::vector<CloudUpload> decodeCloudUploads(const std::string& bytes);

// The folder of one account: state.json, queue.json, staging/, cache/, thumbs/, tmp/.
class CloudFilesStore {
public:
    // `base`/CloudFiles/<account folder>.
    CloudFilesStore(const std::filesystem::path& base, const std::string& accountID);
    // The store whose account folder is `folder` itself.
    static CloudFilesStore inFolder(std::filesystem::path folder, std::string accountID);

    // The folder name of an account: `safe(id)`, and when that changed the id,
    // "-" and 8 hex digits of its SHA-256 so two ids that clean alike stay apart.
    static std::string accountFolderName(const std::string& accountID);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path stateFile() const { return folder_ / "state.json"; }
    std::filesystem::path queueFile() const { return folder_ / "queue.json"; }
    std::filesystem::path staging() const { return folder_ / "staging"; }
    std::filesystem::path cache() const { return folder_ / "cache"; }
    std::filesystem::path thumbs() const { return folder_ / "thumbs"; }
    std::filesystem::path tmp() const { return folder_ / "tmp"; }

    struct Loaded {
        CloudFilesState state;
        std::vector<CloudUpload> queue;
    };
    // Makes the four folders; an unreadable, foreign or newer state starts
    // fresh, an unreadable queue starts empty, entries whose staged copy is gone are dropped.
    Loaded load() const;
    // state.json, then queue.json; throws Error, and queue.json is then not written.
    void save(const CloudFilesState& state, const std::vector<CloudUpload>& queue) const;
    void saveQueue(const std::vector<CloudUpload>& queue) const;

private:
    CloudFilesStore() = default;
    std::string accountID_;
    std::filesystem::path folder_;
};

} // namespace quarn
