#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Simulation/PackedSegments.h"

using namespace quarn;
using Kind = MotionSegment::Kind;

namespace {

// What a plain list of records holds: the segments, the sums before each and
// their lengths, summed in order.
struct Plain {
    std::vector<TimedSegment> segments;
    std::vector<double> distances, lengths;
    double time = 0, travelled = 0;

    void push(const MotionSegment& m, int program, int toolpath) {
        segments.push_back({m, time, program, toolpath});
        distances.push_back(travelled);
        lengths.push_back(m.length());
        time += m.seconds;
        travelled += m.length();
    }
};

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

void expectSameBits(const Vec3& a, const Vec3& b, std::size_t i, const char* what) {
    EXPECT_TRUE(sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z)) << what << " of segment " << i;
}

void expectSame(const PackedSegments::Entry& got, const Plain& want, std::size_t i) {
    const TimedSegment& w = want.segments[i];
    const MotionSegment &g = got.segment.motion, &m = w.motion;
    EXPECT_EQ(g.kind, m.kind) << i;
    expectSameBits(g.start, m.start, i, "start");
    expectSameBits(g.end, m.end, i, "end");
    ASSERT_EQ(g.center.has_value(), m.center.has_value()) << i;
    if (m.center) expectSameBits(*g.center, *m.center, i, "centre");
    EXPECT_EQ(g.plane, m.plane) << i;
    EXPECT_EQ(g.clockwise, m.clockwise) << i;
    EXPECT_TRUE(sameBits(g.feed, m.feed)) << "feed of " << i;
    EXPECT_TRUE(sameBits(g.power, m.power)) << "power of " << i;
    EXPECT_TRUE(sameBits(g.seconds, m.seconds)) << "seconds of " << i;
    EXPECT_EQ(g.line, m.line) << i;
    EXPECT_EQ(got.segment.program, w.program) << i;
    EXPECT_EQ(got.segment.toolpath, w.toolpath) << i;
    EXPECT_TRUE(sameBits(got.segment.startTime, w.startTime)) << "start time of " << i;
    EXPECT_TRUE(sameBits(got.distance, want.distances[i])) << "distance of " << i;
    EXPECT_TRUE(sameBits(got.length, want.lengths[i])) << "length of " << i;
}

// A program of every kind of segment: scan-line moves on a grid of dots with
// powers from a short list, and now and then a jump, an arc in each plane, a
// dwell, a move of a new program or toolpath, a line number going back, a
// time that is not length over feed, a negative zero and numbers never seen
// before.
void fill(std::size_t count, PackedSegments& packed, Plain& plain) {
    std::uint32_t g = 7;
    auto next = [&] { return g = g * 1664525u + 1013904223u; };
    Vec3 at(0, 0, 0);
    double feed = 3000;
    std::int64_t line = 3;
    int program = 0, toolpath = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t r = next() % 100;
        MotionSegment m;
        m.start = at;
        m.end = at;
        m.line = line;
        m.feed = feed;
        if (r < 60) { // along a scan line
            m.kind = Kind::cut;
            m.end.x = 10 + 0.1 * static_cast<double>(next() % 400);
            m.power = static_cast<double>(next() % 12) / 11;
        } else if (r < 68) { // to the next line
            m.kind = Kind::rapid;
            m.end.y += 0.1;
            m.end.x = 10 + 0.1 * static_cast<double>(next() % 400);
            m.feed = 6000;
        } else if (r < 74) { // an arc, a helix in the last case
            m.kind = Kind::cut;
            m.plane = static_cast<ArcPlane>(next() % 3);
            m.clockwise = next() % 2 == 0;
            m.center = Vec3(at.x + 1, at.y, at.z);
            m.end = Vec3(at.x + 2, at.y, r == 73 ? at.z - 0.5 : at.z);
            m.power = 0.5;
        } else if (r < 78) {
            m.kind = Kind::dwell;
            m.seconds = 0.25 * static_cast<double>(1 + next() % 4);
        } else if (r < 82) { // a start away from the last end, and a new feed
            m.kind = Kind::cut;
            m.start = Vec3(static_cast<double>(next() % 1000) / 7, -0.0, 1.5);
            m.end = Vec3(m.start.x + 1, 2, 1.5);
            feed = 100 + static_cast<double>(next() % 5000) / 3;
            m.feed = feed;
        } else if (r < 85) {
            program += static_cast<int>(next() % 2);
            toolpath = static_cast<int>(next() % 5) - 1;
            m.kind = Kind::cut;
            m.end.x += 0.3;
        } else if (r < 88) {
            line -= static_cast<std::int64_t>(next() % 20);
            m.line = line;
            m.kind = Kind::cut;
            m.end.y -= 0.1;
        } else if (r < 91) {
            m.kind = Kind::cut;
            m.end.x -= 0.5;
            m.power = std::sqrt(static_cast<double>(next())); // seen once
        } else {
            m.kind = Kind::cut;
            m.end.x += 0.2;
            m.feed = 0; // before any feed rate: untimed
        }
        if (m.kind != Kind::dwell)
            m.seconds = m.feed > 0 ? m.length() / m.feed * 60 : 0;
        if (r == 99) m.seconds = 1.0 / 3; // a time of its own
        packed.push(m, program, toolpath);
        plain.push(m, program, toolpath);
        at = m.end;
        line = m.line + 1 + static_cast<std::int64_t>(next() % 8 == 0 ? 2 : 0);
    }
}

