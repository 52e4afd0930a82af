/*
 * Turns files, dropped data and pasted pictures into attachments that fit the chat's limits, or
 * into errors that can be shown to the user. Drops and pastes are first copied out of the
 * QMimeData into a DropSnapshot, so the slow reading needs nothing from the clipboard or the drag.
 * The name's extension then picks the picture, PDF or text reader, and each item ends as an
 * AttachmentLoad holding either an attachment or an error. Pictures go out unchanged where they
 * already fit and are encoded again otherwise. Finally merge sorts the results into attachments
 * and issues, testing each against those already accepted.
 */
#include "QuarnUI/assistant/ChatAttachmentLoader.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QUrl>
#include <sys/stat.h>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"
#include "QuarnCore/Platform/OutgoingReads.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Pdf/PdfText.h"
#include "QuarnPlatform/Images/ReadPictures.h"

namespace quarn::ChatAttachmentLoader {

namespace {

namespace limits = ChatAttachmentLimits;
using Kind = ChatAttachment::Kind;

// Limits the extracted text only. The sentence that marks a cut is added after it, so the final
// text can be slightly longer.
constexpr std::size_t maxPDFTextBytes = 262'144;
constexpr const char* textLeftOut = "\n…(the rest of the text is left out)";

// Gives what follows the last dot, in the case it was written: "plan.v2.PDF" gives "PDF", and a
// name without a dot gives an empty string.
std::string extensionOf(const std::string& name) {
    return QFileInfo(QString::fromStdString(name)).suffix().toStdString();
}

ChatAttachment attachment(const std::string& name, Kind kind, std::string mimeType, Bytes data) {
    ChatAttachment a;
    a.id = Uuid::random();
    a.name = name;
    a.kind = kind;
    a.mimeType = std::move(mimeType);
    a.data = std::move(data);
    return a;
}

Bytes bytesOf(const QByteArray& array) {
    return Bytes(array.begin(), array.end());
}

// Why a picture could not be read, as the sentence after "… couldn't be
// read.": the reading program's own words where it names the cause.
std::string refusalReason(PictureRefusal why) {
    // There is no default case, so a compiler can warn when a new refusal has no sentence here.
    switch (why) {
    case PictureRefusal::notAPicture:
        return "It holds no picture Tavren reads (PNG, JPEG, GIF, WebP, HEIC, TIFF or BMP).";
    case PictureRefusal::damaged: return "Its file is damaged.";
    case PictureRefusal::tooLarge: return "Its picture is larger than Tavren reads.";
    case PictureRefusal::readerMissing: return readerMissingSentence();
    case PictureRefusal::tiffOfFloats:
    case PictureRefusal::tiffOfOddBits:
    case PictureRefusal::tiffOfCmyk16:
    case PictureRefusal::os2Bitmap: return unreadKindSentence(why);
    case PictureRefusal::readerEnded:
    case PictureRefusal::tooManyItems:
    case PictureRefusal::tooManyScans:
    case PictureRefusal::needsMemory:
    case PictureRefusal::tookTooLong:
    case PictureRefusal::readerStopped:
    case PictureRefusal::readerOfAnotherBuild: return GrayImage::DecodeError(why).what();
    }
    return {};
}

// The same for a PDF, whose reader is not the picture reader.
std::string pdfRefusalReason(PictureRefusal why) {
    // Refusals without a case of their own, among them notAPicture and tooLarge, are all reported
    // as a damaged file.
    switch (why) {
    case PictureRefusal::needsMemory: return "This PDF needs more memory than Tavren gives one document.";
    case PictureRefusal::tookTooLong: return "This PDF takes longer to read than Tavren gives one document.";
    case PictureRefusal::readerStopped: return "The PDF reader stopped on this file: it may be damaged.";
    case PictureRefusal::readerOfAnotherBuild:
        return "Tavren's PDF reader is of another version than Tavren itself. Install Tavren again.";
    case PictureRefusal::readerEnded: return "The PDF reader was stopped while it read this file.";
    case PictureRefusal::readerMissing: return readerMissingSentence();
    default: return "Its file is damaged.";
    }
}

ChatAttachmentError unreadablePicture(const std::string& name, std::optional<PictureRefusal> why) {
    return ChatAttachmentError::unreadable(name, why ? refusalReason(*why) : std::string());
}

// The first image upright, its longer side at most `maxSide`, never decoded
// larger than that where the format allows.
std::optional<QImage> uprightAtMost(const Bytes& data, int maxSide, std::optional<PictureRefusal>& why,
                                    bool* damaged = nullptr) {
    // `why` is written only on a refusal, so the caller's value is left alone when the picture is
    // read.
    auto read = readUprightPicture(data, maxSide, damaged);
    if (!read) {
        why = read.refusal();
        return std::nullopt;
    }
    return std::move(*read);
}

// A HEIF picture through the platform's colour decoder, which cannot decode
// smaller: scaled there to about the sent size, then fitted.
std::optional<QImage> heifAtMost(const Bytes& data, int maxSide, std::optional<PictureRefusal>& why) {
    // The limit given is a number of pixels, not a side, so a long picture can meet it and still
    // be too wide. With maxSide 1000 the budget is 1,000,000 pixels: 2000 by 500 fits it exactly,
    // and the scaling below brings it to 1000 by 250.
    auto decoded = readColourPicture(data, std::int64_t{maxSide} * maxSide);
    if (!decoded) why = decoded.refusal();
    // A picture decoded with no width or height also fails, but leaves `why` empty, so its error
    // carries no reason.
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    QImage image = imageOf(std::move(*decoded));
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Encodes a picture for sending. It becomes a PNG when it has alpha, and a JPEG otherwise or when
// the PNG is over the limit. `hasAlpha` decides when it is known; without it, only a picture that
// is not a photo is asked about its own alpha channel.
AttachmentLoad reencoded(const QImage& picture, const std::string& name, std::optional<bool> hasAlpha, bool photo) {
    const bool png = hasAlpha ? *hasAlpha : (!photo && picture.hasAlphaChannel());
    QImage forJpeg = picture;
    if (png) {
        if (auto encoded = encode(picture, "png"); encoded && encoded->size() <= std::size_t(limits::maxImageBytes))
            return attachment(name, Kind::image, "image/png", std::move(*encoded));
        // JPEG has no transparency, so a PNG that failed or came out too large is laid on white
        // first. If that fails too, the picture is encoded as it stands.
        if (auto white = flattened(picture)) forJpeg = *white;
    }
    // The setting is a fraction, while the writer takes 0 to 100: 0.5 becomes 50.
    auto jpeg = encode(forJpeg, "jpeg", static_cast<int>(limits::jpegQuality * 100));
    if (!jpeg) return ChatAttachmentError::unreadable(name);
    if (jpeg->size() > std::size_t(limits::maxImageBytes))
        return ChatAttachmentError::tooLarge(name, static_cast<std::int64_t>(jpeg->size()), limits::maxImageBytes);
    return attachment(name, Kind::image, "image/jpeg", std::move(*jpeg));
}

// At most `limit` + 1 bytes of a regular file; none when it cannot be read.
std::optional<Bytes> readAtMost(const std::string& path, std::int64_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes out;
    constexpr std::size_t block = 1 << 16;
    while (true) {
        const std::size_t at = out.size();
        // Reading one byte past the limit tells a file that is too long from one that just fits.
        // With a limit of 100,000 the blocks are 65,536 and then 34,465 bytes, which makes
        // 100,001, and the next `want` is 0.
        const std::size_t want = std::min<std::size_t>(block, static_cast<std::size_t>(limit) + 1 - at);
        if (want == 0) break;
        out.resize(at + want);
        in.read(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(want));
        // Cut back to what really arrived, since the last block is usually short. Otherwise the
        // file would end in zero bytes it never had.
        out.resize(at + static_cast<std::size_t>(in.gcount()));
        if (in.bad()) return std::nullopt;
        if (in.eof()) break;
    }
    return out;
}

// Whether dropped data of this type is worth taking. Any image type passes here, and one that
// cannot be read is refused later by readPicture. Types other than images and PDF are judged by
// their usual file extension.
bool qualifyingType(const QString& type, std::optional<Kind>* kindOut = nullptr) {
    if (type.startsWith("image/")) return true;
    if (type == "application/pdf") return true;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    if (!mime.isValid()) return false;
    const auto kind = limits::kind(mime.preferredSuffix().toStdString());
    if (kindOut) *kindOut = kind;
    return kind.has_value();
}

} // namespace

// The largest source file taken for each kind, in bytes. For pictures this limits what is read,
// not what is sent: a larger source may still be encoded down to maxImageBytes.
std::int64_t fileCeiling(Kind kind) {
    switch (kind) {
    case Kind::image: return limits::maxImageInputBytes;
    case Kind::pdf: return limits::maxPDFBytes;
    case Kind::text: return 1'048'576;
    }
    return 0;
}

// Goes by the extension alone, so data without a file name must be given a fitting one first.
// Errors thrown by the text reader become results here, like those of the other readers.
AttachmentLoad load(const Bytes& bytes, const std::string& name) {
    const auto kind = limits::kind(extensionOf(name));
    if (!kind) return ChatAttachmentError::unsupported(name);
    switch (*kind) {
    case Kind::image: return image(bytes, name);
    case Kind::pdf: return pdf(bytes, name);
    case Kind::text:
        try {
            return ChatAttachment::textFile(bytes, name);
        } catch (const ChatAttachmentError& e) {
            return e;
        } catch (...) {
            return ChatAttachmentError::unreadable(name);
        }
    }
    return ChatAttachmentError::unsupported(name);
}

namespace {

// The chip's thumbnail of the picture as it is sent, made here on the
// loader's worker so the chat never waits for the reading program to show it.
std::shared_ptr<const AttachmentThumbnail> thumbnailOf(const Bytes& sent) {
    // Each failure in here gives a null thumbnail, never an error: the attachment itself is still
    // good to send.
    const auto thumbnailer = ImageThumbnailer::current();
    if (!thumbnailer) return nullptr;
    auto png = thumbnailer->thumbnailPNG(sent, AttachmentChip::thumbnailSide);
    if (!png) return nullptr;
    // What came back from the reading program is read as any outside picture is.
    const auto shown = readUprightPicture(*png, AttachmentChip::thumbnailSide);
    if (!shown) return nullptr;
    const QImage rgba = shown->convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return nullptr;
    auto made = std::make_shared<AttachmentThumbnail>();
    made->png = std::move(*png);
    made->pixels.width = rgba.width();
    made->pixels.height = rgba.height();
    // Four bytes a pixel: the rows have no padding.
    made->pixels.rgba.assign(rgba.constBits(), rgba.constBits() + rgba.sizeInBytes());
    return made;
}

// A picture the decoder read past damage in (libjpeg fills in what it could
// not read) is still sent, and the user is told.
AttachmentLoad toldIfDamaged(AttachmentLoad load, bool damaged) {
    // An error passes through unchanged. The note does not stop the attachment: merge adds it and
    // shows the note as an issue beside it.
    if (auto* attachment = std::get_if<ChatAttachment>(&load); attachment && damaged)
        attachment->note = "parts of this picture are damaged.";
    return load;
}

// The checks run from cheap to costly: the byte count, the format, the header, and only then the
// pixels. A picture leaves here either byte for byte as it came or encoded again by `reencoded`.
AttachmentLoad readPicture(const Bytes& bytes, const std::string& name) {
    if (bytes.size() > std::size_t(limits::maxImageInputBytes))
        return ChatAttachmentError::tooLarge(name, static_cast<std::int64_t>(bytes.size()), limits::maxImageInputBytes);
    const auto admitted = admitPicture(bytes, pictureFormats::brought);
    if (!admitted) return unreadablePicture(name, admitted.refusal);
    std::optional<PictureRefusal> why;
    if (*admitted == PictureFormat::heif) {
        // A HEIF source is a photo and tells no alpha: JPEG, whatever the pixels carry.
        const auto picture = heifAtMost(bytes, limits::maxImageSide, why);
        if (!picture) return unreadablePicture(name, why);
        return reencoded(*picture, name, false, true);
    }
    // The header's questions go to the reading program with the bytes: Qt's
    // format plug-ins never see outside bytes here.
    const auto facts = readPictureFacts(bytes);
    if (!facts) return unreadablePicture(name, facts.refusal());
    const std::int64_t longest = std::max(facts->width, facts->height);
    const std::string& format = facts->format;

    // Formats other than these three leave sentType null, and so are always encoded again, however
    // small they are.
    const char* sentType = format == "png" ? "image/png" : format == "jpeg" ? "image/jpeg" : format == "webp" ? "image/webp" : nullptr;
    // All four conditions must hold to send the bytes unchanged. A small JPEG that is stored
    // turned, for example, fails on `upright` and is drawn upright and encoded again.
    if (sentType && longest <= limits::maxImageSide && facts->upright && bytes.size() <= std::size_t(limits::maxImageBytes)) {
        // Checked whole before it goes out unchanged: a cut file must not be sent.
        if (!facts->fitsWhole) return unreadablePicture(name, PictureRefusal::tooLarge);
        // The budget is the picture's full size, so every pixel is decoded. The pixels themselves
        // are not kept: only whether it worked and whether damage was met.
        const auto read = readColourPicture(bytes, facts->width * facts->height);
        if (!read) return unreadablePicture(name, read.refusal());
        return toldIfDamaged(attachment(name, Kind::image, sentType, bytes), read->damaged);
    }
    bool damaged = false;
    // Taking the smaller of the two asks for no more than the picture's own size, and also keeps
    // the 64-bit side within an int.
    const auto picture =
        uprightAtMost(bytes, static_cast<int>(std::min<std::int64_t>(longest, limits::maxImageSide)), why, &damaged);
    if (!picture) return unreadablePicture(name, why);
    return toldIfDamaged(reencoded(*picture, name, facts->alpha, format == "jpeg"), damaged);
}

} // namespace

AttachmentLoad image(const Bytes& bytes, const std::string& name) {
    // What is read here is sent to the provider.
    const OutgoingReads leaving;
    // The thumbnail is made after this, from the bytes that will be sent, so it shows any scaling
    // or white background they were given.
    auto read = readPicture(bytes, name);
    if (auto* attachment = std::get_if<ChatAttachment>(&read)) attachment->thumbnail = thumbnailOf(*attachment->data);
    return read;
}

AttachmentLoad pdf(const Bytes& bytes, const std::string& name) {
    if (bytes.size() > std::size_t(limits::maxPDFBytes))
        return ChatAttachmentError::tooLarge(name, static_cast<std::int64_t>(bytes.size()), limits::maxPDFBytes);
    pdfText::Limits pdfLimits;
    pdfLimits.maxTextBytes = maxPDFTextBytes;
    const OutgoingReads leaving;
    // The reader gets the same text limit, so it can stop early on a long document. The length is
    // still tested below, once the white space is trimmed.
    const auto extracted = pdfText::read(bytes, pdfLimits);
    if (!extracted) return ChatAttachmentError::unreadable(name, pdfRefusalReason(extracted.refusal()));
    std::string body = text::trim(extracted->text, " \t\r\n\f\v");
    // A cut at a byte count can fall inside a UTF-8 character, such as after the first of the
    // three bytes of "€", so the end is repaired before the closing sentence is added. Text that
    // the reader itself cut short gets the same sentence.
    if (body.size() > maxPDFTextBytes)
        body = text::repairedUtf8(std::string_view(body).substr(0, maxPDFTextBytes)) + textLeftOut;
    else if (extracted->cut && !body.empty())
        body += textLeftOut;
    // The whole PDF is attached even when only part of its text was taken. One without text, such
    // as a scan, is attached with pdfText unset.
    auto a = attachment(name, Kind::pdf, "application/pdf", bytes);
    if (!body.empty()) a.pdfText = std::move(body);
    return a;
}

AttachmentLoad readFile(const std::string& path) {
    const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    const auto kind = limits::kind(extensionOf(name));
    if (!kind) return ChatAttachmentError::unsupported(name);
    struct stat info {};
    // Folders, pipes and devices are never opened: a pipe would block for ever.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return ChatAttachmentError::unsupported(name);
    // A path that cannot be looked up counts as size 0 and goes on to readAtMost, which reports it
    // as unreadable when it cannot be opened.
    const std::int64_t size = ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    const std::int64_t ceiling = fileCeiling(*kind);
    if (size > ceiling) return ChatAttachmentError::tooLarge(name, size, ceiling);
    const auto bytes = readAtMost(path, ceiling);
    if (!bytes) return ChatAttachmentError::unreadable(name);
    // Tested again on the bytes read, since the file may have grown after its size was taken. The
    // one extra byte from readAtMost is what shows it.
    if (static_cast<std::int64_t>(bytes->size()) > ceiling)
        return ChatAttachmentError::tooLarge(name, static_cast<std::int64_t>(bytes->size()), ceiling);
    return load(*bytes, name);
}

// Copies out what a drop holds, without reading any file. Local files win over data, and otherwise
// the first format that qualifies is taken. With neither, `qualifies` is false and load reports
// the item as unsupported.
DropSnapshot snapshot(const QMimeData& mime) {
    DropSnapshot out;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile()) out.files.push_back(url.toLocalFile().toStdString());
    if (!out.files.empty()) return out;
    for (const QString& type : mime.formats()) {
        if (type == "text/uri-list" || !qualifyingType(type)) continue;
        out.mimeType = type.toStdString();
        out.data = mime.data(type);
        return out;
    }
    out.qualifies = false;
    return out;
}

// Gives one result per file, or at most one for data. An empty list means there was nothing to
// read, which is not an error: `pasted` treats it as no paste at all.
std::vector<AttachmentLoad> load(const DropSnapshot& drop) {
    const OutgoingReads leaving;
    std::vector<AttachmentLoad> out;
    if (!drop.files.empty()) {
        for (const auto& file : drop.files) out.push_back(readFile(file));
        return out;
    }
    if (!drop.qualifies || !drop.mimeType) {
        out.push_back(ChatAttachmentError::unsupported("That item"));
        return out;
    }
    if (drop.data.isEmpty()) return out;
    const QString type = QString::fromStdString(*drop.mimeType);
    // In the snapshots made here only pasteSnapshot sets a name, so a name marks a paste and its
    // absence a drop.
    if (drop.name) {
        // A pasted picture: PNG as it is, TIFF turned into PNG first.
        if (type == "image/tiff") {
            const Bytes tiff = bytesOf(drop.data);
            // Only TIFF is admitted, whatever the clipboard calls the data. A failure in this
            // branch adds no result, so a TIFF that cannot be read is passed over without a
            // message.
            const auto admitted = admitPicture(tiff, PictureFormats{PictureFormat::tiff});
            if (!admitted) return out;
            const auto picture = readUprightPicture(tiff, limits::maxImageSide);
            if (!picture) return out;
            auto png = encode(*picture, "png");
            if (!png) return out;
            out.push_back(image(*png, *drop.name));
        } else {
            out.push_back(image(bytesOf(drop.data), *drop.name));
        }
        return out;
    }
    const bool isImage = type.startsWith("image/");
    std::string name = isImage ? "Dropped image" : "Dropped file";
    // The made-up name needs the right extension, because load picks its reader by it:
    // "application/pdf" gives "Dropped file.pdf". A type with no known extension is taken as PNG
    // or plain text.
    std::string suffix = QMimeDatabase().mimeTypeForName(type).preferredSuffix().toStdString();
    if (suffix.empty()) suffix = isImage ? "png" : "txt";
    name += "." + suffix;
    out.push_back(load(bytesOf(drop.data), name));
    return out;
}

std::optional<DropSnapshot> pasteSnapshot(const QMimeData& mime) {
    DropSnapshot out;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile()) out.files.push_back(url.toLocalFile().toStdString());
    if (!out.files.empty()) return out;
    // Text wins over a picture: when the clipboard holds both, as after a copy from a word
    // processor, this is not a picture paste.
    if (mime.hasText()) return std::nullopt;
    // PNG is tried first because it needs no conversion. The name ends in .png for both, since a
    // TIFF is turned into PNG before it is used.
    for (const char* type : {"image/png", "image/tiff"})
        if (mime.hasFormat(type)) {
            out.mimeType = type;
            out.data = mime.data(type);
            out.name = "Pasted image.png";
            return out;
        }
    return std::nullopt;
}

