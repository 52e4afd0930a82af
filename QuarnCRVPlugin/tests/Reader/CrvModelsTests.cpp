// Model records written field by field by our fixture writer, their height
// grids compressed by Debian's liblzma.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <random>

#include "QuarnCRVPlugin/Core/CrvModels.h"
#include "QuarnCRVPlugin/Core/CrvNotes.h"
#include "QuarnCRVPlugin/Core/LzmaDecoder.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"
#include "QuarnCRVPlugin/tests/Support/LzmaEncoder.h"

#ifdef QUARN_HAVE_LIBLZMA

using namespace quarn;
using namespace quarn::crv;
using quarn::crv::testing::encodeLzma;
using quarn::crv::testing::RecordWriter;
using ModelReader = CrvModelReader;

namespace {

// The default grid covers the rectangle from (1, 1) to (5, 3) with heights 0 to 3, stored row by
// row. Many expected values below are worked out from it. The writer is handed nx, ny and heights
// separately, so a test can make them disagree.
struct Grid {
    std::int32_t nx = 2, ny = 2;
    std::vector<float> heights{0, 1, 2, 3};
    float width = 4, height = 2, minX = 1, minY = 1;
};

// Gives the block before compression. Tests also take its size to set exact byte limits.
std::vector<std::uint8_t> blockOf(const Grid& g) {
    RecordWriter block;
    block.reliefBlock(g.nx, g.ny, g.width, g.height, g.minX, g.minY, g.heights);
    return block.data;
}

// A relief record with its grid compressed; `adjust` may change the record's fields.
RecordWriter& reliefAfterTag(RecordWriter& w, const Grid& g = {},
                             const std::function<void(std::uint32_t&, std::vector<std::uint8_t>&,
                                                      std::vector<std::uint8_t>&)>& adjust = {}) {
    const auto block = blockOf(g);
    auto packed = encodeLzma(block);
    auto size = static_cast<std::uint32_t>(block.size());
    // The adjustment runs after packing, so a test can spoil the claimed size, the properties or
    // the stream one at a time while the other two still fit the grid.
    if (adjust)
        adjust(size, packed.props, packed.stream);
    return w.reliefRecord(size, packed.props, packed.stream);
}

// Writes a whole named relief: the name, three zero bytes, the tag and the record. With an empty
// name no string is written, which leaves the reader to its fallback name.
RecordWriter& relief(RecordWriter& w, std::string_view name, const Grid& g = {}) {
    if (!name.empty())
        w.wide(name).zeros(3);
    w.ascii("rlfModelRelief");
    return reliefAfterTag(w, g);
}

// Reads a stream that should hold one component at most. An empty result means the record was
// skipped. The default scale of 2 doubles lengths and heights, so a value left unscaled shows up
// in the checks.
std::optional<ModelReader::Component> readOne(const RecordWriter& w, double scale = 2) {
    const auto models = ModelReader::components(w.data, scale);
    EXPECT_LE(models.components.size(), 1u);
    if (models.components.empty())
        return std::nullopt;
    return models.components[0];
}

TEST(CrvReliefs, TwoByTwoGridRowsSwappedInSinglePrecision) {
    RecordWriter w;
    relief(w, "Rose");
    const auto c = readOne(w);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "Rose");
    EXPECT_EQ(c->map.width, 2);
    EXPECT_EQ(c->map.height, 2);
    // The grid rows {0, 1} and {2, 3} come out in swapped order, each height divided by the range
    // 3. The comparison is exact, so the reader's results must equal these single-precision
    // quotients bit for bit.
    EXPECT_EQ(c->map.values, (std::vector<float>{2.0f / 3.0f, 1, 0, 1.0f / 3.0f}));
    EXPECT_FALSE(c->map.mask);
    // With scale 2 the corner (1, 1) becomes (2, 2), the size 4 × 2 becomes 8 × 4, and the height
    // range 3 becomes a depth of 6.
    EXPECT_DOUBLE_EQ(c->minX, 2);
    EXPECT_DOUBLE_EQ(c->minY, 2);
    EXPECT_DOUBLE_EQ(c->width, 8);
    EXPECT_DOUBLE_EQ(c->height, 4);
    EXPECT_DOUBLE_EQ(c->depth, 6);
    EXPECT_DOUBLE_EQ(c->top, 6);
}

