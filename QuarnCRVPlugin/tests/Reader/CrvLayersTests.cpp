// Layer and material records written field by field by our fixture writer.
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCRVPlugin/Core/CrvLayers.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"
#include "QuarnCore/Geometry/PathCurve.h"

using namespace quarn;
using namespace quarn::crv;
using quarn::crv::testing::RecordWriter;

namespace {

// Keys from different seeds differ in every byte, so a test can name a layer by one small number.
LayerKey key(std::uint8_t seed) {
    LayerKey k{};
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<std::uint8_t>(seed + i);
    return k;
}

RecordWriter& layerRecord(RecordWriter& w, const LayerKey& id, std::string_view name) {
    return w.layerRecord(id, name);
}

TEST(CrvLayerRecords, OneNamedRecord) {
    RecordWriter w;
    // Puts the record at offset 3, so it is found only if the scan tries every byte and not just
    // multiples of 4.
    w.zeros(3);
    layerRecord(w, key(1), "Layer1").zeros(8);
    const auto order = parseLayerOrder(w.data);
    ASSERT_EQ(order.records.size(), 1u);
    EXPECT_EQ(order.records[0], (CrvLayerRecord{key(1), "Layer1"}));
    EXPECT_FALSE(order.workBudgetSpent);

    RecordWriter broken = w;  // FF FE FE at offset 20 of the record
    // A record is a 4-byte value, a 16-byte key and then the name, whose marker FF FE FF starts at
    // 20. Offset 22 is the marker's third byte; once it is wrong, nothing else identifies the
    // record.
    broken.data[3 + 22] = 0xFE;
    EXPECT_TRUE(parseLayerOrder(broken.data).records.empty());
}

// The two parsers treat a repeated key differently: parseLayerOrder keeps both records in file
// order, while parseLayers keeps one name per key, the last. The nameless record for key 2 appears
// in neither.
TEST(CrvLayerRecords, EmptyNamesAreSkippedAndLaterNamesWin) {
    RecordWriter w;
    layerRecord(w, key(1), "Top");
    layerRecord(w, key(2), "");
    layerRecord(w, key(1), "Bottom");
    const auto order = parseLayerOrder(w.data);
    ASSERT_EQ(order.records.size(), 2u);
    EXPECT_EQ(order.records[0].name, "Top");  // the import names the layer by its first record
    EXPECT_EQ(order.records[1].name, "Bottom");
    const auto table = parseLayers(w.data);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(key(1)), "Bottom");
}

TEST(CrvLayerRecords, ManyHugeOverlappingNamesStopAtTheWorkBudget) {
    // Records every 24 bytes, each claiming a 65,535-unit name that runs to the
    // end: reading them all would cost the stream's size times the record count.
    RecordWriter w;
    // Each record takes 4 + 16 + 6 + 2 = 28 bytes but claims 131,070 bytes of name, so 3000 of
    // them would mean reading about 393 MB out of a stream of some 215 KB.
    for (int i = 0; i < 3000; ++i) {
        w.u32(4).zeros(16).bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF});
        w.zeros(2);
    }
    w.zeros(2 * 65535);
    const auto order = parseLayerOrder(w.data);
    EXPECT_TRUE(order.workBudgetSpent);

    RecordWriter few;  // just under the budget: nothing is cut
    for (int i = 0; i < 2; ++i)
        few.u32(4).zeros(16).bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}).zeros(2);
    few.zeros(2 * 65535);
    EXPECT_FALSE(parseLayerOrder(few.data).workBudgetSpent);
    // The second record lies inside the first one's name and is still found, so the scan does not
    // jump past a name it has read.
    EXPECT_EQ(parseLayerOrder(few.data).records.size(), 2u);
}

// Only layers in the used set are made, in the order of their first record. The unused key 99 sits
// second in the list yet takes no colour, so the next layer still gets the second one. With 12
// colours, index 12 wraps to 12 mod 12 = 0.
TEST(CrvImportLayers, FirstRecordNamesAndPaletteWraps) {
    std::vector<CrvLayerRecord> order{{key(1), "Top"}, {key(99), "Unused"}};
    std::set<LayerKey> used{key(1)};
    for (std::uint8_t i = 2; i <= 13; ++i) {
        order.push_back({key(i), "L" + std::to_string(i)});
        used.insert(key(i));
    }
    order.push_back({key(1), "Bottom"});
    const auto made = importLayers(order, used);
    ASSERT_EQ(made.layers.size(), 13u);
    EXPECT_EQ(made.layers[0].name, "Top");
    EXPECT_EQ(made.layers[0].color, "#000000");
    EXPECT_EQ(made.layers[1].color, "#0000FF");
    EXPECT_EQ(made.layers[12].name, "L13");
    EXPECT_EQ(made.layers[12].color, "#000000");  // the thirteenth starts the palette again
    EXPECT_FALSE(made.idOf.contains(key(99)));
    EXPECT_EQ(made.idOf.at(key(1)), made.layers[0].id);
    EXPECT_TRUE(made.layers[0].visible && !made.layers[0].locked && made.layers[0].output);
}

