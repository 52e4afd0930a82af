/*
 * Computes the relief height of a pattern at (u, v), counted in tiles; TextureField leaves the
 * material top at 1 and cuts to full depth at 0. height picks the pattern function, and the seeded
 * ones draw their irregularity from unitHash, directly or through valueNoise and fbm. No state is
 * kept between calls, so equal arguments give equal heights and threads can sample together. The
 * remaining functions translate patterns to and from text.
 */
#include "QuarnTexturePlugin/TexturePattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::TexturePatterns {

namespace {

using U64 = std::uint64_t;

// Floor as a 64-bit cell index; huge or non-finite coordinates are held
// inside the range where the conversion is defined.
std::int64_t texFloor(double t) {
    if (std::isnan(t)) return 0;
    return static_cast<std::int64_t>(std::floor(std::clamp(t, -coordinateLimit, coordinateLimit)));
}

std::int64_t texNearest(double t) {
    if (std::isnan(t)) return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(t, -coordinateLimit, coordinateLimit)));
}

// Eases 0 to 1 with zero slope at both ends, for t already within that range; 0.25 gives 0.15625.
double texSmooth(double t) { return t * t * (3 - 2 * t); }
double texClamp01(double t) { return std::clamp(t, 0.0, 1.0); }
double texFrac(double t) { return t - std::floor(t); }

// Four octaves of noise, each at double the frequency and half the weight. The weights add up to
// 0.9375, so the division brings the result back to 0 to 1. Separate seeds keep the octaves from
// repeating the same lattice values.
double fbm(double x, double y, std::int64_t s) {
    return (0.5 * valueNoise(x, y, s) + 0.25 * valueNoise(2 * x, 2 * y, s + 101) +
            0.125 * valueNoise(4 * x, 4 * y, s + 202) + 0.0625 * valueNoise(8 * x, 8 * y, s + 303)) /
           0.9375;
}

constexpr double pi = std::numbers::pi;

double basketWeave(double u, double v) {
    const std::int64_t i = texFloor(u), j = texFloor(v);
    double across, along;
    // Parity makes a checkerboard in which neighboring blocks run their strands in opposite
    // directions. The unsigned sum cannot overflow and keeps the parity right for negative cells.
    if (((static_cast<U64>(i) + static_cast<U64>(j)) & 1U) != 0) {
        across = u - static_cast<double>(i);
        along = v - static_cast<double>(j);
    } else {
        across = v - static_cast<double>(j);
        along = u - static_cast<double>(i);
    }
    const double strands = std::sin(texFrac(3 * across) * pi);
    // Strands dip under at the block ends: 0.11 from an end e is 0.5 and the factor 0.725, against
    // 0.45 at the end and 1 from 0.22 inward.
    const double e = texClamp01(std::min(along, 1 - along) / 0.22);
    return (0.45 + 0.55 * texSmooth(e)) * std::sqrt(std::max(0.0, strands));
}

double woodGrain(double u, double v, std::int64_t s) {
    // One ring per unit of v, its phase shifted by slow noise. The lower frequency in u stretches
    // that noise along the grain.
    const double ring = 0.5 + 0.5 * std::cos(2 * pi * (v + 0.9 * fbm(0.12 * u, 0.5 * v, s)));
    const double fine = fbm(2.5 * u, 9 * v, s + 17);
    // The fine noise adds up to 0.075 either way, so a crest could reach 1.075 without the clamp.
    return texClamp01(0.1 + 0.9 * std::pow(ring, 1.6) + 0.15 * (fine - 0.5));
}

// Crests lie one unit apart in v and sway by a quarter unit over a period of 4 in u; the one at v
// = 1 for u = 0 has moved to 0.75 at u = 1.
double waves(double u, double v) { return 0.5 + 0.5 * std::cos(2 * pi * (v + 0.25 * std::sin(2 * pi * 0.25 * u))); }