// Empty values mean the relief must be skipped. Depth and top are given after scaling by 2.
struct ReliefCase {
    const char* label;
    Grid grid;
    std::optional<std::vector<float>> values;
    double depth = 0, top = 0;
};

class CrvReliefRows : public ::testing::TestWithParam<ReliefCase> {};

TEST_P(CrvReliefRows, Normalises) {
    const auto& c = GetParam();
    RecordWriter w;
    relief(w, "", c.grid);
    const auto got = readOne(w);
    ASSERT_EQ(got.has_value(), c.values.has_value()) << c.label;
    if (!got)
        return;
    // The relief was written without a name, so every row that is read must carry the fallback.
    EXPECT_EQ(got->name, "3D component");
    EXPECT_EQ(got->map.values, *c.values) << c.label;
    EXPECT_DOUBLE_EQ(got->depth, c.depth) << c.label;
    EXPECT_DOUBLE_EQ(got->top, c.top) << c.label;
}

// Samples that are not finite or are huge stay out of the height range but are then read as zero.
// In hugeSampleCountsAsZero the range is 1 to 3, so the zero becomes (0 - 1) / 2 = -0.5, and the
// swapped rows give 0.5, 1, 0, -0.5. In nanSample the range is -1 to 1 and the zero lands at 0.5.
// A flat grid is skipped at 0 or 5 but kept at -3, as a floor 3 below zero: depth 3 × 2 = 6, top
// 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvReliefRows,
    ::testing::Values(ReliefCase{"allFive", {2, 2, {5, 5, 5, 5}}, std::nullopt},
                      ReliefCase{"allZero", {2, 2, {0, 0, 0, 0}}, std::nullopt},
                      ReliefCase{"allMinusThree", {2, 2, {-3, -3, -3, -3}}, std::vector<float>{0, 0, 0, 0}, 6, 0},
                      ReliefCase{"hugeSampleCountsAsZero",
                                 {2, 2, {1, 9'000'000, 2, 3}},
                                 std::vector<float>{0.5f, 1, 0, -0.5f},
                                 4,
                                 6},
                      ReliefCase{"nanSample", {2, 2, {NAN, 1, -1, 1}}, std::vector<float>{0, 1, 0.5f, 1}, 4, 2},
                      ReliefCase{"oneColumn", {1, 4, {0, 1, 2, 3}}, std::nullopt},
                      ReliefCase{"blockShorterThanGrid", {3, 3, {0, 1, 2, 3}}, std::nullopt},
                      ReliefCase{"noValidSample", {2, 2, {NAN, INFINITY, 9e6f, 1e7f}}, std::nullopt}),
    [](const auto& info) { return info.param.label; });

struct RecordCase {
    const char* label;
    std::function<void(std::uint32_t&, std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)> adjust;
};

class CrvReliefRecordRows : public ::testing::TestWithParam<RecordCase> {};

// A record refused for its fields is passed over without an exception, unlike a stream that is
// damaged inside, which throws in DamagedStreamThrowsTheDecodersError.
TEST_P(CrvReliefRecordRows, Skipped) {
    RecordWriter w;
    w.ascii("rlfModelRelief");
    reliefAfterTag(w, {}, GetParam().adjust);
    EXPECT_TRUE(ModelReader::components(w.data, 1).components.empty()) << GetParam().label;
}

// A block takes 64 bytes of head and 4 bytes for each height, so a decoded size of 64 leaves room
// for no height at all. Dropping one property byte leaves four of the five LZMA needs.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvReliefRecordRows,
    ::testing::Values(RecordCase{"propertiesLengthFour", [](auto&, auto& props, auto&) { props.pop_back(); }},
                      RecordCase{"decodedSize64", [](auto& size, auto&, auto&) { size = 64; }},
                      RecordCase{"decodedSize400000000", [](auto& size, auto&, auto&) { size = 400'000'000; }},
                      RecordCase{"noCompressedBytes", [](auto&, auto&, auto& stream) { stream.clear(); }}),
    [](const auto& info) { return info.param.label; });