TEST(CrvLayerRecords, RaisedCancelFlagEndsWithoutResult) {
    RecordWriter w;
    layerRecord(w, key(1), "Top");
    std::atomic<bool> cancel{true};
    CrvBudget budget;
    // The limit is set to the amount meant for this stream's size, so the cancel flag is what ends
    // the parse. The budget only points to the flag, which therefore has to outlive the call.
    budget.workLimit = CrvBudget::workFor(w.data.size());
    budget.cancel = &cancel;
    EXPECT_THROW(parseLayerOrder(w.data, &budget), quarn::CancelledError);
}

std::vector<std::uint8_t> materialRecord(std::uint8_t units, std::array<double, 6> box) {
    return RecordWriter().materialSize(units, box).data;
}

// The units byte is 1 for millimetres and 0 for inches. Negative origins and a zero thickness are
// accepted; a record one byte short, a value that is not finite, or one that reaches 1e6 is not.
TEST(CrvMaterialSize, Rows) {
    const auto mm = MaterialSize::parse(materialRecord(1, {0, 0, 0, 300, 200, 18}));
    ASSERT_TRUE(mm);
    EXPECT_EQ(*mm, (MaterialSize{false, 0, 0, 0, 300, 200, 18}));
    EXPECT_TRUE(MaterialSize::parse(materialRecord(0, {-1, -2, -0.75, 12, 8, 0}))->inches);

    auto shortRecord = materialRecord(1, {0, 0, 0, 300, 200, 18});
    shortRecord.pop_back();
    EXPECT_FALSE(MaterialSize::parse(shortRecord));
    EXPECT_FALSE(MaterialSize::parse(materialRecord(1, {0, 0, 0, 1e6, 200, 18})));
    EXPECT_TRUE(MaterialSize::parse(materialRecord(1, {0, 0, 0, 999999.9, 200, 18})));
    EXPECT_FALSE(MaterialSize::parse(materialRecord(1, {0, NAN, 0, 1, 1, 1})));
    EXPECT_FALSE(MaterialSize::parse(materialRecord(1, {0, 0, -INFINITY, 1, 1, 1})));
}

VectorPath box(double x0, double y0, double x1, double y1) {
    // A fresh random id for every box lets the used set and the layer map tell apart boxes of the
    // same shape.
    return VectorPath(Uuid::random(), {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
}

struct BoxCase {
    const char* label;
    double x0, y0, x1, y1;
    bool kept;
};

class CrvConstructionBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(CrvConstructionBoxes, HalfMillimetreSlack) {
    const auto& c = GetParam();
    const auto result = droppingConstruction({box(c.x0, c.y0, c.x1, c.y1)}, 100, 50, {}, {});
    EXPECT_EQ(result.kept.size(), c.kept ? 1u : 0u) << c.label;
    EXPECT_EQ(result.note.has_value(), !c.kept) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Rows, CrvConstructionBoxes,
                         ::testing::Values(BoxCase{"justInside", -0.4, -0.4, 100.4, 50.4, true},
                                           BoxCase{"leftOut", -0.6, 0, 10, 10, false},
                                           BoxCase{"bottomOut", 0, -0.6, 10, 10, false},
                                           BoxCase{"rightOut", 0, 0, 100.6, 10, false},
                                           BoxCase{"topOut", 0, 0, 10, 50.6, false}),
                         [](const auto& info) { return info.param.label; });

TEST(CrvConstruction, ExactCurveBoundsAndUsedPaths) {
    // Ends on the edge y = 0, the arc bulging 1 mm below it.
    // Counter-clockwise eastwards runs below the chord; sagitta = chord/2 × bulge = 1 mm.
    PathCurve arc{{10, 0}, {PathSegment::arc({30, 0}, 0.1)}};
    VectorPath bulging(Uuid::random(), arc, false);
    // Both ends lie on the edge, so a check of end points alone would keep this path. It is
    // dropped because the curve itself reaches 1 mm out, past the slack.
    ASSERT_NEAR(bulging.bounds().minY, -1.0, 1e-9);
    const VectorPath frame = box(-5, -5, 105, 55);
    // The frame is 5 mm outside on every side and stays only because its id is in the used set.
    const auto result = droppingConstruction({bulging, frame}, 100, 50, {frame.id}, {});
    ASSERT_EQ(result.kept.size(), 1u);
    EXPECT_EQ(result.kept[0].id, frame.id);

    const auto none = droppingConstruction({frame}, 100, 50, {frame.id}, {});
    EXPECT_FALSE(none.note);
}

// Box c has no entry in the layer map, so it is counted as unnamed. The groups follow neither size
// nor input order: "Guides" has more paths and comes first in the list, yet is named last.
TEST(CrvConstruction, NoteCountsPerLayerInScalarOrder) {
    const VectorPath a = box(-10, 0, 5, 5), b = box(-10, 0, 6, 6), c = box(-10, 0, 7, 7), inside = box(1, 1, 2, 2);
    const std::unordered_map<Uuid, std::string> layers{{a.id, "Guides"}, {b.id, "Guides"}, {inside.id, "Art"}};
    const auto result = droppingConstruction({a, inside, b, c}, 100, 50, {}, layers);
    ASSERT_EQ(result.kept.size(), 1u);
    EXPECT_EQ(result.note, "3 past the material that no toolpath uses (1 on an unnamed layer, 2 on \u201CGuides\u201D)");
}

} // namespace
