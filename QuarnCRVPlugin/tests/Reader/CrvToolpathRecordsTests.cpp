// Toolpath streams written field by field by our fixture writer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "QuarnCRVPlugin/Core/ArchiveBytes.h"
#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"

using namespace quarn;
using namespace quarn::crv;
using quarn::crv::testing::keyOf;
using quarn::crv::testing::RecordWriter;
using ToolpathReader = CrvToolpathReader;
using Value = ToolpathReader::Value;
using Bit = RecordWriter::Bit;

namespace {

// A toolpath: its header, the bit's new class tag and a version-7 bit.
RecordWriter& toolpath(RecordWriter& w, std::string_view name, const Bit& bit = {}) {
    // Hands back the same writer, so a test can chain parameters, vector lists or a bit's name
    // part straight behind the bit. Tests that need another class tag or a reference tag write the
    // header themselves.
    return w.toolpathHeader(name).newClass("utEndMillTool").bit(bit);
}

// Builds the identifiers a reader is told exist in the vector stream. Each key is made from one
// byte, so a test can name a key by that byte alone.
std::set<ObjectKey> known(const std::vector<std::uint8_t>& firsts) {
    std::set<ObjectKey> out;
    for (auto f : firsts)
        out.insert(keyOf(f));
    return out;
}

// Two toolpaths in one stream show where a record starts and ends: what stands before the first
// header is dropped, and what follows a header belongs to that toolpath until the next header.
TEST(CrvToolpathRecords, HeaderBitParametersAndVectors) {
    RecordWriter w;
    w.zeros(3);
    w.parameter("Cut Depth", 0).f64(99);  // before any header: nobody's
    // Taken just before the header is written, because start must give the offset of the header
    // itself. The leading zeros and the stray parameter make that offset differ from 0.
    const std::size_t first = w.data.size();
    // The explicit length 11 keeps the three trailing NULs in the string, 8 letters plus 3. The
    // reader must cut them, as the expected name is plain "End Mill".
    toolpath(w, "Profile 1", {.name = std::string("End Mill\0\0\0", 11)});
    w.zeros(5);
    w.parameter("Cut Depth", 0).f64(3.5);
    // Stored as the unsigned bits 0xFFFFFFFE. The reader must take them as signed and give -2, not
    // 4294967294.
    w.parameter("Passes", 1).u32(static_cast<std::uint32_t>(-2));
    // Any nonzero byte is expected to count as true, so 7 is used instead of 1.
    w.parameter("Climb", 2).bytes({7});
    w.parameter("Cut Depth", 0).f64(7);  // the first of a name wins
    w.parameter("Layer", 3).wide("Top");
    w.parameter("Vector", 4).key(0x77);
    w.vectorList({0x41, 0x42});
    const std::size_t second = w.data.size();
    // This header is followed by a reference tag instead of a new class name, and the bit differs
    // from the defaults in type, units, rate units, speed and name, so a mix-up with the first bit
    // shows.
    w.toolpathHeader("Pocket \u00E9").u16(0x8004).bit({.type = 5, .metric = false, .rateUnits = 3, .rpm = 12000, .name = "V-Bit"});
    w.parameter("Cut Depth", 0).f64(1);

    const auto parsed = ToolpathReader::parse(w.data, known({0x41, 0x42}));
    ASSERT_EQ(parsed.toolpaths.size(), 2u);
    const auto& a = parsed.toolpaths[0];
    EXPECT_EQ(a.start, first);
    EXPECT_EQ(a.name, "Profile 1");
    // The values are, in order, the type, five measures left at the fixture's defaults, the rate
    // units, the spindle speed, the name and the metric flag.
    EXPECT_EQ(a.tool, (ToolpathReader::RawTool{1, 6.35, 3, 2.5, 1000, 300, 1, 18000, "End Mill", true}));
    const std::map<std::string, Value> expected{{"Cut Depth", {3.5}},
                                                {"Passes", {std::int64_t{-2}}},
                                                {"Climb", {true}},
                                                {"Layer", {std::string("Top")}},
                                                {"Vector", {keyOf(0x77)}}};
    EXPECT_EQ(a.params, expected);
    EXPECT_EQ(a.vectors, (std::vector{keyOf(0x41), keyOf(0x42)}));
    // No node record stands before this toolpath, so nothing owns it.
    EXPECT_FALSE(a.ownsNode);

    const auto& b = parsed.toolpaths[1];
    EXPECT_EQ(b.start, second);
    EXPECT_EQ(b.name, "Pocket \u00E9");
    EXPECT_EQ(b.tool, (ToolpathReader::RawTool{5, 6.35, 3, 2.5, 1000, 300, 3, 12000, "V-Bit", false}));
    // The rule that the first of a name wins holds per toolpath: the second one has its own Cut
    // Depth of 1, untouched by the 3.5 before it.
    EXPECT_EQ(b.params, (std::map<std::string, Value>{{"Cut Depth", {1.0}}}));
    EXPECT_TRUE(b.vectors.empty());
    EXPECT_FALSE(parsed.workBudgetSpent);
}

TEST(CrvToolpathRecords, VersionEightBitSkipsItsItemsAndReadsItsName) {
    RecordWriter w;
    // The second argument is the item count stored in the bit. Two parameter records must follow,
    // and the name comes after them, so a wrong skip would read the name from the wrong place.
    w.toolpathHeader("Carve").newClass("utFormTool").bit({.version = 8}, 2);
    w.parameter("Flutes", 1).u32(2);
    w.parameter("Note", 3).wide("tip").bitNamePart("Ball Nose 1/8\u2033");
    w.parameter("Cut Depth", 0).f64(2);
    const auto parsed = ToolpathReader::parse(w.data, {});
    ASSERT_EQ(parsed.toolpaths.size(), 1u);
    EXPECT_EQ(parsed.toolpaths[0].tool.name, "Ball Nose 1/8\u2033");
    // The bit skips its items, but the walk over the stream finds them behind
    // the header like any other parameter record.
    EXPECT_EQ(parsed.toolpaths[0].params,
              (std::map<std::string, Value>{
                  {"Flutes", {std::int64_t{2}}}, {"Note", {std::string("tip")}}, {"Cut Depth", {2.0}}}));

    RecordWriter noName;
    // With a count of 0 there is nothing to skip and the strings follow the bit at once. The
    // toolpath must still be found.
    noName.toolpathHeader("Carve").newClass("utFormTool").bit({.version = 8}, 0).wide("form").wide("").zeros(10);
    ASSERT_EQ(ToolpathReader::parse(noName.data, {}).toolpaths.size(), 1u);
    EXPECT_EQ(ToolpathReader::parse(noName.data, {}).toolpaths[0].tool.name, "");
}

// One row writes one header variant. The label also becomes the test's name, so it must be unique
// and made of letters, digits and underscores.
struct ToolpathHeaderCase {
    const char* label;
    std::function<void(RecordWriter&)> write;
    bool found;
};

class CrvToolpathHeaderRows : public ::testing::TestWithParam<ToolpathHeaderCase> {};

TEST_P(CrvToolpathHeaderRows, Reads) {
    RecordWriter w;
    GetParam().write(w);
    // Each row gets the same slack, so the record under test never ends exactly at the end of the
    // stream.
    w.zeros(8);
    EXPECT_EQ(ToolpathReader::parse(w.data, {}).toolpaths.size(), GetParam().found ? 1u : 0u) << GetParam().label;
}

// Limits are tested from both sides where a row exists for it: a bit name of 4095 characters is
// read and one of 4096 is refused, 63 items pass and 64 do not. A refused bit drops the whole
// toolpath instead of giving one with partial data. The class name has to end in "Tool" and have
// something before it.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvToolpathHeaderRows,
    ::testing::Values(
        ToolpathHeaderCase{"plain", [](RecordWriter& w) { toolpath(w, "A"); }, true},
        ToolpathHeaderCase{"referenceTag", [](RecordWriter& w) { w.toolpathHeader("A").u16(0x8002).bit({}); }, true},
        ToolpathHeaderCase{"version9", [](RecordWriter& w) { toolpath(w, "A", {.version = 9}); }, false},
        ToolpathHeaderCase{"type64", [](RecordWriter& w) { toolpath(w, "A", {.type = 64}); }, false},
        ToolpathHeaderCase{"nanDiameter", [](RecordWriter& w) { toolpath(w, "A", {.diameter = std::nan("")}); }, false},
        ToolpathHeaderCase{"infinitePlunge", [](RecordWriter& w) { toolpath(w, "A", {.plunge = INFINITY}); }, false},
        ToolpathHeaderCase{"classNotTool", [](RecordWriter& w) { w.toolpathHeader("A").newClass("utEndMill").bit({}); }, false},
        ToolpathHeaderCase{"classNameTooShort", [](RecordWriter& w) { w.toolpathHeader("A").newClass("Tool").bit({}); }, false},
        ToolpathHeaderCase{"narrowName", [](RecordWriter& w) { w.u32(10).zeros(16).narrow("A").newClass("utEndMillTool").bit({}); },
                   false},
        ToolpathHeaderCase{"bitNameTooLong", [](RecordWriter& w) { toolpath(w, "A", {.name = std::string(4096, 'x')}); }, false},
        ToolpathHeaderCase{"bitName4095", [](RecordWriter& w) { toolpath(w, "A", {.name = std::string(4095, 'x')}); }, true},
        ToolpathHeaderCase{"v8TooManyItems",
                   [](RecordWriter& w) {
                       // All 64 items and the name are really written, so the refusal comes from
                       // the count and not from data that is absent.
                       w.toolpathHeader("A").newClass("utEndMillTool").bit({.version = 8}, 64);
                       for (int i = 0; i < 64; ++i)
                           w.parameter("x", 1).u32(1);
                       w.bitNamePart("B");
                   },
                   false},
        ToolpathHeaderCase{"v8Items63",
                   [](RecordWriter& w) {
                       // 63 is the largest count that is accepted, and the name behind the last
                       // item must still be reached.
                       w.toolpathHeader("A").newClass("utEndMillTool").bit({.version = 8}, 63);
                       for (int i = 0; i < 63; ++i)
                           w.parameter("x", 1).u32(1);
                       w.bitNamePart("B");
                   },
                   true},
        ToolpathHeaderCase{"v8ItemOfUnknownKind",
                   [](RecordWriter& w) {
                       // The kinds read elsewhere in these tests run from 0 to 4. An item of kind
                       // 5 cannot be skipped, so the name behind it is out of reach and the
                       // toolpath is refused.
                       w.toolpathHeader("A").newClass("utEndMillTool").bit({.version = 8}, 1);
                       w.parameter("x", 5).f64(1).bitNamePart("B");
                   },
                   false},
        ToolpathHeaderCase{"v8WithoutNameStrings", [](RecordWriter& w) { toolpath(w, "A", {.version = 8}).zeros(40); }, false}),
    [](const auto& info) { return info.param.label; });

