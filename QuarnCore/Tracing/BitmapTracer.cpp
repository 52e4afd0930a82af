#include "QuarnCore/Tracing/BitmapTracer.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Geometry/ContourBuilder.h"
#include "QuarnCore/Laser/GrayImage.h"

namespace quarn {

namespace {

// A lower bound that also replaces NaN, so a damaged option cannot switch the
// area filter or the simplifier off.
double atLeast(double v, double lo) { return v >= lo ? v : lo; }

// Beyond this radius a kernel is wider than any picture the application
// handles; bounding it keeps an absurd sigma from running for hours.
constexpr std::int64_t maxBlurRadius = std::int64_t{1} << 24;

// The normalised kernel, taps -R…R with R = min(radius, longest side). Taps
// at or beyond the longest side always clamp to the line's end sample, so
// their weights are folded into the two outermost taps: the result is the
// one the full kernel gives.
std::vector<float> blurKernel(double sigma, std::int64_t longest, std::int64_t& reach) {
    const double wanted = std::ceil(3 * sigma);
    const std::int64_t radius = wanted >= static_cast<double>(maxBlurRadius)
                                    ? maxBlurRadius
                                    : std::max<std::int64_t>(1, static_cast<std::int64_t>(wanted));
    reach = std::min(radius, longest);
    std::vector<float> taps(static_cast<std::size_t>(2 * reach + 1), 0.0f);
    const double twoSigma2 = 2 * sigma * sigma;
    float sum = 0;
    float tail = 0;
    for (std::int64_t k = -radius; k <= radius; ++k) {
        const auto tap = static_cast<float>(std::exp(-static_cast<double>(k * k) / twoSigma2));
        sum += tap;
        if (k >= reach) tail += tap;
        else if (k > -reach) taps[static_cast<std::size_t>(k + reach)] = tap;
    }
    // The folded ends: the kernel is symmetric, so both tails weigh the same.
    taps.front() = tail;
    taps.back() = tail;
    for (float& t : taps) t /= sum;
    return taps;
}

} // namespace

nlohmann::json TraceOptions::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["threshold"] = json::number(threshold);
    j["invert"] = invert;
    j["smoothing"] = json::number(smoothing);
    j["minArea"] = json::number(minArea);
    j["simplifyTolerance"] = json::number(simplifyTolerance);
    return j;
}

TraceOptions TraceOptions::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "TraceOptions");
    return TraceOptions(json::requireDouble(j, "threshold"), json::requireBool(j, "invert"),
                        json::requireDouble(j, "smoothing"), json::requireDouble(j, "minArea"),
                        json::requireDouble(j, "simplifyTolerance"));
}

std::int64_t TraceResult::pointCount() const {
    std::int64_t n = 0;
    for (const auto& loop : loops) n += static_cast<std::int64_t>(loop.size());
    return n;
}

std::vector<std::vector<Vec2>> TraceResult::scaled(double width, Vec2 origin) const {
    const double s = width / static_cast<double>(std::max<std::int64_t>(imageWidth, 1));
    std::vector<std::vector<Vec2>> out;
    out.reserve(loops.size());
    for (const auto& loop : loops) {
        auto& o = out.emplace_back();
        o.reserve(loop.size());
        for (const Vec2 p : loop) o.push_back({p.x * s + origin.x, p.y * s + origin.y});
    }
    return out;
}

std::vector<std::vector<Vec2>> TraceResult::placed(const Rect2& rect) const {
    const double sx = (rect.maxX - rect.minX) / static_cast<double>(std::max<std::int64_t>(imageWidth, 1));
    const double sy = (rect.maxY - rect.minY) / static_cast<double>(std::max<std::int64_t>(imageHeight, 1));
    std::vector<std::vector<Vec2>> out;
    out.reserve(loops.size());
    for (const auto& loop : loops) {
        auto& o = out.emplace_back();
        o.reserve(loop.size());
        for (const Vec2 p : loop) o.push_back({rect.minX + p.x * sx, rect.minY + p.y * sy});
    }
    return out;
}

