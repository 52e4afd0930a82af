/*
 * Classifies, limits, decodes and serialises the files a user attaches to a chat message, and
 * builds the errors that refuse them. A text file goes through `textFile`, which picks its kind
 * from the extension, checks its size, decodes it to UTF-8 and stores the result through `text`.
 * `check` then judges one finished attachment against those already on the message; it returns its
 * refusal, while the decoding functions throw theirs. For a model that cannot take files,
 * `wrappedText` turns the stored bytes or the PDF's extracted text into fenced prose. `toJson` and
 * `fromJson` carry an attachment through storage without its thumbnail and note.
 */
#include "QuarnCore/AI/ChatAttachment.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn {

namespace {

// Windows-1252 by byte; 0 marks the five bytes the code page leaves undefined,
// which a text file does not contain. Built here rather than through a
// converter because converters map those bytes to C1 controls and so accept
// any binary file as text.
constexpr std::array<char32_t, 256> windows1252 = [] {
    // Each byte first maps to itself, so 0xE9 stays U+00E9; then `high` replaces the 32 entries
    // from 0x80 to 0x9F. Entry 2 of `high`, for instance, lands on byte 0x82 as U+201A.
    std::array<char32_t, 256> table{};
    for (std::size_t b = 0; b < 256; ++b) table[b] = static_cast<char32_t>(b);
    constexpr std::array<char32_t, 32> high{
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    for (std::size_t i = 0; i < high.size(); ++i) table[0x80 + i] = high[i];
    return table;
}();

// Gives none as soon as one byte has no character, so a partly decoded text is never returned.
std::optional<std::string> fromWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        // `char` may be signed, and without the cast a byte of 0x80 or more would become a huge
        // index.
        const char32_t scalar = windows1252[static_cast<unsigned char>(c)];
        // Entry 0 of the table is 0 as well, so a zero byte is refused here too.
        if (scalar == 0) return std::nullopt;
        text::appendUtf8(out, scalar);
    }
    return out;
}

// The result is a view into `name` and lives no longer than it. Cutting at the last slash first
// keeps a folder's dot out: "a.b/c" has no extension, "a/b.tar.gz" has "gz". A name without a dot,
// or ending in one, gives an empty view.
std::string_view extensionOf(std::string_view name) {
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string_view asText(const ChatAttachment::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

ChatAttachment::Bytes asBytes(std::string_view text) { return {text.begin(), text.end()}; }

std::int64_t sizeOf(const ChatAttachment& a) { return static_cast<std::int64_t>(a.byteCount()); }

} // namespace

// Entries must be lower case, because `kind` lowers only the extension it is given. The count must
// match the list: a larger one would leave empty entries at the end, and a name without an
// extension would then pass as text.
const std::array<std::string_view, 59> ChatAttachmentLimits::textExtensions{
    "txt", "text", "md",   "markdown", "csv",   "tsv",    "json", "xml",        "svg",  "dxf",  "gcode", "nc",
    "tap", "ngc",  "gc",   "cnc",      "quarn", "log",    "yaml", "yml",        "toml", "ini",  "cfg",   "conf",
    "html", "htm", "css",  "sql",      "sh",    "zsh",    "bat",  "ps1",        "swift", "java", "kt",   "kts",
    "py",  "js",   "mjs",  "ts",       "tsx",   "jsx",    "c",    "h",          "cc",   "cpp",  "hpp",   "m",
    "mm",  "rs",   "go",   "rb",       "php",   "cs",     "lua",  "gradle",     "properties", "plist", "rtf"};

// An extension found in no list, the empty one included, gives none. SVG is listed with the texts,
// so such a drawing is handled as text and not as an image.
std::optional<ChatAttachment::Kind> ChatAttachmentLimits::kind(std::string_view extension) {
    const std::string ext = text::asciiLower(extension);
    auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), ext) != list.end(); };
    if (std::any_of(sentImageTypes.begin(), sentImageTypes.end(), [&](const ImageType& t) { return t.extension == ext; }) ||
        in(convertedImageExtensions))
        return ChatAttachment::Kind::image;
    if (ext == "pdf") return ChatAttachment::Kind::pdf;
    if (in(textExtensions)) return ChatAttachment::Kind::text;
    return std::nullopt;
}

// Doesn't test whether the extension is accepted: whatever has no type of its own here becomes
// plain text.
std::string ChatAttachmentLimits::textMimeType(std::string_view extension) {
    const std::string ext = text::asciiLower(extension);
    if (ext == "json" || ext == "quarn") return "application/json";
    if (ext == "xml" || ext == "plist") return "application/xml";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "csv") return "text/csv";
    if (ext == "md" || ext == "markdown") return "text/markdown";
    if (ext == "html" || ext == "htm") return "text/html";
    return "text/plain";
}

