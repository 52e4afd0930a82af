/*
 * Turns picture files into grey float pictures and derives new ones from them: resized, blurred,
 * turned, flipped, padded, or written as PNG. Decoding first sets a pixel cap from the file and
 * its codec, then either takes grey levels the codec has kept or receives rows through a sink that
 * flattens and narrows each one. Resizing runs in two passes, widths before heights, and both
 * decoding and resampling share one set of precomputed weights per direction. The deriving methods
 * leave their source untouched and return a new picture, often a plain copy when there is nothing
 * to do.
 */
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Tracing/BitmapTracer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/Platform/PngCodec.h"
#include "QuarnCore/Foundation/BulkBuffer.h"
#include "QuarnCore/GenerationContext/detail/LaserParallel.h"

namespace quarn {

namespace {

// Builds the sentence carried by DecodeError. maxPixels matters for tooLarge alone, so the other
// reasons can leave it at 0.
std::string refusalText(PictureRefusal reason, std::int64_t maxPixels) {
    switch (reason) {
    // Leaves the switch for the general sentence at the end, which also serves a value that
    // matches no case.
    case PictureRefusal::notAPicture: break;
    case PictureRefusal::damaged: return "The image could not be read: its file is damaged.";
    case PictureRefusal::tooManyScans:
        return "The image is a JPEG saved in more than " + std::to_string(maxJpegScans) +
               " scans, more than are read. Save it again as an ordinary JPEG or as a PNG.";
    case PictureRefusal::needsMemory: return "This picture needs more memory than Tavren gives one picture.";
    case PictureRefusal::tookTooLong: return "This picture takes longer to read than Tavren gives one picture.";
    case PictureRefusal::readerStopped: return "The picture reader stopped on this picture: its file may be damaged.";
    case PictureRefusal::readerEnded: return "The picture reader was stopped while it read this picture.";
    case PictureRefusal::readerMissing: return "The image could not be read: " + readerMissingSentence();
    case PictureRefusal::tooManyItems:
        return "This HEIC picture is made of more pieces than Tavren reads in the time it gives one picture.";
    case PictureRefusal::tiffOfFloats:
    case PictureRefusal::tiffOfOddBits:
    case PictureRefusal::tiffOfCmyk16:
    case PictureRefusal::os2Bitmap: return "The image could not be read. " + unreadKindSentence(reason);
    case PictureRefusal::tooLarge: {
        // Whole megapixels, rounded down: the large files' cap of 67,108,864 pixels reads as 67,
        // and 33,554,432 reads as 33.
        const std::int64_t megapixels = maxPixels / 1'000'000;
        const std::string most = std::to_string(megapixels) + (megapixels == 1 ? " megapixel" : " megapixels");
        // The path's own cap, whatever the file's size, or a cap its size sets.
        if (maxPixels >= GrayImage::maxDecodedPixelsOfLargeFiles)
            return "The image is too large to read: a picture may hold at most " + most + " here.";
        return "The image is too large to read: a file of this size may hold at most " + most + ".";
    }
    }
    return "The image could not be read. Use a PNG, JPEG, TIFF, HEIC or similar file.";
}

} // namespace

GrayImage::DecodeError::DecodeError() : DecodeError(PictureRefusal::notAPicture) {}

// The cap goes into the message and is not stored; afterwards only the reason can be asked for.
GrayImage::DecodeError::DecodeError(PictureRefusal reason, std::int64_t maxPixels)
    : Error(refusalText(reason, maxPixels)), reason_(reason) {}

GrayImage::GrayImage(std::int64_t w, std::int64_t h, std::vector<float> px)
    : width(w), height(h), pixels(std::move(px)) {
    // Checks the member, since px has already been moved from. The other methods index by y *
    // width + x without a bounds check, so a size that does not match would send them outside the
    // buffer.
    assert(w >= 0 && h >= 0 && pixels.size() == static_cast<std::size_t>(w * h) && "pixel count matches the size");
}

namespace {

// Lines of `count` values resampled to `n`: area average when shrinking,
// linear interpolation when enlarging. Every line of a picture shares the
// same weights, so they are worked out once.
class LineResampler {
public:
    // Needs count and n of at least 1; callers rule out empty sizes first. Equal sizes count as
    // shrinking and give each output one whole input.
    LineResampler(std::int64_t count, std::int64_t n) : c_(count), n_(n), shrinks_(count >= n) {
        const double r = static_cast<double>(c_) / static_cast<double>(n_);
        outputs_.resize(static_cast<std::size_t>(n_));
        for (std::int64_t i = 0; i < n_; ++i) {
            Output& o = outputs_[static_cast<std::size_t>(i)];
            // The taps of all outputs lie in one flat vector; first and last mark this output's
            // half-open range in it.
            o.first = taps_.size();
            if (shrinks_) {
                // Output i covers the inputs from lo to hi. From 5 values to 2, r is 2.5: output 0
                // takes inputs 0 and 1 whole and half of input 2, and output 1 takes the other
                // half with inputs 3 and 4.
                const double lo = static_cast<double>(i) * r, hi = static_cast<double>(i + 1) * r;
                // The j < c_ test keeps the last output inside the line even if rounding puts hi
                // slightly above the input count.
                for (auto j = static_cast<std::int64_t>(std::floor(lo)); j < c_ && static_cast<double>(j) < hi; ++j) {
                    // The length of input j that lies between lo and hi, at most 1.
                    const double w = std::min(static_cast<double>(j + 1), hi) - std::max(static_cast<double>(j), lo);
                    if (w > 0) {
                        taps_.push_back({j, w});
                        o.weights += w;
                    }
                }
                o.fallback = std::min(static_cast<std::int64_t>(lo), c_ - 1);
            } else {
                // Lines up the centres of the samples, not their left edges, and clamps at the
                // ends. From 2 values to 4 the positions are 0, 0.25, 0.75 and 1, so the outer
                // outputs repeat the end values.
                const double p = std::clamp((static_cast<double>(i) + 0.5) * r - 0.5, 0.0, static_cast<double>(c_ - 1));
                o.fallback = static_cast<std::int64_t>(std::floor(p));
                o.t = static_cast<float>(p - static_cast<double>(o.fallback));
            }
            o.last = taps_.size();
        }
    }

