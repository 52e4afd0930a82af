/*
 * Pins down the arithmetic that turns a grey picture into laser dots: tone adjustments first, then
 * a mode that keeps greys or decides dot by dot. Picture values are brightness, 0 black to 1
 * white, while results are darkness, 1 for a full burn. The dither and screen routines are also
 * called directly with integer darkness levels from 0 to 255, which makes single rounding steps
 * visible. Exact comparisons mark results that must not drift, tolerances those that may.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Laser/LaserImageProcessing.h"

using namespace quarn;
namespace IP = LaserImageProcessing;

namespace {

GrayImage uniform(std::int64_t w, std::int64_t h, float v) {
    return GrayImage(w, h, std::vector<float>(static_cast<std::size_t>(w * h), v));
}

TEST(LaserImageProcessing, DefaultsLeaveTheDarknessExact) {
    std::vector<float> px;
    for (int i = 0; i < 64; ++i) px.push_back(static_cast<float>(i) / 63.0f);
    const GrayImage image(8, 8, px);
    // The comparison below is exact, so neutral adjustments must hand each value through without a
    // rounding error, not merely come close.
    const auto d = IP::darkness(image, IP::Mode::grayscale, IP::Adjustments(0, 0, 1, false), 0.5);
    for (std::size_t i = 0; i < px.size(); ++i) EXPECT_EQ(d[i], 1 - px[i]);
}

TEST(LaserImageProcessing, ToneCurve) {
    struct Case {
        const char* what;
        IP::Adjustments a;
        float in;
        double out;
    };
    // Starts from default adjustments and changes just the fields a case is about.
    const auto with = [](auto set) {
        IP::Adjustments a;
        set(a);
        return a;
    };
    const auto levels = with([](IP::Adjustments& a) { a.levelsBlack = 0.2, a.levelsWhite = 0.8; });
    const auto flatLevels = with([](IP::Adjustments& a) { a.levelsBlack = 0.5, a.levelsWhite = 0.5; });
    const auto up = with([](IP::Adjustments& a) { a.exposure = 1; });
    const auto down = with([](IP::Adjustments& a) { a.exposure = -1; });
    const auto gain = with([](IP::Adjustments& a) { a.dotGain = 0.2; });
    // Equal levels would divide by zero, so the span is held at 0.001: 0.00048828125 / 0.001 gives
    // 0.48828125. Exposure multiplies by a power of two and caps at 1. Contrast 1 doubles the
    // distance from 0.5, so 0.6 becomes 0.7, and -1 flattens everything to 0.5. Gamma 0 acts as
    // 0.05. Dot gain lifts the middle and leaves both ends in place.
    const Case cases[] = {
        {"levels low", levels, 0.2f, 0},
        {"levels below", levels, 0.1f, 0},
        {"levels high", levels, 0.8f, 1},
        {"levels mid", levels, 0.5f, 0.5},
        {"levels equal", flatLevels, 0.50048828125f, 0.48828125},
        {"exposure +1", up, 0.3f, 0.6},
        {"exposure +1 caps", up, 0.7f, 1},
        {"exposure -1", down, 0.6f, 0.3},
        {"contrast 1", IP::Adjustments(0, 1, 1, false), 0.6f, 0.7},
        {"contrast -1", IP::Adjustments(0, -1, 1, false), 0.9f, 0.5},
        {"gamma 2", IP::Adjustments(0, 0, 2, false), 0.5f, 0.25},
        {"gamma 0", IP::Adjustments(0, 0, 0, false), 0.5f, std::pow(0.5, 0.05)},
        {"gain mid", gain, 0.5f, 0.6},
        {"gain black", gain, 0, 0},
        {"gain white", gain, 1, 1},
        {"invert", IP::Adjustments(0, 0, 1, true), 0.25f, 0.75},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.a.apply(c.in), c.out, 1e-6) << c.what;
    // Whole exponents must be exact; a fractional one needs only to be close.
    EXPECT_EQ(IP::pow2(3), 8);
    EXPECT_EQ(IP::pow2(-2), 0.25);
    EXPECT_NEAR(IP::pow2(0.5), std::sqrt(2.0), 1e-12);
    // std::sin(M_PI) is a tiny non-zero number, so quarter turns have to be treated apart to give
    // exact 0 and ±1. The pair holds the sine first.
    for (double a : {0.0, 90.0, 180.0, 270.0, 360.0, -90.0}) {
        const auto [s, c] = IP::sinCos(a);
        EXPECT_EQ(s, std::round(std::sin(a * M_PI / 180)));
        EXPECT_EQ(c, std::round(std::cos(a * M_PI / 180)));
    }
    EXPECT_NEAR(IP::sinCos(30).first, 0.5, 1e-15);
}

TEST(LaserImageProcessing, BlurRadiusRoundsAndCaps) {
    std::vector<float> px(15 * 15, 1.0f);
    px[7 * 15 + 7] = 0;
    const GrayImage dot(15, 15, px);
    struct Case {
        double blur;
        int radius;
    };
    // Halves round up, so 2.5 gives 3; 7 is cut to 5, and small or negative values mean no blur.
    for (const Case& c : {Case{2.5, 3}, Case{7, 5}, Case{0.4, 0}, Case{-1, 0}}) {
        IP::Adjustments a;
        a.blur = c.blur;
        EXPECT_EQ(a.applied(dot), IP::blurred(px, 15, 15, c.radius)) << c.blur;
    }
    // Radius 1 spreads 1 2 1 / 4 each way.
    const auto b = IP::blurred(px, 15, 15, 1);
    // The weights multiply across the two directions: 2/4 × 2/4 at the centre and 1/4 × 1/4 at a
    // diagonal neighbour.
    EXPECT_FLOAT_EQ(b[7 * 15 + 7], 1 - 4.0f / 16);
    EXPECT_FLOAT_EQ(b[6 * 15 + 6], 1 - 1.0f / 16);
}

TEST(LaserImageProcessing, SharpenIsCappedAndLeavesFlatPicturesAlone) {
    std::vector<float> px(36, 0.3f);
    // Index 14 is column 2 of row 2, an inner pixel that stands out from its neighbours, so
    // sharpening must push it further up.
    px[14] = 0.7f;
    const GrayImage image(6, 6, px);
    IP::Adjustments one, two;
    one.sharpen = 1;
    two.sharpen = 2;
    EXPECT_EQ(one.applied(image), two.applied(image));
    EXPECT_GT(one.applied(image)[14], 0.7f);
    // A flat picture has no local difference to amplify, and the result must match exactly.
    EXPECT_EQ(one.applied(uniform(6, 6, 0.3f)), std::vector<float>(36, 0.3f));
}

TEST(LaserImageProcessing, DitherEdgeCases) {
    // Floyd–Steinberg on 50 % grey burns its first dot.
    EXPECT_EQ(IP::darkness(uniform(4, 4, 0.5f), IP::Mode::floydSteinberg, {}, 0.5)[0], 1);

    // Sierra Lite at level 200 passes -29 right: 156 - 29 = 127 stays unburned.
    EXPECT_EQ(IP::diffuse({200, 156, 0, 0}, 2, 2, *IP::integerKernel(IP::Mode::sierraLite))[1], 0);
    // Burning 200 as 255 leaves an error of -55. Each quarter share is cut to -13, and the first
    // tap, to the right, takes the rest: -55 + 26 = -29. So 158 becomes 129 and burns, since the
    // cut lies at 128.
    EXPECT_EQ(IP::diffuse({200, 158, 0, 0}, 2, 2, *IP::integerKernel(IP::Mode::sierraLite))[1], 1);
    // Below gets -13 (the first tap, off the picture, loses the remainder).
    EXPECT_EQ(IP::diffuse({200, 140}, 1, 2, *IP::integerKernel(IP::Mode::sierraLite))[1], 0);
    // 141 - 13 = 128 just reaches the cut, while 140 ends at 127.
    EXPECT_EQ(IP::diffuse({200, 141}, 1, 2, *IP::integerKernel(IP::Mode::sierraLite))[1], 1);

    const auto count = [](const std::vector<float>& v) { return std::count(v.begin(), v.end(), 1.0f); };
    // Both ends must be clean: level 0 leaves no stray dot and 255 no hole. Level 128 burns
    // exactly half.
    EXPECT_EQ(count(IP::ordered(std::vector<int>(64, 0), 8, 8)), 0);
    EXPECT_EQ(count(IP::ordered(std::vector<int>(64, 255), 8, 8)), 64);
    EXPECT_EQ(count(IP::ordered(std::vector<int>(64, 128), 8, 8)), 32);

    // The threshold is compared with darkness, not brightness: at 0 even light grey burns, and at
    // 1 nothing but full black does, so 0.004 already stays blank.
    EXPECT_EQ(count(IP::darkness(uniform(4, 4, 0.9f), IP::Mode::threshold, {}, 0)), 16);
    std::vector<float> two{0.0f, 0.004f, 1.0f, 0.5f};
    EXPECT_EQ(IP::darkness(GrayImage(4, 1, two), IP::Mode::threshold, {}, 1), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(IP::darkness(GrayImage(4, 1, two), IP::Mode::passThrough, {}, 0.5), (std::vector<float>{1, 1, 0, 1}));
}

TEST(LaserImageProcessing, HalftoneScreens) {
    const std::int64_t n = 40;
    const std::vector<int> grey(static_cast<std::size_t>(n * n), 100);
    // The screen is given as lines per inch, angle in degrees and dot size in millimetres. On an
    // even grey, turning it by 90 degrees must swap rows and columns exactly.
    const auto at0 = IP::halftone(grey, n, n, {45, 0, 0.1});
    const auto at90 = IP::halftone(grey, n, n, {45, 90, 0.1});
    for (std::int64_t y = 0; y < n; ++y)
        for (std::int64_t x = 0; x < n; ++x)
            EXPECT_EQ(at90[static_cast<std::size_t>(y * n + x)], at0[static_cast<std::size_t>(x * n + y)]);
    // Below 1 lpi the cell is 25.4 mm: 254 dots, so a 40-dot picture is one partial cell.
    const auto coarse = IP::halftone(grey, n, n, {0.5, 0, 0.1});
    EXPECT_EQ(std::count(coarse.begin(), coarse.end(), 1.0f), 0);
    // Solid black at a slanted angle must fill completely, with no gaps where the cells meet.
    const auto black = IP::halftone(std::vector<int>(static_cast<std::size_t>(n * n), 255), n, n, {45, 30, 0.1});
    EXPECT_EQ(std::count(black.begin(), black.end(), 1.0f), n * n);
}

TEST(LaserImageProcessing, DitheredSharesFollowTheDarkness) {
    const IP::Mode whole[] = {IP::Mode::floydSteinberg, IP::Mode::jarvis, IP::Mode::stucki,
                              IP::Mode::sierra,         IP::Mode::sierraLite, IP::Mode::burkes};
    for (double dark : {0.1, 0.25, 0.5, 0.75, 0.9}) {
        const GrayImage image = uniform(256, 256, static_cast<float>(1 - dark));
        const auto share = [&](IP::Mode m) {
            const auto d = IP::darkness(image, m, {}, 0.5);
            return static_cast<double>(std::count(d.begin(), d.end(), 1.0f)) / static_cast<double>(d.size());
        };
        // Passing the error on keeps the burned share near the requested darkness; 0.01 allows for
        // rounding and for error lost at the edges. The ordered pattern moves in coarser steps,
        // hence 1/64 below.
        for (IP::Mode m : whole) EXPECT_NEAR(share(m), dark, 0.01) << IP::rawValue(m) << " " << dark;
        EXPECT_NEAR(share(IP::Mode::ordered), dark, 1.0 / 64) << dark;
    }
}

TEST(LaserImageProcessing, ModesByRawValue) {
    // Names must survive the trip both ways, and the lookup is case-sensitive, as the next check
    // shows.
    for (IP::Mode m : IP::allModes) EXPECT_EQ(IP::modeFrom(IP::rawValue(m)), m);
    EXPECT_EQ(IP::modeFrom("Jarvis"), std::nullopt);
    EXPECT_EQ(IP::label(IP::Mode::floydSteinberg), "Dither: Floyd\u2013Steinberg");
}

} // namespace