// No value means the clipboard held nothing to attach. Files or pictures that were refused do come
// back, as errors in the list, so that merge can show them.
std::optional<std::vector<AttachmentLoad>> pasted(const QMimeData& mime) {
    const auto paste = pasteSnapshot(mime);
    if (!paste) return std::nullopt;
    auto results = load(*paste);
    if (results.empty()) return std::nullopt;
    return results;
}

// Adds to both lists and clears neither. The order of the results matters: each is checked against
// the attachments accepted so far, including those from this same call, so when room runs out it
// is the later ones that are refused.
void merge(const std::vector<AttachmentLoad>& results, std::vector<ChatAttachment>& attachments,
           std::vector<AttachmentIssue>& issues, const Kinds& allowed) {
    for (const auto& result : results) {
        if (const auto* error = std::get_if<ChatAttachmentError>(&result)) {
            issues.push_back({Uuid::random(), error->fileName().value_or(""), error->what()});
            continue;
        }
        const auto& a = std::get<ChatAttachment>(result);
        if (!allowed.contains(a.kind)) {
            issues.push_back({Uuid::random(), a.name, a.name + ": only images can be used here."});
            continue;
        }
        if (const auto refusal = limits::check(a, attachments)) {
            // The count concerns the message, not this file: no name.
            issues.push_back({Uuid::random(), refusal->fileName().value_or(""), refusal->what()});
            continue;
        }
        attachments.push_back(a);
        if (a.note) issues.push_back({Uuid::random(), a.name, a.name + ": " + *a.note});
    }
}

// Gives no value for a null image or when the writer fails. Without `quality` the writer keeps its
// own default for the format.
std::optional<Bytes> encode(const QImage& image, const char* format, std::optional<int> quality) {
    if (image.isNull()) return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality) writer.setQuality(*quality);
    if (!writer.write(image)) return std::nullopt;
    return bytesOf(out);
}

std::optional<Bytes> thumbnail(const Bytes& bytes, int maxSide) {
    return ImageThumbnailer::current()->thumbnailPNG(bytes, maxSide);
}

std::optional<QImage> flattened(const QImage& image) {
    QImage out(image.size(), QImage::Format_RGB32);
    // An image with an empty size, or one too large for memory, gives a null QImage, which cannot
    // be painted on.
    if (out.isNull()) return std::nullopt;
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(QPoint(0, 0), image);
    // Painting has to end before the image is handed back, while the painter still exists.
    painter.end();
    return out;
}

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers.
const QStringList& dropTypes() {
    static const QStringList types{"text/uri-list", "image/*", "application/pdf", "application/octet-stream"};
    return types;
}

} // namespace quarn::ChatAttachmentLoader