    // Reads the weights and writes only to out, so one resampler can serve several workers at
    // once. values must hold c_ entries and out n_ entries.
    void operator()(std::span<const float> values, std::span<float> out) const {
        const auto at = [](std::int64_t i) { return static_cast<std::size_t>(i); };
        for (std::int64_t i = 0; i < n_; ++i) {
            const Output& o = outputs_[at(i)];
            if (shrinks_) {
                double sum = 0;
                for (std::size_t k = o.first; k < o.last; ++k) sum += values[at(taps_[k].index)] * taps_[k].weight;
                // Dividing by the summed weights keeps a flat line flat, even where the overlaps
                // do not add up to exactly r.
                out[at(i)] = o.weights > 0 ? static_cast<float>(sum / o.weights) : values[at(o.fallback)];
            } else {
                const std::int64_t k = o.fallback;
                // At the last input there is no right neighbour, so its value is taken as it is.
                out[at(i)] = k + 1 < c_ ? (1 - o.t) * values[at(k)] + o.t * values[at(k + 1)] : values[at(k)];
            }
        }
    }

private:
    struct Tap {
        std::int64_t index;
        double weight;
    };
    // How one output is made: a range of taps and their sum when shrinking, or a left neighbour
    // and the fraction t towards the next input when enlarging.
    struct Output {
        std::size_t first = 0, last = 0;
        double weights = 0;
        std::int64_t fallback = 0; // the value taken without weights; the left neighbour when enlarging
        float t = 0;
    };
    std::int64_t c_, n_;
    bool shrinks_;
    std::vector<Tap> taps_;
    std::vector<Output> outputs_;
};

// The columns of rows already narrowed to `nw`, resampled from `height` to `nh`.
std::vector<float> resampledColumns(const std::vector<float>& pass1, std::int64_t nw, std::int64_t height,
                                    std::int64_t nh, int workers) {
    const auto at = [](std::int64_t i) { return static_cast<std::size_t>(i); };
    std::vector<float> out = hugePagedVector<float>(at(nw * nh));
    const LineResampler column(height, nh);
    laser::parallelSlices(workers, nw, GrayImage::columnSlice, [&](std::int64_t x0, std::int64_t x1) {
        // A few columns at a time, gathered row by row to read whole cache lines.
        const std::int64_t cw = x1 - x0;
        // Both buffers hold columns as contiguous runs, column x starting at (x - x0) * height or
        // * nh, because the resampler works on contiguous spans. They belong to one slice, so
        // workers share no scratch space.
        std::vector<float> in(at(cw * height)), resized(at(cw * nh));
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = x0; x < x1; ++x) in[at((x - x0) * height + y)] = pass1[at(y * nw + x)];
        for (std::int64_t k = 0; k < cw; ++k)
            column(std::span<const float>(in.data() + k * height, at(height)),
                   std::span<float>(resized.data() + k * nh, at(nh)));
        // Writes only columns x0 to x1 of the result, so slices never touch the same element and
        // need no lock.
        for (std::int64_t y = 0; y < nh; ++y)
            for (std::int64_t x = x0; x < x1; ++x) out[at(y * nw + x)] = resized[at((x - x0) * nh + y)];
    });
    return out;
}

} // namespace

