#include "QuarnCore/CloudFiles/CloudFiles.h"

#include <system_error>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const fs::path& file) {
    std::string extension = CloudFilePaths::extension(file.filename().string());
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension;
}

} // namespace

bool CloudFiles::tooBig(const fs::path& localURL) {
    const std::int64_t bytes = size(localURL);
    if (bytes <= limits_.maxFileBytes) return false;
    notices_.push_back(CloudFilesNotice::tooBig(localURL.filename().string(), bytes));
    return true;
}

std::string CloudFiles::stage(const fs::path& source) {
    const std::string extension = lowerExtension(source);
    const std::string name = Uuid::random().string() + (extension.empty() ? "" : "." + extension);
    std::error_code error;
    fs::copy_file(source, store_.staging() / name, fs::copy_options::overwrite_existing, error);
    if (error) {
        fileio::removeQuietly(store_.staging() / name);
        throw Error("\u201c" + source.filename().string() + "\u201d couldn't be copied for Tavren Cloud: " +
                    error.message() + ".");
    }
    return name;
}

std::pair<std::string, std::string> CloudFiles::stageAndHash(const fs::path& source) {
    const std::string staged = stage(source);
    try {
        return {staged, sha256(store_.staging() / staged)};
    } catch (...) {
        fileio::removeQuietly(store_.staging() / staged);
        throw;
    }
}

std::optional<std::string> CloudFiles::stageThumbnail(const std::optional<std::string>& png) {
    if (!png || png->empty() || std::int64_t(png->size()) > limits_.maxThumbnailBytes) return std::nullopt;
    const std::string name = Uuid::random().string() + ".png";
    try {
        fileio::writeFileAtomically(store_.staging() / name, *png);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return name;
}

bool CloudFiles::pathTaken(const std::string& path, const std::optional<Uuid>& except) const {
    for (const auto& [id, file] : state_.files)
        if (characters::equalIgnoringCase(file.path, path)) return true;
    for (const auto& upload : queue_)
        if ((!except || upload.id != *except) && characters::equalIgnoringCase(upload.path, path)) return true;
    return false;
}

void CloudFiles::removeStaged(const CloudUpload& upload) {
    fileio::removeQuietly(store_.staging() / upload.staged);
    if (upload.thumbnail) fileio::removeQuietly(store_.staging() / *upload.thumbnail);
}

std::optional<CloudUpload> CloudFiles::enqueueDesign(const fs::path& localURL,
                                                     const std::optional<std::string>& thumbnail) {
    const std::string localKey = key(localURL);
    if (tooBig(localURL)) return std::nullopt;
    const auto [staged, digest] = stageAndHash(localURL);
    const auto linkIt = state_.links.find(localKey);
    const std::optional<CloudFileLink> link =
        linkIt == state_.links.end() ? std::nullopt : std::optional<CloudFileLink>(linkIt->second);
    std::vector<CloudUpload> earlier;
    for (const auto& upload : queue_)
        if (upload.localKey && *upload.localKey == localKey && // bytes: the file system keeps NFC and NFD names apart
            (!inFlight_ || upload.id != *inFlight_))
            earlier.push_back(upload);
    if (link && link->sha256 == digest && link->fileID && earlier.empty()) {
        fileio::removeQuietly(store_.staging() / staged);
        return std::nullopt;
    }
    for (const auto& old : earlier) {
        std::erase_if(queue_, [&](const CloudUpload& u) { return u.id == old.id; });
        removeStaged(old);
        try {
            saveQueue();
        } catch (const std::exception&) {
        }
    }
    CloudUpload upload;
    upload.id = Uuid::random();
    upload.kind = CloudFileKind::design;
    upload.name = localURL.filename().string();
    upload.path = link ? link->path : CloudFilePaths::path(upload.name, CloudFileKind::design);
    upload.staged = staged;
    upload.bytes = size(localURL);
    upload.sha256 = digest;
    upload.localKey = localKey;
    upload.thumbnail = stageThumbnail(thumbnail);
    upload.queued = now();
    queue_.push_back(upload);
    saveQueue();
    return upload;
}

bool CloudFiles::enqueueImport(const fs::path& localURL, std::optional<CloudFileKind> kind,
                               const std::optional<std::string>& thumbnail) {
    const std::string name = localURL.filename().string();
    const CloudFileKind chosen = kind ? *kind : cloudFileKindOfPath(name);
    if (owns(localURL) || chosen == CloudFileKind::design) return false;
    if (tooBig(localURL)) return false;
    const auto [staged, digest] = stageAndHash(localURL);
    bool duplicate = false;
    for (const auto& [id, file] : state_.files)
        if (!file.deleted && file.sha256 == digest) duplicate = true;
    for (const auto& upload : queue_)
        if (upload.sha256 == digest) duplicate = true;
    if (duplicate) {
        fileio::removeQuietly(store_.staging() / staged);
        return false;
    }
    const std::string first = CloudFilePaths::path(name, chosen);
    std::string path = first;
    for (int n = 2; pathTaken(path, std::nullopt); ++n) path = CloudFilePaths::insert(" " + std::to_string(n), first);
    CloudUpload upload;
    upload.id = Uuid::random();
    upload.kind = chosen;
    upload.path = path;
    upload.name = name;
    upload.staged = staged;
    upload.bytes = size(localURL);
    upload.sha256 = digest;
    upload.thumbnail = stageThumbnail(thumbnail);
    upload.queued = now();
    queue_.push_back(std::move(upload));
    saveQueue();
    return true;
}

} // namespace quarn