TEST(PackedSegments, EverySegmentReadsBackBitForBit) {
    // A table of 16 numbers fills at once: the rest is written in full.
    for (const std::size_t table : {PackedSegments::maxTable, std::size_t{16}}) {
        PackedSegments packed(table);
        Plain plain;
        fill(3000, packed, plain);
        packed.finish();
        ASSERT_EQ(packed.size(), plain.segments.size());
        EXPECT_TRUE(sameBits(packed.duration(), plain.time));
        EXPECT_TRUE(sameBits(packed.pathLength(), plain.travelled));
        PackedSegments::Reader forward(packed), backward(packed);
        for (std::size_t i = 0; i < packed.size(); ++i) {
            expectSame(packed.at(i), plain, i);
            expectSame(forward.at(i), plain, i);
            const std::size_t j = packed.size() - 1 - i;
            expectSame(backward.at(j), plain, j);
        }
        // A copy reads the same; so does one copied while still writing.
        const PackedSegments copy = packed;
        expectSame(copy.at(2999), plain, 2999);
        EXPECT_THROW((void)packed.at(3000), std::out_of_range);
        EXPECT_THROW((void)forward.at(3000), std::out_of_range);
    }
}

TEST(PackedSegments, WritingGoesOnAfterACopy) {
    PackedSegments packed;
    Plain plain;
    fill(100, packed, plain);
    PackedSegments copy = packed;
    MotionSegment m;
    m.kind = Kind::cut;
    m.start = plain.segments.back().motion.end;
    m.end = Vec3(m.start.x + 3, m.start.y, m.start.z);
    m.feed = 600;
    m.seconds = 0.3;
    m.line = 900;
    copy.push(m, 4, 2);
    plain.push(m, 4, 2);
    for (std::size_t i = 0; i < plain.segments.size(); ++i) expectSame(copy.at(i), plain, i);
    EXPECT_EQ(packed.size(), 100u);
}

// The segment at a time and the one past a distance, against a bisection of
// the plain records, at every start and end, between them, and outside.
TEST(PackedSegments, SearchesAgreeWithABisectionOfTheRecords) {
    PackedSegments packed;
    Plain plain;
    fill(1000, packed, plain);
    // Ten moves without time across a block's boundary share one start time.
    for (int k = 0; k < 10; ++k) {
        MotionSegment m;
        m.kind = Kind::cut;
        m.start = plain.segments.back().motion.end;
        m.end = Vec3(m.start.x + 1, m.start.y, m.start.z);
        m.line = 2000 + k;
        packed.push(m, 0, 0);
        plain.push(m, 0, 0);
    }
    fill(200, packed, plain);
    packed.finish();
    std::vector<double> times{-1, 1e300, std::nan("")}, distances{-1, 0, 1e300};
    for (std::size_t i = 0; i < plain.segments.size(); ++i) {
        times.push_back(plain.segments[i].startTime);
        times.push_back(plain.segments[i].startTime + plain.segments[i].motion.seconds / 2);
        distances.push_back(plain.distances[i]);
        distances.push_back(plain.distances[i] + plain.lengths[i] / 3);
    }
    for (const double t : times) {
        const auto it = std::upper_bound(plain.segments.begin(), plain.segments.end(), t,
                                         [](double v, const TimedSegment& s) { return v < s.startTime; });
        const std::size_t want = it == plain.segments.begin() ? 0 : static_cast<std::size_t>(it - plain.segments.begin()) - 1;
        EXPECT_EQ(packed.lastStartingBy(t), want) << "at " << t;
    }
    for (const double d : distances) {
        const auto want = static_cast<std::size_t>(std::upper_bound(plain.distances.begin(), plain.distances.end(), d) -
                                                   plain.distances.begin());
        EXPECT_EQ(packed.firstPast(d), want) << "past " << d;
    }
}

} // namespace
