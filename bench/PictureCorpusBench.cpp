// Reads a corpus of real pictures and PDFs (scripts/fetch-picture-corpus)
// through every path the application reads outside files by, beside what the
// system's own tools make of each: ImageMagick's identify for pictures,
// poppler's pdftotext for PDFs. A path refusing a file the tools read within
// that path's cap is a fault: those are listed and the program ends with 1.
//   PictureCorpusBench CORPUS        one folder per collection under CORPUS
// Prints a Markdown table per collection: files, read by the tools, accepted
// on every path, refused within the caps (faults) and past them, by reason.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <libheif/heif.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/PictureFormat.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Pdf/PdfText.h"
#include "QuarnUI/assistant/ChatAttachmentLoader.h"

using namespace quarn;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the tools make of a file: nothing read, or its format and first image's size.
struct Verdict {
    bool read = false;
    std::string format; // identify's name (JPEG, HEIC, ...), or PDF
    // Both stay 0 for a PDF and for a file the tools refuse, so sizes computed from them mean
    // something only after a picture has been read.
    std::int64_t width = 0, height = 0;
    int depth = 8;
};

// Runs a tool to its end and returns its standard output. The code is -1 when the program does not
// start, crashes or runs past two minutes, so a tool that is not installed looks the same as one
// that refuses every file.
std::string run(const QString& program, const QStringList& args, int* code) {
    QProcess p;
    // Warnings on standard error stay out of the returned text, which toolsVerdict parses from its
    // first character.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForFinished(120'000)) {
        p.kill();
        // Waits again after the kill so that the process has ended before p is destroyed.
        p.waitForFinished();
        *code = -1;
        return {};
    }
    *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput().toStdString();
}

// Judges a PDF by pdftotext's exit code alone, its text being thrown away. A picture needs a zero
// exit code and also a parsable line with a positive size; otherwise read stays false.
Verdict toolsVerdict(const QString& path) {
    Verdict v;
    int code = 0;
    if (path.endsWith(".pdf", Qt::CaseInsensitive)) {
        run("pdftotext", {"-q", path, "/dev/null"}, &code);
        v.read = code == 0;
        v.format = "PDF";
        return v;
    }
    // The [0] holds identify to the first image, so an animated GIF or a TIFF of many pages gives
    // one line, not one for each frame. The doubled backslash leaves the newline escape for
    // identify to expand.
    const std::string out = run("identify", {"-format", "%m %w %h %z\\n", path + "[0]"}, &code);
    if (code != 0) return v;
    char format[32] = {};
    long long w = 0, h = 0;
    int depth = 8;
    // The width of 31 leaves room for the closing zero in format[32]. All four fields must parse:
    // "PNG 640 480 16" gives a verdict of 640 x 480 at depth 16, while a line without the depth
    // counts as not read.
    if (std::sscanf(out.c_str(), "%31s %lld %lld %d", format, &w, &h, &depth) != 4 || w <= 0 || h <= 0) return v;
    v = {true, format, w, h, depth};
    return v;
}

// The formats the application reads, by identify's names.
bool readHere(const std::string& format) {
    // Names are compared whole and in upper case, so a further variant that identify reports under
    // its own name has to be added here, or its files count as out of formats.
    static const char* const names[] = {"JPEG", "PNG", "GIF", "BMP", "BMP2", "BMP3", "TIFF", "TIFF64", "WEBP", "HEIC", "PDF"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return format == n; });
}

const char* chatCase(const ChatAttachmentError& e) {
    switch (e.errorCase()) {
    case ChatAttachmentError::Case::unsupported: return "unsupported";
    case ChatAttachmentError::Case::tooLarge: return "too large";
    case ChatAttachmentError::Case::totalTooLarge: return "total too large";
    case ChatAttachmentError::Case::tooMany: return "too many";
    case ChatAttachmentError::Case::unreadable: return "unreadable";
    case ChatAttachmentError::Case::notText: return "not text";
    }
    // With no default in the switch, a compiler that warns about unhandled cases points at a newly
    // added one; until it has a name, it is reported as a question mark.
    return "?";
}