double hammered(double u, double v, std::int64_t s) {
    const std::int64_t i = texFloor(u), j = texFloor(v);
    double best = INFINITY;
    // Each cell holds one center, kept 0.15 from its borders. A center outside these nine cells is
    // at least 1.15 away, beyond the 0.75 radius of a mark, so it cannot matter.
    for (std::int64_t ci = i - 1; ci <= i + 1; ++ci)
        for (std::int64_t cj = j - 1; cj <= j + 1; ++cj) {
            const double cx = static_cast<double>(ci) + 0.15 + 0.7 * unitHash(ci, cj, s);
            const double cy = static_cast<double>(cj) + 0.15 + 0.7 * unitHash(ci, cj, s + 911);
            best = std::min(best, std::hypot(u - cx, v - cy));
        }
    const double d = best / 0.75;
    // A round bowl, 0 at the center and 1 from the radius outward: a distance of 0.45 gives d =
    // 0.6 and height 0.2.
    return d >= 1 ? 1.0 : 1 - std::sqrt(1 - d * d);
}

double rattan(double u, double v, std::int64_t s) {
    const double w = v / 0.42;
    const std::int64_t row = texFloor(w);
    const double f = w - static_cast<double>(row);
    // Each stake is a pair of ridges, centered 0.07 either side of a whole u and 0.062 in
    // half-width.
    const double q = std::abs(std::abs(u - static_cast<double>(texNearest(u))) - 0.07) / 0.062;
    const double g = q < 1 ? std::sqrt(1 - q * q * q * q) : 0.0;
    const double stake = 0.5 * g * (0.7 + 0.3 * texSmooth(texClamp01(std::min(f, 1 - f) / 0.3)));
    const std::int64_t p = static_cast<std::int64_t>(static_cast<U64>(row) & 1U);
    // The nearest whole u with the parity of the row: for p = 1 and u = 3.6 it is 3. Odd and even
    // rows therefore pass over alternate stakes.
    const std::int64_t c = 2 * texFloor((u - static_cast<double>(p)) / 2 + 0.5) + p;
    // The weaver stays high within 0.4 of c and has sunk by 0.8, which lets the stake one unit
    // away show through the maximum below.
    const double S = texSmooth(texClamp01((std::abs(u - static_cast<double>(c)) - 0.4) / 0.4));
    const double P = std::sqrt(std::max(0.0, 1 - S * S));
    const double t = 0.06 * (unitHash(c, row, s) - 0.5);
    const double E = texSmooth(texClamp01(f / 0.1));
    const double z = std::sin(texFrac(4 * f) * pi);
    const double weaver = (0.86 + 0.14 * std::sqrt(std::max(0.0, z))) * (t + 0.62 + 0.38 * (1 - f)) *
                          (0.2 + 0.8 * P) * (0.55 + 0.45 * std::sqrt(E));
    return texClamp01(std::max(stake, weaver));
}

double twill(double u, double v, std::int64_t s) {
    constexpr double k = 0.7071067811865476;
    const double a = (u + v) * k, b = (v - u) * k;
    const std::int64_t A = texFloor(a), B = texFloor(b);
    const double fa = a - static_cast<double>(A), fb = b - static_cast<double>(B);
    // Going up a diagonal step n cycles through 0 to 3: two cells with the top strap along b, then
    // two with it along a. m tells which half of the two-cell strap this is, so Bp runs from 0 to
    // 1 over both.
    const auto n = static_cast<int>((static_cast<U64>(A) + static_cast<U64>(B)) & 3U);
    const int m = n >= 2 ? n - 2 : n;
    const double along = n < 2 ? fb : fa;
    const double across = n < 2 ? fa : fb;
    const double e = std::min(across, 1 - across);
    const double Bp = (m + along) / 2;
    const double C = 2 * std::min(Bp, 1 - Bp);
    // Distance to the strap's edge with corners rounded to radius 0.18: e = C = 0.08 gives about
    // 0.039 instead of 0.08.
    const double D = (e < 0.18 && C < 0.18) ? 0.18 - std::hypot(0.18 - e, 0.18 - C) : std::min(e, C);
    const double jitter = 0.04 * (fbm(0.7 * a, 0.7 * b, s) - 0.5);
    const double M = 0.8 + 0.2 * texSmooth(texClamp01(C / 0.45));
    const double top = (M + jitter) * std::sqrt(texSmooth(texClamp01((D - 0.025) / 0.14)));
    // The strap passing beneath, at most 0.38 high, seen where the top one falls away.
    const double under = 0.38 * std::sqrt(texSmooth(texClamp01((std::min(along, 1 - along) - 0.025) / 0.14)));
    const double base = std::max(top, under);
    const std::int64_t ra = texNearest(a), rb = texNearest(b);
    const double g = std::max(std::abs(a - static_cast<double>(ra)), std::abs(b - static_cast<double>(rb)));
    if ((static_cast<U64>(ra) & 1U) == 0 && (static_cast<U64>(rb) & 1U) == 0 && g < 0.2) {
        const double da = a - static_cast<double>(ra), db = b - static_cast<double>(rb);
        const double dome = 0.12 + 0.08 * (1 - (da * da + db * db) / 0.08);
        // rim is 1 at the border of the square and 0 from g = 0.15 inward, so the weave fades out
        // around the dome without a step.
        const double rim = 1 - texSmooth(texClamp01((0.2 - g) / 0.05));
        return texClamp01(std::max(dome, std::min(rim, base)));
    }
    return texClamp01(base);
}

} // namespace

