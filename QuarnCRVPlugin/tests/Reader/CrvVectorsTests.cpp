// Vector streams written field by field by our fixture writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "QuarnCRVPlugin/Core/CrvVectors.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"

using namespace quarn;
using namespace quarn::crv;
using quarn::crv::testing::keyOf;
using quarn::crv::testing::RecordWriter;
using VectorReader = CrvVectorReader;
using Kind = VectorReader::Span::Kind;

namespace {

// A closed triangle of three lines.
RecordWriter& triangle(RecordWriter& w, double x = 0) {
    // Each line starts exactly where the one before ended, which the span reader requires. The x
    // offset moves the whole triangle, so tests can tell several apart.
    return w.contourHeader(3).lineSpan({x, 0}, {x + 4, 0}).lineSpan({x + 4, 0}, {x, 3}).lineSpan({x, 3}, {x, 0});
}

// A contour object: optional class tag, object header, some object data, the contour.
RecordWriter& contourObject(RecordWriter& w, std::optional<std::uint16_t> tag, std::uint8_t id, double x = 0) {
    // The first object in a stream follows the class name directly and passes no tag; later ones
    // pass the tag that refers back to the class.
    if (tag)
        w.u16(*tag);
    // The six bytes between header and contour mean the reader has to search for the contour
    // instead of expecting it right behind the header.
    w.objectHeader(id, 0xA0).zeros(6);
    return triangle(w, x);
}

// Starts a stream with the contour class's name, preceded by its length of 12 as 16 bits. An
// object without a tag is to be appended directly.
RecordWriter named() {
    RecordWriter w;
    w.zeros(5).u16(12).ascii("vcCadContour");
    return w;
}

// Reduces the found objects to the first byte of their identifiers, in the order found, so one
// comparison checks both which were found and their order.
std::vector<std::uint8_t> ids(const VectorReader::Contours& found) {
    std::vector<std::uint8_t> out;
    for (const auto& o : found.objects)
        out.push_back(o.uuid[0]);
    return out;
}

TEST(CrvContourObjects, TwoObjectsInStreamOrderWithLayerAndSpans) {
    RecordWriter w = named();
    contourObject(w, std::nullopt, 1);
    w.zeros(3);
    // The x offset of 10 makes this triangle's first line run from (10, 0) to (14, 0), which shows
    // below that each object got its own contour.
    contourObject(w, 0x8001, 2, 10);
    const auto found = VectorReader::findContourObjects(w.data);
    ASSERT_EQ(ids(found), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(found.objects[0].layer, keyOf(0xA0));
    EXPECT_EQ(found.objects[0].uuid, keyOf(1));
    ASSERT_EQ(found.objects[1].spans.size(), 3u);
    // A span lists its kind, start, end, two control points and bulge. For a line, the last three
    // stay at zero.
    EXPECT_EQ(found.objects[1].spans[0], (VectorReader::Span{Kind::line, {10, 0}, {14, 0}, {}, {}, 0}));
    EXPECT_FALSE(found.workBudgetSpent);
}

// The expected values are the identifiers' first bytes, in stream order; an empty list means that
// no object may be found.
struct ObjectsCase {
    const char* label;
    std::function<void(RecordWriter&)> write;
    std::vector<std::uint8_t> expected;
};

class CrvContourObjectRows : public ::testing::TestWithParam<ObjectsCase> {};

TEST_P(CrvContourObjectRows, Finds) {
    RecordWriter w;
    GetParam().write(w);
    EXPECT_EQ(ids(VectorReader::findContourObjects(w.data)), GetParam().expected) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CrvContourObjectRows,
    ::testing::Values(
        ObjectsCase{"noClassName",
                    [](RecordWriter& w) {
                        // One letter of the class name differs. The object behind it is well
                        // formed, but without the name nothing may be read as a contour object.
                        w.zeros(2).u16(12).ascii("vcCadContoux");
                        contourObject(w, std::nullopt, 1);
                    },
                    {}},
        ObjectsCase{"firstHeaderWithoutTen",
                    [](RecordWriter& w) {
                        // The assignment replaces the row's writer through the reference, so the
                        // stream starts with the class name.
                        w = named();
                        // Written by hand to put 11 where an object header has 10. The rest keeps
                        // the normal layout: two keys and eight zero bytes.
                        w.u32(11).key(1).key(2).zeros(8).zeros(6);
                        triangle(w);
                    },
                    {}},
        ObjectsCase{"firstHeaderWithNonZeroTail",
                    [](RecordWriter& w) {
                        w = named();
                        // Only the last of the header's eight closing bytes is nonzero, so all
                        // eight must be checked.
                        w.u32(10).key(1).key(2).zeros(7).bytes({1}).zeros(6);
                        triangle(w);
                    },
                    {}},
        ObjectsCase{"uncountedTags",
                    [](RecordWriter& w) {
                        // Neither 0x0001, with its top bit clear, nor 0xFFFF counts as a class
                        // reference. Just the untagged first object is left.
                        w = named();
                        contourObject(w, std::nullopt, 1);
                        contourObject(w, 0x0001, 2);
                        contourObject(w, 0xFFFF, 3);
                    },
                    {1}},
        ObjectsCase{"mostCountedTagWins",
                    [](RecordWriter& w) {
                        w = named();
                        contourObject(w, std::nullopt, 1);
                        // A single 0x8002 stands against three 0x8001. Object 2 is well formed but
                        // is dropped, since one tag is chosen for the whole stream.
                        contourObject(w, 0x8002, 2);
                        for (std::uint8_t id : {3, 4, 5})
                            contourObject(w, 0x8001, id);
                    },
                    {1, 3, 4, 5}},
        ObjectsCase{"objectWithoutContourLeftOut",
                    [](RecordWriter& w) {
                        w = named();
                        contourObject(w, std::nullopt, 1);
                        // The tag and header are good but only zeros follow. Object 2 must be left
                        // out and must not be given the contour that belongs to object 3.
                        w.u16(0x8001).objectHeader(2, 0xA0).zeros(40);
                        contourObject(w, 0x8001, 3);
                    },
                    {1, 3}}),
    [](const auto& info) { return info.param.label; });

// An empty offset means no header may be found; otherwise it is where the header's marker starts.
struct ContourHeaderCase {
    const char* label;
    std::function<void(RecordWriter&)> write;
    std::optional<std::size_t> markerAt;
};

class CrvContourHeaderRows : public ::testing::TestWithParam<ContourHeaderCase> {};

TEST_P(CrvContourHeaderRows, Finds) {
    RecordWriter w;
    GetParam().write(w);
    // The search end lies far behind these short streams, so the reader has to cope with a range
    // that is longer than the data.
    const auto header = VectorReader::findContourHeader(w.data, 0, 100000);
    EXPECT_EQ(header ? std::optional(header->markerAt) : std::nullopt, GetParam().markerAt) << GetParam().label;
    if (header) {
        // A contour header takes 30 bytes, and the first span record follows directly.
        EXPECT_EQ(header->spansAt, header->markerAt + 30);
    }
}

// A header with bad values does not end the search: after a first one with zero spans or a
// tolerance of 0.5, the valid one at offset 30 is found. In the last row the marker is at offset 2
// of 31 bytes, which leaves 29 bytes, one too few for a header.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvContourHeaderRows,
    ::testing::Values(ContourHeaderCase{"valid", [](RecordWriter& w) { w.zeros(3).contourHeader(2, -1); }, 3},
                      ContourHeaderCase{"zeroSpansThenValid", [](RecordWriter& w) { w.contourHeader(0).contourHeader(5); }, 30},
                      ContourHeaderCase{"toleranceHalf", [](RecordWriter& w) { w.contourHeader(1, 0, 0.5).contourHeader(1); }, 30},
                      ContourHeaderCase{"levelOutOfRange", [](RecordWriter& w) { w.contourHeader(1, 100000); }, std::nullopt},
                      ContourHeaderCase{"tooManySpans", [](RecordWriter& w) { w.contourHeader(500001); }, std::nullopt},
                      ContourHeaderCase{"markerInLast29Bytes", [](RecordWriter& w) { w.zeros(2).u32(7).zeros(25); },
                                 std::nullopt}),
    [](const auto& info) { return info.param.label; });

TEST(CrvContourHeader, RangeBoundsTheMarker) {
    RecordWriter w;
    w.zeros(10).contourHeader(1);
    // The end is exclusive and limits only where the marker may start. The marker at 10 is missed
    // with an end of 10 and found with 11, although its header runs on to 40.
    EXPECT_FALSE(VectorReader::findContourHeader(w.data, 0, 10));
    EXPECT_EQ(VectorReader::findContourHeader(w.data, 0, 11)->markerAt, 10u);
    EXPECT_FALSE(VectorReader::findContourHeader(w.data, 11, 5));
}

// An empty optional means the whole list is refused. That differs from an empty list, which is the
// right answer for a count of 0.
struct SpansCase {
    const char* label;
    std::function<void(RecordWriter&)> write;
    std::uint32_t count;
    std::optional<std::vector<VectorReader::Span>> expected;
};

class CrvSpanRows : public ::testing::TestWithParam<SpansCase> {};

TEST_P(CrvSpanRows, Parses) {
    RecordWriter w;
    GetParam().write(w);
    w.zeros(3);  // slack behind the records must not matter
    // Parsing is all or nothing: one bad record gives no result at all, not the spans read before
    // it.
    EXPECT_EQ(VectorReader::parseSpans(w.data, 0, GetParam().count), GetParam().expected) << GetParam().label;
}

// These two meet at (1, 0), so together they form a valid chain.
const VectorReader::Span lineA{Kind::line, {0, 0}, {1, 0}, {}, {}, 0};
const VectorReader::Span lineB{Kind::line, {1, 0}, {1, 1}, {}, {}, 0};

// Joined spans may differ slightly: a gap of 5e-7 is accepted and the start stays as stored, while
// 2e-6 is refused. The three-dimensional line is followed by a plain one, which would be misread
// if the longer record were skipped by the wrong length. Coordinates of 100000 and control points
// that far out are refused, as are NaN and a bulge of 20000, while -9999 is kept with its sign.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvSpanRows,
    ::testing::Values(
        SpansCase{"none", [](RecordWriter&) {}, 0, std::vector<VectorReader::Span>{}},
        SpansCase{"twoLines", [](RecordWriter& w) { w.lineSpan({0, 0}, {1, 0}).lineSpan({1, 0}, {1, 1}); }, 2,
                  std::vector{lineA, lineB}},
        SpansCase{"threeDimensionalLineTakes69Bytes",
                  [](RecordWriter& w) { w.lineSpan({0, 0}, {1, 0}, 3).lineSpan({1, 0}, {1, 1}); }, 2,
                  std::vector{lineA, lineB}},
        SpansCase{"lineWithArcCode", [](RecordWriter& w) { w.lineSpan({0, 0}, {1, 0}, 2, 0, 0); }, 1, std::nullopt},
        SpansCase{"dimensionFour", [](RecordWriter& w) { w.lineSpan({0, 0}, {1, 0}, 4); }, 1, std::nullopt},
        SpansCase{"unknownKind", [](RecordWriter& w) { w.lineSpan({0, 0}, {1, 0}, 2, 3, 1); }, 1, std::nullopt},
        SpansCase{"bulge20000", [](RecordWriter& w) { w.arcSpan({0, 0}, {1, 0}, 20000); }, 1, std::nullopt},
        SpansCase{"bulgeMinus9999", [](RecordWriter& w) { w.arcSpan({0, 0}, {1, 0}, -9999, 3); }, 1,
                  std::vector<VectorReader::Span>{{Kind::arc, {0, 0}, {1, 0}, {}, {}, -9999}}},
        SpansCase{"bezier", [](RecordWriter& w) { w.bezierSpan({0, 0}, {0, 1}, {1, 1}, {1, 0}).lineSpan({1, 0}, {1, 1}); },
                  2, std::vector<VectorReader::Span>{{Kind::bezier, {0, 0}, {1, 0}, {0, 1}, {1, 1}, 0}, lineB}},
        SpansCase{"bezierControlTooFar", [](RecordWriter& w) { w.bezierSpan({0, 0}, {0, 1e5}, {1, 1}, {1, 0}); }, 1,
                  std::nullopt},
        SpansCase{"coordinate100000", [](RecordWriter& w) { w.lineSpan({0, 0}, {100000, 0}); }, 1, std::nullopt},
        SpansCase{"nanStart", [](RecordWriter& w) { w.lineSpan({std::nan(""), 0}, {1, 0}); }, 1, std::nullopt},
        SpansCase{"junction2e-6Apart", [](RecordWriter& w) { w.lineSpan({0, 0}, {1, 0}).lineSpan({1, 2e-6}, {1, 1}); },
                  2, std::nullopt},
        SpansCase{"junction5e-7Apart", [](RecordWriter& w) { w.lineSpan({0, 0}, {1, 0}).lineSpan({1, 5e-7}, {1, 1}); },
                  2, std::vector<VectorReader::Span>{lineA, {Kind::line, {1, 5e-7}, {1, 1}, {}, {}, 0}}},
        SpansCase{"countPastTheEnd", [](RecordWriter& w) { w.lineSpan({0, 0}, {1, 0}); }, 2, std::nullopt},
        SpansCase{"arcBulgePastTheEnd",
                  [](RecordWriter& w) {
                      w.lineSpan({0, 0}, {1, 0}, 2, 1, 0);
                      // The test body appends three bytes of slack. Cutting three here makes up
                      // for them, so the stream ends where the line's record would and the arc's
                      // bulge has no room.
                      w.data.resize(w.data.size() - 3);
                  },
                  1, std::nullopt}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "junction2e-6Apart" becomes
        // "junction2e_6Apart".
        std::string name = info.param.label;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(CrvBareContours, EveryHeaderWithReadableSpans) {
    RecordWriter w;
    w.zeros(7);
    triangle(w);
    w.contourHeader(2).lineSpan({0, 0}, {1, 0}).lineSpan({5, 5}, {6, 6});  // broken junction
    // Placed behind the broken contour to show that the scan goes on after a failure. The offset
    // of 20 identifies it in the check below.
    triangle(w, 20);
    const auto bare = VectorReader::scanBareContours(w.data);
    ASSERT_EQ(bare.spanLists.size(), 2u);
    EXPECT_EQ(bare.spanLists[1][0].start, Vec2(20, 0));
    EXPECT_FALSE(bare.workBudgetSpent);
}

// When no path is expected, the last three fields are not compared.
struct PolylineCase {
    const char* label;
    std::vector<VectorReader::Span> spans;
    bool present;
    bool closed;
    std::size_t knots;
    bool curve;
};

class CrvPolylineRows : public ::testing::TestWithParam<PolylineCase> {};

TEST_P(CrvPolylineRows, Builds) {
    const auto& c = GetParam();
    // Scale 1 and origin (0, 0) leave the coordinates as they are, so the rows test only how spans
    // are joined and closed.
    const auto path = VectorReader::polyline(c.spans, 1, 0, 0);
    ASSERT_EQ(path.has_value(), c.present) << c.label;
    if (!path)
        return;
    EXPECT_EQ(path->closed(), c.closed) << c.label;
    EXPECT_EQ(path->knots().size(), c.knots) << c.label;
    EXPECT_EQ(path->curve().has_value(), c.curve) << c.label;
}

// Bulge 1 is a half circle. It runs from the end of the ten-unit line back to its start, so the
// two spans close.
const VectorReader::Span halfCircleBack{Kind::arc, {10, 0}, {0, 0}, {}, {}, 1};

// A closed path does not repeat its start as a knot: four lines give 4 knots, and a line with an
// arc gives 2. Curve data exists only when a span is not a line. A single span whose start and end
// coincide gives no path, be it a line or an arc.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvPolylineRows,
    ::testing::Values(
        PolylineCase{"closedSquare",
                     {{Kind::line, {0, 0}, {10, 0}, {}, {}, 0},
                      {Kind::line, {10, 0}, {10, 10}, {}, {}, 0},
                      {Kind::line, {10, 10}, {0, 10}, {}, {}, 0},
                      {Kind::line, {0, 10}, {0, 0}, {}, {}, 0}},
                     true, true, 4, false},
        PolylineCase{"lineAndArcClose", {{Kind::line, {0, 0}, {10, 0}, {}, {}, 0}, halfCircleBack}, true, true, 2, true},
        PolylineCase{"singleClosedArcStaysOpen", {{Kind::arc, {0, 0}, {0, 0}, {}, {}, 1}}, false, false, 0, false},
        PolylineCase{"openArc", {{Kind::arc, {0, 0}, {10, 0}, {}, {}, 1}}, true, false, 2, true},
        PolylineCase{"zeroLengthLine", {{Kind::line, {3, 3}, {3, 3}, {}, {}, 0}}, false, false, 0, false},
        PolylineCase{"none", {}, false, false, 0, false}),
    [](const auto& info) { return info.param.label; });

TEST(CrvPolyline, ScaleAndOriginAndSnappedBezierEnd) {
    const auto path = VectorReader::polyline({{Kind::line, {2, 3}, {4, 3}, {}, {}, 0}}, 25.4, 1, 1);
    ASSERT_TRUE(path);
    // The origin is taken off before scaling: (2 - 1) * 25.4 = 25.4 and (3 - 1) * 25.4 = 50.8.
    EXPECT_EQ(path->points().front(), Vec2(25.4, 50.8));

    // The last cubic ends 5e-5 from the start: it is snapped there, and its
    // control point that sat on the old end goes with it.
    const Vec2 oldEnd{0, 5e-5};
    const auto closed = VectorReader::polyline({{Kind::line, {0, 0}, {10, 0}, {}, {}, 0},
                                          {Kind::line, {10, 0}, {10, 10}, {}, {}, 0},
                                          {Kind::bezier, {10, 10}, oldEnd, {5, 10}, oldEnd, 0}},
                                         1, 0, 0);
    // Both are checked before use, since the segments exist only on a path with curve data.
    ASSERT_TRUE(closed && closed->curve());
    EXPECT_TRUE(closed->closed());
    const PathSegment& last = closed->curve()->segments.back();
    EXPECT_EQ(last.to, Vec2(0, 0));
    EXPECT_EQ(last.c2, Vec2(0, 0));
}

TEST(CrvUuid, SixteenBytesInOrder) {
    // One byte more than an identifier holds, so the lengths 15, 16 and 17 can all be taken from
    // it. Only 16 is accepted.
    std::vector<std::uint8_t> bytes(17);
    for (std::uint8_t i = 0; i < 17; ++i)
        bytes[i] = i;
    EXPECT_FALSE(VectorReader::uuid(std::span(bytes).first(15)));
    EXPECT_FALSE(VectorReader::uuid(bytes));
    // The text shows the bytes in stored order, with no swapping inside the first groups.
    EXPECT_EQ(VectorReader::uuid(std::span(bytes).first(16))->string(), "00010203-0405-0607-0809-0A0B0C0D0E0F");
}

RecordWriter& group(RecordWriter& w, std::uint8_t id, std::uint32_t members) { return w.groupRecord(id, members); }

// Writes no contour data. The group reader decides what is a contour from the set of identifiers
// it is given, so a header is enough.
RecordWriter& member(RecordWriter& w, std::uint8_t id) { return w.objectHeader(id, 0xA0).zeros(5).u16(0x8001); }

// The name's 16 letters and the tag's 2 bytes make a prefix of 18 bytes, which a test below cuts
// off by that number.
RecordWriter groupStream() {
    RecordWriter w;
    w.ascii("vcCadObjectGroup").u16(0x8003);
    return w;
}

TEST(CrvGroups, NestedGroupsFlattenToTheirContours) {
    RecordWriter w = groupStream();
    // Members are the records that follow, and a nested group counts as one. Group 0x32 takes 0x41
    // and 0x42, then 0x43 is the second member of 0x31, and 0x44 belongs to no group.
    group(w, 0x31, 2);
    group(w, 0x32, 2);
    member(w, 0x41);
    member(w, 0x42);
    member(w, 0x43);
    member(w, 0x44);
    const std::set<ObjectKey> contours{keyOf(0x41), keyOf(0x42), keyOf(0x43)};
    const auto groups = VectorReader::groupMembers(w.data, contours);
    const std::map<ObjectKey, std::vector<ObjectKey>> expected{
        {keyOf(0x31), {keyOf(0x41), keyOf(0x42), keyOf(0x43)}}, {keyOf(0x32), {keyOf(0x41), keyOf(0x42)}}};
    EXPECT_EQ(groups.members, expected);
    EXPECT_FALSE(groups.workBudgetSpent);

    // Without the group class's name the same records are no groups.
    RecordWriter bare;
    bare.zeros(2);
    // Copies everything behind the 18-byte prefix unchanged, so the group class's name and tag are
    // all that is gone.
    bare.data.insert(bare.data.end(), w.data.begin() + 18, w.data.end());
    EXPECT_TRUE(VectorReader::groupMembers(bare.data, contours).members.empty());
}

TEST(CrvGroups, MemberCountAndDepthLimits) {
    RecordWriter w = groupStream();
    // One more than the 100,000 that the chained groups further down claim. A record with this
    // count is no group, although a contour follows.
    group(w, 0x31, 100001);
    member(w, 0x41);
    EXPECT_TRUE(VectorReader::groupMembers(w.data, {keyOf(0x41)}).members.empty());

    // Forty groups each holding the next; the last holds a contour. Expansion
    // from the outermost stops at depth 32, and the 33rd group expands on its own.
    RecordWriter deep = groupStream();
    // The identifiers run from 0x50 to 0x77 and so never meet the contour's 0x41.
    for (std::uint8_t i = 0; i < 40; ++i)
        group(deep, static_cast<std::uint8_t>(0x50 + i), 1);
    member(deep, 0x41);
    const auto groups = VectorReader::groupMembers(deep.data, {keyOf(0x41)});
    // Too deep an expansion leaves the group out completely instead of listing it without members.
    EXPECT_FALSE(groups.members.contains(keyOf(0x50)));
    ASSERT_TRUE(groups.members.contains(keyOf(0x50 + 32)));
    EXPECT_EQ(groups.members.at(keyOf(0x50 + 32)), std::vector{keyOf(0x41)});
    EXPECT_EQ(groups.members.at(keyOf(0x50 + 39)), std::vector{keyOf(0x41)});
}

TEST(CrvVectorBudget, ScansStopAtTheBudgetWithWhatTheyHad) {
    RecordWriter w = named();
    for (std::uint8_t id = 1; id <= 3; ++id)
        contourObject(w, id == 1 ? std::nullopt : std::optional<std::uint16_t>(0x8001), id);
    CrvBudget budget;
    budget.workLimit = 4 * 61;  // the first triangle and one record more
    const auto found = VectorReader::findContourObjects(w.data, &budget);
    // The object read before the limit is kept and the later ones are missing; the flag tells the
    // caller that the list is incomplete.
    EXPECT_EQ(ids(found), std::vector<std::uint8_t>{1});
    EXPECT_TRUE(found.workBudgetSpent);

    // The spent work is counted in the budget itself, so it is reset before the next scan. The
    // limit has to be set again, because the reset clears it too.
    budget = {};
    budget.workLimit = 4 * 61;
    const auto bare = VectorReader::scanBareContours(w.data, &budget);
    EXPECT_EQ(bare.spanLists.size(), 1u);
    EXPECT_TRUE(bare.workBudgetSpent);

    RecordWriter g = groupStream();
    group(g, 0x31, 1);
    member(g, 0x41);
    group(g, 0x32, 3);
    member(g, 0x42);
    member(g, 0x43);
    member(g, 0x44);
    budget = {};
    // An object header takes 44 bytes: 4 + 16 + 16 + 8. Three times that covers group 0x31 with
    // its one member, but not 0x32 with its three.
    budget.workLimit = 3 * 44;
    const auto groups = VectorReader::groupMembers(g.data, {keyOf(0x41), keyOf(0x42), keyOf(0x43), keyOf(0x44)}, &budget);
    // Group 0x32 was cut off midway and is absent, so a group that is listed has not lost members
    // to the limit.
    EXPECT_EQ(groups.members, (std::map<ObjectKey, std::vector<ObjectKey>>{{keyOf(0x31), {keyOf(0x41)}}}));
    EXPECT_TRUE(groups.workBudgetSpent);
}

TEST(CrvVectorBudget, ChainedFailingGroupsStayWithinTheBudget) {
    // Every record claims 100,000 members and none is a contour: each
    // expansion walks all the records after it, at every depth.
    RecordWriter w = groupStream();
    // The identifiers repeat after 64 records, from 0x60 to 0x9F, and none equals the only
    // contour, 0x41.
    for (int i = 0; i < 3000; ++i)
        group(w, static_cast<std::uint8_t>(0x60 + i % 64), 100000);
    CrvBudget budget;
    budget.workLimit = CrvBudget::workFor(w.data.size());
    const auto groups = VectorReader::groupMembers(w.data, {keyOf(0x41)}, &budget);
    EXPECT_TRUE(groups.members.empty());
    EXPECT_TRUE(groups.workBudgetSpent);
    // Work is refused before the limit would be passed, so the count may reach the limit but not
    // exceed it.
    EXPECT_LE(budget.examinedBytes, budget.workLimit);
}

TEST(CrvVectorBudget, RaisedCancelFlagEndsWithoutResult) {
    RecordWriter w = named();
    contourObject(w, std::nullopt, 1);
    std::atomic<bool> cancel{true};
    CrvBudget budget;
    // The budget is large enough for this stream, so the exceptions come from the flag. Each of
    // the three scans must throw by itself, with no partial result to mistake for a complete one.
    budget.workLimit = CrvBudget::workFor(w.data.size());
    budget.cancel = &cancel;
    EXPECT_THROW(VectorReader::findContourObjects(w.data, &budget), CancelledError);
    EXPECT_THROW(VectorReader::scanBareContours(w.data, &budget), CancelledError);
    RecordWriter g = groupStream();
    group(g, 0x31, 1);
    member(g, 0x41);
    EXPECT_THROW(VectorReader::groupMembers(g.data, {keyOf(0x41)}, &budget), CancelledError);
}

} // namespace