TEST(CrvReliefs, TwoReliefsInStreamOrderAndMeshesNotLookedAt) {
    RecordWriter w;
    relief(w, "First");
    // This mesh has a node, a grid and an instance that places it, so it would be a component in a
    // stream without reliefs, as the instance rows below show. Beside reliefs it must not add a
    // third.
    w.modelNode(0x61).ascii("cmMeshModel");
    reliefAfterTag(w);
    w.ascii("cmInstanceNode").instanceRecord({1, 0, 0, 0, 1, 0, 0, 0, 1}, "Placed", 0, 0x61);
    relief(w, "Second", {2, 2, {0, 0, 0, 1}});
    const auto models = ModelReader::components(w.data, 1);
    ASSERT_EQ(models.components.size(), 2u);
    EXPECT_EQ(models.components[0].name, "First");
    EXPECT_EQ(models.components[1].name, "Second");
}

TEST(CrvReliefs, DamagedStreamThrowsTheDecodersError) {
    RecordWriter w;
    w.ascii("rlfModelRelief");
    // An LZMA stream starts with a zero byte, so a 1 there makes it invalid from the outset.
    reliefAfterTag(w, {}, [](auto&, auto&, auto& stream) { stream[0] = 1; });
    try {
        ModelReader::components(w.data, 1);
        // Reached only when nothing was thrown; without this line the test would pass in silence.
        ADD_FAILURE() << "no error";
    } catch (const LzmaDecodeError& e) {
        EXPECT_EQ(e.kind(), LzmaDecodeError::Kind::corrupt);
        EXPECT_STREQ(e.what(), "The 3D model data is damaged.");
    }
}

TEST(CrvReliefs, ComponentNameIsTheNearestWideStringBefore) {
    RecordWriter w;
    w.wide("Far").zeros(2).wide("Near").zeros(1);
    // The tag position is taken before "After" is written, so that string lies behind it. One zero
    // byte parts "Near" from the tag, so a search from tag - 2 finds the last byte of "Near" out
    // of bounds and must go back to "Far".
    const std::size_t tag = w.data.size();
    w.wide("After");
    EXPECT_EQ(ModelReader::componentName(w.data, tag), "Near");
    // A string that would run past the tag, and one that is empty, are no name.
    EXPECT_EQ(ModelReader::componentName(w.data, tag - 2), "Far");
    RecordWriter none;
    none.zeros(300).wide("").zeros(1);
    EXPECT_EQ(ModelReader::componentName(none.data, none.data.size()), "3D component");
    // The search reaches back a limited way: a proper string 200 bytes before the tag is already
    // too far and the fallback is used.
    RecordWriter distant;
    distant.wide("Distant").zeros(200);
    EXPECT_EQ(ModelReader::componentName(distant.data, distant.data.size()), "3D component");
}

// A stream of mesh models (identifiers 0x61, 0x62, …) and instance records.
struct Instance {
    // Three rows of three, with the shift in x and y at the end of the first two rows. The default
    // leaves the model where it is.
    std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::string name = "Leaf";
    // A height of 0 states none, and the depth then follows the scale of the matrix.
    float height = 0;
    // Names the model to place; when empty, the instance is written without an identifier.
    std::optional<std::uint8_t> model = 0x61;
};

// Writes all the models first, each with the default grid, and then the instances. Identifiers
// count up from 0x61, so with two models the second is 0x62.
RecordWriter meshStream(int models, const std::vector<Instance>& instances) {
    RecordWriter w;
    for (int i = 0; i < models; ++i) {
        w.modelNode(static_cast<std::uint8_t>(0x61 + i)).zeros(9).ascii("cmMeshModel");
        reliefAfterTag(w);
    }
    for (const auto& in : instances)
        w.ascii("cmInstanceNode").instanceRecord(in.matrix, in.name, in.height, in.model);
    return w;
}

// One instance and the component it must yield. The stream is read at scale 1, so the expected
// bounds are in the file's own units. Rows that are not placed leave them at zero.
struct InstanceCase {
    const char* label;
    int models;
    Instance instance;
    bool placed;
    double minX = 0, minY = 0, width = 0, height = 0, depth = 0;
    std::vector<float> values{};
};

class CrvInstanceRows : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(CrvInstanceRows, Places) {
    const auto& c = GetParam();
    const auto models = ModelReader::components(meshStream(c.models, {c.instance}).data, 1);
    ASSERT_EQ(models.components.size(), c.placed ? 1u : 0u) << c.label;
    if (!c.placed)
        return;
    const auto& got = models.components[0];
    // An unnamed instance falls back to "3D model", not to the "3D component" of a relief.
    EXPECT_EQ(got.name, c.instance.name.empty() ? "3D model" : c.instance.name) << c.label;
    EXPECT_DOUBLE_EQ(got.minX, c.minX) << c.label;
    EXPECT_DOUBLE_EQ(got.minY, c.minY) << c.label;
    EXPECT_DOUBLE_EQ(got.width, c.width) << c.label;
    EXPECT_DOUBLE_EQ(got.height, c.height) << c.label;
    EXPECT_DOUBLE_EQ(got.depth, c.depth) << c.label;
    // The model's lowest height is 0, so its top equals its depth.
    EXPECT_DOUBLE_EQ(got.top, c.depth) << c.label;
    EXPECT_EQ(got.map.values, c.values) << c.label;
}