double unitHash(std::int64_t i, std::int64_t j, std::int64_t seed) {
    U64 h = (static_cast<U64>(i) * 0x9e3779b97f4a7c15ULL) ^ (static_cast<U64>(j) * 0xc2b2ae3d27d4eb4fULL) ^
            (static_cast<U64>(seed) * 0x165667b19e3779f9ULL);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    // The shift leaves 53 bits, which a double holds exactly, so the result is at least 0 and
    // below 1.
    return static_cast<double>(h >> 11) * 0x1.0p-53;
}

double valueNoise(double x, double y, std::int64_t s) {
    const std::int64_t i = texFloor(x), j = texFloor(y);
    // Neighboring cells share their corner values, and the eased weights flatten the slope at cell
    // borders, so the noise shows no creases there.
    const double sx = texSmooth(x - static_cast<double>(i)), sy = texSmooth(y - static_cast<double>(j));
    const double b0 = unitHash(i, j, s), b1 = unitHash(i + 1, j, s);
    const double t0 = unitHash(i, j + 1, s), t1 = unitHash(i + 1, j + 1, s);
    const double bottom = b0 + sx * (b1 - b0);
    const double top = t0 + sx * (t1 - t0);
    return bottom + sy * (top - bottom);
}

double height(TexturePattern p, double u, double v, std::int64_t seed) {
    switch (p) {
    case TexturePattern::basketWeave: return basketWeave(u, v);
    case TexturePattern::woodGrain: return woodGrain(u, v, seed);
    case TexturePattern::waves: return waves(u, v);
    case TexturePattern::hammered: return hammered(u, v, seed);
    case TexturePattern::rattan: return rattan(u, v, seed);
    case TexturePattern::twill: return twill(u, v, seed);
    }
    // A value outside the enum gets the height that cuts nothing.
    return 1;
}

std::string_view rawValue(TexturePattern p) {
    switch (p) {
    case TexturePattern::basketWeave: return "basketWeave";
    case TexturePattern::woodGrain: return "woodGrain";
    case TexturePattern::waves: return "waves";
    case TexturePattern::hammered: return "hammered";
    case TexturePattern::rattan: return "rattan";
    case TexturePattern::twill: return "twill";
    }
    return {};
}

std::string_view label(TexturePattern p) {
    switch (p) {
    case TexturePattern::basketWeave: return "Basket weave";
    case TexturePattern::woodGrain: return "Wood grain";
    case TexturePattern::waves: return "Waves";
    case TexturePattern::hammered: return "Hammered";
    case TexturePattern::rattan: return "Rattan";
    case TexturePattern::twill: return "Twill";
    }
    return {};
}

// These texts hold while each pattern function keeps the named feature one unit wide in u, v or
// the twill diagonals.
std::string_view tileMeaning(TexturePattern p) {
    switch (p) {
    case TexturePattern::basketWeave: return "Width of one block of strands.";
    case TexturePattern::woodGrain: return "Spacing of the grain lines.";
    case TexturePattern::waves: return "Distance between wave crests.";
    case TexturePattern::hammered: return "Size of one hammer mark.";
    case TexturePattern::rattan: return "Distance between neighboring upright stakes.";
    case TexturePattern::twill: return "Width of one strap.";
    }
    return {};
}

std::optional<TexturePattern> fromRawValue(std::string_view raw) {
    // Searching through rawValue keeps both directions in step; the match is exact, including
    // case.
    for (auto p : allCases)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

} // namespace quarn::TexturePatterns
