#include "QuarnCore/CloudFiles/CloudFiles.h"

#include <algorithm>
#include <fstream>
#include <limits>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"

namespace quarn {

namespace fs = std::filesystem;

struct Sending {
    CloudUpload upload;
    CloudFileUpload server;
    fs::path staged;
    std::ifstream file;
    std::int64_t partSize = 0;
    std::size_t next = 0;
    std::vector<CloudUploadedPart> sent;
    CloudFiles::Failable done;
};

namespace {

Error unreadableStaged(const CloudUpload& upload) {
    return Error("The copy of \u201c" + upload.name + "\u201d waiting for Tavren Cloud can't be read.");
}

// A storage address that refuses the bytes (400, 403) has usually expired:
// the upload starts over under the restart limit instead of being given up.
std::exception_ptr expiredOr(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudError& e) {
        if (e.status == 400 || e.status == 403)
            return std::make_exception_ptr(CloudError(e.status, "upload_expired", e.message, e.body));
    } catch (...) {
    }
    return error;
}

} // namespace

void CloudFiles::send(CloudUpload upload, Failable done) {
    std::int64_t base = 0;
    if (upload.localKey) {
        const auto link = state_.links.find(*upload.localKey);
        if (link != state_.links.end() && link->second.path == upload.path) {
            base = link->second.rev;
            if (link->second.fileID) {
                const auto file = state_.files.find(*link->second.fileID);
                if (file != state_.files.end() && file->second.deleted) base = 0;
            }
        }
    }
    if (const auto live = liveRow(upload.path)) {
        if (live->sha256 == upload.sha256) {
            finish(upload, *live, false);
            return done(nullptr);
        }
        if (base == 0) return done(std::make_exception_ptr(CloudFileConflict(live)));
    }
    if (upload.kind != CloudFileKind::design) {
        for (const auto& [id, file] : state_.files)
            if (!file.deleted && file.sha256 == upload.sha256) {
                giveUp(upload);
                return done(nullptr);
            }
    }
    CloudFileUploadRequest request{upload.path, upload.kind, upload.bytes, upload.sha256, base, device_};
    server_->startFileUpload(
        request,
        guarded([this, upload, done](CloudResult<CloudFileUploadStart> reply) {
            if (reply.error) return done(reply.error);
            if (reply.value->unchanged) {
                finish(upload, *reply.value->unchanged, false);
                return done(nullptr);
            }
            auto sending = std::make_shared<Sending>();
            sending->upload = upload;
            sending->server = *reply.value->upload;
            sending->staged = store_.staging() / upload.staged;
            sending->done = done;
            if (sending->server.request) {
                // The staged file streams as the body; it is checked first so a missing copy fails here.
                std::ifstream probe(sending->staged, std::ios::binary);
                if (!probe) return done(std::make_exception_ptr(unreadableStaged(upload)));
                probe.close();
                return server_->sendUploadFile(sending->staged.string(), *sending->server.request,
                                               guarded([this, sending](CloudResult<std::string> sent) {
                                                   if (sent.error) return sending->done(expiredOr(sent.error));
                                                   complete(sending);
                                               }),
                                               options());
            }
            sending->file.open(sending->staged, std::ios::binary);
            if (!sending->file) return done(std::make_exception_ptr(unreadableStaged(upload)));
            std::stable_sort(sending->server.parts.begin(), sending->server.parts.end(),
                             [](const auto& a, const auto& b) { return a.number < b.number; });
            sending->partSize = sending->server.partSize ? *sending->server.partSize : upload.bytes;
            sendParts(sending);
        }),
        options());
}

void CloudFiles::sendParts(std::shared_ptr<Sending> sending) {
    if (sending->next == sending->server.parts.size()) {
        sending->file.close();
        return complete(sending);
    }
    const auto& part = sending->server.parts[sending->next];
    const std::int64_t index = std::max<std::int64_t>(part.number - 1, 0);
    const std::int64_t size = sending->partSize;
    std::int64_t offset = 0;
    if (size > 0 && index > std::numeric_limits<std::int64_t>::max() / size) {
        sending->file.close();
        return sending->done(std::make_exception_ptr(unreadableStaged(sending->upload)));
    }
    offset = index * size;
    const std::int64_t length = std::clamp<std::int64_t>(std::min(size, sending->upload.bytes - offset), 0, size);
    std::string bytes(std::size_t(length), '\0');
    if (length > 0) {
        sending->file.clear();
        sending->file.seekg(std::streamoff(offset));
        sending->file.read(bytes.data(), std::streamsize(length));
        if (!sending->file && !sending->file.eof()) {
            sending->file.close();
            return sending->done(std::make_exception_ptr(unreadableStaged(sending->upload)));
        }
        bytes.resize(std::size_t(sending->file.gcount()));
    }
    server_->sendUploadBytes(std::move(bytes), part.request,
                             guarded([this, sending, number = part.number](CloudResult<std::string> etag) {
                                 if (etag.error) {
                                     sending->file.close();
                                     return sending->done(expiredOr(etag.error));
                                 }
                                 sending->sent.push_back({number, *etag.value});
                                 ++sending->next;
                                 sendParts(sending);
                             }),
                             options());
}

void CloudFiles::complete(std::shared_ptr<Sending> sending) {
    server_->completeFileUpload(sending->server.id, sending->sent,
                                guarded([this, sending](CloudResult<CloudFile> row) {
                                    if (row.error) return sending->done(row.error);
                                    finish(sending->upload, *row.value, true);
                                    if (!sending->upload.thumbnail) {
                                        removeStaged(sending->upload);
                                        return sending->done(nullptr);
                                    }
                                    sendThumbnail(sending, *row.value);
                                }),
                                options());
}

void CloudFiles::sendThumbnail(std::shared_ptr<Sending> sending, CloudFile row) {
    const auto png = fileio::readFile(store_.staging() / *sending->upload.thumbnail);
    if (!png) {
        removeStaged(sending->upload);
        return sending->done(nullptr);
    }
    server_->putFileThumbnail(
        row.id, *png, guarded([this, sending, row, png = *png](CloudResult<std::optional<CloudFile>> reply) {
            CloudFile shown = row;
            if (!reply.error && *reply.value) {
                const CloudFile& t = **reply.value;
                if (const auto it = state_.files.find(t.id); it != state_.files.end() && t.rev >= it->second.rev)
                    it->second = t;
                if (sending->upload.localKey)
                    if (const auto it = state_.links.find(*sending->upload.localKey);
                        it != state_.links.end() && it->second.fileID == t.id && it->second.rev < t.rev)
                        it->second.rev = t.rev;
                shown = t;
            }
            try {
                fileio::writeFileAtomically(
                    store_.thumbs() / (CloudFilePaths::safe(shown.id) + "-" + std::to_string(shown.rev) + ".png"), png);
            } catch (const std::exception&) {
            }
            try {
                save();
            } catch (const std::exception&) {
            }
            removeStaged(sending->upload);
            sending->done(nullptr);
        }),
        options());
}

} // namespace quarn