// The model: rectangle (1, 1) to (5, 3), heights 0 … 3, values as in the 2 × 2 row.
const std::vector<float> plain{2.0f / 3, 1, 0, 1.0f / 3};

// Mirroring left to right maps x from 1…5 to -5…-1 and reverses each row; mirroring top to bottom
// swaps the rows. The quarter turn takes (x, y) to (-y, x), so the rectangle starts at (-3, 1) and
// is 2 × 4. A stated height is divided by the model's 3: 3 gives factor 1 and depth 3, while 301
// gives just over 100, is refused, and the matrix scale 2 applies, as for height 0: depth 6.
// Without an identifier a sole model is taken, but two leave the choice open and nothing is
// placed.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvInstanceRows,
    ::testing::Values(
        InstanceCase{"identity", 1, {}, true, 1, 1, 4, 2, 3, plain},
        InstanceCase{"unnamed", 1, {.name = ""}, true, 1, 1, 4, 2, 3, plain},
        InstanceCase{"shifted", 1, {.matrix = {1, 0, 10, 0, 1, -5, 0, 0, 1}}, true, 11, -4, 4, 2, 3, plain},
        InstanceCase{"lastRowHalf", 1, {.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 0.5}}, false},
        InstanceCase{"nanEntry", 1, {.matrix = {1, NAN, 0, 0, 1, 0, 0, 0, 1}}, false},
        InstanceCase{"mirroredLeftRight", 1, {.matrix = {-1, 0, 0, 0, 1, 0, 0, 0, 1}}, true, -5, 1, 4, 2, 3,
                     {1, 2.0f / 3, 1.0f / 3, 0}},
        InstanceCase{"mirroredTopBottom", 1, {.matrix = {1, 0, 0, 0, -1, 0, 0, 0, 1}}, true, 1, -3, 4, 2, 3,
                     {0, 1.0f / 3, 2.0f / 3, 1}},
        InstanceCase{"quarterTurn", 1, {.matrix = {0, -1, 0, 1, 0, 0, 0, 0, 1}}, true, -3, 1, 2, 4, 3, plain},
        InstanceCase{"noIdentifierOnlyModel", 1, {.model = std::nullopt}, true, 1, 1, 4, 2, 3, plain},
        InstanceCase{"noIdentifierTwoModels", 2, {.model = std::nullopt}, false},
        InstanceCase{"secondModelByIdentifier", 2, {.model = 0x62}, true, 1, 1, 4, 2, 3, plain},
        InstanceCase{"heightEqualsTop", 1, {.matrix = {2, 0, 0, 0, 2, 0, 0, 0, 1}, .height = 3}, true, 2, 2, 8, 4, 3, plain},
        InstanceCase{"heightZeroTakesScale", 1, {.matrix = {2, 0, 0, 0, 2, 0, 0, 0, 1}, .height = 0}, true, 2, 2, 8, 4, 6,
                     plain},
        InstanceCase{"heightFactorPast100", 1, {.matrix = {2, 0, 0, 0, 2, 0, 0, 0, 1}, .height = 301}, true, 2, 2, 8, 4, 6,
                     plain}),
    [](const auto& info) { return info.param.label; });

