/*
 * Builds height maps from grey pictures or PNG data, measures, samples, crops and rescales them,
 * splits them into connected pieces and writes them back as pictures. Heights and the optional
 * mask are row-major and share one index, so code that changes the grid must rebuild both
 * together. The coverage, bounds and range queries take a missing mask as full coverage.
 * Operations that change a map return a new one and leave the source alone. Unreadable height data
 * throws ImportError, while a mask that can't be read or doesn't fit is dropped without an error.
 */
#include "QuarnCore/Models/HeightMap.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <limits>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Platform/PngCodec.h"
#include "QuarnCore/Project/detail/EnumTable.h"

namespace quarn {

namespace {

constexpr const char* damagedReason = "the stored height map is damaged";

// The value must be 0 or more, as a negative one would wrap to a huge index.
std::size_t idx(std::int64_t i) { return static_cast<std::size_t>(i); }

} // namespace

namespace {
using HeightOrientation = HeightMap::Orientation;
// Both rawValue() and orientation() read this table, so a changed string takes effect in both
// directions, and text saved with the old one is no longer found.
constexpr detail::EnumTable orientationRawValues(HeightMap::allOrientations,
                                                 {{HeightOrientation::top, "top"},
                                                  {HeightOrientation::bottom, "bottom"},
                                                  {HeightOrientation::front, "front"},
                                                  {HeightOrientation::back, "back"},
                                                  {HeightOrientation::left, "left"},
                                                  {HeightOrientation::right, "right"}});
constexpr detail::EnumTable orientationLabels(HeightMap::allOrientations,
                                              {{HeightOrientation::top, "Top (+Z up)"},
                                               {HeightOrientation::bottom, "Bottom (\u2212Z up)"},
                                               {HeightOrientation::front, "Front (\u2212Y up)"},
                                               {HeightOrientation::back, "Back (+Y up)"},
                                               {HeightOrientation::left, "Left (\u2212X up)"},
                                               {HeightOrientation::right, "Right (+X up)"}});
} // namespace

std::string_view HeightMap::rawValue(Orientation o) { return orientationRawValues[o]; }
std::string_view HeightMap::label(Orientation o) { return orientationLabels[o]; }
std::optional<HeightMap::Orientation> HeightMap::orientation(std::string_view raw) {
    return orientationRawValues.find(raw);
}

HeightMap::ImportError::ImportError(Kind kind, std::string reason, const std::string& message)
    : Error(message), kind_(kind), reason_(std::move(reason)) {}

HeightMap::ImportError HeightMap::ImportError::unreadable(std::string reason) {
    // Built before the next line moves `reason` away.
    const std::string message = "The 3D model couldn't be read: " + reason;
    return ImportError(Kind::unreadable, std::move(reason), message);
}

HeightMap::ImportError HeightMap::ImportError::empty() {
    return ImportError(Kind::empty, {}, "The 3D model has no surface to carve.");
}

HeightMap::HeightMap(std::int64_t w, std::int64_t h, std::vector<float> v) : width(w), height(h), values(std::move(v)) {
    // Checked only in builds with assertions on; the indexing in the other methods relies on it.
    assert(w >= 0 && h >= 0 && values.size() == idx(w * h) && "values hold width * height entries");
}

HeightMap::HeightMap(std::int64_t w, std::int64_t h, std::vector<float> v, std::optional<Mask> m)
    : width(w), height(h), values(std::move(v)), mask(std::move(m)) {
    assert(w >= 0 && h >= 0 && values.size() == idx(w * h) && "values hold width * height entries");
    assert((!mask || mask->size() == values.size()) && "mask holds width * height entries");
}

std::size_t HeightMap::hashValue() const {
    std::size_t h = 0;
    // The shifts make the order of the values count. Width and height are mixed in as well,
    // because a 2 x 3 and a 3 x 2 grid can hold the same list of heights.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>{}(width));
    mix(std::hash<std::int64_t>{}(height));
    for (float v : values) mix(std::hash<float>{}(v));
    // A map without a mask and one with a mask of all ones compare unequal, so the presence of the
    // mask goes into the hash too.
    mix(mask.has_value());
    if (mask) {
        mix(mask->size());
        // Nonzero flags hash alike: masks that differ only in 1 against 255 collide, and == still
        // tells them apart.
        for (std::uint8_t f : *mask) mix(f != 0);
    }
    return h;
}

HeightMap HeightMap::fromImage(const GrayImage& image, bool invert) {
    std::vector<float> v = image.pixels;
    if (invert)
        for (float& p : v) p = 1 - p;
    return HeightMap(image.width, image.height, std::move(v));
}

HeightMap HeightMap::fromImage(const GrayImage& image, bool invert, bool leaveOutBackground) {
    HeightMap map = fromImage(image, invert);
    // The background is looked for after the inversion, so it is the lowest part of the finished
    // map. With `invert` set, a white backdrop has become 0 and is what gets left out.
    if (leaveOutBackground) map.mask = footprintMask(GrayImage(map.width, map.height, map.values), 0.007843138f);
    return map;
}

HeightMap HeightMap::fromImage(const GrayImage& image, bool invert, const Mask& m) {
    HeightMap map = fromImage(image, invert);
    // A mask with another number of cells is ignored and the map stays fully covered.
    if (m.size() == map.values.size()) map.mask = m;
    return map;
}

bool HeightMap::isCovered(std::int64_t x, std::int64_t y) const {
    return !mask || (*mask)[idx(y * width + x)] != 0;
}

double HeightMap::coveredFraction() const {
    // An empty mask would otherwise divide 0 by 0.
    if (!mask || mask->empty()) return 1.0;
    const auto covered = std::count_if(mask->begin(), mask->end(), [](std::uint8_t f) { return f != 0; });
    return static_cast<double>(covered) / static_cast<double>(mask->size());
}

std::optional<HeightMap::CellBounds> HeightMap::coveredBounds() const {
    if (height <= 0) return std::nullopt;
    if (!mask) return CellBounds{0, 0, width - 1, height - 1};
    // Starts inside out, so the first covered cell sets all four sides, and x1 is still -1 when
    // none is covered. The bounds are inclusive: covered cells (2, 1) and (4, 3) give 2, 1, 4, 3,
    // a box 4 - 2 + 1 = 3 cells wide.
    CellBounds b{width, height, -1, -1};
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            if ((*mask)[idx(y * width + x)]) {
                b.x0 = std::min(b.x0, x);
                b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y);
                b.y1 = std::max(b.y1, y);
            }
    if (b.x1 < 0) return std::nullopt;
    return b;
}

