#include "QuarnCore/CloudFiles/CloudFiles.h"

#include <fstream>
#include <set>
#include <system_error>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/IcuRegex.h"
#include "QuarnCore/Foundation/Sha256.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace fs = std::filesystem;

CloudFiles::CloudFiles(Config config, TaskQueue& queue)
    : work_(queue), store_(CloudFilesStore::inFolder(config.root, config.accountID)),
      accountID_(std::move(config.accountID)), device_(std::move(config.device)), server_(config.server),
      downloader_(std::move(config.downloader)), limits_(config.limits), now_(std::move(config.now)),
      timeZone_(std::move(config.timeZone)) {
    auto loaded = store_.load();
    state_ = std::move(loaded.state);
    queue_ = std::move(loaded.queue);
}

CloudFiles::~CloudFiles() = default;

fs::path CloudFiles::root(const fs::path& folder, const std::string& accountID) {
    return folder / "CloudFiles" / CloudFilesStore::accountFolderName(accountID);
}

std::string CloudFiles::key(const fs::path& file) {
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    if (error) absolute = file;
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    return resolved.string();
}

std::int64_t CloudFiles::size(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : std::int64_t(bytes);
}

std::string CloudFiles::sha256(const fs::path& file) {
    auto digest = Sha256::hexOfFile(file);
    if (!digest) throw Error("\u201c" + file.filename().string() + "\u201d couldn't be read.");
    return *digest;
}

std::string CloudFiles::strip(const std::string& path, const std::string& pattern) {
    const std::string folder = CloudFilePaths::folder(path);
    const std::string last = CloudFilePaths::lastComponent(path);
    const auto dot = last.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? last.substr(0, dot) : last;
    const std::string extension = hasExtension ? last.substr(dot + 1) : std::string();
    std::string result = IcuRegex(pattern).replaceAll(stem, "");
    if (!extension.empty()) result += "." + extension;
    if (!folder.empty()) result = folder + "/" + result;
    return result;
}

double CloudFiles::now() const { return now_ ? now_() : work_.wallClock(); }

CloudCallOptions CloudFiles::options() const {
    CloudCallOptions options;
    options.replyQueue = &work_;
    return options;
}

bool CloudFiles::owns(const fs::path& file) const {
    const std::string rootKey = key(store_.folder());
    const std::string fileKey = key(file);
    return fileKey.size() > rootKey.size() + 1 && fileKey.starts_with(rootKey + "/");
}

CloudFile CloudFiles::pendingRow(const CloudUpload& upload, const std::string& device) {
    CloudFile row;
    row.id = std::string(CloudFile::pendingPrefix) + upload.id.string();
    row.path = upload.path;
    row.kind = upload.kind;
    row.bytes = upload.bytes;
    row.sha256 = upload.sha256;
    row.modified = upload.queued;
    row.device = device;
    return row;
}

std::vector<CloudFile> CloudFiles::listing() const {
    std::vector<CloudFile> rows;
    rows.reserve(state_.files.size() + queue_.size());
    std::set<std::string> live;
    for (const auto& [id, file] : state_.files) {
        rows.push_back(file);
        if (!file.deleted) live.insert(file.path);
    }
    for (const auto& upload : queue_)
        if (!live.contains(upload.path)) rows.push_back(pendingRow(upload, device_));
    return rows;
}

std::vector<CloudFilesNotice> CloudFiles::takeNotices() { return std::exchange(notices_, {}); }

std::optional<CloudFileLink> CloudFiles::link(const fs::path& file) const {
    const auto it = state_.links.find(key(file));
    if (it == state_.links.end()) return std::nullopt;
    return it->second;
}

std::optional<CloudFile> CloudFiles::liveRow(const std::string& path) const {
    for (const auto& [id, file] : state_.files)
        if (!file.deleted && characters::equalIgnoringCase(file.path, path)) return file;
    return std::nullopt;
}

void CloudFiles::save() { store_.save(state_, queue_); }

void CloudFiles::saveQueue() { store_.saveQueue(queue_); }

} // namespace quarn
