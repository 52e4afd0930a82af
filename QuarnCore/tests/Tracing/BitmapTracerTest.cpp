/*
 * Runs the tracer on small pictures typed as text and compares loops, bounds and areas with values
 * that can be worked out by hand. Pixel centres lie at half coordinates with y growing upwards
 * from the bottom row, while the text lists the top row first, so expected positions are flipped
 * vertically. The blur is checked separately against a direct, slow convolution. The remaining
 * tests cover the mapping of finished loops to other rectangles, stopping by a flag, and the JSON
 * form of the options.
 */
#include "QuarnCore/Tracing/BitmapTracer.h"

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Tracing/GrayImage.h"

namespace quarn {
namespace {

// A picture from rows of text, top row first: '#' black, '.' white, a digit d
// the grey d / 10.
GrayImage picture(const std::vector<std::string>& rows) {
    const auto h = static_cast<std::int64_t>(rows.size());
    // The first row sets the width, so the rows must be equally long for the sample count to equal
    // w * h.
    const auto w = static_cast<std::int64_t>(rows.empty() ? 0 : rows[0].size());
    std::vector<float> px;
    for (const auto& row : rows)
        for (const char ch : row) px.push_back(ch == '#' ? 0.0f : ch == '.' ? 1.0f : static_cast<float>(ch - '0') / 10);
    return GrayImage(w, h, px);
}

// Zero area and tolerance are not taken literally: they act as 0.25 and 0.05, as the test of
// option limits shows. Shapes in these tests must therefore enclose more than 0.25.
TraceOptions plain(double threshold = 0.5) { return TraceOptions(threshold, false, 0, 0, 0); }

TEST(BitmapTracer, WhitePictureHasInkOnlyWhenInverted) {
    const GrayImage white = picture({"....", "....", "...."});
    const TraceResult dark = BitmapTracer::trace(white, plain());
    EXPECT_TRUE(dark.loops.empty());
    EXPECT_EQ(dark.imageWidth, 4);
    EXPECT_EQ(dark.imageHeight, 3);

    TraceOptions light = plain();
    light.invert = true;
    const TraceResult inverted = BitmapTracer::trace(white, light);
    ASSERT_EQ(inverted.loops.size(), 1u);
    // Beyond the picture counts as no ink. At threshold 0.5 the outline falls midway between the
    // outermost pixel centres at 0.5 and the outside nodes at -0.5, so it lies exactly on the
    // picture's edge at 0.
    EXPECT_EQ(points::bounds(inverted.loops[0]), Rect2(0, 0, 4, 3));
    // The corner cells meet the border at half a pixel: four cut corners of 1/8.
    EXPECT_DOUBLE_EQ(points::signedArea(inverted.loops[0]), 11.5);
}

TEST(BitmapTracer, InkToThePictureEdgeIsOutlinedAlongTheBorder) {
    const TraceResult r = BitmapTracer::trace(picture({"#####", "#####", "#####"}), plain());
    ASSERT_EQ(r.loops.size(), 1u);
    for (const Vec2 p : r.loops[0]) {
        const bool onBorder = p.x == 0 || p.x == 5 || p.y == 0 || p.y == 3;
        EXPECT_TRUE(onBorder) << p.x << ", " << p.y;
    }
    EXPECT_EQ(points::bounds(r.loops[0]), Rect2(0, 0, 5, 3));
    EXPECT_GT(points::signedArea(r.loops[0]), 0) << "outer boundaries run counter-clockwise";
}

TEST(BitmapTracer, SinglePixelIsADiamondUnlessTheAreaLimitDropsIt) {
    // The black pixel sits in column 1 of the middle row: centre (1.5, 1.5).
    const GrayImage dot = picture({"...", ".#.", "..."});
    const TraceResult kept = BitmapTracer::trace(dot, plain());
    ASSERT_EQ(kept.loops.size(), 1u);
    ASSERT_EQ(kept.loops[0].size(), 4u);
    // The neighbouring centres are 1 away and ink falls from 1 to 0 on the way, so threshold 0.5
    // is crossed after 0.5. The diamond's diagonals are both 1, which gives the area 1 * 1 / 2 =
    // 0.5.
    for (const Vec2 p : kept.loops[0]) EXPECT_DOUBLE_EQ(p.distance({1.5, 1.5}), 0.5);
    EXPECT_DOUBLE_EQ(points::signedArea(kept.loops[0]), 0.5);
    EXPECT_EQ(kept.pointCount(), 4);

    // Column x of row i (from the top) is sampled at (x + 0.5, height - i - 0.5).
    struct Spot {
        std::vector<std::string> rows;
        Vec2 centre;
    };
    // Off-centre pixels reveal a flipped or swapped axis, which the centred dot cannot. In the
    // first, column 2 of the top row of 3 gives x = 2 + 0.5 and y = 3 - 0 - 0.5. All three touch
    // an edge, so the border has to close their outlines.
    for (const Spot& spot : {Spot{{"..#.", "....", "...."}, {2.5, 2.5}}, Spot{{"....", "....", "#..."}, {0.5, 0.5}},
                             Spot{{"....", "...#", "...."}, {3.5, 1.5}}}) {
        const TraceResult r = BitmapTracer::trace(picture(spot.rows), plain());
        ASSERT_EQ(r.loops.size(), 1u);
        const Rect2 b = points::bounds(r.loops[0]);
        EXPECT_EQ(b.center(), spot.centre) << spot.rows[0] << "/" << spot.rows[1] << "/" << spot.rows[2];
    }

    TraceOptions strict = plain();
    strict.minArea = 0.5;
    EXPECT_TRUE(BitmapTracer::trace(dot, strict).loops.empty()) << "kept only when strictly larger";
}

TEST(BitmapTracer, SaddleJoinsDiagonalPixelsOnlyWhenTheCornerSumIsPositive) {
    // A blur-free grid of fours so the joined shape keeps more than the
    // smallest area.
    const GrayImage diagonal = picture({"......", ".##...", ".##...", "...##.", "...##.", "......"});
    // Where the two blocks touch, two corners hold 1 - t and two hold -t, so the sum is 2 - 4t: 0
    // at threshold 0.5 and 0.8 at 0.3. A sum of exactly 0 does not join.
    EXPECT_EQ(BitmapTracer::trace(diagonal, plain(0.5)).loops.size(), 2u) << "corner sum 0: separate";
    const TraceResult joined = BitmapTracer::trace(diagonal, plain(0.3));
    ASSERT_EQ(joined.loops.size(), 1u) << "corner sum 0.8: joined";
    EXPECT_GT(points::signedArea(joined.loops[0]), 0);
}

TEST(BitmapTracer, RingGivesCounterClockwiseOuterAndClockwiseHole) {
    const GrayImage ring = picture({
        ".......",
        ".#####.",
        ".#####.",
        ".##.##.",
        ".#####.",
        ".#####.",
        ".......",
    });
    const TraceResult r = BitmapTracer::trace(ring, plain());
    ASSERT_EQ(r.loops.size(), 2u);
    // Loops come by their lowest crossing row: the outer boundary first.
    EXPECT_EQ(points::bounds(r.loops[0]), Rect2(1, 1, 6, 6));
    EXPECT_GT(points::signedArea(r.loops[0]), 0);
    // The hole's lowest crossing is at y = 3, above the outer one at y = 1, so it comes second.
    // Its direction is opposite to the outer boundary's, which makes its signed area negative.
    EXPECT_LT(points::signedArea(r.loops[1]), 0);
    EXPECT_TRUE(points::contains(r.loops[1], {3.5, 3.5}));
}

TEST(BitmapTracer, LoopsAreListedFromTheBottomOfThePictureUp) {
    const GrayImage two = picture({"....", ".##.", ".##.", "....", "....", ".##.", ".##.", "...."});
    const TraceResult r = BitmapTracer::trace(two, plain());
    ASSERT_EQ(r.loops.size(), 2u);
    // With 8 rows, the block in text rows 5 and 6 spans y 1 to 3 and the one in rows 1 and 2 spans
    // y 5 to 7. The block typed last is thus listed first.
    EXPECT_LT(points::bounds(r.loops[0]).maxY, points::bounds(r.loops[1]).minY);
}

TEST(BitmapTracer, OptionsOutsideTheirRangesActAsTheirLimits) {
    const GrayImage grey = picture({"......", ".0123.", ".4567.", ".89##.", "......"});
    struct Row {
        const char* what;
        TraceOptions given, same;
    };
    const double nan = std::nan("");
    // Each row moves one option out of range and leaves the others equal, so a mismatch points at
    // that option. NaN does not go the same way everywhere: for the threshold it acts as the upper
    // limit, for area and tolerance as the lower one.
    const Row rows[] = {
        {"threshold 0", {0, false, 0, 1, 0.1}, {0.001, false, 0, 1, 0.1}},
        {"threshold 1", {1, false, 0, 1, 0.1}, {0.999, false, 0, 1, 0.1}},
        {"threshold NaN", {nan, false, 0, 1, 0.1}, {0.999, false, 0, 1, 0.1}},
        {"minArea 0", {0.5, false, 0, 0, 0.1}, {0.5, false, 0, 0.25, 0.1}},
        {"minArea NaN", {0.5, false, 0, nan, 0.1}, {0.5, false, 0, 0.25, 0.1}},
        {"tolerance 0", {0.5, false, 0, 1, 0}, {0.5, false, 0, 1, 0.05}},
        {"tolerance NaN", {0.5, false, 0, 1, nan}, {0.5, false, 0, 1, 0.05}},
        {"smoothing 0.05 is no blur", {0.5, false, 0.05, 1, 0.1}, {0.5, false, 0, 1, 0.1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(BitmapTracer::trace(grey, row.given), BitmapTracer::trace(grey, row.same));
    }
    // Extreme thresholds still trace something different from each other.
    EXPECT_NE(BitmapTracer::trace(grey, rows[0].given), BitmapTracer::trace(grey, rows[1].given));
}

TEST(BitmapTracer, SmoothingBlursBeforeTheThreshold) {
    // A lone pixel at a low threshold: blurring spreads its ink wider.
    const GrayImage dot = picture({".......", ".......", ".......", "...#...", ".......", ".......", "......."});
    const TraceResult sharp = BitmapTracer::trace(dot, TraceOptions(0.01, false, 0, 0, 0));
    const TraceResult soft = BitmapTracer::trace(dot, TraceOptions(0.01, false, 1, 0, 0));
    ASSERT_EQ(sharp.loops.size(), 1u);
    ASSERT_EQ(soft.loops.size(), 1u);
    // The sharp diamond reaches 0.99 from its centre, an area of 2 * 0.99 * 0.99, about 1.96, so
    // the blurred outline must enclose more than about 7.84.
    EXPECT_GT(std::abs(points::signedArea(soft.loops[0])), 4 * std::abs(points::signedArea(sharp.loops[0])));
}

TEST(BitmapTracer, EmptyOrShortPicturesGiveNoLoops) {
    const GrayImage empty(0, 5, {});
    const TraceResult r = BitmapTracer::trace(empty, plain());
    EXPECT_TRUE(r.loops.empty());
    // The sizes are still reported when there is nothing to trace, so callers can rely on them
    // without loops.
    EXPECT_EQ(r.imageWidth, 0);
    EXPECT_EQ(r.imageHeight, 5);
}

// The kernel exactly as described: every tap, clamped columns, no folding.
std::vector<float> referenceBlur(const std::vector<float>& in, int w, int h, double sigma) {
    // At least one neighbour on either side takes part, however small sigma is: 0.06 gives
    // ceil(0.18) = 1, and 2.5 gives ceil(7.5) = 8.
    const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> taps;
    float sum = 0;
    for (int k = -r; k <= r; ++k) {
        taps.push_back(static_cast<float>(std::exp(-static_cast<double>(k * k) / (2 * sigma * sigma))));
        sum += taps.back();
    }
    // Dividing by the sum makes the weights add up to 1, so flat areas keep their level.
    for (float& t : taps) t /= sum;
    std::vector<float> a(in.size(), 0.0f), b(in.size(), 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = -r; k <= r; ++k) a[y * w + x] += taps[k + r] * in[y * w + std::clamp(x + k, 0, w - 1)];
    // The second pass must read the finished first pass: rows are blurred into a, then columns of
    // a into b. Clamping repeats the edge sample beyond the border.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = -r; k <= r; ++k) b[y * w + x] += taps[k + r] * a[std::clamp(y + k, 0, h - 1) * w + x];
    return b;
}

TEST(BitmapTracerBlur, MatchesTheFullKernelForSmallAndPictureWideSigmas) {
    const int w = 5, h = 4;
    std::vector<float> in;
    // Gives an uneven pattern starting 0, 0.7, 0.3, 1, 0.6. Together with unequal sides it exposes
    // swapped rows and columns.
    for (int i = 0; i < w * h; ++i) in.push_back(static_cast<float>((i * 7) % 11) / 10);
    // Sigma 40 has a radius of 120, far beyond the 5 x 4 picture, so nearly all taps land on
    // clamped edge samples.
    for (const double sigma : {0.06, 0.7, 1.0, 2.5, 40.0}) {
        SCOPED_TRACE(sigma);
        const std::vector<float> got = BitmapTracer::gaussianBlur(in, w, h, sigma);
        const std::vector<float> want = referenceBlur(in, w, h, sigma);
        ASSERT_EQ(got.size(), want.size());
        // The margin allows for single-precision sums added up in a different order.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 2e-6f) << "sample " << i;
    }
}

TEST(BitmapTracerBlur, RadiusFollowsThreeSigmas) {
    // The spread of one bright sample on a long row shows the kernel's reach.
    struct Row {
        double sigma;
        int radius;
    };
    // (At sigma 0.06 the outer taps underflow to 0 in single precision.)
    for (const Row row : {Row{0.2, 1}, Row{0.34, 2}, Row{1.0, 3}}) {
        std::vector<float> line(21, 0.0f);
        // The middle of 21 samples leaves 10 on either side, more than the largest radius here, so
        // clamping cannot affect the reach.
        line[10] = 1;
        const std::vector<float> out = BitmapTracer::gaussianBlur(line, 21, 1, row.sigma);
        int reach = 0;
        for (int x = 0; x < 21; ++x)
            if (out[x] != 0) reach = std::max(reach, std::abs(x - 10));
        EXPECT_EQ(reach, row.radius) << "sigma " << row.sigma;
    }
}

TEST(BitmapTracerBlur, ConstantStaysConstantAndInputIsUntouched) {
    const std::vector<float> flat(6 * 4, 0.3f);
    const std::vector<float> out = BitmapTracer::gaussianBlur(flat, 6, 4, 1.3);
    // Samples at the edges are included, and they would darken if taps beyond the border were
    // dropped instead of clamped.
    for (const float v : out) EXPECT_NEAR(v, 0.3f, 1e-6f);
    EXPECT_EQ(flat, std::vector<float>(6 * 4, 0.3f));
    // A sigma that is zero, negative, NaN or infinite returns the samples exactly as given.
    for (const double bad : {0.0, -1.0, std::nan(""), HUGE_VAL})
        EXPECT_EQ(BitmapTracer::gaussianBlur(flat, 6, 4, bad), flat) << bad;
}

TEST(TraceResult, ScaledAndPlacedMapThePictureRectangle) {
    TraceResult r;
    r.imageWidth = 200;
    r.imageHeight = 200;
    r.loops = {{{0, 0}, {200, 0}, {200, 200}, {40, 100}}};
    // Size 100 for 200 pixels gives the factor 0.5, and the offset is added afterwards: (40, 100)
    // becomes (20 + 10, 50 + 20).
    const auto scaled = r.scaled(100, {10, 20});
    const std::vector<Vec2> wantScaled{{10, 20}, {110, 20}, {110, 120}, {30, 70}};
    EXPECT_EQ(scaled[0], wantScaled);
    // Here the axes scale separately, x by 100 / 200 and y by 50 / 200, so (40, 100) becomes (20,
    // 25).
    const auto placed = r.placed(Rect2(0, 0, 100, 50));
    const std::vector<Vec2> wantPlaced{{0, 0}, {100, 0}, {100, 50}, {20, 25}};
    EXPECT_EQ(placed[0], wantPlaced);

    TraceResult zero;
    zero.loops = {{{1, 1}}};
    // With sizes of 1, the point (1, 1) is the picture's far corner and lands on the rectangle's
    // far corner.
    EXPECT_EQ(zero.placed(Rect2(5, 5, 7, 9))[0][0], Vec2(7, 9)) << "zero sizes count as 1";
}

TEST(BitmapTracer, CancellationFlagStopsTheTraceAndAnUnsetFlagChangesNothing) {
    const GrayImage ring = picture({"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"});
    const TraceOptions options(0.5, false, 0.6, 0, 0);
    const TraceResult plainResult = BitmapTracer::trace(ring, options);
    // Two loops must exist here, or the empty result after stopping would prove nothing.
    ASSERT_EQ(plainResult.loops.size(), 2u);

    std::atomic<bool> flag{false};
    EXPECT_EQ(BitmapTracer::trace(ring, options, &flag), plainResult);
    // Set before the call starts, so the outcome does not depend on timing.
    flag = true;
    const TraceResult stopped = BitmapTracer::trace(ring, options, &flag);
    EXPECT_TRUE(stopped.loops.empty());
    EXPECT_EQ(stopped.imageWidth, 8);
    EXPECT_EQ(stopped.imageHeight, 6);
}

TEST(TraceOptions, JsonRoundTripAndRequiredKeys) {
    // The five values all differ, so two fields exchanged on the way through JSON would show.
    const TraceOptions o(0.4, true, 1.5, 16, 0.8);
    const nlohmann::json j = o.toJson();
    EXPECT_EQ(TraceOptions::fromJson(j), o);
    EXPECT_EQ(std::hash<TraceOptions>{}(TraceOptions::fromJson(j)), std::hash<TraceOptions>{}(o));
    for (const char* key : {"threshold", "invert", "smoothing", "minArea", "simplifyTolerance"}) {
        // A fresh copy for each key, so exactly one is absent at a time.
        nlohmann::json missing = j;
        missing.erase(key);
        EXPECT_THROW(TraceOptions::fromJson(missing), DecodingError) << key;
    }
    nlohmann::json wrong = j;
    // A number is not accepted in place of a boolean, not even 1.
    wrong["invert"] = 1;
    EXPECT_THROW(TraceOptions::fromJson(wrong), DecodingError);
}

} // namespace
} // namespace quarn