// For a codec that does not bound its own decode, the smaller of two limits applies: what the
// file's size allows, and what its bytes could code.
std::int64_t GrayImage::maxPixelsOf(std::span<const std::uint8_t> data, const ImageCodec& codec) {
    if (codec.boundsItsDecode()) return maxDecodedPixelsOfLargeFiles;
    return std::min(pixelsForFile(maxDecodedPixels, data.size(), maxDecodedPixelsOfLargeFiles),
                    pixelsItsBytesCode(data.size(), codec.pixelsPerByte(data)));
}

GrayImage GrayImage::decode(std::span<const std::uint8_t> data, std::int64_t maxSide, const ImageCodec* codec) {
    // Keeps the current codec alive for the whole decode, as the code below uses it through a
    // plain pointer.
    std::shared_ptr<const ImageCodec> held;
    if (!codec) {
        held = ImageCodec::current();
        codec = held.get();
    }
    // Worked out before decoding, as the row path hands it to the codec and both paths name it in
    // their errors.
    const std::int64_t cap = maxPixelsOf(data, *codec);
    // A codec that keeps grey delivers finished levels, which are returned as they come: the
    // narrowing and rounding below do not apply to them.
    if (codec->keepsGrey()) {
        auto kept = codec->keptGrey(data, maxSide);
        if (!kept) throw DecodeError(kept.refusal(), cap);
        return GrayImage(kept->width, kept->height, std::move(kept->levels));
    }
    // Each row is drawn over white and narrowed as it arrives, so only the
    // narrowed rows are held, never the picture at full size in grey.
    std::int64_t w = 0, h = 0, nw = 0, nh = 0;
    std::vector<float> narrowed, line;
    std::optional<LineResampler> row;
    GrayRowSink sink;
    // Must run before the first row, since it sets the sizes and buffers that the row callback
    // writes to. Returning false turns the picture down.
    sink.begin = [&](std::int64_t width, std::int64_t height, bool) {
        if (width <= 0 || height <= 0) return false;
        w = width;
        h = height;
        const double scale = std::min(static_cast<double>(maxSide) / static_cast<double>(std::max(w, h)), 1.0);
        // At least one pixel each way: 10000 × 3 with maxSide 1000 has scale 0.1, and the height
        // of 0.3 would otherwise round to 0.
        nw = std::max<std::int64_t>(1, std::llround(static_cast<double>(w) * scale));
        nh = std::max<std::int64_t>(1, std::llround(static_cast<double>(h) * scale));
        try {
            // Narrowed in width but still at full height, because the column pass needs every
            // source row.
            narrowed = hugePagedVector<float>(static_cast<std::size_t>(nw * h));
            if (nw != w) {
                line.resize(static_cast<std::size_t>(w));
                row.emplace(w, nw);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    };
    sink.row = [&](std::int64_t y, std::span<const std::uint16_t> grey, std::span<const std::uint16_t> alpha) {
        // A row that keeps its width is written straight into place; otherwise it goes through
        // line, which all rows share, so rows must then arrive one at a time.
        float* to = nw == w ? narrowed.data() + y * nw : line.data();
        // Transparent parts are drawn over white so they are never burned.
        for (std::size_t x = 0; x < grey.size(); ++x) {
            // Grey is not premultiplied: black at half alpha gives 0.5, and full transparency
            // gives 1 whatever grey lies beneath. An empty alpha span means the row is opaque.
            const double g = grey[x] / 65535.0;
            const double a = alpha.empty() ? 1.0 : alpha[x] / 65535.0;
            to[x] = static_cast<float>(g * a + (1.0 - a));
        }
        if (row) (*row)(line, std::span<float>(narrowed.data() + y * nw, static_cast<std::size_t>(nw)));
        return true;
    };
    std::optional<PictureRefusal> refused;
    sink.refused = [&refused](PictureRefusal why) { refused = why; };
    // Also refuses a decode that reports success without having announced a usable size. A codec
    // that gave no reason counts as notAPicture.
    if (!codec->decodeRows(data, cap, sink) || w <= 0 || h <= 0)
        throw DecodeError(refused.value_or(PictureRefusal::notAPicture), cap);
    line = {};

    const int workers = laser::generationWorkers();
    GrayImage image = nh == h ? GrayImage(nw, h, std::move(narrowed))
                              : GrayImage(nw, nh, resampledColumns(narrowed, nw, h, nh, workers));
    // Snaps each level to a multiple of 1/255, so 0.5 becomes 128/255. pngData then writes these
    // levels without loss, and full black and white are exactly 0 and 1, as isBilevel requires.
    laser::parallelSlices(workers, image.height, rowSlice, [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t i = y0 * image.width; i < y1 * image.width; ++i) {
            float& p = image.pixels[static_cast<std::size_t>(i)];
            p = static_cast<float>(std::lround(std::clamp(p, 0.0f, 1.0f) * 255.0f)) / 255.0f;
        }
    });
    return image;
}

// Covers the same fields as ==, so equal pictures hash alike. Each mix depends on the hash so far,
// which makes pixel order count; the cost grows with the pixel count.
std::size_t GrayImage::hashValue() const {
    std::size_t h = std::hash<std::int64_t>{}(width);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>{}(height));
    for (float p : pixels) mix(std::hash<float>{}(p));
    return h;
}

