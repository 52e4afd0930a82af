#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QStringList>

#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/AI/ChatItemRecords.h"

class QMimeData;

namespace quarn {

// One dropped, pasted or picked item: an attachment ready to send, or why not.
using AttachmentLoad = std::variant<ChatAttachment, ChatAttachmentError>;

// Turns files, drops and pastes into chat attachments (pictures shrunk and
// re-encoded, PDF text extracted) and merges them into a message's list under
// its limits. Headless; every operation but the snapshots and `pasted` may run
// on any thread.
namespace ChatAttachmentLoader {

using Bytes = ChatAttachment::Bytes;
using Kinds = std::set<ChatAttachment::Kind>;

// Files read from disk above these are refused before they are read.
std::int64_t fileCeiling(ChatAttachment::Kind kind);

// By the name's extension: image, pdf or text; unsupported otherwise.
AttachmentLoad load(const Bytes& bytes, const std::string& name);
// A picture, with its chip's thumbnail made from what is sent.
AttachmentLoad image(const Bytes& bytes, const std::string& name);
AttachmentLoad pdf(const Bytes& bytes, const std::string& name);
// A file on disk, named by its last path component. Only regular files
// (links followed) are read, and never past the kind's ceiling.
AttachmentLoad readFile(const std::string& path);

// What a drop carries, taken on the main thread (the data of one chosen type
// only, or the local files), loaded anywhere.
struct DropSnapshot {
    std::vector<std::string> files;
    std::optional<std::string> mimeType; // the chosen type, when no files
    QByteArray data;
    bool qualifies = true; // some type could be sent
    std::optional<std::string> name; // given by a paste; a drop names by type
};
DropSnapshot snapshot(const QMimeData& mime);
// What a paste carries, taken on the main thread; none when the clipboard
// holds text (the text field takes it) or nothing attachable.
std::optional<DropSnapshot> pasteSnapshot(const QMimeData& mime);
// The results in order; nothing for a drop whose chosen data is empty.
std::vector<AttachmentLoad> load(const DropSnapshot& drop);

// A paste: the local files; nothing when the clipboard holds text (the text
// field takes it) or nothing attachable; else its PNG, else its TIFF as PNG
// (nothing when that fails). Never an empty list.
std::optional<std::vector<AttachmentLoad>> pasted(const QMimeData& mime);

// Appends the accepted attachments of `results`, in order, under the
// message's limits; every refusal, and every kind outside `allowed`, becomes
// an issue. Nothing already listed is removed or moved.
void merge(const std::vector<AttachmentLoad>& results, std::vector<ChatAttachment>& attachments,
           std::vector<AttachmentIssue>& issues, const Kinds& allowed);

// "png" or "jpeg"; `quality` 0…100 for lossy formats.
std::optional<Bytes> encode(const QImage& image, const char* format, std::optional<int> quality = std::nullopt);
// Upright, its longer side at most `maxSide`, as PNG.
std::optional<Bytes> thumbnail(const Bytes& bytes, int maxSide);
// The picture over opaque white, without alpha.
std::optional<QImage> flattened(const QImage& image);

// The content types a drop target accepts, in order.
const QStringList& dropTypes();

} // namespace ChatAttachmentLoader
} // namespace quarn
