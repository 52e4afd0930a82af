/*
 * Imports fixture drawings and compares the result with reference figures read from JSON, then
 * feeds the importer shortened and garbled copies of two of them. In the first and third tests the
 * top-level JSON keys are the names of the drawings to load, so adding an entry there adds a
 * drawing to the test. Geometry is compared per layer name by expectLayerFigures, because ids
 * differ from the reference, while texts are compared one by one in order. The last test relies on
 * the importer's damage note and on the error codes of ImportError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include <nlohmann/json.hpp>

#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/ImportError.h"

#include "ImportFixtures.h"

using namespace quarn;

namespace {

using quarn::testing::importFixture;

// An empty id equals no layer's id, so a path without a layer is filed under "-", and the
// reference has to use the same name for it.
std::string layerName(const DXFImporter::Result& r, const std::optional<Uuid>& id) {
    for (const Layer& l : r.layers)
        if (id == l.id) return l.name;
    return "-";
}

// Curves are measured finely: the stored points are only within 0.01 mm of them.
double outlineLength(const VectorPath& p) {
    // Points alone would cut the corners of arcs and come out short, so a path with a curve is
    // flattened again at 0.0005.
    const std::vector<Vec2> pts = p.curve() ? p.curve()->flattened(p.closed(), 0.0005) : p.points();
    double length = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) length += pts[i].distance(pts[i - 1]);
    // The closing edge isn't in the loop above. A square of side 4 held as four points gives 12
    // there and 4 here; if the last point repeats the first, this adds 0.
    if (p.closed() && pts.size() > 1) length += pts.back().distance(pts.front());
    return length;
}

// Each layer's bounds (within 0.01 mm) and outline length (within 0.1 %) against
// the reference's "bounds" and "lengths"; every layer with a path is in "bounds".
void expectLayerFigures(const DXFImporter::Result& r, const nlohmann::json& reference) {
    std::map<std::string, Rect2> bounds;
    std::map<std::string, double> lengths;
    for (const VectorPath& p : r.paths) {
        const std::string name = layerName(r, p.layerID);
        // The empty rectangle is put in only for the first path of a name; later paths get the box
        // already there and widen it.
        Rect2& box = bounds.try_emplace(name, Rect2::empty).first->second;
        box = box.unionWith(p.bounds());
        lengths[name] += outlineLength(p);
    }
    const nlohmann::json& boxes = reference["bounds"];
    // Equal counts here and the lookup of each reference key below together prove that both sides
    // have the same set of layers, so an extra imported layer fails too.
    EXPECT_EQ(bounds.size(), boxes.size());
    for (auto layer = boxes.begin(); layer != boxes.end(); ++layer) {
        SCOPED_TRACE(layer.key());
        // A failed ASSERT leaves only this helper, and the calling test goes on. It also keeps the
        // lookup below from inserting a box for a missing layer.
        ASSERT_TRUE(bounds.contains(layer.key()));
        const Rect2 b = bounds[layer.key()];
        const nlohmann::json& box = layer.value();
        EXPECT_NEAR(b.minX, box[0].get<double>(), 0.01);
        EXPECT_NEAR(b.minY, box[1].get<double>(), 0.01);
        EXPECT_NEAR(b.maxX, box[2].get<double>(), 0.01);
        EXPECT_NEAR(b.maxY, box[3].get<double>(), 0.01);
    }
    for (auto layer = reference["lengths"].begin(); layer != reference["lengths"].end(); ++layer) {
        SCOPED_TRACE(layer.key());
        const double want = layer.value().get<double>();
        // A layer without paths reads as length 0 here and fails unless the reference is 0 too.
        // The tolerance scales with the length: 200 mm may be off by 0.2 mm, a reference of 0 by
        // nothing.
        EXPECT_NEAR(lengths[layer.key()], want, want * 0.001);
    }
}

// Per-layer bounds and outline lengths against what ezdxf computed (make_dxf_fixtures.py).
TEST(DXFFixtures, LayersMatchTheReference) {
    const auto expected = nlohmann::json::parse(importFixture("dxf-expected.json"));
    for (auto file = expected.begin(); file != expected.end(); ++file) {
        SCOPED_TRACE(file.key());
        const DXFImporter::Result r = DXFImporter::importDXF(importFixture(file.key()));
        expectLayerFigures(r, file.value());
        // Compares whole strings, so any change to the wording of a warning in the importer has to
        // be made here as well.
        const auto has = [&](const std::string& w) {
            return std::find(r.warnings.begin(), r.warnings.end(), w) != r.warnings.end();
        };
        EXPECT_TRUE(has("Skipped a block the file doesn't define: Nowhere"));
        EXPECT_TRUE(has("A block placed inside itself was drawn only once."));
        EXPECT_TRUE(has("Blocks nested more than 16 deep were left out."));
        // Only the start is compared, since the entity types that follow depend on the drawing.
        EXPECT_TRUE(std::none_of(r.warnings.begin(), r.warnings.end(),
                                 [](const std::string& w) { return w.starts_with("Skipped unsupported"); }));
        if (file.key() != "drawing-r12.dxf") {
            EXPECT_TRUE(has("This DXF links to a picture file (board.png) that isn't inside it — import the picture "
                            "separately."));
        }
    }
}

// A spline of fit points and end tangents, a polyface mesh and outlines on a tilted,
// raised plane, against ezdxf's extents and flattening (make_dxf_fit_fixture.py).
TEST(DXFFixtures, FitSplinesPolyfacesAndTiltedPlanesMatchTheReference) {
    const auto expected = nlohmann::json::parse(importFixture("dxf-fits-expected.json"));
    const DXFImporter::Result r = DXFImporter::importDXF(importFixture("drawing-fits.dxf"));
    // Matching figures aren't enough here: a skipped entity would show up as a warning.
    EXPECT_TRUE(r.warnings.empty());
    expectLayerFigures(r, expected);
}

// Texts against ezdxf's reading of them: plain text, anchor, direction and height,
// inserted texts through ezdxf's own block expansion.
TEST(DXFFixtures, TextsMatchTheReference) {
    const auto expected = nlohmann::json::parse(importFixture("dxf-texts.json"));
    for (auto file = expected.begin(); file != expected.end(); ++file) {
        SCOPED_TRACE(file.key());
        const DXFImporter::Result r = DXFImporter::importDXF(importFixture(file.key()));
        // The loop indexes both lists by position, so the counts must agree first and the importer
        // must keep the order of the reference.
        ASSERT_EQ(r.texts.size(), file.value().size());
        for (std::size_t i = 0; i < r.texts.size(); ++i) {
            const nlohmann::json& want = file.value()[i];
            const ImportedText& t = r.texts[i];
            SCOPED_TRACE(want["text"].get<std::string>());
            EXPECT_EQ(t.text, want["text"].get<std::string>());
            EXPECT_EQ(layerName(r, t.layerID), want["layer"].get<std::string>());
            EXPECT_NEAR(t.placement.tx, want["x"].get<double>(), 1e-9);
            EXPECT_NEAR(t.placement.ty, want["y"].get<double>(), 1e-9);
            // The remainder brings the difference into -180 to 180 degrees, so equal directions
            // written differently agree: -90 against 270 gives -360, which becomes 0.
            const double turn = std::remainder(std::atan2(t.placement.b, t.placement.a) * 180 / std::numbers::pi -
                                                   want["rotation"].get<double>(),
                                               360.0);
            EXPECT_NEAR(turn, 0, 1e-9);
            EXPECT_NEAR(t.capHeight, want["height"].get<double>(), 1e-9);
        }
    }
}

TEST(DXFFixtures, BinaryTruncatedAndGarbledFiles) {
    try {
        DXFImporter::importDXF(importFixture("drawing-binary.dxf"));
        // Reached only if nothing was thrown. The try block is written out because the domain,
        // code and message are checked as well as the type.
        ADD_FAILURE();
    } catch (const ImportError& e) {
        EXPECT_EQ(e.domain(), "Quarn.DXF");
        EXPECT_EQ(e.code(), 2);
        EXPECT_STREQ(e.what(), "Binary DXF files are not supported — save as ASCII DXF.");
    }
    // Damaged text files read what they can and say so; text without a single group is no drawing.
    const auto damaged = [](const DXFImporter::Result& r) {
        // Exactly one note counts as damaged; a note given twice would fail the checks that expect
        // damage.
        return std::ranges::count(r.warnings, std::string(DXFImporter::damagedNote)) == 1;
    };
    for (const std::string name : {"drawing-r12.dxf", "drawing-r2018.dxf"}) {
        const std::string whole = importFixture(name);
        EXPECT_FALSE(damaged(DXFImporter::importDXF(whole))) << name;
        for (const double share : {0.25, 0.5, 0.9}) {
            const DXFImporter::Result r = DXFImporter::importDXF(whole.substr(0, std::size_t(share * whole.size())));
            EXPECT_TRUE(damaged(r)) << name << " cut at " << share;
        }
        // Steps through the file in 37ths starting from a single byte, so cuts also fall inside
        // group codes and values. The file must have at least 37 bytes for the step to be above 0.
        for (std::size_t cut = 1; cut < whole.size(); cut += whole.size() / 37) {
            try {
                const DXFImporter::Result r = DXFImporter::importDXF(whole.substr(0, cut));
                // An early cut may leave nothing to draw, which passes without a note only if
                // there are no other warnings either. Code 1 is the one error accepted, for a cut
                // that leaves no readable group.
                EXPECT_TRUE(damaged(r) || (r.warnings.empty() && r.paths.empty())) << name << " cut at " << cut;
            } catch (const ImportError& e) {
                EXPECT_EQ(e.code(), 1) << name << " cut at " << cut;
            }
        }
        // One group code garbled in the middle of the entities; the drawing still ends with EOF.
        std::string garbled = whole;
        // The search expects group codes padded to three characters and bare line feeds. If
        // ENTITIES isn't found, the outer search starts at npos and fails too, so the one ASSERT
        // covers both.
        const std::size_t at = garbled.find("\n 10\n", garbled.find("ENTITIES"));
        ASSERT_NE(at, std::string::npos);
        // The match begins at the line feed, so offset 2 is the digit 1 and " 10" becomes " l0",
        // which is no number.
        garbled[at + 2] = 'l';
        const DXFImporter::Result r = DXFImporter::importDXF(garbled);
        EXPECT_TRUE(damaged(r)) << name;
        EXPECT_FALSE(r.paths.empty()) << name;
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. The
        // unsigned product wraps by definition, and the top eight bits become the character.
        std::uint32_t seed = 17;
        for (std::size_t i = 0; i < garbled.size(); i += 41) {
            seed = seed * 1664525 + 1013904223;
            garbled[i] = static_cast<char>(seed >> 24);
        }
        EXPECT_NO_THROW(DXFImporter::importDXF(garbled)) << name;
    }
    // Blank lines after the end marker are no damage.
    EXPECT_FALSE(damaged(DXFImporter::importDXF("0\nEOF\n\n\n\n")));
    try {
        DXFImporter::importDXF("Dear reader,\nthis is a letter.\n");
        ADD_FAILURE();
    } catch (const ImportError& e) {
        EXPECT_EQ(e.domain(), "Quarn.DXF");
        EXPECT_EQ(e.code(), 1);
        EXPECT_STREQ(e.what(), "The DXF file could not be read as text.");
    }
}

} // namespace