TEST(CrvToolpathRecords, ParameterClassReferenceIsTheMostFrequentTag) {
    RecordWriter w;
    toolpath(w, "A");
    // Two records with 0x8007 outvote the single 0x8009, so 0x8007 is taken as the parameter class
    // for this stream.
    w.parameter("One", 1, 0x8007).u32(1);
    w.parameter("Two", 1, 0x8007).u32(2);
    w.parameter("Three", 1, 0x8009).u32(3);  // a rarer tag is no parameter record
    w.parameter("Four", 1, 0x0007).u32(4);   // nor is a tag with the top bit clear
    // The copy is needed: the parse result is a temporary that ends with this statement, and a
    // reference into it would dangle.
    auto params = ToolpathReader::parse(w.data, {}).toolpaths.at(0).params;
    EXPECT_EQ(params, (std::map<std::string, Value>{{"One", {std::int64_t{1}}}, {"Two", {std::int64_t{2}}}}));

    // A tie goes to the smaller tag.
    RecordWriter tie;
    toolpath(tie, "A");
    // Each tag occurs once. The larger one is written first, so a reader that kept the first tag
    // it met would fail here.
    tie.parameter("Big", 1, 0x8009).u32(1);
    tie.parameter("Small", 1, 0x8008).u32(2);
    params = ToolpathReader::parse(tie.data, {}).toolpaths.at(0).params;
    EXPECT_EQ(params, (std::map<std::string, Value>{{"Small", {std::int64_t{2}}}}));
}