TEST(CrvMeshModels, EachMeshPairsWithTheLastNodeBeforeIt) {
    RecordWriter w;
    w.ascii("cmMeshModel");  // no node before it: skipped
    reliefAfterTag(w);
    // This mesh pairs properly with 0x70, but no instance asks for it, so it yields nothing.
    w.modelNode(0x70).ascii("cmMeshModel");
    reliefAfterTag(w);
    // Two nodes stand before one mesh, and the later one, 0x72, owns it. Instance X asks for 0x71,
    // which is left without a mesh, so X is dropped and Y stays.
    w.modelNode(0x71).modelNode(0x72).ascii("cmMeshModel");
    reliefAfterTag(w, {2, 2, {0, 0, 0, 1}});
    w.ascii("cmInstanceNode").instanceRecord({1, 0, 0, 0, 1, 0, 0, 0, 1}, "X", 0, 0x71);
    w.ascii("cmInstanceNode").instanceRecord({1, 0, 0, 0, 1, 0, 0, 0, 1}, "Y", 0, 0x72);
    const auto models = ModelReader::meshModels(w.data, 1);
    ASSERT_EQ(models.components.size(), 1u);
    EXPECT_EQ(models.components[0].name, "Y");
    // The single raised sample moves from the second grid row to the first, which shows that Y got
    // the third grid and not one of the defaults.
    EXPECT_EQ(models.components[0].map.values, (std::vector<float>{0, 1, 0, 0}));
    // A mesh that no instance places gives no component.
    EXPECT_TRUE(ModelReader::meshModels(meshStream(1, {}).data, 1).components.empty());
}

TEST(CrvModelBudget, DecodedBytesPastTheCapLeaveTheRestOut) {
    RecordWriter w;
    relief(w, "One").zeros(1);
    relief(w, "Two");
    const std::uint64_t block = blockOf({}).size();
    CrvBudget budget;
    budget.workLimit = CrvBudget::workFor(w.data.size());
    // One byte short of two blocks: the first relief fits and the second must be left out and
    // flagged.
    budget.decodedLimit = 2 * block - 1;
    const auto models = ModelReader::components(w.data, 1, &budget);
    ASSERT_EQ(models.components.size(), 1u);
    EXPECT_EQ(models.components[0].name, "One");
    EXPECT_TRUE(models.flags.modelsOverBudget);
    EXPECT_EQ(notes::modelsOverBudget(models.components.size()),
              "left out after the first 1: the 3D models unpack to more than 1 GB, the most Tavren reads");

    // The budget keeps count of what was spent, so it is reset before the second run. A limit of
    // exactly two blocks must let both through.
    budget = {};
    budget.workLimit = CrvBudget::workFor(w.data.size());
    budget.decodedLimit = 2 * block;
    EXPECT_EQ(ModelReader::components(w.data, 1, &budget).components.size(), 2u);
}

TEST(CrvModelBudget, HeightCellsAndInstanceCopiesCount) {
    CrvBudget budget;
    // Each 2 × 2 grid costs 4 cells. The model and two copies take 12 of the 15, and a third copy
    // would need 16, so two of the four instances come out.
    budget.cellLimit = 4 * 3 + 3;  // the model and two copies
    const auto models = ModelReader::components(meshStream(1, {{}, {}, {}, {}}).data, 1, &budget);
    EXPECT_EQ(models.components.size(), 2u);
    EXPECT_TRUE(models.flags.modelsOverBudget);
}

TEST(CrvModelBudget, HostileClaimsStopBeforeDecoding) {
    // Fifty one-byte streams each claiming the largest relief: without the
    // budget they would decode 20 GB of zeros.
    RecordWriter w;
    for (int i = 0; i < 50; ++i)
        w.ascii("rlfModelRelief").reliefRecord(ModelReader::maxReliefBytes, {0x5D, 0, 0, 0x10, 0}, {0});
    CrvBudget budget;
    // Less than a single claim, so even the first relief must be refused.
    budget.decodedLimit = 1000;
    const auto models = ModelReader::components(w.data, 1, &budget);
    EXPECT_TRUE(models.components.empty());
    EXPECT_TRUE(models.flags.modelsOverBudget);
    // Zero decoded bytes show that the claimed size was checked before the decoder ran, not after.
    EXPECT_EQ(budget.decodedBytes, 0u);
}

TEST(CrvModelBudget, StreamCutShortIsLeftOutWithTheModelsName) {
    // The record claims 4 KiB more than its stream holds: the stream is damaged.
    RecordWriter w;
    w.wide("Short").ascii("rlfModelRelief");
    // Only the claimed size changes; the packed grid itself stays whole.
    reliefAfterTag(w, {}, [](auto& size, auto&, auto&) { size += 4096; });
    const auto models = ModelReader::components(w.data, 1);
    EXPECT_TRUE(models.components.empty());
    // Running out of data is reported by name through a flag, while a corrupt stream throws.
    EXPECT_EQ(models.flags.endedEarly, std::vector<std::string>{"Short"});
    EXPECT_EQ(notes::modelEndedEarly("Short"), "The 3D model data of \u201CShort\u201D ended early, so the model is left out.");
}

