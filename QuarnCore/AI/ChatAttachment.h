#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Cow.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Platform/ImageCodec.h"

namespace quarn {

// A picture attachment's chip, made once where the picture was read: the PNG
// the chat keeps and its pixels, RGBA, as shown.
struct AttachmentThumbnail {
    std::vector<std::uint8_t> png;
    DecodedColor pixels;
};

// A file the user attached to a chat message: a picture, a PDF or a text.
// Copies share the bytes. Compared and hashed over every field but the
// thumbnail, which is made from the bytes.
struct ChatAttachment {
    enum class Kind { image, pdf, text };
    using Bytes = std::vector<std::uint8_t>;

    Uuid id;
    std::string name;     // with its extension, as shown to the user and the model
    Kind kind = Kind::text;
    std::string mimeType; // of `data`
    Cow<Bytes> data;      // the picture as sent, the PDF file, or the text in UTF-8
    std::optional<std::string> pdfText; // a PDF's extracted text, when it has any
    std::shared_ptr<const AttachmentThumbnail> thumbnail = {}; // pictures, when one could be made
    // What the user is told of it as it is attached ("parts of this picture
    // are damaged"); never sent, never kept.
    std::optional<std::string> note = {};

    bool operator==(const ChatAttachment& o) const {
        return id == o.id && name == o.name && kind == o.kind && mimeType == o.mimeType && data == o.data &&
               pdfText == o.pdfText;
    }

    std::size_t byteCount() const { return data->size(); }
    bool isImage() const { return kind == Kind::image; }
    // Standard Base64, no line breaks.
    std::string base64() const;
    std::string dataURL() const;
    // "[attached: name]"
    std::string placeholder() const;
    // The attachment's weight in the conversation's token budget.
    std::int64_t tokenEstimate() const;
    // The attachment as text, for a model that cannot take the file.
    std::string wrappedText() const;

    // A text attachment with a fresh id and the text's bytes.
    static ChatAttachment text(std::string_view text, std::string name, std::string mimeType);
    // A text attachment from a file's bytes; throws ChatAttachmentError
    // (unsupported, tooLarge, notText). Windows-1252 text is stored as UTF-8.
    static ChatAttachment textFile(const Bytes& bytes, std::string name);
    // UTF-8 without its byte-order mark, else Windows-1252; throws notText for a
    // zero byte or bytes that are neither.
    static std::string decodeText(std::string_view bytes, const std::string& name);
    // "File: name", then the text in a backtick fence longer than any run in it.
    static std::string wrap(std::string_view name, std::string_view text);
    // "1023 B", "2 KB", "1024 KB", "1.0 MB".
    static std::string sizeLabel(std::int64_t bytes);

    // Every key required but pdfText; throws DecodingError.
    nlohmann::json toJson() const;
    static ChatAttachment fromJson(const nlohmann::json& j);
};

namespace chatAttachmentKind {
std::string_view rawValue(ChatAttachment::Kind kind);
std::optional<ChatAttachment::Kind> fromRawValue(std::string_view text);
} // namespace chatAttachmentKind

// Why an attachment was refused; what() is the sentence shown to the user.
class ChatAttachmentError : public Error {
public:
    enum class Case { unsupported, tooLarge, totalTooLarge, tooMany, unreadable, notText };

    static ChatAttachmentError unsupported(std::string name);
    static ChatAttachmentError tooLarge(std::string name, std::int64_t bytes, std::int64_t limit);
    static ChatAttachmentError totalTooLarge(std::string name, std::int64_t limit);
    static ChatAttachmentError tooMany(std::int64_t limit);
    // `reason`, when given, is a sentence after the case's own: why the file
    // could not be read (a picture's refusal, say).
    static ChatAttachmentError unreadable(std::string name, std::string reason = {});
    static ChatAttachmentError notText(std::string name);

    Case errorCase() const { return case_; }
    // The case's file name; none for tooMany.
    std::optional<std::string> fileName() const;
    std::int64_t bytes() const { return bytes_; }
    std::int64_t limit() const { return limit_; }
    // The sentence naming the cause, empty when none is known.
    const std::string& reason() const { return reason_; }

    bool operator==(const ChatAttachmentError& o) const {
        return case_ == o.case_ && name_ == o.name_ && bytes_ == o.bytes_ && limit_ == o.limit_ &&
               reason_ == o.reason_;
    }

private:
    ChatAttachmentError(Case c, std::string name, std::int64_t bytes, std::int64_t limit, std::string reason = {});
    Case case_;
    std::string name_;
    std::int64_t bytes_ = 0;
    std::int64_t limit_ = 0;
    std::string reason_;
};

// The limits every attachment and message keep, and how files are classified.
namespace ChatAttachmentLimits {
inline constexpr std::int64_t maxCount = 10;
inline constexpr std::int64_t maxTotalBytes = 14'680'064;      // 14 MiB
inline constexpr std::int64_t maxImageInputBytes = 52'428'800; // 50 MiB, before conversion
inline constexpr std::int64_t maxImageBytes = 5'242'880;       // 5 MiB
inline constexpr int maxImageSide = 2048;                      // pixels
inline constexpr double jpegQuality = 0.85;
inline constexpr std::int64_t maxPDFBytes = 10'485'760; // 10 MiB
inline constexpr std::int64_t maxTextBytes = 262'144;   // 256 KiB

struct ImageType {
    std::string_view extension, mimeType;
};
// Sent as they are.
inline constexpr std::array<ImageType, 4> sentImageTypes{
    {{"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"webp", "image/webp"}}};
// Accepted, converted before sending.
inline constexpr std::array<std::string_view, 6> convertedImageExtensions{"heic", "heif", "gif", "tif", "tiff", "bmp"};
extern const std::array<std::string_view, 59> textExtensions;

// By extension, in any letter case; none when such files are not accepted.
std::optional<ChatAttachment::Kind> kind(std::string_view extension);
std::string textMimeType(std::string_view extension);
// The first refusal of one more attachment on a message, or none.
std::optional<ChatAttachmentError> check(const ChatAttachment& attachment,
                                         const std::vector<ChatAttachment>& existing);
} // namespace ChatAttachmentLimits

} // namespace quarn

template <> struct std::hash<quarn::ChatAttachment> {
    std::size_t operator()(const quarn::ChatAttachment& a) const noexcept;
};