std::optional<HeightMap::Range> HeightMap::heightRange() const {
    bool any = false;
    Range r{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (mask && !(*mask)[i]) continue;
        any = true;
        // With the running value as first argument, a NaN height fails the comparison and is
        // passed over.
        r.lo = std::min(r.lo, values[i]);
        r.hi = std::max(r.hi, values[i]);
    }
    if (!any) return std::nullopt;
    return r;
}

float HeightMap::sample(double x, double y) const {
    assert(width > 0 && height > 0 && "sampling needs a cell");
    // Positions off the grid take the nearest edge cell. NaN is caught first because it would pass
    // through min and max, and turning it into an integer is undefined.
    const double fx = std::isnan(x) ? 0.0 : std::min(std::max(x, 0.0), static_cast<double>(width - 1));
    const double fy = std::isnan(y) ? 0.0 : std::min(std::max(y, 0.0), static_cast<double>(height - 1));
    const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
    // In the last column or row the second neighbour is the cell itself, so the blend never reads
    // past the grid.
    const std::int64_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const auto tx = static_cast<float>(fx - static_cast<double>(x0));
    const auto ty = static_cast<float>(fy - static_cast<double>(y0));
    auto v = [this](std::int64_t cx, std::int64_t cy) { return values[idx(cy * width + cx)]; };
    // Whole positions give the cell's own height. Between heights 0 and 1 side by side, x = 0.25
    // has tx = 0.25 and gives 0.25.
    return (1 - ty) * ((1 - tx) * v(x0, y0) + tx * v(x1, y0)) + ty * ((1 - tx) * v(x0, y1) + tx * v(x1, y1));
}

HeightMap HeightMap::cropped(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
    assert(0 <= x0 && x0 <= x1 && x1 < width && 0 <= y0 && y0 <= y1 && y1 < height && "crop inside the grid");
    // Both corners belong to the crop: x0 = 2 and x1 = 4 give 3 columns.
    const std::int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    std::vector<float> v(idx(w * h));
    std::optional<Mask> m;
    if (mask) m.emplace(idx(w * h));
    for (std::int64_t y = 0; y < h; ++y) {
        // One offset serves heights and mask: in a map 10 wide, a crop from (2, 1) starts reading
        // at 1 * 10 + 2 = 12.
        const std::size_t from = idx((y + y0) * width + x0);
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(from), w, v.begin() + y * w);
        if (mask) std::copy_n(mask->begin() + static_cast<std::ptrdiff_t>(from), w, m->begin() + y * w);
    }
    return HeightMap(w, h, std::move(v), std::move(m));
}