// An AVIF file names the generic HEIF brands too; identify calls it HEIC.
bool isAvif(const Bytes& b) {
    // The 16 bytes are the box size, the ftyp tag, the major brand and the minor version, so the
    // reads below stay inside the buffer.
    if (b.size() < 16 || std::memcmp(b.data() + 4, "ftyp", 4) != 0) return false;
    // The size is big-endian: 00 00 00 1C is 28, so the loop looks at offsets 8, 12, 16, 20 and
    // 24. Taking the smaller of it and the file's length keeps a box that claims more than the
    // file holds from being read past the end. A size below 12 leaves nothing to compare and gives
    // false.
    const std::size_t box = std::min<std::size_t>(b.size(), std::size_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    for (std::size_t at = 8; at + 4 <= box; at += 4)
        if (std::memcmp(b.data() + at, "avif", 4) == 0 || std::memcmp(b.data() + at, "avis", 4) == 0) return true;
    return false;
}

// Whether the decoder itself reads the bytes, every check of ours aside: Qt's
// reader held to the format, libheif for HEIF. What it does not read is the
// decoder's limit, not a header check's.
bool decoderReads(const Bytes& bytes, const Verdict& v) {
    // Each libheif step runs only if the one before succeeded, so after a failure the later
    // pointers are still null and the releases below skip them. The context borrows the bytes
    // without copying, so they must outlive it; it is freed before returning.
    if (v.format == "HEIC") {
        heif_context* ctx = heif_context_alloc();
        bool ok = heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code == heif_error_Ok;
        heif_image_handle* handle = nullptr;
        ok = ok && heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok;
        heif_image* image = nullptr;
        ok = ok && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
                       heif_error_Ok;
        if (image) heif_image_release(image);
        if (handle) heif_image_handle_release(handle);
        heif_context_free(ctx);
        return ok;
    }
    // Folds identify's variants into the names Qt knows: BMP3 becomes bmp and TIFF64 becomes tiff.
    // Other names are only put in lower case.
    const std::string f = v.format.substr(0, 3) == "BMP" ? "bmp" : v.format.substr(0, 4) == "TIFF" ? "tiff" : v.format;
    QByteArray lower = QByteArray::fromStdString(f).toLower();
    if (lower == "jpeg" || lower == "png" || lower == "gif" || lower == "bmp" || lower == "tiff" || lower == "webp") {
        QImage image;
        return image.loadFromData(bytes.data(), int(bytes.size()), lower.constData());
    }
    return false;
}

// These words become part of the tally keys, so two refusals given the same text would be added up
// as one.
const char* refusalName(PictureRefusal r) {
    switch (r) {
    case PictureRefusal::notAPicture: return "not a picture";
    case PictureRefusal::damaged: return "damaged";
    case PictureRefusal::tooManyScans: return "too many scans";
    case PictureRefusal::tooLarge: return "too large";
    case PictureRefusal::needsMemory: return "needs more memory";
    case PictureRefusal::tookTooLong: return "took too long";
    case PictureRefusal::readerStopped: return "reader stopped";
    case PictureRefusal::readerMissing: return "reader missing";
    case PictureRefusal::readerEnded: return "reader ended";
    case PictureRefusal::tooManyItems: return "too many items";
    case PictureRefusal::tiffOfFloats: return "TIFF of floats";
    case PictureRefusal::tiffOfOddBits: return "TIFF of odd bits";
    case PictureRefusal::tiffOfCmyk16: return "TIFF of 16-bit CMYK";
    case PictureRefusal::os2Bitmap: return "OS/2 bitmap";
    }
    return "?";
}

// One path's answer: read, or refused with a reason, and whether the file was
// within that path's cap by the tools' size (a refusal within it is a fault).
struct Answer {
    std::string path;
    // Starts as true; the readers below change it, and fill in the reason, only when a path
    // refuses.
    bool read = true;
    std::string reason;
    // A path that never sets this has no cap here, so its refusals count as within it.
    bool withinCap = true;
};

// Why the header checks refused it, or what the decoder did.
std::string headerReason(const Bytes& bytes) {
    // The colour and thumbnail calls say only that they failed, so the header check is run again
    // to find the reason. If it admits the bytes, the failure came later and is put down to the
    // decoder.
    const auto admitted = admitPicture(bytes, pictureFormats::brought);
    return admitted ? "decoder" : refusalName(admitted.refusal);
}

// Tries every path even after one refuses, so a file can have several reasons. A HEIF picture gets
// three answers (grey, colour, chat), any other five. If the tools read nothing, the size is 0 and
// withinCap carries no meaning; main then looks only at whether the paths read the file.
std::vector<Answer> readPicture(const Bytes& bytes, const std::string& name, const Verdict& v) {
    const bool heif = v.format == "HEIC", jpeg = v.format == "JPEG";
    const std::int64_t pixels = v.width * v.height;
    // Qt holds 16-bit samples as 8 bytes a pixel, charged as two pixels of 4.
    const std::int64_t charged = pixels * (v.depth > 8 ? 2 : 1);
    const std::int64_t greyCap =
        pixelsForFile(GrayImage::maxDecodedPixels, bytes.size(), GrayImage::maxDecodedPixelsOfLargeFiles);
    const std::int64_t scaledCap = heif ? QtImageCodec::defaultMaxHeifPixels
                                   : jpeg ? qtpictures::maxScaledJpegPixels
                                          : qtpictures::maxLoadedPixels;
    // JPEG and HEIF are charged by plain pixels whatever their depth, the rest by the doubled
    // figure: a 16-bit PNG of 5000 x 4000 has 20 million pixels and is charged 40 million.
    const std::int64_t scaledCharge = jpeg || heif ? pixels : charged;
    std::vector<Answer> out;

    Answer grey{"grey (placing, tracing)"};
    // HEIF must fit both the grey cap and the codec's own. This path compares the depth-adjusted
    // charge for every format, so a 10-bit HEIC counts double here but not under colour.
    grey.withinCap = (heif ? std::min(greyCap, QtImageCodec::defaultMaxHeifPixels) : greyCap) >= charged;
    try {
        (void)GrayImage::decode(bytes, 3000);
    } catch (const GrayImage::DecodeError& e) {
        // Caught ahead of the general handler to keep the typed reason, which gives the same
        // wording as the other paths. Other standard exceptions are reported by their own message.
        grey.read = false;
        grey.reason = refusalName(e.reason());
    } catch (const std::exception& e) {
        grey.read = false;
        grey.reason = e.what();
    }
    out.push_back(grey);

    Answer colour{"colour"};
    colour.withinCap = scaledCap >= scaledCharge;
    if (!ImageCodec::current()->decodeColor(bytes, std::int64_t{2048} * 2048)) {
        colour.read = false;
        colour.reason = headerReason(bytes);
    }
    out.push_back(colour);

    if (!heif) {
        Answer thumbnail{"thumbnail"};
        thumbnail.withinCap = scaledCap >= scaledCharge;
        if (!ImageThumbnailer::current()->thumbnailPNG(bytes, 256)) {
            thumbnail.read = false;
            thumbnail.reason = headerReason(bytes);
        }
        out.push_back(thumbnail);

        Answer whole{"whole"};
        // The cap is the same limit that is passed to load below, for JPEG too, so a JPEG can be
        // judged by a different cap here than under colour and thumbnail.
        whole.withinCap = qtpictures::maxLoadedPixels >= charged;
        QImage image;
        // Holds a defined value in case load refuses without giving a reason.
        PictureRefusal why = PictureRefusal::notAPicture;
        if (!qtpictures::load(image, bytes, pictureFormats::brought, qtpictures::maxLoadedPixels, &why)) {
            whole.read = false;
            whole.reason = refusalName(why);
        }
        out.push_back(whole);
    }

    Answer chat{"chat"};
    // Two limits apply, pixels and file size; exceeding either one makes a refusal count as past
    // the cap.
    chat.withinCap = scaledCap >= scaledCharge && std::int64_t(bytes.size()) <= ChatAttachmentLimits::maxImageInputBytes;
    const auto sent = ChatAttachmentLoader::image(bytes, name);
    if (const auto* e = std::get_if<ChatAttachmentError>(&sent)) {
        chat.read = false;
        chat.reason = chatCase(*e);
    }
    out.push_back(chat);
    return out;
}

// The text path has no cap and main asks no decoder about PDFs, so any refusal there of a PDF that
// pdftotext reads is a fault. The chat path is excused only by its byte limit.
std::vector<Answer> readPdf(const Bytes& bytes, const std::string& name) {
    std::vector<Answer> out;
    Answer text{"PDF text"};
    if (!pdfText::extract(bytes)) {
        text.read = false;
        text.reason = "refused";
    }
    out.push_back(text);
    Answer chat{"chat"};
    chat.withinCap = std::int64_t(bytes.size()) <= ChatAttachmentLimits::maxPDFBytes;
    const auto sent = ChatAttachmentLoader::pdf(bytes, name);
    if (const auto* e = std::get_if<ChatAttachmentError>(&sent)) {
        chat.read = false;
        chat.reason = chatCase(*e);
    }
    out.push_back(chat);
    return out;
}

// Every counted file is in either toolsRead or toolsRefuse, so these two add up to files. The maps
// count refusals, not files: one picture refused on three paths adds three.
struct Tally {
    int files = 0, toolsRead = 0, outOfFormats = 0, accepted = 0;
    int toolsRefuse = 0, toolsRefuseWeRead = 0;
    std::map<std::string, int> faults, decoderLimits, pastCaps;
};

// Two entries come out as "chat: too large 2; colour: decoder 1", in key order. An empty map gives
// a dash, so the table cell is not blank.
std::string joined(const std::map<std::string, int>& m) {
    std::string s;
    for (const auto& [k, n] : m) s += (s.empty() ? "" : "; ") + k + " " + std::to_string(n);
    return s.empty() ? "-" : s;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed;
    // offscreen lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object is built, because Qt takes the options it recognises
    // out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS\n", argv[0]);
        return 2;
    }
    installInProcessReading();
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    std::map<std::string, Tally> tallies;
    std::vector<std::string> faults, readAlone;
    for (const QString& set : corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // Creates the entry at once, so a collection with no files still gets a row of zeros.
        Tally& t = tallies[set.toStdString()];
        const QDir dir(corpus.filePath(set));
        for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
            if (file == "SOURCE") continue;
            const QString path = dir.filePath(file);
            QFile f(path);
            // A file that cannot be opened is passed over before the count and appears in no
            // column.
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray raw = f.readAll();
            const Bytes bytes(raw.begin(), raw.end());
            const std::string name = file.toStdString();
            ++t.files;
            const Verdict v = toolsVerdict(path);
            // Must stay the same test as in toolsVerdict, so that the verdict and the paths tried
            // are of the same kind.
            const bool pdf = path.endsWith(".pdf", Qt::CaseInsensitive);
            const auto answers = pdf ? readPdf(bytes, name) : readPicture(bytes, name, v);
            const bool allRead = std::all_of(answers.begin(), answers.end(), [](const Answer& a) { return a.read; });
            if (!v.read) {
                ++t.toolsRefuse;
                if (allRead) {
                    ++t.toolsRefuseWeRead;
                    readAlone.push_back(set.toStdString() + "/" + name);
                }
                // Without a verdict there is nothing to hold a refusal against, so such a file
                // never becomes a fault.
                continue;
            }
            ++t.toolsRead;
            // These files stay in toolsRead but are neither accepted nor faults, even when every
            // path read them.
            if (!readHere(v.format) || isAvif(bytes)) {
                ++t.outOfFormats;
                continue;
            }
            if (allRead) ++t.accepted;
            const bool decoderLimit = !pdf && !decoderReads(bytes, v);
            for (const Answer& a : answers) {
                if (a.read) continue;
                const std::string key = a.path + ": " + a.reason;
                // The cap is looked at first: a refusal past it goes to pastCaps whatever the
                // decoder does. Within it, a file the bare decoder also fails on is a decoder
                // limit, and only the remainder are faults. A damaged TIFF that Qt cannot load,
                // refused by colour and chat within their caps, adds two decoder limits and no
                // fault.
                if (a.withinCap && decoderLimit) {
                    ++t.decoderLimits[key];
                } else if (a.withinCap) {
                    ++t.faults[key];
                    faults.push_back(set.toStdString() + "/" + name + " (" + v.format + " " + std::to_string(v.width) +
                                     "x" + std::to_string(v.height) + ", " + std::to_string(bytes.size()) +
                                     " bytes): " + key);
                } else {
                    ++t.pastCaps[key];
                }
            }
        }
    }
    // The header, the separator and each row must keep the same nine cells in the same order, or
    // the Markdown table breaks.
    std::printf("| collection | files | tools read | not a format read here | accepted on every path | refused within "
                "the caps (faults) | the decoder itself does not read | refused past the caps | tools refuse (of them "
                "read here) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [set, t] : tallies)
        std::printf("| %s | %d | %d | %d | %d | %s | %s | %s | %d (%d) |\n", set.c_str(), t.files, t.toolsRead,
                    t.outOfFormats, t.accepted, joined(t.faults).c_str(), joined(t.decoderLimits).c_str(),
                    joined(t.pastCaps).c_str(), t.toolsRefuse, t.toolsRefuseWeRead);
    for (const std::string& f : faults) std::printf("FAULT %s\n", f.c_str());
    for (const std::string& f : readAlone) std::printf("READ, TOOLS REFUSE %s\n", f.c_str());
    // Decoder limits, refusals past the caps and files only the application reads leave the result
    // at 0; a wrong call ends with 2 above.
    return faults.empty() ? 0 : 1;
}