// The tests run from count to own size to total, and the first that fails is reported. Sizes equal
// to a limit pass. Three 5 MiB images show the last test: each is within its own limit, but the
// third brings the sum to 15,728,640 bytes, over 14,680,064, and is refused.
std::optional<ChatAttachmentError> ChatAttachmentLimits::check(const ChatAttachment& attachment,
                                                               const std::vector<ChatAttachment>& existing) {
    if (static_cast<std::int64_t>(existing.size()) >= maxCount) return ChatAttachmentError::tooMany(maxCount);
    const std::int64_t limit = attachment.kind == ChatAttachment::Kind::image ? maxImageBytes
                               : attachment.kind == ChatAttachment::Kind::pdf ? maxPDFBytes
                                                                              : maxTextBytes;
    const std::int64_t bytes = sizeOf(attachment);
    if (bytes > limit) return ChatAttachmentError::tooLarge(attachment.name, bytes, limit);
    std::int64_t total = bytes;
    for (const ChatAttachment& a : existing) total += sizeOf(a);
    if (total > maxTotalBytes) return ChatAttachmentError::totalTooLarge(attachment.name, maxTotalBytes);
    return std::nullopt;
}

// These strings are written by `toJson` and matched exactly by `fromJson`, so changing one makes
// attachments stored earlier unreadable.
std::string_view chatAttachmentKind::rawValue(ChatAttachment::Kind kind) {
    switch (kind) {
    case ChatAttachment::Kind::image: return "image";
    case ChatAttachment::Kind::pdf: return "pdf";
    case ChatAttachment::Kind::text: return "text";
    }
    return {};
}

std::optional<ChatAttachment::Kind> chatAttachmentKind::fromRawValue(std::string_view text) {
    // A new kind must be added to this list as well as to `rawValue`, or it could be written but
    // not read back.
    for (const auto k : {ChatAttachment::Kind::image, ChatAttachment::Kind::pdf, ChatAttachment::Kind::text})
        if (rawValue(k) == text) return k;
    return std::nullopt;
}

std::string ChatAttachment::base64() const { return base64::encode(*data); }

std::string ChatAttachment::dataURL() const { return "data:" + mimeType + ";base64," + base64(); }

std::string ChatAttachment::placeholder() const { return "[attached: " + name + "]"; }

// Text counts a token for every four bytes, rounded down. A PDF counts one for every four
// characters of its extracted text but never less than 1000, so the two branches meet at 4000
// characters; 10,000 characters give 2500.
std::int64_t ChatAttachment::tokenEstimate() const {
    switch (kind) {
    case Kind::image: return 1000;
    case Kind::pdf: {
        const auto count = pdfText ? static_cast<std::int64_t>(characters::count(*pdfText)) : 0;
        return count >= 4000 ? count / 4 : 1000;
    }
    case Kind::text: return sizeOf(*this) / 4;
    }
    return 0;
}

std::string ChatAttachment::wrappedText() const {
    switch (kind) {
    case Kind::image: return placeholder();
    case Kind::pdf: {
        // Extracted text that is only whitespace counts as no text, so the model is told of a
        // possible scan instead of getting an empty fence.
        const std::string trimmed = pdfText ? characters::trimmedWhitespace(*pdfText) : std::string();
        if (!trimmed.empty()) return wrap(name + " (text extracted from the PDF)", trimmed);
        return "File: " + name + " (a PDF with no readable text; it may be a scan)";
    }
    // Neither `text` nor `fromJson` checks that the bytes are valid UTF-8, so they are repaired
    // before they go into the message.
    case Kind::text: return wrap(name, detail::repairUtf8(asText(*data)));
    }
    return {};
}

// Copies the bytes as given, with no check of size or encoding; `textFile` does both before it
// calls this.
ChatAttachment ChatAttachment::text(std::string_view text, std::string name, std::string mimeType) {
    return {Uuid::random(), std::move(name), Kind::text, std::move(mimeType), asBytes(text), std::nullopt};
}

ChatAttachment ChatAttachment::textFile(const Bytes& bytes, std::string name) {
    const std::string_view extension = extensionOf(name);
    if (ChatAttachmentLimits::kind(extension) != Kind::text) throw ChatAttachmentError::unsupported(std::move(name));
    // Measured on the file before decoding, so an oversized one is refused without that work.
    // Windows-1252 text can grow when stored as UTF-8, and `check` measures the stored form.
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size > ChatAttachmentLimits::maxTextBytes)
        throw ChatAttachmentError::tooLarge(std::move(name), size, ChatAttachmentLimits::maxTextBytes);
    const std::string decoded = decodeText(asText(bytes), name);
    // `extension` points into `name`, so the type must be worked out before `name` is moved away.
    std::string mime = ChatAttachmentLimits::textMimeType(extension);
    return text(decoded, std::move(name), std::move(mime));
}

std::string ChatAttachment::decodeText(std::string_view bytes, const std::string& name) {
    // This must come first, since a zero byte is valid UTF-8 and a binary file could otherwise
    // pass the next test.
    if (bytes.find('\0') != std::string_view::npos) throw ChatAttachmentError::notText(name);
    // UTF-8 is tried before Windows-1252 because most of its multi-byte sequences would also
    // decode there, as wrong characters: C3 A9 is one letter in UTF-8 but two in Windows-1252. A
    // lone E9 fails here and falls through.
    if (detail::isValidUtf8(bytes)) {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
        return std::string(bytes);
    }
    if (auto decoded = fromWindows1252(bytes)) return std::move(*decoded);
    throw ChatAttachmentError::notText(name);
}