std::optional<std::vector<std::uint8_t>> GrayImage::pngData() const {
    std::vector<std::uint8_t> bytes(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const float v = pixels[i];
        // NaN is tested by name because it fails v < 0 and has no defined rounding; it becomes
        // black. Values above 1 become 255.
        bytes[i] = (std::isnan(v) || v < 0) ? 0 : static_cast<std::uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
    }
    return PngCodec::encodeGray8(width, height, bytes);
}

// Compares exactly, so a level such as 0.999 makes it false. A picture without pixels counts as
// bilevel.
bool GrayImage::isBilevel() const {
    return std::all_of(pixels.begin(), pixels.end(), [](float p) { return p == 0.0f || p == 1.0f; });
}

GrayImage GrayImage::rotated(int quarterTurns) const {
    // The mask also folds negative turns: -1 gives 3 and 5 gives 1.
    const int r = quarterTurns & 3;
    if (r == 0) return *this;
    if (r == 2) {
        GrayImage out = *this;
        // Reversing the whole buffer swaps rows and columns end for end at once, which is a half
        // turn.
        std::reverse(out.pixels.begin(), out.pixels.end());
        return out;
    }
    std::vector<float> out(pixels.size());
    const std::int64_t nw = height;
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const float v = pixels[static_cast<std::size_t>(y * width + x)];
            // In a 3 × 2 picture the top left pixel goes to column 1 of row 0, the top right
            // corner, for one turn; for three turns it goes to column 0 of row 2, the bottom left.
            if (r == 1) out[static_cast<std::size_t>(x * nw + (height - 1 - y))] = v;
            else out[static_cast<std::size_t>((width - 1 - x) * nw + y)] = v;
        }
    return GrayImage(height, width, std::move(out));
}

