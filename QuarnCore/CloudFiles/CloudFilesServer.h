#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Cloud/CloudFileRecords.h"
#include "QuarnCore/Cloud/CloudResult.h"
#include "QuarnCore/CloudFiles/CloudFilesStore.h"
#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// What an upload start announces.
struct CloudFileUploadRequest {
    std::string path;
    CloudFileKind kind = CloudFileKind::other;
    std::int64_t bytes = 0;
    std::string sha256;
    std::optional<std::int64_t> baseRev;
    std::string device;

    bool operator==(const CloudFileUploadRequest&) const = default;
};

// One presigned request named by the server; its method is not consulted, bytes always go with PUT.
struct CloudSignedRequest {
    std::string method = "PUT";
    std::string url;
    std::map<std::string, std::string> headers;

    bool operator==(const CloudSignedRequest&) const = default;
};

struct CloudFileUpload {
    struct Part {
        std::int64_t number = 0; // from 1
        CloudSignedRequest request;
        bool operator==(const Part&) const = default;
    };
    std::string id;
    std::optional<CloudSignedRequest> request; // the whole file in one request
    std::optional<std::int64_t> partSize;
    std::vector<Part> parts; // in the reply's order

    bool operator==(const CloudFileUpload&) const = default;
};

// `unchanged` holds the server's row when it needs no bytes; otherwise `upload`.
struct CloudFileUploadStart {
    std::optional<CloudFile> unchanged;
    std::optional<CloudFileUpload> upload;

    bool operator==(const CloudFileUploadStart&) const = default;
};

// The path moved on since the revision the upload started from.
class CloudFileConflict : public Error {
public:
    explicit CloudFileConflict(std::optional<CloudFile> current)
        : Error("The file changed on the server."), current(std::move(current)) {}
    std::optional<CloudFile> current;
};

struct CloudUploadedPart {
    std::int64_t number = 0;
    std::string etag;
    bool operator==(const CloudUploadedPart&) const = default;
};

// The account's files as the engine reaches them; completions run on the options' reply queue.
class CloudFilesServer {
public:
    virtual ~CloudFilesServer() = default;
    virtual void filesChanges(std::int64_t since, CloudDone<CloudFilesChanges> done, CloudCallOptions options) = 0;
    virtual void startFileUpload(CloudFileUploadRequest request, CloudDone<CloudFileUploadStart> done,
                                 CloudCallOptions options) = 0;
    virtual void sendUploadBytes(std::string bytes, CloudSignedRequest request, CloudDone<std::string> done,
                                 CloudCallOptions options) = 0;
    // The file's content as the body, read while it is sent.
    virtual void sendUploadFile(std::string path, CloudSignedRequest request, CloudDone<std::string> done,
                                CloudCallOptions options) = 0;
    virtual void completeFileUpload(std::string uploadID, std::vector<CloudUploadedPart> parts,
                                    CloudDone<CloudFile> done, CloudCallOptions options) = 0;
    virtual void fileDownloadURL(std::string fileID, CloudDone<std::string> done, CloudCallOptions options) = 0;
    virtual void putFileThumbnail(std::string fileID, std::string png, CloudDone<std::optional<CloudFile>> done,
                                  CloudCallOptions options) = 0;
    virtual void trashFile(std::string fileID, bool permanent, CloudDone<std::optional<CloudFile>> done,
                           CloudCallOptions options) = 0;
    virtual void restoreFile(std::string fileID, CloudDone<std::optional<CloudFile>> done,
                             CloudCallOptions options) = 0;
    virtual void filesUsage(CloudDone<CloudFilesUsage> done, CloudCallOptions options) = 0;
    virtual void fetchBytes(std::string url, CloudDone<std::string> done, CloudCallOptions options) = 0;
    virtual void fileThumbnail(std::string fileID, CloudDone<std::string> done, CloudCallOptions options) = 0;
};

} // namespace quarn