namespace {

// The two passes of the blur: across each row into `across`, then down into
// the row that `rowOut(y)` gives for each y, summed from zero.
template <class RowOut>
void blurPasses(std::span<const float> in, std::size_t w, std::size_t h, const std::vector<float>& taps,
                std::ptrdiff_t r, std::vector<float>& across, RowOut rowOut) {
    auto clampTo = [](std::ptrdiff_t i, std::ptrdiff_t n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
    across.resize(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        const float* row = in.data() + y * w;
        float* out = across.data() + y * w;
        const auto n = static_cast<std::ptrdiff_t>(w);
        for (std::ptrdiff_t x = 0; x < n; ++x) {
            float acc = 0;
            if (x >= r && x + r < n) {
                // Away from the edges no tap needs clamping.
                const float* at = row + x - r;
                for (std::ptrdiff_t k = 0; k <= 2 * r; ++k) acc += taps[static_cast<std::size_t>(k)] * at[k];
            } else {
                for (std::ptrdiff_t k = -r; k <= r; ++k)
                    acc += taps[static_cast<std::size_t>(k + r)] * row[clampTo(x + k, n)];
            }
            out[x] = acc;
        }
    }
    // Whole rows at a time: the same order of sums per sample, read in cache order.
    for (std::ptrdiff_t y = 0; y < static_cast<std::ptrdiff_t>(h); ++y) {
        float* out = rowOut(static_cast<std::size_t>(y));
        std::fill(out, out + w, 0.0f);
        for (std::ptrdiff_t k = -r; k <= r; ++k) {
            const float tap = taps[static_cast<std::size_t>(k + r)];
            const float* src = across.data() + static_cast<std::size_t>(clampTo(y + k, static_cast<std::ptrdiff_t>(h))) * w;
            for (std::size_t x = 0; x < w; ++x) out[x] += tap * src[x];
        }
    }
}

// Buffers a thread keeps between traces, so that tracing the same picture
// again (every slider move in the sheet) touches no fresh pages. Past this
// size they are given back after the trace.
struct TraceScratch {
    std::vector<float> ink, across, field;
};
constexpr std::size_t keptScratchBytes = std::size_t{64} << 20;

TraceScratch& traceScratch() {
    thread_local TraceScratch scratch;
    return scratch;
}

void trimScratch(TraceScratch& s) {
    const std::size_t bytes = (s.ink.capacity() + s.across.capacity() + s.field.capacity()) * sizeof(float);
    if (bytes > keptScratchBytes) s = TraceScratch{};
}

} // namespace

std::vector<float> BitmapTracer::gaussianBlur(std::span<const float> samples, std::int64_t width,
                                              std::int64_t height, double sigma) {
    const auto unchanged = [&] { return std::vector<float>(samples.begin(), samples.end()); };
    if (width <= 0 || height <= 0 || !(sigma > 0) || !std::isfinite(sigma)) return unchanged();
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (samples.size() < w * h) return unchanged();
    std::int64_t reach = 0;
    const std::vector<float> taps = blurKernel(sigma, std::max(width, height), reach);
    std::vector<float> across;
    std::vector<float> result(w * h, 0.0f);
    blurPasses(samples.first(w * h), w, h, taps, static_cast<std::ptrdiff_t>(reach), across,
               [&](std::size_t y) { return result.data() + y * w; });
    return result;
}

TraceResult BitmapTracer::trace(const GrayImage& image, const TraceOptions& options,
                                const std::atomic<bool>* cancelled) {
    const auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    TraceResult result;
    result.imageWidth = image.width;
    result.imageHeight = image.height;
    const std::int64_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0 || image.pixels.size() < static_cast<std::size_t>(w * h)) return result;

    const double threshold = std::isnan(options.threshold) ? 0.999 : std::clamp(options.threshold, 0.001, 0.999);
    const auto t = static_cast<float>(threshold);

