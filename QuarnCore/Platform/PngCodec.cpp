/*
 * Decodes PNG bytes into rows of 16-bit grey levels, with alpha where the picture has it, and
 * encodes grey, RGB or RGBA samples, both through libpng. Reading checks the signature and chunk
 * lengths, then runRead feeds the caller's sink; the encoders all pass through encode to runWrite,
 * which pulls rows from a RowSource. libpng reports errors by a long jump, so the state of each
 * run lives in an object owned by the function that called it. A mutex-guarded pointer holds the
 * process's current codec, a PngCodec until another is installed.
 */
#include "QuarnCore/Platform/PngCodec.h"

#include <algorithm>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <new>

#include <png.h>

namespace quarn {

namespace {

// libpng requires that an error handler never return. During a read or write the jump lands at the
// setjmp in runRead or runWrite, which then returns false.
[[noreturn]] void failQuietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warnQuietly(png_structp, png_const_charp) {}

struct ReadSource {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
    // pos never passes the end, so the subtraction cannot wrap, whereas pos + n could. With 10
    // bytes left, a request for 11 fails and leaves pos where it was.
    if (n > src->data.size() - src->pos) png_error(png, "cut short");
    std::memcpy(out, src->data.data() + src->pos, n);
    src->pos += n;
}

// State of one decode. source only views the caller's bytes; buffer holds a single row, or the
// whole picture when it is interlaced. channels and bitDepth describe the samples after libpng's
// conversions, not those in the file.
struct ReadWork {
    ReadSource source;
    std::int64_t maxPixels = 0;
    const GrayRowSink* sink = nullptr;
    std::vector<std::uint8_t> buffer;
    std::vector<png_bytep> rows;
    std::vector<std::uint16_t> grey, alpha;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int bitDepth = 0;
};

// Sizes the level rows once for the whole picture, then announces it to the sink. alpha stays
// empty when there is no alpha channel, and a failed allocation becomes false.
bool beginRows(ReadWork* work) {
    try {
        work->grey.resize(work->width);
        if (work->channels == 2) work->alpha.resize(work->width);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return work->sink->begin(work->width, work->height, work->channels == 2);
}

// One row of libpng's samples handed to the sink as 16-bit levels.
bool deliverRow(ReadWork* work, std::uint32_t r, const std::uint8_t* row) {
    const int step = work->channels;
    const bool hasAlpha = step == 2;
    for (std::uint32_t c = 0; c < work->width; ++c) {
        if (work->bitDepth == 16) {
            // The row is plain bytes with no promise of 16-bit alignment, hence the copy. With
            // alpha, column 3 has its grey at byte 12 and its alpha at byte 14.
            std::memcpy(&work->grey[c], row + 2 * step * c, 2);
            if (hasAlpha) std::memcpy(&work->alpha[c], row + 2 * step * c + 2, 2);
        } else {
            // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes
            // 32896 and 255 becomes 65535.
            work->grey[c] = static_cast<std::uint16_t>(row[step * c] * 257);
            if (hasAlpha) work->alpha[c] = static_cast<std::uint16_t>(row[step * c + 1] * 257);
        }
    }
    return work->sink->row(r, work->grey, work->alpha);
}

// Everything libpng may jump out of stays in this frame; the C++ objects it
// touches live in `work`, owned by the caller.
bool runRead(png_structp png, png_infop info, ReadWork* work) {
    // The jump runs no destructors, so a vector declared as a local below would leak its memory on
    // an error.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &work->source, readBytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (w == 0 || h == 0) return false;
    // Refuse oversized pictures before anything is allocated for them.
    if (static_cast<std::int64_t>(w) * static_cast<std::int64_t>(h) > work->maxPixels)
        return work->sink->refuse(PictureRefusal::tooLarge);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // The conversions from here on bring every colour type down to one grey channel, with alpha if
    // the file has it or a tRNS chunk supplies it, at 8 or 16 bits.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // A palette type carries the colour bit as well, so palettes expanded to RGB also turn grey
    // here. The 1 makes libpng convert without complaint, and the negative weights select its
    // defaults.
    if (colorType & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    // PNG stores 16-bit samples high byte first; after the swap deliverRow can copy them straight
    // into native integers.
    if (std::endian::native == std::endian::little && depth == 16) png_set_swap(png);
    // Gives 1 for a plain picture and 7 for an interlaced one. It has to precede
    // png_read_update_info, after which the getters report the converted layout.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    work->width = w;
    work->height = h;
    work->channels = png_get_channels(png, info);
    work->bitDepth = png_get_bit_depth(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // Two channels of two bytes make at most four bytes a pixel. Any other layout would not match
    // the offsets deliverRow computes.
    if (rowBytes > static_cast<std::size_t>(w) * 4 || (work->channels != 1 && work->channels != 2)) return false;
    if (passes == 1) {
        // Rows go to the sink as they are read, so no whole-picture buffer is held.
        try {
            work->buffer.assign(rowBytes, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!beginRows(work)) return false;
        for (png_uint_32 r = 0; r < h; ++r) {
            png_read_row(png, work->buffer.data(), nullptr);
            if (!deliverRow(work, r, work->buffer.data())) return false;
        }
        return true;
    }
    // An interlaced picture's last pass fills every row, so all are held until then.
    try {
        // With four bytes a pixel at most, maxPixels also bounds this buffer: 1000 by 500 pixels
        // of 16-bit grey and alpha take 2,000,000 bytes.
        work->buffer.assign(rowBytes * h, 0);
        work->rows.resize(h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (png_uint_32 r = 0; r < h; ++r) work->rows[r] = work->buffer.data() + rowBytes * r;
    png_read_image(png, work->rows.data());
    // The sink hears of an interlaced picture only once all of it has decoded. A plain one that
    // breaks off midway has already delivered rows, so the final result decides whether they
    // count.
    if (!beginRows(work)) return false;
    for (png_uint_32 r = 0; r < h; ++r)
        if (!deliverRow(work, r, work->rows[r])) return false;
    return true;
}

// State of one encoding. rows and meta point at the caller's objects, which stay valid because
// encode returns only after the run is over.
struct WriteWork {
    std::vector<std::uint8_t> out;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 8;
    int channels = 1; // 1 grey, 3 RGB, 4 RGBA
    const PngCodec::RowSource* rows = nullptr;
    const PngCodec::Metadata* meta = nullptr;
    std::vector<std::uint8_t> row;
};

void writeBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* work = static_cast<WriteWork*>(png_get_io_ptr(png));
    try {
        work->out.insert(work->out.end(), data, data + n);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}
void flushNothing(png_structp) {}

bool runWrite(png_structp png, png_infop info, WriteWork* work) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, work, writeBytes, flushNothing);
    png_set_IHDR(png, info, work->width, work->height, work->bitDepth,
                 work->channels == 4   ? PNG_COLOR_TYPE_RGB_ALPHA
                 : work->channels == 3 ? PNG_COLOR_TYPE_RGB
                                       : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (work->meta->pixelsPerMetre)
        png_set_pHYs(png, info, work->meta->pixelsPerMetre->first, work->meta->pixelsPerMetre->second,
                     PNG_RESOLUTION_METER);
    png_text text{};
    if (work->meta->description) {
        const std::string& description = *work->meta->description;
        // tEXt is Latin-1, so UTF-8 beyond ASCII goes in iTXt, which readers take as UTF-8.
        const bool ascii = std::all_of(description.begin(), description.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        text.compression = ascii ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        // The casts only satisfy libpng's signatures; png_set_text keeps its own copies of the
        // strings.
        text.key = const_cast<png_charp>("Description");
        text.text = const_cast<png_charp>(description.c_str());
        if (ascii) {
            text.text_length = description.size();
        } else {
            text.itxt_length = description.size();
            text.lang = const_cast<png_charp>("");
            text.lang_key = const_cast<png_charp>("");
        }
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // Set after png_write_info, where libpng expects write conversions. Row sources can therefore
    // give 16-bit samples in native byte order.
    if (std::endian::native == std::endian::little && work->bitDepth == 16) png_set_swap(png);
    for (std::uint32_t r = 0; r < work->height; ++r) {
        // A source that returns false ends the run through the same jump as a libpng error, and
        // encode then drops the bytes written so far.
        if (!(*work->rows)(r, work->row.data())) png_error(png, "abandoned");
        png_write_row(png, work->row.data());
    }
    png_write_end(png, info);
    return true;
}

std::optional<std::vector<std::uint8_t>> encode(std::int64_t width, std::int64_t height, int bitDepth,
                                                const PngCodec::RowSource& rows, const PngCodec::Metadata& meta,
                                                int channels = 1) {
    // PNG limits each side to 2147483647, and checking first keeps the casts to 32 bits below from
    // cutting anything off.
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
    if (bitDepth != 8 && bitDepth != 16) return std::nullopt;
    WriteWork work;
    work.channels = channels;
    work.width = static_cast<std::uint32_t>(width);
    work.height = static_cast<std::uint32_t>(height);
    work.bitDepth = bitDepth;
    work.rows = &rows;
    work.meta = &meta;
    // 100 pixels take 400 bytes as 8-bit RGBA and 200 as 16-bit grey.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitDepth / 8) *
                                  static_cast<std::size_t>(channels);
    try {
        work.row.resize(rowBytes);
        // A first guess of half the raw size plus 1024, capped at 64 MiB: 1000 by 1000 pixels of
        // 8-bit grey reserve 501,024 bytes. It is no limit, since writeBytes lets the vector grow.
        work.out.reserve(std::min<std::size_t>(rowBytes * work.height / 2 + 1024, std::size_t{1} << 26));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnQuietly);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    // An error jumps back into runWrite and comes out as false, so the libpng structures are freed
    // on either outcome.
    const bool ok = runWrite(png, info, &work);
    png_destroy_write_struct(&png, &info);
    if (!ok) return std::nullopt;
    return std::move(work.out);
}

std::mutex& codecMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const ImageCodec>& installedCodec() {
    static std::shared_ptr<const ImageCodec> codec = std::make_shared<PngCodec>();
    return codec;
}

} // namespace

// Hands out a shared reference, so a codec in use stays alive when install replaces it meanwhile.
std::shared_ptr<const ImageCodec> ImageCodec::current() {
    std::lock_guard lock(codecMutex());
    return installedCodec();
}

void ImageCodec::install(std::shared_ptr<const ImageCodec> codec) {
    std::lock_guard lock(codecMutex());
    // Null puts the PngCodec back, so current() has a codec to give.
    installedCodec() = codec ? std::move(codec) : std::make_shared<PngCodec>();
}

// Walks the chunk headers without decoding and checks that each declared length stays inside the
// data. Bytes without a PNG signature pass, so true does not mean the data is a PNG; decodeRows
// tests that itself.
bool PngCodec::chunksFit(std::span<const std::uint8_t> data) {
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return true;
    // Chunks after the image data count too: Qt's reader reads the text at the end.
    for (std::size_t at = 8; at + 8 <= data.size();) {
        const std::uint64_t length = std::uint64_t{data[at]} << 24 | std::uint64_t{data[at + 1]} << 16 |
                                     std::uint64_t{data[at + 2]} << 8 | data[at + 3];
        // Length, type and checksum add 12 bytes to a chunk's data: a 13-byte IHDR at 8 takes 25,
        // so the next chunk starts at 33. The loop condition keeps at below the size, so the
        // subtraction cannot wrap.
        if (length > 0x7FFFFFFF || length + 12 > data.size() - at) return false;
        if (std::memcmp(data.data() + at + 4, "IEND", 4) == 0) break;
        at += static_cast<std::size_t>(length) + 12;
    }
    return true;
}

std::optional<DecodedGray> PngCodec::decode(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
    return gatherRows(data, maxPixels);
}

bool PngCodec::decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const {
    // Bytes that are not a PNG return false without a word to the sink, while broken chunk lengths
    // are reported to it as damage.
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return false;
    if (!chunksFit(data)) return sink.refuse(PictureRefusal::damaged);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnQuietly);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    ReadWork work;
    work.source.data = data;
    work.maxPixels = maxPixels;
    work.sink = &sink;
    const bool ok = runRead(png, info, &work);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

std::optional<std::vector<std::uint8_t>> PngCodec::encodeGray8(std::int64_t width, std::int64_t height,
                                                               std::span<const std::uint8_t> samples,
                                                               const Metadata& meta) {
    // The count must match exactly, since the row copies below are not checked again: 4 by 3
    // pixels need 12 samples.
    if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) != samples.size())
        return std::nullopt;
    const auto w = static_cast<std::size_t>(width);
    return encode(width, height, 8, [&](std::int64_t r, std::uint8_t* out) {
        std::memcpy(out, samples.data() + static_cast<std::size_t>(r) * w, w);
        return true;
    }, meta);
}

std::optional<std::vector<std::uint8_t>> PngCodec::encodeGray16(std::int64_t width, std::int64_t height,
                                                                std::span<const std::uint16_t> samples,
                                                                const Metadata& meta) {
    if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) != samples.size())
        return std::nullopt;
    const auto w = static_cast<std::size_t>(width);
    return encode(width, height, 16, [&](std::int64_t r, std::uint8_t* out) {
        // The offset counts 16-bit samples but the length counts bytes: in a picture 100 wide, row
        // 2 starts at sample 200 and copies 200 bytes.
        std::memcpy(out, samples.data() + static_cast<std::size_t>(r) * w, 2 * w);
        return true;
    }, meta);
}

// rows is asked for each row once, from 0 downwards, and fills width * bitDepth / 8 bytes. A depth
// other than 8 or 16 gives none.
std::optional<std::vector<std::uint8_t>> PngCodec::encodeGrayRows(std::int64_t width, std::int64_t height,
                                                                  int bitDepth, const RowSource& rows,
                                                                  const Metadata& meta) {
    return encode(width, height, bitDepth, rows, meta);
}

std::optional<std::vector<std::uint8_t>> PngCodec::encodeColorRows(std::int64_t width, std::int64_t height,
                                                                   bool alpha, const RowSource& rows) {
    // Samples are 8 bits a channel, so rows fills four bytes a pixel with alpha and three without.
    return encode(width, height, 8, rows, {}, alpha ? 4 : 3);
}

} // namespace quarn