// Heights that pack as a carved relief does, a few times over: a random
// height every 16th sample (a grid with nothing on it packs thousands of times
// and is refused, below).
std::vector<float> textured(std::size_t cells, unsigned seed) {
    // A fixed seed gives the same heights on each run, so the packed size does not vary between
    // runs.
    std::mt19937 random(seed);
    std::vector<float> heights(cells, 0.0f);
    for (std::size_t k = 0; k < cells; k += 16)
        heights[k] = float(random() % 1000);
    return heights;
}

TEST(CrvModelBudget, GridPastTheStoredCapIsReduced) {
    // 3001 × 3000 is about 9 million cells. Halving each side, with the odd one rounded up, gives
    // 1501 × 1500, about 2.25 million.
    Grid g{3001, 3000, textured(3001 * 3000, 3)};
    RecordWriter w;
    relief(w, "Big", g);
    const auto models = ModelReader::components(w.data, 1);
    ASSERT_EQ(models.components.size(), 1u);
    const auto& map = models.components[0].map;
    EXPECT_EQ(map.width, 1501);
    EXPECT_EQ(map.height, 1500);
    EXPECT_LE(map.width * map.height, HeightMap::maxStoredCells);
    EXPECT_EQ(models.flags.reduced, (std::vector<ModelReader::Reduced>{{"Big", 3001, 3000, 1501, 1500}}));
    EXPECT_EQ(notes::modelReduced("Big", 3001, 3000, 1501, 1500),
              "The 3D model \u201C" "Big\u201D was reduced from 3001 \u00D7 3000 to 1501 \u00D7 1500 samples, the most a "
              "project holds.");
    // Averaged as the whole map, normalised and turned bottom row first, averages.
    const auto [lo, hi] = std::minmax_element(g.heights.begin(), g.heights.end());
    // Rebuilds the expected map from the full grid in the reader's order of rows, with output row
    // j taken from grid row ny - 1 - j. Heights are normalised over the whole range before
    // averaging; taking the range from the averaged samples would give other values.
    std::vector<float> whole(g.heights.size());
    for (std::int64_t j = 0; j < g.ny; ++j)
        for (std::int64_t x = 0; x < g.nx; ++x)
            whole[std::size_t(j * g.nx + x)] = (g.heights[std::size_t((g.ny - 1 - j) * g.nx + x)] - *lo) / (*hi - *lo);
    const HeightMap averaged = ReliefDetail::downsample(HeightMap(g.nx, g.ny, std::move(whole)), 1501);
    ASSERT_EQ(averaged.values.size(), map.values.size());
    EXPECT_TRUE(averaged.values == map.values); // 2.25 M values: compared whole, not printed
}

