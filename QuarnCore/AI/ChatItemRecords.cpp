/*
 * Builds the record the chat shows for an attachment, hashes chips and issues, and keeps the one
 * installed thumbnailer. Installing and fetching share a single slot behind one mutex. Building a
 * chip touches neither: it takes what the attachment already carries.
 */
#include "QuarnCore/AI/ChatItemRecords.h"

#include <mutex>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"

namespace quarn {

namespace {
std::mutex& thumbnailerLock() {
    static std::mutex m;
    return m;
}
// Use only with thumbnailerLock held; null until something is installed.
std::shared_ptr<const ImageThumbnailer>& installedThumbnailer() {
    static std::shared_ptr<const ImageThumbnailer> t;
    return t;
}
std::string_view chipKindName(ChatAttachment::Kind kind) {
    switch (kind) {
    case ChatAttachment::Kind::image: return "image";
    case ChatAttachment::Kind::pdf: return "pdf";
    case ChatAttachment::Kind::text: break;
    }
    return "text";
}
} // namespace

std::shared_ptr<const ImageThumbnailer> ImageThumbnailer::current() {
    const std::lock_guard guard(thumbnailerLock());
    return installedThumbnailer();
}

void ImageThumbnailer::install(std::shared_ptr<const ImageThumbnailer> thumbnailer) {
    const std::lock_guard guard(thumbnailerLock());
    // The previous pointer is dropped under the lock, so a thumbnailer owned only by this slot
    // dies there: its destructor must not call current() or install().
    installedThumbnailer() = std::move(thumbnailer);
}

AttachmentChip AttachmentChip::of(const ChatAttachment& attachment) {
    AttachmentChip chip{attachment.id, attachment.name, attachment.kind,
                        static_cast<std::int64_t>(attachment.byteCount()), std::nullopt, nullptr};
    // Other kinds, and a picture without a thumbnail, leave both thumbnail and picture empty.
    if (attachment.kind == ChatAttachment::Kind::image && attachment.thumbnail) {
        chip.thumbnail = attachment.thumbnail->png;
        // Shares the attachment's pixels.
        chip.picture = std::shared_ptr<const DecodedColor>(attachment.thumbnail, &attachment.thumbnail->pixels);
    }
    return chip;
}

} // namespace quarn

std::size_t std::hash<quarn::AttachmentChip>::operator()(const quarn::AttachmentChip& c) const noexcept {
    quarn::Hasher h;
    h.add(c.id.string()).add(c.name).add(quarn::chipKindName(c.kind)).add(c.byteCount);
    // The leading 0 or 1 tells a missing thumbnail from an empty one. The picture pointer is not
    // hashed, which still gives equal chips equal hashes.
    if (!c.thumbnail) {
        h.add(0);
    } else {
        h.add(1).add(std::string_view(reinterpret_cast<const char*>(c.thumbnail->data()), c.thumbnail->size()));
    }
    return h.value();
}

std::size_t std::hash<quarn::AttachmentIssue>::operator()(const quarn::AttachmentIssue& i) const noexcept {
    return quarn::Hasher().add(i.id.string()).add(i.name).add(i.message).value();
}