HeightMap HeightMap::fittedToFullRange() const {
    const auto range = heightRange();
    // The map comes back unchanged when nothing is covered, when it is so flat that the division
    // would only magnify noise, or when it already spans 0 to 1. In these cases uncovered cells
    // keep their heights too.
    if (!range || range->hi - range->lo <= 0.000001f || (range->lo == 0.0f && range->hi == 1.0f)) return *this;
    HeightMap out = *this;
    const float k = 1 / (range->hi - range->lo);
    // Covered heights from 0.2 to 0.6 give k = 2.5, so 0.4 becomes 0.5. Uncovered cells took no
    // part in the range and are set to 0; the clamp catches rounding just past either end.
    for (std::size_t i = 0; i < out.values.size(); ++i) {
        if (mask && !(*mask)[i]) out.values[i] = 0;
        else out.values[i] = std::clamp(k * (values[i] - range->lo), 0.0f, 1.0f);
    }
    return out;
}

std::optional<std::vector<HeightMap::Piece>> HeightMap::footprintPieces(double minFraction) const {
    if (!mask || values.empty()) return std::nullopt;
    struct Info {
        std::int64_t x0, y0, x1, y1, count;
    };
    // The label also marks a cell as visited; -1 means not reached yet.
    std::vector<std::int32_t> labels(values.size(), -1);
    std::vector<Info> infos;
    std::vector<std::int64_t> queue;
    std::int64_t total = 0;
    for (std::int64_t start = 0; start < width * height; ++start) {
        if (!(*mask)[idx(start)] || labels[idx(start)] >= 0) continue;
        const auto label = static_cast<std::int32_t>(infos.size());
        Info info{width, height, -1, -1, 0};
        queue.clear();
        queue.push_back(start);
        // Cells are labelled when they are queued, not when they are taken out, or several
        // neighbours could queue the same cell and it would be counted more than once.
        labels[idx(start)] = label;
        // The queue grows during the loop, so it is walked by index: push_back may move its
        // storage and would break an iterator.
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int64_t cell = queue[head];
            const std::int64_t x = cell % width, y = cell / width;
            info.x0 = std::min(info.x0, x);
            info.x1 = std::max(info.x1, x);
            info.y0 = std::min(info.y0, y);
            info.y1 = std::max(info.y1, y);
            ++info.count;
            auto visit = [&](std::int64_t nx, std::int64_t ny) {
                // x and y are tested separately, because the flat index alone would step from the
                // end of one row to the start of the next.
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) return;
                const std::size_t n = idx(ny * width + nx);
                if ((*mask)[n] && labels[n] < 0) {
                    labels[n] = label;
                    queue.push_back(static_cast<std::int64_t>(n));
                }
            };
            // Only side neighbours join, so areas that touch at a corner become separate pieces.
            visit(x - 1, y);
            visit(x + 1, y);
            visit(x, y - 1);
            visit(x, y + 1);
        }
        total += info.count;
        infos.push_back(info);
    }
    if (infos.empty()) return std::nullopt;
    std::vector<std::int32_t> order(infos.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    // Largest first; the stable sort leaves pieces of equal size in scan order, so the result is
    // repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t a, std::int32_t b) { return infos[idx(a)].count > infos[idx(b)].count; });
    // The share is taken of the covered cells, not of the whole grid. Pieces of 90, 8 and 2 cells
    // with minFraction 0.05 give a threshold of 5, which keeps the first two.
    const double threshold = minFraction * static_cast<double>(total);
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Info& info = infos[idx(order[k])];
        // The largest piece stays whatever the threshold, and the sorting lets the loop stop at
        // the first piece that is too small.
        if (k > 0 && static_cast<double>(info.count) < threshold) break;
        const std::int64_t w = info.x1 - info.x0 + 1, h = info.y1 - info.y0 + 1;
        std::vector<float> v(idx(w * h), 0.0f);
        Mask m(idx(w * h), 0);
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                const std::size_t src = idx((y + info.y0) * width + x + info.x0);
                // Another piece may reach into this box, so the label decides and not the mask.
                if (labels[src] == order[k]) {
                    v[idx(y * w + x)] = values[src];
                    m[idx(y * w + x)] = 1;
                }
            }
        std::optional<Mask> keep;
        // A piece that fills its box needs no mask: 6 cells in a 3 x 2 box leave it absent.
        if (info.count != w * h) keep = std::move(m);
        pieces.push_back({HeightMap(w, h, std::move(v), std::move(keep)), info.x0, info.y0});
    }
    return pieces;
}

std::optional<HeightMap::Mask> HeightMap::footprintMask(const GrayImage& image, float background) {
    if (image.pixels.empty()) return std::nullopt;
    // The limit is measured from the darkest pixel, so a backdrop that isn't quite black is still
    // found.
    const float m = *std::min_element(image.pixels.begin(), image.pixels.end());
    const float limit = background + m;
    Mask out(image.pixels.size());
    std::size_t uncovered = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = image.pixels[i] > limit ? 1 : 0;
        uncovered += out[i] ? 0 : 1;
    }
    const double share = static_cast<double>(uncovered) / static_cast<double>(out.size());
    // A split that leaves nearly nothing or nearly everything uncovered counts as no background.
    // Of 20,000 pixels, 200 to 19,800 must be uncovered. A flat picture has no pixel above the
    // limit and ends here too.
    if (share < 0.01 || share > 0.99) return std::nullopt;
    return out;
}