// A toolpath owns a node only when the node record, with a class tag behind it, leads directly to
// the toolpath's header. The four toolpaths cover both kinds of tag and two ways to miss.
TEST(CrvToolpathRecords, NodeOwnership) {
    RecordWriter w;
    w.node("Profile 1").newClass("tpToolpathNode");
    toolpath(w, "A");                     // pointed at by the node: owned
    w.node("Other").bytes({0, 0});        // holds nothing
    toolpath(w, "B");
    w.node("Ref").u16(0x8004);
    toolpath(w, "C");                     // pointed at through a reference tag
    // Spelled out by hand so that the pattern text can differ. The same reference tag follows as
    // for C, so the tag alone must not be enough to make a node.
    w.u32(3).wide("Old").u32(16).ascii("Vectric__Versioo").u32(1).u32(36).zeros(37).u16(0x8004);
    toolpath(w, "D");                     // another version pattern: not a node
    const auto parsed = ToolpathReader::parse(w.data, {});
    ASSERT_EQ(parsed.toolpaths.size(), 4u);
    EXPECT_TRUE(parsed.toolpaths[0].ownsNode);
    EXPECT_FALSE(parsed.toolpaths[1].ownsNode);
    EXPECT_TRUE(parsed.toolpaths[2].ownsNode);
    EXPECT_FALSE(parsed.toolpaths[3].ownsNode);
}