// A sign as a carving program writes it: a flat field and raised lettering
// with flat tops behind sloping walls. The letters are slanted strokes along a
// 5 × 7 block font, round where they end, in two lines over the grid.
std::vector<float> sign(std::int32_t nx, std::int32_t ny) {
    static const char* const glyphs[][7] = {
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
        {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
        {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
        {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
        {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
        {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"},  // N
    };
    constexpr int letters = 6, perLine = 3;
    constexpr double slant = 0.2;
    // A line takes three letters of 6 cells and a margin of 2, so 20 cells span the width. At nx =
    // 1000 a cell is 50 samples, the stroke radius 22.5 and the wall 11.25.
    const double cell = double(nx) / (perLine * 6 + 2);
    const double radius = 0.45 * cell, wall = 0.5 * radius;
    struct Stroke {
        double ax, ay, bx, by;
    };
    std::vector<Stroke> strokes;
    auto at = [&](int letter, int gx, int gy) {
        // Two lines of 7 rows set 9 rows apart are 16 cells tall, and the block is centred on the
        // grid. With side 1000 it starts at 100, so the top row of the second line lies at 100 +
        // 9.5 × 50 = 575.
        const double y = (ny - 16 * cell) / 2 + (letter / perLine * 9 + gy + 0.5) * cell;
        // The slant moves a point sideways by 0.2 of its distance from the middle height, to the
        // right for smaller y.
        return std::pair{(letter % perLine * 6 + gx + 1.5) * cell + slant * (ny / 2.0 - y), y};
    };
    for (int l = 0; l < letters; ++l)
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx) {
                if (glyphs[l][gy][gx] != '#') continue;
                const auto [ax, ay] = at(l, gx, gy);
                // A stroke of no length draws a dot, so a filled cell without neighbours still
                // shows.
                strokes.push_back({ax, ay, ax, ay});
                // Looks right, down and along the two downward diagonals only, so each pair of
                // neighbours is joined once.
                for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{-1, 1}}) {
                    const int x = gx + dx, y = gy + dy;
                    if (x < 0 || x >= 5 || y >= 7 || glyphs[l][y][x] != '#') continue;
                    // Diagonals only where the letter has no straight way round.
                    if (dx != 0 && dy != 0 && (glyphs[l][gy][x] == '#' || glyphs[l][y][gx] == '#')) continue;
                    const auto [bx, by] = at(l, x, y);
                    strokes.push_back({ax, ay, bx, by});
                }
            }
    std::vector<float> heights(std::size_t(nx) * std::size_t(ny), 2.5f);
    for (const Stroke& s : strokes) {
        // Each stroke touches only the samples in its own box, one sample wider than the radius
        // and cut off at the grid's edges, so the indices below stay in range.
        const double reach = radius + 1;
        const auto x0 = std::int32_t(std::max(0.0, std::min(s.ax, s.bx) - reach));
        const auto x1 = std::int32_t(std::min(nx - 1.0, std::max(s.ax, s.bx) + reach));
        const auto y0 = std::int32_t(std::max(0.0, std::min(s.ay, s.by) - reach));
        const auto y1 = std::int32_t(std::min(ny - 1.0, std::max(s.ay, s.by) + reach));
        const double ux = s.bx - s.ax, uy = s.by - s.ay, length2 = ux * ux + uy * uy;
        for (std::int32_t y = y0; y <= y1; ++y)
            for (std::int32_t x = x0; x <= x1; ++x) {
                // Finds the nearest point on the stroke. Clamping to 0…1 makes the ends round, and
                // a dot has length 0, so the division must be skipped for it.
                const double t = length2 > 0 ? std::clamp(((x - s.ax) * ux + (y - s.ay) * uy) / length2, 0.0, 1.0) : 0;
                const double inside = radius - std::hypot(x - s.ax - t * ux, y - s.ay - t * uy);
                float& h = heights[std::size_t(y) * nx + x];
                // The height climbs from 2.5 at the stroke's edge to 5.5 once a point is a full
                // wall inside, then stays flat: halfway up it is 4. Taking the larger value keeps
                // a crossing stroke from cutting into one already drawn.
                h = std::max(h, 2.5f + float(3 * std::clamp(inside, 0.0, wall) / wall));
            }
    }
    return heights;
}

// A sign relief packs about a hundredfold, past the 64 a packed byte that
// refused a 1000 × 1000 sign of 4 MB. Every relief a project holds at its own
// size reads however well it packs.
TEST(CrvModelBudget, SignReliefsReadHoweverWellTheyPack) {
    for (const std::int32_t side : {1000, 2000}) {
        const Grid g{side, side, sign(side, side)};
        RecordWriter w;
        relief(w, "Sign", g);
        const std::size_t decoded = blockOf(g).size(), packed = encodeLzma(blockOf(g)).stream.size();
        // Guards the fixture: a sign that packed within the rate would prove nothing about reliefs
        // past it.
        EXPECT_GT(decoded / packed, CrvBudget::unpackedPerPackedByte) << side;
        const auto models = ModelReader::components(w.data, 1);
        ASSERT_EQ(models.components.size(), 1u) << side << " packs " << decoded / packed << ":1";
        EXPECT_FALSE(models.flags.modelsOverBudget) << side;
        EXPECT_EQ(models.components[0].map.width, side);
        EXPECT_EQ(models.components[0].map.height, side);
        // Letter tops at 5.5 less the field at 2.5.
        EXPECT_DOUBLE_EQ(models.components[0].depth, 3.0);
    }
}

// Past the rate, all reliefs of one import together decode one block of the
// most a project holds: a small file repeating a plain grid decodes no more.
TEST(CrvModelBudget, PlainGridsPastTheRateShareOneBlock) {
    // One block is 64 + 4 × 1,440,000 = 5,760,064 bytes. The single raised sample keeps the grid
    // from being flat, since a grid of zeros is skipped for that reason alone.
    Grid plain{1200, 1200, std::vector<float>(1200 * 1200, 0.0f)};
    plain.heights[7] = 1;
    RecordWriter w;
    for (int i = 0; i < 12; ++i)
        relief(w, "Plain", plain);
    // The file has to stay small, so that its packed bytes pay for little and the shared allowance
    // decides.
    ASSERT_LT(w.data.size(), 64u << 10);
    CrvBudget budget;
    budget.workLimit = CrvBudget::workFor(w.data.size());
    const auto models = ModelReader::components(w.data, 1, &budget);
    const std::uint64_t block = blockOf(plain).size();
    // The division rounds down: a block that does not fit whole is left out, not cut.
    EXPECT_EQ(models.components.size(), CrvBudget::maxUnpackedPastRate / block);
    EXPECT_TRUE(models.flags.modelsOverBudget);
    EXPECT_LE(budget.unpackedPastRate, CrvBudget::maxUnpackedPastRate);
}

// A few kilobytes of a plain grid unpacked to hundreds of megabytes, and a grid
// past the cell cap was found so only after its whole block was decoded. The
// block's head is read first: the grid's size and the packing rate are checked
// before the heights are decoded.
TEST(CrvModelBudget, GridSizeAndPackingRateAreCheckedBeforeTheBlock) {
    struct Row {
        const char* name;
        Grid grid;
        std::int32_t claimedNx, claimedNy; // written into the head after packing, when not 0
        // Also fixes the flag: a grid that is not read must be reported as over budget.
        bool read;
    };
    // Past one block of the most a project holds whole and what its few packed bytes pay for.
    Grid plain{3200, 3200, std::vector<float>(3200 * 3200, 0.0f)};
    plain.heights[7] = 1;
    const Row rows[] = {
        {"a plain grid packing past the rate", plain, 0, 0, false},
        {"a textured grid within the rate", Grid{600, 600, textured(600 * 600, 5)}, 0, 0, true},
        // Its stream holds 20 × 20 heights: decoding the 9000 × 9000 the head claims would run out.
        {"a head claiming more cells than the cap", Grid{20, 20, textured(400, 7)}, 9000, 9000, false},
    };
    for (const Row& r : rows) {
        RecordWriter w;
        w.wide("Grid").zeros(3).ascii("rlfModelRelief");
        reliefAfterTag(w, r.grid, [&](std::uint32_t& size, auto& props, auto& stream) {
            if (r.claimedNx == 0)
                return;
            // Re-packed with the claimed head: the heights stay those of the small grid.
            auto block = blockOf(r.grid);
            // Overwrites the two grid sizes in the head, low byte first, at offsets 8 and 12.
            for (int k = 0; k < 4; ++k) {
                block[8 + k] = std::uint8_t(std::uint32_t(r.claimedNx) >> (8 * k));
                block[12 + k] = std::uint8_t(std::uint32_t(r.claimedNy) >> (8 * k));
            }
            auto packed = encodeLzma(block);
            props = packed.props, stream = packed.stream;
            // The claimed size agrees with the forged head, 64 + 4 × 81,000,000 = 324,000,064
            // bytes, so the record is not refused because the two disagree.
            size = std::uint32_t(64 + 4 * std::uint64_t(r.claimedNx) * std::uint64_t(r.claimedNy));
        });
        const auto models = ModelReader::components(w.data, 1);
        EXPECT_EQ(models.components.size(), r.read ? 1u : 0u) << r.name;
        EXPECT_EQ(models.flags.modelsOverBudget, !r.read) << r.name;
        // Had the heights been decoded, the forged grid's stream would have run out and been
        // listed here.
        EXPECT_TRUE(models.flags.endedEarly.empty()) << r.name;
    }
}

TEST(CrvModelBudget, RaisedCancelFlagEndsWithoutResult) {
    RecordWriter w;
    relief(w, "One");
    std::atomic<bool> cancel{true};
    CrvBudget budget;
    // The budget holds a pointer, so the flag has to live as long as the reads that use it. It is
    // already raised here, and both entry points must throw instead of returning a partial list.
    budget.cancel = &cancel;
    EXPECT_THROW(ModelReader::components(w.data, 1, &budget), CancelledError);
    EXPECT_THROW(ModelReader::meshModels(meshStream(1, {{}}).data, 1, &budget), CancelledError);
}

} // namespace

#endif