GrayImage GrayImage::flippedHorizontally() const {
    GrayImage out = *this;
    for (std::int64_t y = 0; y < height; ++y) {
        auto row = out.pixels.begin() + y * width;
        std::reverse(row, row + width);
    }
    return out;
}

GrayImage GrayImage::flippedVertically() const {
    GrayImage out = *this;
    // Stops at half the height, as going on would swap the rows back. The middle row of an odd
    // height stays put.
    for (std::int64_t y = 0; y < height / 2; ++y)
        std::swap_ranges(out.pixels.begin() + y * width, out.pixels.begin() + (y + 1) * width,
                         out.pixels.begin() + (height - 1 - y) * width);
    return out;
}

GrayImage GrayImage::padded(double aspect) const {
    // Written as a negated comparison so that a NaN aspect also returns the picture unchanged.
    if (width <= 0 || height <= 0 || !(aspect > 0)) return *this;
    const double current = static_cast<double>(width) / static_cast<double>(height);
    if (std::abs(current - aspect) < 1e-9) return *this;
    std::int64_t nw = width, nh = height;
    // Only one side grows: 100 × 50 becomes 150 × 50 for aspect 3 and 100 × 100 for aspect 1. The
    // max keeps the new side from falling below the old one, so the offsets below cannot be
    // negative.
    if (aspect > current) nw = std::max<std::int64_t>(width, std::llround(aspect * static_cast<double>(height)));
    else nh = std::max<std::int64_t>(height, std::llround(static_cast<double>(width) / aspect));
    if (nw == width && nh == height) return *this;
    std::vector<float> out(static_cast<std::size_t>(nw * nh), 1.0f);
    // Centres the picture; when the margin is odd, the extra pixel goes to the right or the
    // bottom.
    const std::int64_t ox = (nw - width) / 2, oy = (nh - height) / 2;
    for (std::int64_t y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + y * width, width, out.begin() + (y + oy) * nw + ox);
    return GrayImage(nw, nh, std::move(out));
}


std::vector<float> GrayImage::resample(std::span<const float> values, std::int64_t n) {
    const auto c = static_cast<std::int64_t>(values.size());
    // An empty line or a count of zero or less gives the values back unchanged, which also keeps
    // the resampler from dividing by zero.
    if (c == 0 || n <= 0 || n == c) return {values.begin(), values.end()};
    std::vector<float> out(static_cast<std::size_t>(n));
    LineResampler(c, n)(values, out);
    return out;
}

GrayImage GrayImage::resampled(std::int64_t nw, std::int64_t nh) const {
    if (nw <= 0 || nh <= 0 || (nw == width && nh == height)) return *this;
    // With no source pixels to sample, the result has the requested size and is all 0, which is
    // black.
    if (width <= 0 || height <= 0) return GrayImage(nw, nh, std::vector<float>(static_cast<std::size_t>(nw * nh)));
    const int workers = laser::generationWorkers();
    const auto at = [](std::int64_t i) { return static_cast<std::size_t>(i); };
    // Rows, then columns; every slice writes only its own rows or columns.
    std::vector<float> pass1 = hugePagedVector<float>(at(nw * height));
    const LineResampler across(width, nw);
    laser::parallelSlices(workers, height, rowSlice, [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const std::span<const float> row(pixels.data() + y * width, at(width));
            const std::span<float> to(pass1.data() + y * nw, at(nw));
            // With the width unchanged the rows are copied, and only the column pass changes
            // values.
            if (nw == width) std::copy(row.begin(), row.end(), to.begin());
            else across(row, to);
        }
    });
    if (nh == height) return GrayImage(nw, nh, std::move(pass1));
    return GrayImage(nw, nh, resampledColumns(pass1, nw, height, nh, workers));
}

GrayImage GrayImage::blurred(double sigma) const {
    // The negated test sends NaN back unchanged as well.
    if (!(sigma > 0.05)) return *this;
    return GrayImage(width, height, BitmapTracer::gaussianBlur(pixels, width, height, sigma));
}

} // namespace quarn
