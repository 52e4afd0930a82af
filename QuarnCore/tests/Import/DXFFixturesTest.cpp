#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/ImportError.h"

using namespace quarn;

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/import/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Per-layer bounds against the extents ezdxf computed (make_dxf_fixtures.py).
TEST(DXFFixtures, LayerBoundsMatchTheReference) {
    const auto expected = nlohmann::json::parse(fixture("dxf-expected.json"));
    for (const auto& [file, layers] : expected.items()) {
        SCOPED_TRACE(file);
        const DXFImporter::Result r = DXFImporter::importDXF(fixture(file));
        std::map<std::string, Rect2> bounds;
        for (const VectorPath& p : r.paths) {
            std::string name = "-";
            for (const Layer& l : r.layers)
                if (p.layerID == l.id) name = l.name;
            Rect2& box = bounds.try_emplace(name, Rect2::empty).first->second;
            box = box.unionWith(p.bounds());
        }
        EXPECT_EQ(bounds.size(), layers.size());
        for (const auto& [layer, box] : layers.items()) {
            SCOPED_TRACE(layer);
            ASSERT_TRUE(bounds.contains(layer));
            const Rect2 b = bounds[layer];
            EXPECT_NEAR(b.minX, box[0].get<double>(), 0.01);
            EXPECT_NEAR(b.minY, box[1].get<double>(), 0.01);
            EXPECT_NEAR(b.maxX, box[2].get<double>(), 0.01);
            EXPECT_NEAR(b.maxY, box[3].get<double>(), 0.01);
        }
        const auto has = [&](const std::string& w) {
            return std::find(r.warnings.begin(), r.warnings.end(), w) != r.warnings.end();
        };
        EXPECT_TRUE(has("Skipped a block the file doesn't define: Nowhere"));
        EXPECT_TRUE(has("A block placed inside itself was drawn only once."));
        EXPECT_TRUE(has("Blocks nested more than 16 deep were left out."));
        if (file != "drawing-r12.dxf") {
            EXPECT_TRUE(has("This DXF links to a picture file (board.png) that isn't inside it — import the picture "
                            "separately."));
        }
    }
}

TEST(DXFFixtures, BinaryTruncatedAndGarbledFiles) {
    try {
        DXFImporter::importDXF(fixture("drawing-binary.dxf"));
        ADD_FAILURE();
    } catch (const ImportError& e) {
        EXPECT_EQ(e.domain(), "Quarn.DXF");
        EXPECT_EQ(e.code(), 2);
        EXPECT_STREQ(e.what(), "Binary DXF files are not supported — save as ASCII DXF.");
    }
    // Damaged text files read what they can: a text reader has nothing it could not skip.
    for (const std::string name : {"drawing-r12.dxf", "drawing-r2018.dxf"}) {
        const std::string whole = fixture(name);
        for (std::size_t cut = 1; cut < whole.size(); cut += whole.size() / 37)
            EXPECT_NO_THROW(DXFImporter::importDXF(whole.substr(0, cut))) << name << " cut at " << cut;
        std::string garbled = whole;
        std::uint32_t seed = 17;
        for (std::size_t i = 0; i < garbled.size(); i += 41) {
            seed = seed * 1664525 + 1013904223;
            garbled[i] = static_cast<char>(seed >> 24);
        }
        EXPECT_NO_THROW(DXFImporter::importDXF(garbled)) << name;
    }
}

} // namespace