// All three lists hold the first bytes of keys. An expected 0x51, 0x52 means the row's own list
// was turned down and the search went on to the later one.
struct VectorCase {
    const char* label;
    std::vector<std::uint8_t> list;
    std::vector<std::uint8_t> known;
    std::vector<std::uint8_t> expected;
};

class CrvToolpathVectorRows : public ::testing::TestWithParam<VectorCase> {};

TEST_P(CrvToolpathVectorRows, Finds) {
    const auto& c = GetParam();
    RecordWriter w;
    toolpath(w, "A");
    w.vectorList(c.list);
    w.vectorList({0x51, 0x52});  // a later list of known vectors
    // Standing behind both lists, this toolpath must get neither of them; it also marks where the
    // search for A ends.
    toolpath(w, "B");
    std::set<ObjectKey> set = known(c.known);
    // The fallback keys are added only when the row knows some vectors. An empty set has to stay
    // empty, or the row without known vectors would find the later list.
    if (!set.empty())
        set.merge(known({0x51, 0x52}));
    const auto parsed = ToolpathReader::parse(w.data, set);
    std::vector<std::uint8_t> firsts;
    for (const auto& v : parsed.toolpaths.at(0).vectors)
        firsts.push_back(v[0]);
    EXPECT_EQ(firsts, c.expected) << c.label;
    EXPECT_TRUE(parsed.toolpaths.at(1).vectors.empty()) << c.label;
}

// A list counts when its first key is known and at least half of its keys are. One known key of
// three fails, while two of four pass, and then the unknown members are returned as well, in
// stored order.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvToolpathVectorRows,
    ::testing::Values(VectorCase{"allKnown", {0x41, 0x42}, {0x41, 0x42}, {0x41, 0x42}},
                      VectorCase{"firstUnknown", {0x40, 0x41, 0x42}, {0x41, 0x42}, {0x51, 0x52}},
                      VectorCase{"underHalfKnown", {0x41, 0x43, 0x44}, {0x41}, {0x51, 0x52}},
                      VectorCase{"halfKnownTakesAll", {0x41, 0x43, 0x42, 0x44}, {0x41, 0x42}, {0x41, 0x43, 0x42, 0x44}},
                      VectorCase{"noKnownVectors", {0x41, 0x42}, {}, {}}),
    [](const auto& info) { return info.param.label; });

TEST(CrvToolpathRecords, EachToolpathSearchesOnlyItsOwnRange) {
    RecordWriter w;
    toolpath(w, "A");
    toolpath(w, "B");
    // The list lies behind B's header. A's search must stop there, even though A has no list of
    // its own.
    w.vectorList({0x41});
    const auto parsed = ToolpathReader::parse(w.data, known({0x41}));
    EXPECT_TRUE(parsed.toolpaths.at(0).vectors.empty());
    EXPECT_EQ(parsed.toolpaths.at(1).vectors, std::vector{keyOf(0x41)});
}

TEST(CrvToolpathValues, IntegerAndEquality) {
    EXPECT_EQ(Value{true}.integer(), 1);
    EXPECT_EQ(Value{false}.integer(), 0);
    // Reals are cut towards zero, so -2.7 gives -2 and not -3.
    EXPECT_EQ(Value{-2.7}.integer(), -2);
    EXPECT_EQ(Value{std::int64_t{42}}.integer(), 42);
    EXPECT_FALSE(Value{std::string("3")}.integer());
    EXPECT_FALSE(Value{keyOf(1)}.integer());
    EXPECT_FALSE(Value{std::nan("")}.integer());
    // Above the largest 64-bit integer, about 9.223e18. Converting such a double would be
    // undefined behaviour, so no integer is given.
    EXPECT_FALSE(Value{9.3e18}.integer());
    // This is exactly -2^63, which a double can hold and which is still in range, so the lower
    // limit itself must pass.
    EXPECT_EQ(Value{-9.223372036854775808e18}.integer(), INT64_MIN);

    EXPECT_EQ(Value{0.0}, Value{-0.0});
    EXPECT_NE(Value{std::nan("")}, Value{std::nan("")});
    // The kind is part of equality: integer 1, real 1.0 and true are three different values. The
    // parameter maps compared above therefore check the kinds too.
    EXPECT_NE(Value{std::int64_t{1}}, Value{1.0});
    EXPECT_NE(Value{true}, Value{std::int64_t{1}});
    EXPECT_EQ(Value{keyOf(3)}, Value{keyOf(3)});
}

