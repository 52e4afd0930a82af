// Outline blobs written byte by byte here; the expected points are worked by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "QuarnCRVPlugin/Core/CRVOutline.h"

using namespace quarn;
using quarn::crv::CRVOutline;

namespace {

// Builds an outline blob in memory: a 20-byte header with the first value at offset 0 and the span
// count at 12, then the spans. A span is a 4-byte kind followed by its doubles, so a blob with one
// line has 20 + 4 + 32 = 56 bytes.
class OutlineBlob {
public:
    // The count is written as given and never compared with the spans added later, which lets a
    // test claim 3 spans and supply one.
    explicit OutlineBlob(std::int32_t spanCount, std::int32_t first = 1) {
        int32(first);
        zeroBytes(8);
        int32(spanCount);
        zeroBytes(4);
    }
    OutlineBlob& line(Vec2 a, Vec2 b) { return span(1, {a.x, a.y, b.x, b.y}); }
    OutlineBlob& arcSpan(Vec2 a, Vec2 b, double bulge) { return span(2, {a.x, a.y, b.x, b.y, bulge}); }
    OutlineBlob& bezier(Vec2 a, Vec2 b, Vec2 c1, Vec2 c2) {
        return span(3, {a.x, a.y, b.x, b.y, c1.x, c1.y, c2.x, c2.y});
    }
    // Takes a kind and values unchecked, so tests can also write kinds such as 0 and 4. Returning
    // the object by reference allows chaining, and reading bytes at the end of a chain copies them
    // before the temporary goes away.
    OutlineBlob& span(std::int32_t kind, std::initializer_list<double> values) {
        int32(kind);
        for (double v : values) {
            // The bit pattern is copied as it stands, lowest byte first, so NaN and infinity reach
            // the decoder unchanged.
            const auto bits = std::bit_cast<std::uint64_t>(v);
            for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
        return *this;
    }
    std::vector<std::uint8_t> bytes;

private:
    void int32(std::int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    }
    void zeroBytes(int n) { bytes.insert(bytes.end(), static_cast<std::size_t>(n), 0); }
};

void expectOutlinePoints(const std::optional<std::vector<Vec2>>& got, const std::vector<Vec2>& want) {
    ASSERT_TRUE(got.has_value());
    // The sizes must match before the loop, which indexes both lists by the wanted size.
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR((*got)[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR((*got)[i].y, want[i].y, 1e-9) << i;
    }
}

TEST(CRVOutline, BlobsThatAreNotOutlinesGiveNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::uint8_t> short23 = OutlineBlob(1).line({0, 0}, {1, 1}).bytes;
    // Leaves the 20-byte header and 3 of the 4 bytes of the first span's kind.
    short23.resize(23);
    std::vector<std::uint8_t> cut = OutlineBlob(1).line({0, 0}, {1, 1}).bytes;
    cut.pop_back();
    const struct {
        const char* name;
        std::vector<std::uint8_t> blob;
    } rows[] = {
        {"23 bytes", short23},
        {"first value 2", OutlineBlob(1, 2).line({0, 0}, {1, 1}).bytes},
        {"no spans", OutlineBlob(0).line({0, 0}, {1, 1}).bytes},
        {"100,000 spans", OutlineBlob(100'000).line({0, 0}, {1, 1}).bytes},
        {"negative count", OutlineBlob(-1).line({0, 0}, {1, 1}).bytes},
        {"kind 4", OutlineBlob(1).span(4, {0, 0, 1, 1}).bytes},
        {"kind 0", OutlineBlob(1).span(0, {0, 0, 1, 1}).bytes},
        {"NaN coordinate", OutlineBlob(2).line({0, 0}, {1, 1}).line({1, 1}, {nan, 2}).bytes},
        {"infinite bulge", OutlineBlob(1).arcSpan({0, 0}, {1, 1}, INFINITY).bytes},
        {"last double cut short", cut},
        {"count past the spans", OutlineBlob(3).line({0, 0}, {1, 1}).bytes},
        // Finite in the file, beyond a double once shifted, bent or scaled.
        {"heights overflow when shifted", OutlineBlob(1).line({0, -1e308}, {1, 1e308}).bytes},
        {"arc of a huge chord", OutlineBlob(1).arcSpan({0, 0}, {-4e305, 0}, -8.5e304).bytes},
        {"scaled past a double", OutlineBlob(1).line({0, 0}, {1, 1e307}).bytes},
    };
    // A row fails as a whole: one bad span rejects the outline even when earlier spans are good,
    // as in the NaN row. The last three rows overflow past about 1.8e308: 1e308 + 1e308 when
    // shifted, the square of 8.5e304 in the arc, and 1e307 × 25.4 when scaled.
    for (const auto& row : rows) EXPECT_FALSE(CRVOutline::decode(row.blob, 25.4).has_value()) << row.name;
}

// An outline drawn to the left is flipped (x = -3 becomes 3), while a lone point left of the axis
// in an outline that reaches right is moved onto it (x = -1 becomes 0). Heights are then measured
// from the lowest point: 10 and 12 become 0 and 2.
TEST(CRVOutline, LinesAreMirroredClampedShiftedAndScaled) {
    const struct {
        const char* name;
        Vec2 a, b;
        double scale;
        std::vector<Vec2> want;
    } rows[] = {
        {"as drawn", {0, 0}, {3, 5}, 1, {{0, 0}, {3, 5}}},
        {"drawn left of the axis", {0, 0}, {-3, 5}, 1, {{0, 0}, {3, 5}}},
        {"a point left of the axis", {-1, 0}, {3, 5}, 1, {{0, 0}, {3, 5}}},
        {"heights start at 0", {2, 10}, {2, 12}, 1, {{2, 0}, {2, 2}}},
        {"inches", {0.5, 1}, {0.5, 3}, 25.4, {{12.7, 0}, {12.7, 50.8}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectOutlinePoints(CRVOutline::decode(OutlineBlob(1).line(row.a, row.b).bytes, row.scale), row.want);
    }
    // The shift comes before the scale: (0.5, 1) over a lowest point at 0.
    expectOutlinePoints(CRVOutline::decode(OutlineBlob(1).line({0, 0}, {0.5, 1}).bytes, 25.4),
                        {{0, 0}, {12.7, 25.4}});
}

TEST(CRVOutline, ArcsStepInFiveDegreesWithAtLeastFourSteps) {
    const double deg = std::numbers::pi / 180;
    const struct {
        const char* name;
        double sweepDegrees;
        std::size_t points;
    } rows[] = {{"half circle", 180, 36}, {"quarter", 90, 18}, {"10 degrees", 10, 4}, {"clockwise half", -180, 36}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Bulge is the tangent of a quarter of the sweep, positive for counter-clockwise: 180
        // degrees gives 1 and -180 gives -1.
        const double bulge = std::tan(row.sweepDegrees * deg / 4);
        const Vec2 from(1, 0);
        const Vec2 to(std::cos(row.sweepDegrees * deg), std::sin(row.sweepDegrees * deg));
        const auto points = CRVOutline::arc(from, to, bulge);
        ASSERT_EQ(points.size(), row.points);
        // Compared exactly: the last point has to be the given end itself, not one recomputed from
        // the angle, so that the next span starts where this one stops.
        EXPECT_EQ(points.back().x, to.x);
        EXPECT_EQ(points.back().y, to.y);
        // On the unit circle about the origin, in even steps.
        const double step = row.sweepDegrees * deg / static_cast<double>(row.points);
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(std::hypot(points[i].x, points[i].y), 1, 1e-9) << i;
            EXPECT_NEAR(points[i].x, std::cos(step * static_cast<double>(i + 1)), 1e-9) << i;
            EXPECT_NEAR(points[i].y, std::sin(step * static_cast<double>(i + 1)), 1e-9) << i;
        }
    }
    // A flat bulge or a zero chord is one straight step.
    EXPECT_EQ(CRVOutline::arc({0, 0}, {1, 0}, 1e-10).size(), 1u);
    // With equal ends there is no chord to derive a radius or centre from, whatever the bulge.
    EXPECT_EQ(CRVOutline::arc({1, 1}, {1, 1}, 1).size(), 1u);
}

TEST(CRVOutline, SpansJoinWithoutRepeatingTheirStarts) {
    // A ball-nose outline: a quarter arc from the tip up to the side, a line up
    // the side, then a Bézier flare.
    const double b = std::tan(std::numbers::pi / 8);
    const auto got = CRVOutline::decode(
        OutlineBlob(3).arcSpan({0, 0}, {3, 3}, b).line({3, 3}, {3, 6}).bezier({3, 6}, {5, 8}, {3, 7}, {4, 8}).bytes, 1);
    ASSERT_TRUE(got.has_value());
    // One start point, 18 arc steps, 1 line end and 24 curve steps make 44 points. Index 0 is the
    // start, 1 to 18 the arc, 19 the line's end and 20 to 43 the curve.
    ASSERT_EQ(got->size(), 1u + 18 + 1 + 24);
    EXPECT_EQ(got->front().x, 0);
    EXPECT_NEAR((*got)[18].x, 3, 1e-12);
    EXPECT_NEAR((*got)[18].y, 3, 1e-12);
    EXPECT_EQ((*got)[19].y, 6);
    // The arc bends about (0, 3): every arc point is 3 from it.
    for (std::size_t i = 1; i <= 18; ++i) EXPECT_NEAR(std::hypot((*got)[i].x, (*got)[i].y - 3), 3, 1e-9) << i;
    // B(1/2) of the cubic = (S + 3C1 + 3C2 + E) / 8.
    EXPECT_NEAR((*got)[19 + 12].x, (3 + 9 + 12 + 5) / 8.0, 1e-12);
    EXPECT_NEAR((*got)[19 + 12].y, (6 + 21 + 24 + 8) / 8.0, 1e-12);
    EXPECT_EQ(got->back().x, 5);
    EXPECT_EQ(got->back().y, 8);
}

} // namespace
