/*
 * Plays the server side of an upload, a pull and a thumbnail in memory, so the sync engine can be
 * tested without a network. Starting an upload opens an entry, the sent bytes are filed under it
 * by the id in their address, and completing it joins them and stores the file through the same
 * routine a test uses to save from another device. Most calls are logged first, then give way to a
 * scripted failure if one waits, and only then touch the state. Answers are posted to a queue, so
 * a test must run that queue to see them.
 */
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/CloudFiles/CloudFilesServer.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Sha256.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn::cloudfilestest {

// An account's files held in memory, answering the engine's calls the way the
// service does: revisions per path, 409 when the base revision is stale.
// Scripted failures go first, one per call, for the step they name.
struct FakeCloudFilesServer : CloudFilesServer {
    struct Stored {
        CloudFile row;
        std::string content;
        // The account-wide revision at the last change, which pulls compare against. row.rev
        // counts the changes of this one file, so the two differ as soon as there is a second
        // file.
        std::int64_t changedAt = 0;
    };
    struct Open {
        CloudFileUploadRequest request;
        std::map<std::int64_t, std::string> parts;
        std::string whole;
    };

    TaskQueue& queue;
    std::string device = "Server";
    std::int64_t rev = 0;
    std::map<std::string, Stored> files; // by id
    // Entries stay after completion, because new ids come from the size of this map. With up-1 and
    // up-2 open, erasing up-1 would make the next upload up-2 again.
    std::map<std::string, Open> open;
    int nextID = 1;
    std::optional<std::int64_t> partSize;   // parts of this size instead of one request
    std::vector<std::int64_t> partOrder;    // the order parts are listed in, when set
    // Without a value, the usage call answers with neither a value nor an error.
    std::optional<CloudFilesUsage> usageReply = CloudFilesUsage{0, 0, 0, std::nullopt};
    bool thumbnailRaisesRev = false;

    std::deque<std::exception_ptr> changesErrors, startErrors, bytesErrors, completeErrors, usageErrors,
        thumbnailErrors;
    std::optional<std::string> changesPage; // raw page bytes read by the wire reader

    std::vector<std::string> calls;                     // "start Designs/A.quarn base 0", …
    std::vector<CloudFileUploadRequest> starts;
    // A file sent whole is recorded under number 0.
    std::vector<std::pair<std::int64_t, std::string>> sentParts; // (number, bytes)
    std::vector<std::vector<CloudUploadedPart>> completions;
    std::vector<std::string> thumbnails;

    explicit FakeCloudFilesServer(TaskQueue& q) : queue(q) {}

    static std::exception_ptr error(int status, std::string code, std::string message = "Refused.") {
        return std::make_exception_ptr(CloudError(status, std::move(code), message));
    }

    // Posts the answer instead of calling done directly, so the callback never runs inside the
    // call that asked for it. The queue named in the options takes precedence over the server's
    // own.
    template <class T> void reply(const CloudCallOptions& options, CloudDone<T> done, CloudResult<T> result) {
        TaskQueue* to = options.replyQueue ? options.replyQueue : &queue;
        to->post([done, result] { done(result); });
    }
    // True means the failure has already been posted; the caller must return at once, or done
    // would be called twice.
    template <class T> bool scriptedFailure(std::deque<std::exception_ptr>& list, const CloudCallOptions& options,
                                            CloudDone<T>& done) {
        if (list.empty()) return false;
        auto e = list.front();
        list.pop_front();
        reply<T>(options, done, CloudResult<T>{std::nullopt, e});
        return true;
    }

    // Trashed rows are skipped, so their path counts as free, and a later save there gets a new
    // id.
    const Stored* atPath(const std::string& path) const {
        for (const auto& [id, stored] : files)
            if (stored.row.path == path && !stored.row.deleted) return &stored;
        return nullptr;
    }

    // A file saved on another device.
    CloudFile put(const std::string& path, const std::string& content, const std::string& by) {
        // Raised before the record is stored, so a client that pulled at the old number sees this
        // change as newer.
        ++rev;
        const Stored* existing = atPath(path);
        // A known path keeps its id and thumbnail link. A new row starts at revision 0 and the
        // next line makes it 1.
        CloudFile row = existing ? existing->row : CloudFile::make(std::to_string(nextID++), path, std::nullopt, 0, "", 0, {}, 0);
        row.rev += 1;
        row.bytes = std::int64_t(content.size());
        row.sha256 = Sha256::hexOf(content);
        row.device = by;
        row.modified = queue.wallClock();
        files[row.id] = Stored{row, content, rev};
        return row;
    }

    void filesChanges(std::int64_t since, CloudDone<CloudFilesChanges> done, CloudCallOptions options) override {
        calls.push_back("changes " + std::to_string(since));
        if (scriptedFailure(changesErrors, options, done)) return;
        CloudFilesChanges page;
        page.rev = rev;
        // Strictly greater: a file changed at 3 is sent to a client at 2 and not to one at 3.
        // Trashed rows are sent too, which is how a client learns of them.
        for (const auto& [id, stored] : files)
            if (stored.changedAt > since) page.files.push_back(stored.row);
        reply(options, done, CloudResult<CloudFilesChanges>{page, nullptr});
    }

    void startFileUpload(CloudFileUploadRequest request, CloudDone<CloudFileUploadStart> done,
                         CloudCallOptions options) override {
        calls.push_back("start " + request.path + " base " + std::to_string(request.baseRev.value_or(-1)));
        starts.push_back(request);
        if (scriptedFailure(startErrors, options, done)) return;
        // The digest is compared before the base, so identical content is answered as unchanged
        // even when the base is stale. A path with no live file takes any base.
        if (const Stored* current = atPath(request.path)) {
            if (current->row.sha256 == request.sha256)
                return reply(options, done, CloudResult<CloudFileUploadStart>{CloudFileUploadStart{current->row, {}}, nullptr});
            // A missing base counts as 0 here, though the log shows it as -1. Saved rows start at
            // revision 1, so an upload without a base conflicts with any file put at that path.
            if (request.baseRev.value_or(0) != current->row.rev)
                return reply<CloudFileUploadStart>(options, done, {std::nullopt, std::make_exception_ptr(CloudFileConflict(current->row))});
        }
        CloudFileUpload upload;
        upload.id = "up-" + std::to_string(open.size() + 1);
        if (partSize) {
            upload.partSize = partSize;
            // Rounds up: 10 bytes in parts of 4 give (10 + 3) / 4 = 3. An empty file would give 0,
            // and the lower bound makes it one part.
            const std::int64_t count = std::max<std::int64_t>(1, (request.bytes + *partSize - 1) / *partSize);
            // A scripted order replaces the list as it is and isn't checked against count, so a
            // test must name each part it needs.
            std::vector<std::int64_t> order = partOrder;
            if (order.empty())
                for (std::int64_t n = 1; n <= count; ++n) order.push_back(n);
            for (auto n : order)
                upload.parts.push_back({n, {"PUT", "https://store.test/" + upload.id + "/" + std::to_string(n), {}}});
        } else {
            upload.request = CloudSignedRequest{"PUT", "https://store.test/" + upload.id, {}};
        }
        open[upload.id] = Open{request, {}, {}};
        reply(options, done, CloudResult<CloudFileUploadStart>{CloudFileUploadStart{std::nullopt, upload}, nullptr});
    }

    std::string uploadOf(const std::string& url) const {
        const auto start = std::string("https://store.test/").size();
        const auto slash = url.find('/', start);
        return url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    }

    void sendUploadBytes(std::string bytes, CloudSignedRequest request, CloudDone<std::string> done,
                         CloudCallOptions options) override {
        calls.push_back("bytes " + request.url);
        if (scriptedFailure(bytesErrors, options, done)) return;
        const auto slash = request.url.rfind('/');
        // The part number is the last segment of the address built when the upload started.
        const std::int64_t number = std::stoll(request.url.substr(slash + 1));
        sentParts.emplace_back(number, bytes);
        // A part sent again replaces the first copy here, while sentParts keeps both.
        open[uploadOf(request.url)].parts[number] = bytes;
        reply(options, done, CloudResult<std::string>{"etag-" + std::to_string(number), nullptr});
    }

    void sendUploadFile(std::string path, CloudSignedRequest request, CloudDone<std::string> done,
                        CloudCallOptions options) override {
        calls.push_back("file " + request.url);
        if (scriptedFailure(bytesErrors, options, done)) return;
        // Read when the call is made, so a file deleted beforehand is answered with an error.
        const auto content = fileio::readFile(path);
        if (!content)
            return reply<std::string>(options, done, {std::nullopt, error(0, "unreadable_file", "gone")});
        sentParts.emplace_back(0, *content);
        open[uploadOf(request.url)].whole = *content;
        reply(options, done, CloudResult<std::string>{"etag-all", nullptr});
    }

    void completeFileUpload(std::string uploadID, std::vector<CloudUploadedPart> parts, CloudDone<CloudFile> done,
                            CloudCallOptions options) override {
        calls.push_back("complete " + uploadID);
        completions.push_back(parts);
        if (scriptedFailure(completeErrors, options, done)) return;
        const Open& upload = open.at(uploadID);
        std::string content = upload.whole;
        // Joins the parts in the order the caller lists them, not by number. If 2 were listed
        // before 1, the stored content and its digest would come out wrong.
        for (const auto& part : parts) content += upload.parts.at(part.number);
        // The base is checked again because another device may have saved the file between start
        // and completion.
        if (const Stored* current = atPath(upload.request.path);
            current && upload.request.baseRev.value_or(0) != current->row.rev)
            return reply<CloudFile>(options, done, {std::nullopt, std::make_exception_ptr(CloudFileConflict(current->row))});
        const CloudFile row = put(upload.request.path, content, upload.request.device);
        reply(options, done, CloudResult<CloudFile>{row, nullptr});
    }

    void fileDownloadURL(std::string fileID, CloudDone<std::string> done, CloudCallOptions options) override {
        reply(options, done, CloudResult<std::string>{"https://store.test/files/" + fileID, nullptr});
    }

    void putFileThumbnail(std::string fileID, std::string png, CloudDone<std::optional<CloudFile>> done,
                          CloudCallOptions options) override {
        calls.push_back("thumbnail " + fileID);
        thumbnails.push_back(png);
        if (scriptedFailure(thumbnailErrors, options, done)) return;
        auto& stored = files.at(fileID);
        if (thumbnailRaisesRev) {
            // Both counters and changedAt move together, so the next pull brings the row again
            // although its content is the same.
            ++rev;
            stored.row.rev += 1;
            stored.changedAt = rev;
        }
        stored.row.thumbnail = "v1/files/" + fileID + "/thumbnail";
        reply(options, done, CloudResult<std::optional<CloudFile>>{stored.row, nullptr});
    }

    // Succeeds without a row and leaves the stored files alone. The inner optional is spelled out
    // because std::nullopt would empty the outer one and leave no value at all.
    void trashFile(std::string, bool, CloudDone<std::optional<CloudFile>> done, CloudCallOptions options) override {
        reply(options, done, CloudResult<std::optional<CloudFile>>{std::optional<CloudFile>(), nullptr});
    }
    void restoreFile(std::string, CloudDone<std::optional<CloudFile>> done, CloudCallOptions options) override {
        reply(options, done, CloudResult<std::optional<CloudFile>>{std::optional<CloudFile>(), nullptr});
    }
    void filesUsage(CloudDone<CloudFilesUsage> done, CloudCallOptions options) override {
        calls.push_back("usage");
        if (scriptedFailure(usageErrors, options, done)) return;
        reply(options, done, CloudResult<CloudFilesUsage>{usageReply, nullptr});
    }
    void fetchBytes(std::string, CloudDone<std::string> done, CloudCallOptions options) override {
        reply(options, done, CloudResult<std::string>{std::string(), nullptr});
    }
    void fileThumbnail(std::string, CloudDone<std::string> done, CloudCallOptions options) override {
        reply(options, done, CloudResult<std::string>{std::string(), nullptr});
    }

    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& call : calls) n += call.starts_with(prefix);
        return n;
    }
};

} // namespace quarn::cloudfilestest