GrayImage HeightMap::shaded(double d) const {
    std::vector<float> px(values.size());
    for (std::int64_t r = 0; r < height; ++r)
        for (std::int64_t c = 0; c < width; ++c) {
            auto v = [this](std::int64_t x, std::int64_t y) { return static_cast<double>(values[idx(y * width + x)]); };
            // At the border the cell itself stands in for the missing neighbour.
            const std::int64_t left = std::max<std::int64_t>(c - 1, 0), right = std::min(c + 1, width - 1);
            const std::int64_t up = std::max<std::int64_t>(r - 1, 0), down = std::min(r + 1, height - 1);
            // a and b are the slopes down the picture and to the left, so (b, a, 1) is the surface
            // normal; `d` scales the heights first, and a larger one deepens the shading.
            const double a = (v(c, down) * d - v(c, up) * d) / 2;
            const double b = (v(left, r) * d - v(right, r) * d) / 2;
            // The cosine between the normal and a light from the upper left, (-0.5, 0.5, 0.7),
            // whose length is the constant in the divisor.
            const double lambda = (a / 2 - b / 2 + 0.7) / (std::sqrt(a * a + b * b + 1) * 0.99498743710662);
            // Slopes turned away from the light stop at 0. Flat ground gives about 0.64 at height
            // 0 and 0.84 at height 1, and heights from 0 to 1 stay within 0.25 to 1.
            px[idx(r * width + c)] = static_cast<float>(std::max(lambda, 0.0) * 0.55 + 0.25 + 0.2 * v(c, r));
        }
    return GrayImage(width, height, std::move(px));
}

std::optional<std::vector<std::uint8_t>> HeightMap::pngData() const {
    std::vector<std::uint16_t> samples(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        // NaN passes through clamp and has no defined rounding, so it is written as 0. Otherwise
        // 0.5 becomes 32767.5 and rounds to 32768; differences finer than one step are lost.
        samples[i] = std::isnan(v) ? 0
                                   : static_cast<std::uint16_t>(
                                         std::lround(static_cast<double>(std::clamp(v, 0.0f, 1.0f)) * 65535.0));
    }
    return PngCodec::encodeGray16(width, height, samples);
}

std::optional<std::vector<std::uint8_t>> HeightMap::maskPNGData() const {
    if (!mask) return std::nullopt;
    std::vector<std::uint8_t> samples(mask->size());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (*mask)[i] ? 255 : 0;
    return PngCodec::encodeGray8(width, height, samples);
}

std::optional<HeightMap::Mask> HeightMap::decodeMask(std::span<const std::uint8_t> data) {
    const auto picture = PngCodec().decode(data, maxStoredCells);
    if (!picture) return std::nullopt;
    Mask out(picture->grey.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Drawn over black: a transparent pixel renders as 0.
        std::uint32_t g = picture->grey[i];
        // The product of two 16-bit values is at most 4,294,836,225 and just fits in 32 unsigned
        // bits.
        if (!picture->alpha.empty()) g = g * picture->alpha[i] / 65535;
        // Rounds to 8 bits before the test, which puts the cut at 32768: (32768 + 128) / 257 = 128
        // is covered, while 32767 gives 127 and is not.
        out[i] = (g + 128) / 257 >= 128 ? 1 : 0;
    }
    return out;
}

HeightMap HeightMap::fromPNG(std::span<const std::uint8_t> data) {
    const auto picture = PngCodec().decode(data, maxStoredCells);
    if (!picture) throw ImportError::unreadable(damagedReason);
    std::vector<float> v(picture->grey.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uint32_t g = picture->grey[i];
        // Transparency lowers the height: grey 40000 at alpha 32768 becomes 20000, and a fully
        // transparent pixel 0.
        if (!picture->alpha.empty()) g = g * picture->alpha[i] / 65535;
        v[i] = static_cast<float>(g) / 65535.0f;
    }
    return HeightMap(picture->width, picture->height, std::move(v));
}

HeightMap HeightMap::fromPNG(std::span<const std::uint8_t> data,
                             std::optional<std::span<const std::uint8_t>> maskData) {
    // The heights are read first, so damaged ones throw before the mask is looked at.
    HeightMap map = fromPNG(data);
    if (!maskData) return map;
    // A mask that leaves out no cell is dropped, so full coverage is held as no mask, the same
    // form footprintPieces gives a piece that fills its box.
    auto m = decodeMask(*maskData);
    if (m && m->size() == map.values.size() &&
        std::any_of(m->begin(), m->end(), [](std::uint8_t f) { return f == 0; }))
        map.mask = std::move(m);
    return map;
}

} // namespace quarn