// The fence is one backtick longer than the longest run in the text, and at least three, so
// nothing inside can close it: a run of three gives a fence of four.
std::string ChatAttachment::wrap(std::string_view name, std::string_view text) {
    std::size_t longest = 0, run = 0;
    for (const char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(std::max<std::size_t>(longest + 1, 3), '`');
    // One final newline is dropped because another is added before the closing fence; further ones
    // stay as blank lines.
    if (text.ends_with('\n')) text.remove_suffix(1);
    std::string out;
    out.reserve(name.size() + text.size() + 2 * fence.size() + 10);
    out.append("File: ").append(name).append("\n").append(fence).append("\n");
    out.append(text).append("\n").append(fence);
    return out;
}

std::string ChatAttachment::sizeLabel(std::int64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    // The unit is chosen before rounding, so 1,048,575 bytes show as 1024 KB and not as 1.0 MB.
    if (bytes < 1'048'576) return fmt::format("{} KB", static_cast<std::int64_t>(std::round(bytes / 1024.0)));
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
}

nlohmann::json ChatAttachment::toJson() const {
    nlohmann::json j = {{"id", json::uuid(id)},
                        {"name", name},
                        {"kind", chatAttachmentKind::rawValue(kind)},
                        {"mimeType", mimeType},
                        {"data", json::bytes(*data)}};
    if (pdfText) j["pdfText"] = *pdfText;
    return j;
}

ChatAttachment ChatAttachment::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "");
    const std::string kindText = json::requireString(j, "kind");
    const auto k = chatAttachmentKind::fromRawValue(kindText);
    if (!k) throw DecodingError::dataCorrupted("kind", "unknown attachment kind \"" + kindText + "\"");
    // Values follow the field order of the struct; `thumbnail` and `note` keep their empty
    // defaults.
    return {json::requireUuid(j, "id"),       json::requireString(j, "name"),
            *k,                               json::requireString(j, "mimeType"),
            json::requireBytes(j, "data"),    json::optionalString(j, "pdfText")};
}

// The base class is initialised before the members, so the sentence is built while `name` and
// `reason` are still whole; only then are they moved into the fields.
ChatAttachmentError::ChatAttachmentError(Case c, std::string name, std::int64_t bytes, std::int64_t limit,
                                         std::string reason)
    : Error([&] {
          using S = ChatAttachment;
          switch (c) {
          case Case::unsupported:
              return name + ": this kind of file can't be sent. Attach images (PNG, JPEG, GIF, WebP, HEIC), PDFs or "
                            "text files (TXT, CSV, JSON, SVG, DXF, G-code…).";
          case Case::tooLarge:
              return name + " is too big (" + S::sizeLabel(bytes) + "; the limit is " + S::sizeLabel(limit) + ").";
          case Case::totalTooLarge:
              return name + " doesn't fit: one message can carry " + S::sizeLabel(limit) + " of files.";
          case Case::tooMany: return "One message can carry at most " + std::to_string(limit) + " files.";
          case Case::unreadable: return name + " couldn't be read." + (reason.empty() ? "" : " " + reason);
          case Case::notText: return name + " doesn't look like a text file.";
          }
          return std::string();
      }()),
      case_(c), name_(std::move(name)), bytes_(bytes), limit_(limit), reason_(std::move(reason)) {}

ChatAttachmentError ChatAttachmentError::unsupported(std::string name) {
    return {Case::unsupported, std::move(name), 0, 0};
}
ChatAttachmentError ChatAttachmentError::tooLarge(std::string name, std::int64_t bytes, std::int64_t limit) {
    return {Case::tooLarge, std::move(name), bytes, limit};
}
ChatAttachmentError ChatAttachmentError::totalTooLarge(std::string name, std::int64_t limit) {
    return {Case::totalTooLarge, std::move(name), 0, limit};
}
ChatAttachmentError ChatAttachmentError::tooMany(std::int64_t limit) { return {Case::tooMany, {}, 0, limit}; }
ChatAttachmentError ChatAttachmentError::unreadable(std::string name, std::string reason) {
    return {Case::unreadable, std::move(name), 0, 0, std::move(reason)};
}
ChatAttachmentError ChatAttachmentError::notText(std::string name) { return {Case::notText, std::move(name), 0, 0}; }

std::optional<std::string> ChatAttachmentError::fileName() const {
    if (case_ == Case::tooMany) return std::nullopt;
    return name_;
}

} // namespace quarn

// Covers the same fields as `operator==`, so equal attachments hash alike; a field added to one
// belongs in the other. All the file's bytes are read, so the cost grows with its size.
std::size_t std::hash<quarn::ChatAttachment>::operator()(const quarn::ChatAttachment& a) const noexcept {
    quarn::Hasher h;
    h.addHashed(a.id).add(a.name).add(static_cast<int>(a.kind)).add(a.mimeType);
    h.add(std::string_view(reinterpret_cast<const char*>(a.data->data()), a.data->size())).add(a.pdfText);
    return h.value();
}