    // One pixel of outside on every side closes shapes that touch the edge.
    // Grid rows count from the bottom; node (r, c) stands at (c - 0.5, r - 0.5).
    const std::int64_t nx = w + 2, ny = h + 2, n = nx * ny;
    TraceScratch& scratch = traceScratch();
    std::vector<float>& field = scratch.field;
    field.assign(static_cast<std::size_t>(n), -t);
    // Picture row i (from the top) fills grid row h - i from column 1.
    const auto fieldRow = [&](std::int64_t i) { return field.data() + (h - i) * nx + 1; };
    const auto inkOf = [&](float g) { return options.invert ? g : 1.0f - g; };
    const bool blurring = options.smoothing > 0.05 && std::isfinite(options.smoothing);
    if (blurring) {
        std::vector<float>& ink = scratch.ink;
        ink.resize(static_cast<std::size_t>(w * h));
        for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = inkOf(image.pixels[i]);
        std::int64_t reach = 0;
        const std::vector<float> taps = blurKernel(options.smoothing, std::max(w, h), reach);
        // The blurred ink lands in the field's rows, then the threshold comes off.
        blurPasses(ink, static_cast<std::size_t>(w), static_cast<std::size_t>(h), taps,
                   static_cast<std::ptrdiff_t>(reach), scratch.across,
                   [&](std::size_t y) { return fieldRow(static_cast<std::int64_t>(y)); });
        for (std::int64_t i = 0; i < h; ++i) {
            float* row = fieldRow(i);
            for (std::int64_t x = 0; x < w; ++x) row[x] -= t;
        }
    } else {
        for (std::int64_t i = 0; i < h; ++i) {
            float* row = fieldRow(i);
            const float* src = image.pixels.data() + i * w;
            for (std::int64_t x = 0; x < w; ++x) row[x] = inkOf(src[x]) - t;
        }
    }

    ContourBuilder builder;
    builder.origin = {-0.5, -0.5};
    builder.cellSize = 1;
    builder.nx = static_cast<int>(nx);
    builder.ny = static_cast<int>(ny);

    for (std::int64_t r = 0; r + 1 < ny; ++r) {
        if (stopped()) {
            trimScratch(scratch);
            return result;
        }
        const float* lower = field.data() + r * nx;
        const float* upper = lower + nx;
        for (std::int64_t c = 0; c + 1 < nx; ++c) {
            // Corners counter-clockwise from the bottom left; side s runs from
            // corner s to corner s + 1.
            const float v[4] = {lower[c], lower[c + 1], upper[c + 1], upper[c]};
            const bool in[4] = {v[0] > 0, v[1] > 0, v[2] > 0, v[3] > 0};
            if (in[0] == in[1] && in[1] == in[2] && in[2] == in[3]) continue;
            const double x0 = static_cast<double>(c) - 0.5, y0 = static_cast<double>(r) - 0.5;
            const Vec2 corner[4] = {{x0, y0}, {x0 + 1, y0}, {x0 + 1, y0 + 1}, {x0, y0 + 1}};
            const std::int64_t key[4] = {r * nx + c, n + r * nx + c + 1, (r + 1) * nx + c, n + r * nx + c};

            int crossed[4];
            int count = 0;
            for (int s = 0; s < 4; ++s) {
                const int e = (s + 1) & 3;
                if (in[s] == in[e]) continue;
                crossed[count++] = s;
                const auto slot = builder.points.tryEmplace(key[s]);
                if (slot.inserted) {
                    const float ratio = v[s] / (v[s] - v[e]);
                    *slot.value = corner[s] + (corner[e] - corner[s]) * static_cast<double>(ratio);
                }
            }
            // The inside stays on the left of every link, so outer boundaries
            // run counter-clockwise and holes clockwise.
            if (count == 2) {
                const int a = crossed[0], b = crossed[1];
                if (in[a]) builder.links[key[a]] = key[b];
                else builder.links[key[b]] = key[a];
            } else {
                // Saddle: the corner sum decides whether the centre joins the
                // two inside corners.
                const bool centreInside = v[0] + v[1] + v[2] + v[3] > 0;
                for (int s = 0; s < 4; ++s)
                    if (in[s]) builder.links[key[s]] = key[centreInside ? (s + 1) & 3 : (s + 3) & 3];
            }
        }
    }
    trimScratch(scratch);
    if (stopped()) return result;
    result.loops = builder.loops(atLeast(options.simplifyTolerance, 0.05), atLeast(options.minArea, 0.25));
    return result;
}

} // namespace quarn

std::size_t std::hash<quarn::TraceOptions>::operator()(const quarn::TraceOptions& o) const noexcept {
    return quarn::Hasher{}.add(o.threshold).add(o.invert).add(o.smoothing).add(o.minArea).add(o.simplifyTolerance).value();
}

std::size_t std::hash<quarn::TraceResult>::operator()(const quarn::TraceResult& r) const noexcept {
    quarn::Hasher h;
    h.add(static_cast<std::int64_t>(r.loops.size()));
    for (const auto& loop : r.loops) {
        h.add(static_cast<std::int64_t>(loop.size()));
        for (const quarn::Vec2 p : loop) h.add(p.x).add(p.y);
    }
    return h.add(r.imageWidth).add(r.imageHeight).value();
}
