/*
 * Imports stored SVG files and compares the result with values fixed outside the importer. The
 * first test is driven by a JSON table that names each file and lists its shapes in import order,
 * so covering another file takes only an entry there. The second pins layer names and colours
 * written in the test itself.
 */
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "QuarnCore/Import/SVG/SVGImporter.h"

#include "ImportFixtures.h"

using namespace quarn;

namespace {

using quarn::testing::importFixture;
// Bounds and layers against the exact boxes that svgelements computed (make_svg_fixtures.py).
TEST(SVGFixtures, BoundsAndLayersMatchTheReference) {
    const auto expected = nlohmann::json::parse(importFixture("svg-expected.json"));
    for (const auto& [file, shapes] : expected.items()) {
        SCOPED_TRACE(file);
        const SVGImporter::Result r = SVGImporter::importSVG(importFixture(file));
        EXPECT_TRUE(r.warnings.empty());
        // Ends the test on a differing count, since the loop below reads r.paths[i] and shapes[i]
        // with the same index.
        ASSERT_EQ(r.paths.size(), shapes.size());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            SCOPED_TRACE(i);
            const Rect2 b = r.paths[i].bounds();
            const auto& e = shapes[i]["bounds"];
            EXPECT_NEAR(b.minX, e[0].get<double>(), 0.01);
            EXPECT_NEAR(b.minY, e[1].get<double>(), 0.01);
            EXPECT_NEAR(b.maxX, e[2].get<double>(), 0.01);
            EXPECT_NEAR(b.maxY, e[3].get<double>(), 0.01);
            // "-" stands for no layer on both sides, so a path without a layer matches a null in
            // the table.
            std::string layer = "-";
            for (const Layer& l : r.layers)
                if (r.paths[i].layerID == l.id) layer = l.name;
            EXPECT_EQ(layer, shapes[i]["layer"].is_null() ? "-" : shapes[i]["layer"].get<std::string>());
        }
    }
}

TEST(SVGFixtures, LayerNamesAndColours) {
    const auto ink = SVGImporter::importSVG(importFixture("layers-inkscape.svg"));
    ASSERT_EQ(ink.layers.size(), 2u);
    EXPECT_EQ(ink.layers[0].name, "Outlines");
    EXPECT_EQ(ink.layers[0].color, "#FF0000");
    EXPECT_EQ(ink.layers[1].name, "Pockets");
    EXPECT_EQ(ink.layers[1].color, "#0000FF");

    const auto ai = SVGImporter::importSVG(importFixture("illustrator.svg"));
    ASSERT_EQ(ai.layers.size(), 2u);
    EXPECT_EQ(ai.layers[0].name, "Layer 1");
    EXPECT_EQ(ai.layers[0].color, "#1D1D1B");
    EXPECT_EQ(ai.layers[1].name, "Cut_Lines");
    EXPECT_EQ(ai.layers[1].color, "#E30613");
}

} // namespace
