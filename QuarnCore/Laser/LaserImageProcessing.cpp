/*
 * Turns a gray picture into one darkness value per dot, where 1 burns fully and 0 leaves the
 * material blank. The entry point is darkness: it applies the tone adjustments, inverts lightness
 * to darkness and hands the result to the diffusion, screen or threshold of the chosen mode. Some
 * kernels work on floats and others on whole levels from 0 to 255, so each mode is tied to one
 * path. Steps that treat dots independently are split by rows over several workers, while error
 * diffusion has to respect the order of the dots.
 */
#include "QuarnCore/Laser/LaserImageProcessing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "QuarnCore/Foundation/BulkBuffer.h"
#include "QuarnCore/GenerationContext/detail/LaserParallel.h"

namespace quarn::LaserImageProcessing {

namespace {

// Ties a mode to the text that modeFrom matches and to the label shown to people, so the label can
// change without touching stored settings.
struct ModeInfo {
    Mode mode;
    std::string_view raw;
    std::string_view label;
};

// The first entry doubles as the fallback of infoOf, so moving it changes what an unlisted mode is
// taken for.
constexpr ModeInfo modeTable[] = {
    {Mode::grayscale, "grayscale", "Grayscale (power varies)"},
    {Mode::floydSteinberg, "floydSteinberg", "Dither: Floyd\u2013Steinberg"},
    {Mode::jarvis, "jarvis", "Dither: Jarvis"},
    {Mode::stucki, "stucki", "Dither: Stucki"},
    {Mode::atkinson, "atkinson", "Dither: Atkinson"},
    {Mode::sierra, "sierra", "Dither: Sierra"},
    {Mode::sierraLite, "sierraLite", "Dither: Sierra Lite"},
    {Mode::burkes, "burkes", "Dither: Burkes"},
    {Mode::ordered, "ordered", "Dither: Ordered (Bayer 8 \u00d7 8)"},
    {Mode::halftone, "halftone", "Halftone (round dots)"},
    {Mode::threshold, "threshold", "Threshold (black and white)"},
    {Mode::passThrough, "passThrough", "Pass-through (1-bit, pixel for pixel)"},
};

const ModeInfo& infoOf(Mode m) {
    for (const ModeInfo& i : modeTable)
        if (i.mode == m) return i;
    return modeTable[0];
}

// Rows per parallel task of the per-dot steps.
constexpr std::int64_t imageSliceRows = 16;

std::size_t dotSlot(std::int64_t i) { return static_cast<std::size_t>(i); }

// body(x, y, index) for every dot, rows sliced over the generation's workers.
template <class Body> void eachImagePixel(std::int64_t w, std::int64_t h, const Body& body) {
    if (w <= 0) return;
    // Slices may run at the same time, so body may write to its own dot alone and must not read
    // what another dot's call writes.
    laser::parallelSlices(laser::generationWorkers(), h, imageSliceRows, [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y)
            for (std::int64_t x = 0; x < w; ++x) body(x, y, y * w + x);
    });
}

template <class Body> void eachImageDot(std::int64_t w, std::int64_t h, const Body& body) {
    eachImagePixel(w, h, [&](std::int64_t, std::int64_t, std::int64_t i) { body(i); });
}

// The negated test sends NaN to 0 along with negative values.
float clampUnit(double v) {
    if (!(v >= 0)) return 0;
    return static_cast<float>(std::min(v, 1.0));
}

// Floating-point error diffusion, every row left to right. Dots whose taps all
// land inside the picture skip the bounds tests; the arithmetic and its order
// are the same for every dot. With more than one worker, rows go round the
// workers as a wavefront: a row runs only as far as the row above has gone
// past every dot both send error to, so each dot gets its shares in the
// serial order and no two threads ever touch one dot at once.
void diffuseFloat(std::vector<float>& d, std::int64_t w, std::int64_t h, const Kernel& k) {
    // Collects how far the kernel reaches to each side and downward. The bounds shortcut and the
    // distance kept between rows both rest on these figures.
    int left = 0, right = 0, down = 0;
    std::vector<std::int64_t> offsets;
    std::vector<float> weights;
    for (const Tap& t : k.taps) {
        left = std::max(left, -t.dx);
        right = std::max(right, t.dx);
        down = std::max(down, t.dy);
        // The tap as a distance in the flat array: in a picture 100 wide, one row down and one to
        // the left is 99.
        offsets.push_back(static_cast<std::int64_t>(t.dy) * w + t.dx);
        weights.push_back(static_cast<float>(t.weight));
    }
    const float divisor = static_cast<float>(k.divisor);
    const std::size_t taps = k.taps.size();
    // Works through part of one row in place. Each dot is set to 0 or 1 and the difference is
    // shared among dots not yet visited: 0.7 becomes 1, and the Floyd–Steinberg neighbour to the
    // right receives 7/16 of -0.3, about -0.131.
    const auto dots = [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
        const bool rowInside = y + down < h;
        for (std::int64_t x = x0; x < x1; ++x) {
            const std::int64_t i = y * w + x;
            float& v = d[dotSlot(i)];
            const float q = v >= 0.5f ? 1.0f : 0.0f;
            const float e = v - q;
            v = q;
            if (e == 0) continue;
            if (rowInside && x >= left && x + right < w) {
                for (std::size_t t = 0; t < taps; ++t) d[dotSlot(i + offsets[t])] += weights[t] * e / divisor;
                continue;
            }
            // Near the border, taps outside the picture are skipped and their share is dropped;
            // the other shares are not enlarged to make up for it.
            for (const Tap& t : k.taps) {
                const std::int64_t tx = x + t.dx;
                const std::int64_t ty = y + t.dy;
                if (tx < 0 || tx >= w || ty >= h) continue;
                d[dotSlot(ty * w + tx)] += static_cast<float>(t.weight) * e / divisor;
            }
        }
    };
    constexpr std::int64_t stretch = 256; // dots between two reports of a row's progress
    // A dot writes up to right places ahead, and the row above reaches left places back, so that
    // row must be this far on before the two can no longer meet. With a reach of 2 on both sides
    // it is 5.
    const std::int64_t lag = left + right + 1;
    const int workers = static_cast<int>(std::min<std::int64_t>(laser::generationWorkers(), h));
    // Rows under 1024 dots, or a single worker, are done one after the other, since a short row
    // leaves little to overlap.
    if (workers < 2 || w < 4 * stretch) {
        for (std::int64_t y = 0; y < h; ++y) dots(y, 0, w);
        return;
    }
    // Dots of each row done so far; a row's worker waits on the row above.
    std::vector<std::atomic<std::int64_t>> done(static_cast<std::size_t>(h));
    for (auto& n : done) n.store(0, std::memory_order_relaxed);
    // Rows are taken in order, so the row a worker waits on is always
    // already another's.
    std::atomic<std::int64_t> next{0};
    const auto rows = [&] {
        for (std::int64_t y; (y = next.fetch_add(1, std::memory_order_relaxed)) < h;) {
            std::atomic<std::int64_t>* above = y > 0 ? &done[static_cast<std::size_t>(y - 1)] : nullptr;
            for (std::int64_t x0 = 0; x0 < w; x0 += stretch) {
                const std::int64_t x1 = std::min(w, x0 + stretch);
                if (above) {
                    // Counted for the last dot of the stretch and capped at the width, because the
                    // row above cannot report more than w. With a lag of 5, the stretch ending at
                    // dot 255 waits for 260.
                    const std::int64_t need = std::min(w, x1 - 1 + lag);
                    // The acquire here pairs with the release store after each stretch, so the
                    // error shares written by the row above are visible once its count is seen.
                    for (int spin = 0; above->load(std::memory_order_acquire) < need; ++spin)
                        if (spin > 64) std::this_thread::yield();
                }
                dots(y, x0, x1);
                done[static_cast<std::size_t>(y)].store(x1, std::memory_order_release);
            }
        }
    };
    // Threads of their own: a worker waits on another, so all must run at
    // once; with fewer threads than asked the rows are only shared fewer ways.
    std::vector<std::thread> helpers;
    // If the system refuses another thread, the loop ends and the threads already running share
    // the rows through the common counter.
    try {
        for (int t = 1; t < workers; ++t) helpers.emplace_back(rows);
    } catch (const std::system_error&) {
    }
    // The calling thread takes rows as well, so the picture gets finished even without helpers.
    // The join has to follow, as the helpers use local variables of this function.
    rows();
    for (std::thread& t : helpers) t.join();
}

// Sums the Taylor series, each term made from the one before. The argument is in radians, and
// sinCos keeps it between 0 and a quarter turn, where twelve terms are ample for a double.
double seriesSin(double r) {
    double term = r, sum = r;
    for (int n = 1; n < 12; ++n) {
        term *= -r * r / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double seriesCos(double r) {
    double term = 1, sum = 1;
    for (int n = 1; n < 12; ++n) {
        term *= -r * r / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

} // namespace

// The inverse of rawValue; text that is not in the table gives an empty result.
std::optional<Mode> modeFrom(std::string_view raw) {
    for (const ModeInfo& i : modeTable)
        if (i.raw == raw) return i.mode;
    return std::nullopt;
}

std::string_view rawValue(Mode m) { return infoOf(m).raw; }
std::string_view label(Mode m) { return infoOf(m).label; }

// Kernels for the modes that diffuseFloat handles, each tap being dx, dy and weight. A mode from
// the integer set gives an empty result, so darkness has to look up each mode in the right
// function.
std::optional<Kernel> kernel(Mode m) {
    switch (m) {
    case Mode::floydSteinberg: return Kernel{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}, 16};
    case Mode::jarvis:
        return Kernel{{{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3}, {-2, 2, 1},
                       {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}},
                      48};
    case Mode::stucki:
        return Kernel{{{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}, {-2, 2, 1},
                       {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}},
                      42};
    // Six shares of one eighth pass on three quarters of the error. The rest is dropped, which is
    // how this dither keeps highlights and shadows cleaner.
    case Mode::atkinson: return Kernel{{{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}, 8};
    default: return std::nullopt;
    }
}

// Kernels for diffuse, which adds the rounding remainder to the first tap. That tap therefore has
// to stay the next dot in the same row, which is visited right after.
std::optional<Kernel> integerKernel(Mode m) {
    switch (m) {
    case Mode::sierra:
        return Kernel{{{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2}, {-1, 2, 2},
                       {0, 2, 3}, {1, 2, 2}},
                      32};
    case Mode::sierraLite: return Kernel{{{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}, 4};
    case Mode::burkes:
        return Kernel{{{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}, 32};
    default: return std::nullopt;
    }
}

// Splits the exponent into a whole part, done by doubling or halving, and a fraction, done by the
// exponential series. For 2.5 this is 4 times 1.41421, about 5.657.
double pow2(double x) {
    // Infinities and NaN go to the library, since an infinite whole part would leave a NaN
    // fraction.
    if (!std::isfinite(x)) return std::exp2(x);
    const double whole = std::trunc(x);
    const double f = x - whole;
    double r = 1;
    // The bounds on r end the loops early for huge exponents, once the result has overflowed or
    // reached zero.
    if (whole > 0)
        for (double i = 0; i < whole && r < 1e308; ++i) r *= 2;
    else
        for (double i = 0; i < -whole && r > 0; ++i) r /= 2;
    if (f != 0) {
        const double a = f * std::numbers::ln2;
        double term = 1, sum = 1;
        for (int n = 1; n <= 20; ++n) {
            term *= a / n;
            sum += term;
        }
        r *= sum;
    }
    return r;
}

// Returns the sine first and the cosine second. The angle is reduced to a quarter turn plus a
// remainder, so multiples of 90 degrees give exact zeros and ones and a screen at such an angle is
// not slightly skewed.
std::pair<double, double> sinCos(double degrees) {
    if (!std::isfinite(degrees)) return {std::nan(""), std::nan("")};
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360;
    // A tiny negative angle plus 360 can round to 360 itself, which belongs to the first quarter.
    if (a >= 360) a = 0;
    const int q = std::min(3, static_cast<int>(std::floor(a / 90)));
    const double r = (a - 90.0 * q) * std::numbers::pi / 180.0;
    const double s = seriesSin(r), c = seriesCos(r);
    // For 120 degrees the quarter is 1 and the remainder 30, so the sine is cos 30, about 0.866,
    // and the cosine is -sin 30, or -0.5.
    switch (q) {
    case 1: return {c, -s};
    case 2: return {-s, -c};
    case 3: return {-c, s};
    default: return {s, c};
    }
}

double Adjustments::exposureFactor() const { return exposure != 0 ? pow2(exposure) : 1; }

// Applies levels, exposure, contrast with brightness, gamma, shadows with highlights and dot gain,
// in that order. The factor k is passed in so that the power of two is computed once per picture
// and not for each dot. The result may lie outside 0 to 1, so callers clamp it.
double Adjustments::toneValue(float v, double k) const {
    double t = v;
    if (levelsBlack != 0 || levelsWhite != 1) {
        // The floor of 0.001 keeps the divisor positive when white is set at or below black. With
        // black 0.2 and white 0.8, an input of 0.5 stays 0.5.
        t = (v - levelsBlack) / std::max(levelsWhite - levelsBlack, 0.001);
        if (!(t >= 0)) t = 0;
        else if (t >= 1) t = 1;
    }
    if (exposure != 0) t = std::min(t * k, 1.0);
    // Contrast stretches around mid gray: 0.7 with a contrast of 0.5 becomes 1.5 times 0.2 plus
    // 0.5, which is 0.8.
    double c = (1 + contrast) * (t + brightness - 0.5) + 0.5;
    c = std::isnan(c) ? 0 : std::clamp(c, 0.0, 1.0);
    // pow(c, 1) is c exactly; skipping it saves a good share of a large picture.
    double r = gamma == 1 ? c : std::pow(c, std::max(gamma, 0.05));
    if (shadows != 0 || highlights != 0) {
        r = std::clamp(r, 0.0, 1.0);
        // Both terms are zero at 0 and 1, so pure black and white stay put. The shadow term is
        // strongest at one third and the highlight term at two thirds.
        r = r + 2 * shadows * r * (1 - r) * (1 - r) + 2 * highlights * r * r * (1 - r);
    }
    if (dotGain > 0) {
        const double u = std::clamp(r, 0.0, 1.0);
        // Lightens the mid tones to offset burned dots that spread: with a gain of 0.1, 0.5
        // becomes 0.55, while 0 and 1 do not move.
        r = u + (1 - u) * 2 * dotGain * u;
    }
    return r;
}

// The tone curve for a single value. It leaves out blur and sharpening, which need neighbouring
// dots.
float Adjustments::apply(float v) const {
    double r = toneValue(v, exposureFactor());
    if (invert) r = 1 - r;
    return clampUnit(r);
}

// Blurs, applies the tone curve, sharpens and inverts, in that order. The blur radius is rounded
// and held to 5, and a negative or NaN blur counts as none.
std::vector<float> Adjustments::applied(const GrayImage& image) const {
    const std::int64_t w = image.width, h = image.height;
    const int radius = blur >= 0 ? static_cast<int>(std::lround(std::min(blur, 5.0))) : 0;
    std::vector<float> px =
        radius >= 1 ? blurred(image.pixels, w, h, radius) : hugePagedVector<float>(image.pixels.size());
    // After a blur, px is both source and target of the tone step. That works because each dot
    // reads its own value alone.
    const float* from = radius >= 1 ? px.data() : image.pixels.data();
    const double k = exposureFactor();
    if (!(sharpen > 0)) {
        eachImageDot(w, h, [&](std::int64_t i) {
            double r = toneValue(from[i], k);
            if (invert) r = 1 - r;
            px[dotSlot(i)] = clampUnit(r);
        });
        return px;
    }
    // Inverting waits until after the sharpening here, while the branch above can do it at once.
    eachImageDot(w, h, [&](std::int64_t i) { px[dotSlot(i)] = clampUnit(toneValue(from[i], k)); });
    const float amount = static_cast<float>(std::min(sharpen, 1.0));
    // Sharpening needs a second buffer, because a dot's neighbours must still hold their
    // unsharpened tones when it reads them.
    std::vector<float> out = hugePagedVector<float>(px.size());
    // Repeats the border dots outward, so the 3 by 3 window needs no special case at the edges.
    const auto at = [&](std::int64_t x, std::int64_t y) {
        x = std::clamp<std::int64_t>(x, 0, w - 1);
        y = std::clamp<std::int64_t>(y, 0, h - 1);
        return px[dotSlot(y * w + x)];
    };
    static constexpr float weights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    eachImagePixel(w, h, [&](std::int64_t x, std::int64_t y, std::int64_t i) {
        float s = 0;
        for (int j = -1; j <= 1; ++j)
            for (int n = -1; n <= 1; ++n) s += weights[j + 1][n + 1] * at(x + n, y + j);
        s /= 16;
        const float t = at(x, y);
        // Adds part of the difference from the local average: a tone of 0.6 over an average of 0.5
        // with an amount of 0.5 becomes 0.65.
        float v = std::clamp(t + (t - s) * amount, 0.0f, 1.0f);
        if (invert) v = 1 - v;
        out[dotSlot(i)] = v;
    });
    return out;
}

// Blurs along rows and then along columns with binomial weights, which matches one square kernel
// at far fewer reads per dot. Border dots are repeated outward, and a radius below 1 returns a
// plain copy.
std::vector<float> blurred(const std::vector<float>& pixels, std::int64_t w, std::int64_t h, int radius) {
    if (radius < 1 || w <= 0 || h <= 0) return pixels;
    std::vector<double> weights{1};
    // Each round builds the next row of Pascal's triangle. A radius of 2 ends at 1, 4, 6, 4, 1,
    // whose sum of 16 is the divisor below.
    for (int n = 0; n < 2 * radius; ++n) {
        std::vector<double> next(weights.size() + 1, 0);
        for (std::size_t i = 0; i < weights.size(); ++i) {
            next[i] += weights[i];
            next[i + 1] += weights[i];
        }
        weights = std::move(next);
    }
    const double divisor = std::ldexp(1.0, 2 * radius);
    std::vector<float> across = hugePagedVector<float>(pixels.size());
    eachImagePixel(w, h, [&](std::int64_t x, std::int64_t y, std::int64_t i) {
            double s = 0;
            for (int k = -radius; k <= radius; ++k)
                s += weights[static_cast<std::size_t>(k + radius)] *
                     pixels[static_cast<std::size_t>(y * w + std::clamp<std::int64_t>(x + k, 0, w - 1))];
            across[dotSlot(i)] = static_cast<float>(s / divisor);
    });
    std::vector<float> out = hugePagedVector<float>(pixels.size());
    // Reads the finished row pass, so it cannot start before that one has ended for the whole
    // picture.
    eachImagePixel(w, h, [&](std::int64_t x, std::int64_t y, std::int64_t i) {
            double s = 0;
            for (int k = -radius; k <= radius; ++k)
                s += weights[static_cast<std::size_t>(k + radius)] *
                     across[static_cast<std::size_t>(std::clamp<std::int64_t>(y + k, 0, h - 1) * w + x)];
            out[dotSlot(i)] = static_cast<float>(s / divisor);
    });
    return out;
}

// Maps 0 to 1 onto whole levels from 0 to 255, with halves rounded up, so 0.5 gives 128. NaN and
// negative values become 0.
std::vector<int> levels(const std::vector<float>& values) {
    std::vector<int> out = hugePagedVector<int>(values.size());
    const auto n = static_cast<std::int64_t>(values.size());
    // Sliced as rows of 4096: the values have no shape here.
    eachImageDot(std::min<std::int64_t>(n, 4096), (n + 4095) / 4096, [&](std::int64_t i) {
        // The last row of slots is usually not full: 5000 values make two rows of 4096, and slots
        // from 5000 on are skipped.
        if (i >= n) return;
        const float v = values[dotSlot(i)];
        out[dotSlot(i)] = !(v >= 0) ? 0 : static_cast<int>(std::lround(std::min(v, 1.0f) * 255.0));
    });
    return out;
}

std::vector<float> ordered(const std::vector<int>& lv, std::int64_t w, std::int64_t h) {
    std::vector<float> out = hugePagedVector<float>(lv.size());
    eachImagePixel(w, h, [&](std::int64_t x, std::int64_t y, std::int64_t i) {
        // Compares in whole numbers to avoid rounding. For a matrix entry of 0 the left side is
        // 255, so level 1 with 128 stays blank and level 2 with 256 burns.
        out[dotSlot(i)] = 255 * (2 * bayer[y % 8][x % 8] + 1) < 128 * lv[dotSlot(i)] ? 1.0f : 0.0f;
    });
    return out;
}

// Lays a turned grid of square cells over the picture, averages the level in each cell and then
// draws one round dot per cell whose area matches that average. The cell table has to be complete
// before the second pass reads it.
std::vector<float> halftone(const std::vector<int>& lv, std::int64_t w, std::int64_t h, const Halftone& screen) {
    std::vector<float> out = hugePagedVector<float>(lv.size());
    if (w <= 0 || h <= 0) return out;
    const double cellMM = screen.lpi >= 1 ? 25.4 / screen.lpi : 25.4;
    // The cell size in dots: 50.8 lines per inch is 0.5 mm, or 5 dots at a pixel size of 0.1 mm.
    const double cell = cellMM / std::max(screen.pixelSize, 1e-6);
    // Plain names, not a structured binding: the lambda below captures them.
    const auto turn = sinCos(screen.angle);
    const double s = turn.first, c = turn.second;
    struct Where {
        std::int64_t cu, cv;
        double fu, fv;
    };
    // Gives the cell a point falls in and its position inside that cell, from 0 up to 1 on both
    // axes.
    const auto where = [&](double X, double Y) {
        const double u = (X * c + Y * s) / cell;
        const double v = (Y * c - X * s) / cell;
        const double fu = std::floor(u), fv = std::floor(v);
        return Where{static_cast<std::int64_t>(fu), static_cast<std::int64_t>(fv), u - fu, v - fv};
    };
    std::int64_t u0 = INT64_MAX, u1 = INT64_MIN, v0 = INT64_MAX, v1 = INT64_MIN;
    // The mapping is linear, so the centres of the four corner dots bound the cell numbers of the
    // whole picture.
    for (double X : {0.5, static_cast<double>(w) - 0.5})
        for (double Y : {0.5, static_cast<double>(h) - 0.5}) {
            const Where p = where(X, Y);
            u0 = std::min(u0, p.cu), u1 = std::max(u1, p.cu), v0 = std::min(v0, p.cv), v1 = std::max(v1, p.cv);
        }
    const double cellCount = static_cast<double>(u1 - u0 + 1) * static_cast<double>(v1 - v0 + 1);
    // A flat table is used while there are at most four cells per dot plus 4096. A finer screen
    // would leave most of it empty, so a map takes over.
    const bool dense = cellCount <= 4.0 * static_cast<double>(lv.size()) + 4096;
    std::vector<double> sum(dense ? static_cast<std::size_t>(cellCount) : 0, 0);
    std::vector<std::int64_t> count(sum.size(), 0);
    std::unordered_map<std::int64_t, std::pair<double, std::int64_t>> sparse;
    const std::int64_t span = u1 - u0 + 1;
    // Numbers the cells row by row within the bounding box, so two cells cannot share a key.
    const auto key = [&](const Where& p) { return (p.cv - v0) * span + (p.cu - u0); };
    if (dense) {
        // Sums of whole levels, exact in doubles in any order, so bands of rows
        // are summed apart and added up; each band's table costs 16 bytes a
        // cell, held to 2 bytes a dot in all.
        const auto cells = sum.size();
        const std::int64_t spare = static_cast<std::int64_t>(lv.size() / 8 / std::max<std::size_t>(cells, 1));
        const std::int64_t bands = std::clamp<std::int64_t>(std::min<std::int64_t>(laser::generationWorkers(), spare + 1), 1, h);
        std::vector<std::vector<double>> sums(static_cast<std::size_t>(bands - 1), std::vector<double>(cells, 0));
        std::vector<std::vector<std::int64_t>> counts(static_cast<std::size_t>(bands - 1), std::vector<std::int64_t>(cells, 0));
        laser::parallelSlices(static_cast<int>(bands), h, (h + bands - 1) / bands, [&](std::int64_t y0, std::int64_t y1) {
            // The band is found from the first row of the slice, so the divisor has to equal the
            // slice size passed above. With 100 rows and 3 bands the size is 34, and starts 0, 34
            // and 68 give bands 0, 1 and 2.
            const std::size_t band = static_cast<std::size_t>(y0 / ((h + bands - 1) / bands));
            double* const into = band == 0 ? sum.data() : sums[band - 1].data();
            std::int64_t* const many = band == 0 ? count.data() : counts[band - 1].data();
            for (std::int64_t y = y0; y < y1; ++y)
                for (std::int64_t x = 0; x < w; ++x) {
                    const auto at = static_cast<std::size_t>(key(where(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5)));
                    into[at] += lv[static_cast<std::size_t>(y * w + x)];
                    ++many[at];
                }
        });
        for (std::size_t b = 0; b < sums.size(); ++b)
            for (std::size_t i = 0; i < cells; ++i) {
                sum[i] += sums[b][i];
                count[i] += counts[b][i];
            }
    } else {
        // Runs on one thread, since adding entries to the map from several at once would be a data
        // race.
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                const Where p = where(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
                auto& e = sparse[key(p)];
                e.first += lv[static_cast<std::size_t>(y * w + x)];
                ++e.second;
            }
    }
    // Only reads the cell table, which the first pass filled.
    eachImagePixel(w, h, [&](std::int64_t x, std::int64_t y, std::int64_t i) {
            const Where p = where(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
            double total = 0, n = 1;
            if (dense) {
                total = sum[static_cast<std::size_t>(key(p))];
                n = static_cast<double>(count[static_cast<std::size_t>(key(p))]);
            } else {
                // Uses at and not the index operator, which could insert an entry while other
                // threads read the map.
                const auto& e = sparse.at(key(p));
                total = e.first;
                n = static_cast<double>(e.second);
            }
            const double m = total / n / 255.0;
            bool burn;
            if (m <= 0.5) {
                // A circle of area m has a squared radius of m divided by pi; a mean of 0.25 gives
                // a radius of about 0.28 around the cell centre.
                burn = m / std::numbers::pi > (p.fu - 0.5) * (p.fu - 0.5) + (p.fv - 0.5) * (p.fv - 0.5);
            } else {
                // Above half, the dots would grow into each other, so the blank part is drawn
                // instead: circles of area 1 - m around the cell corners, measured from the
                // nearest corner.
                const double a = std::min(p.fu, 1 - p.fu), b = std::min(p.fv, 1 - p.fv);
                burn = !((1 - m) / std::numbers::pi > a * a + b * b);
            }
            out[dotSlot(i)] = burn ? 1.0f : 0.0f;
    });
    return out;
}

// Error diffusion in whole numbers, with every second row run from right to left. The levels come
// in by value because they also serve as the working buffer that collects the shares.
std::vector<float> diffuse(std::vector<int> lv, std::int64_t w, std::int64_t h, const Kernel& k) {
    std::vector<float> out = hugePagedVector<float>(lv.size());
    std::vector<int> shares(k.taps.size());
    for (std::int64_t y = 0; y < h; ++y) {
        const bool forward = y % 2 == 0;
        for (std::int64_t step = 0; step < w; ++step) {
            const std::int64_t x = forward ? step : w - 1 - step;
            const std::size_t i = static_cast<std::size_t>(y * w + x);
            // May lie below 0 or above 255 by now, as it includes shares from dots visited
            // earlier.
            const int L = lv[i];
            const bool on = L > 127;
            out[i] = on ? 1.0f : 0.0f;
            const int e = on ? L - 255 : L;
            if (e == 0 || k.taps.empty()) continue;
            int total = 0;
            for (std::size_t t = 0; t < k.taps.size(); ++t) {
                shares[t] = e * k.taps[t].weight / k.divisor;
                total += shares[t];
            }
            // Integer division cuts off fractions, so the remainder goes to the first tap and the
            // shares add up to e. An error of 101 with weights 2, 1, 1 over 4 gives 50, 25, 25,
            // and the first becomes 51.
            shares[0] += e - total;
            for (std::size_t t = 0; t < k.taps.size(); ++t) {
                // The kernel is mirrored on rows that run backwards, so that shares still go to
                // dots not yet visited.
                const std::int64_t tx = x + (forward ? k.taps[t].dx : -k.taps[t].dx);
                const std::int64_t ty = y + k.taps[t].dy;
                if (tx < 0 || tx >= w || ty >= h) continue;
                lv[static_cast<std::size_t>(ty * w + tx)] += shares[t];
            }
        }
    }
    return out;
}

std::vector<float> darkness(const GrayImage& image, Mode mode, const Adjustments& adjustments, double threshold,
                            const Halftone& screen) {
    std::vector<float> d = adjustments.applied(image);
    const std::int64_t w = image.width, h = image.height;
    // From here on a high value means more burning, which the screens and thresholds below rely
    // on.
    eachImageDot(w, h, [&](std::int64_t i) { d[dotSlot(i)] = 1 - d[dotSlot(i)]; });
    switch (mode) {
    case Mode::grayscale: return d;
    case Mode::floydSteinberg:
    case Mode::jarvis:
    case Mode::stucki:
    // Works on d in place. The dereference relies on kernel having an entry for each of the four
    // modes above.
    case Mode::atkinson: diffuseFloat(d, w, h, *kernel(mode)); return d;
    case Mode::sierra:
    case Mode::sierraLite:
    case Mode::burkes: return diffuse(levels(d), w, h, *integerKernel(mode));
    case Mode::ordered: return ordered(levels(d), w, h);
    case Mode::halftone: return halftone(levels(d), w, h, screen);
    case Mode::threshold: {
        const float t = static_cast<float>(threshold);
        // A dot whose darkness equals the threshold burns, so raising the threshold leaves more of
        // the picture blank.
        eachImageDot(w, h, [&](std::int64_t i) { d[dotSlot(i)] = t <= d[dotSlot(i)] ? 1.0f : 0.0f; });
        return d;
    }
    case Mode::passThrough:
        // The cut is fixed at half and ignores the threshold argument, but the tone adjustments
        // have already been applied.
        eachImageDot(w, h, [&](std::int64_t i) { d[dotSlot(i)] = d[dotSlot(i)] >= 0.5f ? 1.0f : 0.0f; });
        return d;
    }
    return d;
}

} // namespace quarn::LaserImageProcessing