// The end is the offset just behind the string. It is not looked at when no text is expected.
struct StringCase {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> text;
    std::size_t end;
};

class CrvArchiveStringRows : public ::testing::TestWithParam<StringCase> {};

TEST_P(CrvArchiveStringRows, Reads) {
    const auto& c = GetParam();
    const auto s = archiveString(c.bytes, 0);
    // Must stop the test on a mismatch, because the expected text is dereferenced below.
    ASSERT_EQ(s.has_value(), c.text.has_value()) << c.label;
    if (s) {
        EXPECT_EQ(s->text, *c.text) << c.label;
        EXPECT_EQ(s->end, c.end) << c.label;
    }
}

// The length takes one byte, or 16 bits behind 0xFF, or 32 bits behind 0xFFFF; FF FE FF announces
// two-byte characters. For "narrow32" that is 7 bytes of length plus 1 character, so the end is 8.
// An unpaired surrogate adds no text, yet the end still moves past it. Under four bytes nothing is
// read, even if the length byte is 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvArchiveStringRows,
    ::testing::Values(StringCase{"narrow", {3, 'A', 0xE9, 'C'}, "A\u00E9C", 4},
                      StringCase{"narrow16", {0xFF, 2, 0, 'h', 'i'}, "hi", 5},
                      StringCase{"narrow32", {0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 'z'}, "z", 8},
                      StringCase{"negative32", {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 'z'}, std::nullopt, 0},
                      StringCase{"wide", {0xFF, 0xFE, 0xFF, 1, 'A', 0}, "A", 6},
                      StringCase{"wideUnpaired", {0xFF, 0xFE, 0xFF, 1, 0x00, 0xD8}, "", 6},
                      StringCase{"underFourBytes", {0, 0, 0}, std::nullopt, 0},
                      StringCase{"runsPastEnd", {5, 'a', 'b', 'c'}, std::nullopt, 0}),
    [](const auto& info) { return info.param.label; });

TEST(CrvToolpathBudget, StopsWithTheToolpathsFoundSoFar) {
    RecordWriter w;
    for (int i = 0; i < 50; ++i)
        toolpath(w, "T" + std::to_string(i)).parameter("Cut Depth", 0).f64(i);
    CrvBudget budget;
    // 1500 bytes of work is far too little for fifty toolpaths. The checks only ask for more than
    // none and fewer than all, so they do not depend on what one record is charged.
    budget.workLimit = 10 * 150;
    const auto parsed = ToolpathReader::parse(w.data, {}, &budget);
    EXPECT_TRUE(parsed.workBudgetSpent);
    EXPECT_GT(parsed.toolpaths.size(), 0u);
    EXPECT_LT(parsed.toolpaths.size(), 50u);
    EXPECT_LE(budget.examinedBytes, budget.workLimit);
}

TEST(CrvToolpathBudget, LongFailingVectorListsAreCharged) {
    // Every list opens with a known identifier but holds mostly unknown ones,
    // and the lists overlap, so counting each would cost the stream squared.
    RecordWriter w;
    toolpath(w, "A");
    const std::uint32_t count = 150'000;
    // Each list claims 150,000 identifiers but writes only one, so its claimed range runs over the
    // following lists and into the zeros.
    for (int i = 0; i < 100; ++i)
        w.u32(2).bytes({0}).u32(count).key(0x41);
    // Room for 16 bytes per claimed identifier, so that even the last list fits in the stream and
    // cannot be turned down for its length alone.
    w.zeros(16 * std::size_t{count});
    // No budget is passed, so the reader's own default limit has to end this.
    const auto parsed = ToolpathReader::parse(w.data, known({0x41}));
    EXPECT_TRUE(parsed.workBudgetSpent);
    EXPECT_TRUE(parsed.toolpaths.at(0).vectors.empty());
}

TEST(CrvToolpathBudget, RaisedCancelFlagEndsWithoutResult) {
    RecordWriter w;
    toolpath(w, "A");
    std::atomic<bool> cancel{true};
    CrvBudget budget;
    // The limit is the one that goes with the stream's size, so the exception comes from the flag.
    // A spent budget would give a partial result instead of throwing.
    budget.workLimit = CrvBudget::workFor(w.data.size());
    budget.cancel = &cancel;
    EXPECT_THROW(ToolpathReader::parse(w.data, {}, &budget), CancelledError);
}

} // namespace
