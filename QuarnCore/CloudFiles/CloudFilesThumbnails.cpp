/*
 * Makes the small picture that travels with an upload and finds the picture shown for a file. A
 * request tries local sources first: the staged picture for an upload still waiting, the kept copy
 * for a known file. Only then does it ask the server, and a fetched picture is kept for next time.
 */
#include "QuarnCore/CloudFiles/CloudFiles.h"

#include <system_error>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"
#include "QuarnCore/Platform/OutgoingReads.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace {

// Thumbnails are small pictures; anything larger is not one.
constexpr std::size_t maxThumbnailReply = std::size_t{1} << 20;

} // namespace

std::optional<std::string> CloudThumbnails::picture(const std::filesystem::path& at, int maxSide) {
    const auto thumbnailer = ImageThumbnailer::current();
    if (!thumbnailer) return std::nullopt;
    const auto bytes = fileio::readFile(at);
    if (!bytes) return std::nullopt;
    // The thumbnail is sent with the upload.
    const OutgoingReads leaving;
    const auto png = thumbnailer->thumbnailPNG(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), maxSide);
    if (!png) return std::nullopt;
    return std::string(png->begin(), png->end());
}

void CloudFiles::thumbnail(const std::string& fileID, std::function<void(std::optional<std::string>)> done) {
    // Every outcome goes through the work queue, so done never runs inside the caller's own call.
    const auto answer = [queue = &work_, done](std::optional<std::string> bytes) { queue->post([done, bytes] { done(bytes); }); };
    if (fileID.starts_with(CloudFile::pendingPrefix)) {
        for (const auto& upload : queue_)
            if (std::string(CloudFile::pendingPrefix) + upload.id.string() == fileID && upload.thumbnail)
                return answer(fileio::readFile(store_.staging() / *upload.thumbnail));
        return answer(std::nullopt);
    }
    const auto found = state_.files.find(fileID);
    if (found == state_.files.end()) return answer(std::nullopt);
    const CloudFile record = found->second;
    // The revision is part of the name, so a new revision misses the old picture: rev 3 looks for
    // "<id>-3.png".
    const auto kept = store_.thumbs() / (CloudFilePaths::safe(record.id) + "-" + std::to_string(record.rev) + ".png");
    if (auto bytes = fileio::readFile(kept)) return answer(bytes);
    if (!record.thumbnail) return answer(std::nullopt);
    auto fetched = guarded([kept, answer](CloudResult<std::string> reply) {
        // An empty or oversized reply counts as no picture and is never written to disk.
        if (reply.error || reply.value->empty() || reply.value->size() > maxThumbnailReply) return answer(std::nullopt);
        try {
            // Keeping the copy is optional: when the write throws, the picture is still delivered.
            fileio::writeFileAtomically(kept, *reply.value);
        } catch (const std::exception&) {
        }
        answer(*reply.value);
    });
    const auto url = WebUrl::parse(*record.thumbnail);
    // The prefix test takes both http and https; any other value falls through to a request by
    // file id.
    if (url && url->scheme.starts_with("http")) return server_->fetchBytes(*record.thumbnail, fetched, options());
    server_->fileThumbnail(record.id, fetched, options());
}

} // namespace quarn
