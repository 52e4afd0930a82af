/*
 * Feeds hand-built extraction results to the STEP importer and checks the layers, paths, job size,
 * toolpaths and notes that come back. The helpers make a result from squares and circles, so a
 * test sets its depths, holes and outline exactly and needs no file. The last test starts from a
 * stored file's text instead and carries the imported paths and toolpaths on into the toolpath
 * generator.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/STEP/STEPExtractor.h"
#include "QuarnCore/STEP/STEPToolpaths.h"
#include "QuarnCore/STEP/STEPVectorImporter.h"

using namespace quarn;
using Face = STEPOutlines::Face;

namespace {

// Runs counter-clockwise from the lower left corner; the clockwise form is how these tests give
// square holes.
PathCurve square(double x, double y, double w, double h, bool clockwise = false) {
    std::vector<Vec2> pts{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    if (clockwise) std::reverse(pts.begin(), pts.end());
    return PathCurve::polyline(pts, true);
}

PathCurve circle(Vec2 c, double d) { return PathCurve::circle(c, d / 2); }

Face face(PathCurve outer, double depth, std::vector<PathCurve> holes = {}) {
    return {std::move(outer), std::move(holes), depth, 1};
}

// The bounds start at the origin, so the importer has nothing to shift unless a test sets its own.
// The size's z is the part's thickness, which comes back as the job's thickness and the outside
// profile's cut depth.
STEPOutlines::Result resultWith(std::vector<Face> faces, Vec3 size = {100, 60, 12}) {
    STEPOutlines::Result r;
    r.faces = std::move(faces);
    r.sizeMM = size;
    r.bounds = {0, 0, size.x, size.y};
    return r;
}

std::vector<std::string> layerNames(const ImportedVectors& v) {
    std::vector<std::string> out;
    for (const auto& l : v.layers) out.push_back(l.name);
    return out;
}

TEST(StepImporter, OneLayerPerDepthInPaletteOrder) {
    auto r = resultWith({face(square(0, 0, 100, 60), 0), face(square(10, 10, 20, 20), 3), face(square(40, 10, 20, 20), 6),
                         face(square(70, 10, 20, 20), 3.00004), face(square(70, 40, 10, 10), 3.00006)});
    // Larger than the top face, this outline matches none of the faces and so gets a layer of its
    // own.
    r.outline = {square(-5, -5, 110, 70)};
    auto v = STEPVectorImporter::vectors(r, false);
    // 3.00004 shares the key of 3 (30000); 3.00006 gets its own (30001) under the same name.
    EXPECT_EQ(layerNames(v), (std::vector<std::string>{"Top", "Depth 3.0 mm", "Depth 6.0 mm", "Depth 3.0 mm", "Outline"}));
    for (std::size_t i = 0; i < v.layers.size(); ++i) EXPECT_EQ(v.layers[i].color, Layer::palette[i]) << i;
    EXPECT_NE(v.layers.back().color, "#000000") << "the Outline layer takes its palette entry";
    EXPECT_TRUE(v.toolpaths.empty());
    ASSERT_TRUE(v.suggestedJob);
    EXPECT_EQ(v.suggestedJob->thickness, 12);

    r.units = Units::inches;
    // 6.35 mm is 6.35 / 25.4 = 0.250 in: the depth is still given in millimetres and only the name
    // follows the units.
    r.faces = {face(square(0, 0, 10, 10), 0), face(square(2, 2, 5, 5), 6.35)};
    r.outline.clear();
    EXPECT_EQ(layerNames(STEPVectorImporter::vectors(r, false)), (std::vector<std::string>{"Top", "Depth 0.250 in"}));

    std::vector<Face> many;
    // Depths 0 to 12 make thirteen layers, and the thirteenth takes the first one's colour again.
    for (int i = 0; i < 13; ++i) many.push_back(face(square(i * 10, 0, 5, 5), i));
    auto thirteen = STEPVectorImporter::vectors(resultWith(many), false);
    ASSERT_EQ(thirteen.layers.size(), 13u);
    EXPECT_EQ(thirteen.layers[12].color, thirteen.layers[0].color);
}

TEST(StepImporter, ASingleLayerIsDroppedAndTheJobHasAFloor) {
    auto r = resultWith({face(square(0, 0, 0.5, 0.5), 0, {square(0.1, 0.1, 0.1, 0.1, true)})}, {0.5, 0.5, 0.05});
    r.outline = {square(0, 0, 0.5, 0.5)};
    auto v = STEPVectorImporter::vectors(r, true);
    EXPECT_TRUE(v.layers.empty());
    ASSERT_EQ(v.paths.size(), 2u) << "the outline matches the top face and adds no path";
    for (const auto& p : v.paths) EXPECT_FALSE(p.layerID);
    // Outer loop and hole stay one group, even with no layer to hold them together.
    EXPECT_EQ(v.paths[0].groupID, v.paths[1].groupID);
    ASSERT_TRUE(v.suggestedJob);
    // A part of 0.5 x 0.5 x 0.05 mm lies under each of the job's least sizes and comes back as 1 x
    // 1 x 0.1.
    EXPECT_EQ(v.suggestedJob->width, 1);
    EXPECT_EQ(v.suggestedJob->height, 1);
    EXPECT_EQ(v.suggestedJob->thickness, 0.1);
    auto empty = STEPVectorImporter::vectors(resultWith({}), true);
    EXPECT_TRUE(empty.paths.empty());
    EXPECT_FALSE(empty.suggestedJob);
}

TEST(StepImporter, ShiftsTheModelToTheOrigin) {
    auto r = resultWith({face(square(-20, 15, 10, 10), 2)});
    // The lower left corner of the bounds, (-20, 15), is what gets subtracted, so the square at
    // that corner lands on (0, 0).
    r.bounds = {-20, 15, -10, 25};
    auto v = STEPVectorImporter::vectors(r, false);
    ASSERT_EQ(v.paths.size(), 1u);
    EXPECT_EQ(v.paths[0].bounds().minPoint(), (Vec2{0, 0}));
}

TEST(StepImporter, SameLoop) {
    auto a = square(0, 0, 10, 10);
    auto rotated = PathCurve::polyline({{10, 0}, {10, 10}, {0, 10}, {0, 0}}, true);
    // Loses 0.02 mm at one corner but keeps the bounds of a, so the bounds alone could not tell
    // the two apart.
    auto cut = PathCurve::polyline({{0, 0}, {10, 0}, {10, 9.98}, {9.98, 10}, {0, 10}}, true);
    EXPECT_TRUE(STEPVectorImporter::sameLoop(a, rotated));
    EXPECT_FALSE(STEPVectorImporter::sameLoop(a, cut));
    EXPECT_FALSE(STEPVectorImporter::sameLoop(std::nullopt, a));
}

// A nested sheet of 30,000 parts: every outline finds its top face among faces
// of alike bounds only, so the sheet imports without an outline of its own.
TEST(StepImporter, OutlinesOfANestedSheetFindTheirTopFaces) {
    std::vector<Face> faces;
    std::vector<PathCurve> outline;
    for (int row = 0; row < 150; ++row)
        for (int col = 0; col < 200; ++col) {
            faces.push_back(face(square(col * 7.0, row * 7.0, 5, 5), 0));
            outline.push_back(square(col * 7.0, row * 7.0, 5, 5));
        }
    // Turned round so that an outline and its face no longer share an index and must be matched by
    // their geometry.
    std::reverse(outline.begin(), outline.end());
    // One outline whose only same-bounds faces are of another shape or below the top.
    faces.push_back(face(PathCurve::polyline({{-20, -20}, {-10, -20}, {-10, -10}, {-15, -10}, {-20, -15}}, true), 0));
    faces.push_back(face(square(-20, -20, 10, 10), 2));
    outline.push_back(square(-20, -20, 10, 10));
    auto r = resultWith(faces, {1400, 1050, 10});
    r.bounds = {-20, -20, 1400, 1050};
    r.outline = outline;
    auto v = STEPVectorImporter::vectors(r, false);
    EXPECT_EQ(layerNames(v), (std::vector<std::string>{"Top", "Depth 2.0 mm", "Outline"}));
    // 30,002 faces give a path each, and the one outline without a match makes 30,003.
    ASSERT_EQ(v.paths.size(), faces.size() + 1) << "only the unmatched outline adds a path";
    EXPECT_EQ(v.paths.back().bounds().minPoint(), (Vec2{0, 0}));
}

// The pointer leads into the given vector, so it must not be kept longer than that. The first
// match wins, and null means there is none.
const ToolpathSpec* named(const std::vector<ToolpathSpec>& specs, const std::string& name) {
    for (const auto& s : specs)
        if (s.name == name) return &s;
    return nullptr;
}

TEST(StepSuggestions, ThroughHolesBySizeWithTheirNote) {
    // The 10 mm hole takes the 6.35 mm bit. The 3 mm hole is narrower than even the 3.175 mm bit,
    // yet is still suggested with it, and the note says so. Holes cut with different bits stay
    // separate toolpaths, though both carry the same name.
    auto r = resultWith({face(square(0, 0, 100, 60), 0, {circle({30, 30}, 10).reversed(), circle({70, 30}, 3).reversed()})});
    r.outline = {square(0, 0, 100, 60)};
    auto v = STEPVectorImporter::vectors(r, true);
    ASSERT_EQ(v.toolpaths.size(), 3u);
    EXPECT_EQ(v.toolpaths[0].name, "Hole through");
    EXPECT_EQ(v.toolpaths[0].tool.diameter, 6.35);
    EXPECT_EQ(v.toolpaths[0].side, ProfileSide::inside);
    EXPECT_EQ(v.toolpaths[1].name, "Hole through");
    EXPECT_EQ(v.toolpaths[1].tool.diameter, 3.175);
    EXPECT_EQ(v.toolpaths[2].name, "Outside profile");
    EXPECT_EQ(v.toolpaths[2].cutDepth, 12);
    EXPECT_TRUE(v.toolpaths[2].tabs.enabled);
    EXPECT_EQ(v.toolpaths[2].tabs.countPerShape, 4);
    EXPECT_EQ(v.toolpaths[2].pathIDs, std::vector<Uuid>{v.paths[0].id}) << "the top face's outer path stands for the outline";
    ASSERT_EQ(v.notes.size(), 1u);
    EXPECT_EQ(v.notes[0].text, "A hole is no wider than the End Mill 1/8\" bit; drill it or pick a smaller bit.");
    EXPECT_EQ(v.notes[0].kind, ImportNote::Kind::notes);

    std::vector<PathCurve> four;
    for (int i = 0; i < 4; ++i) four.push_back(circle({10.0 + 10 * i, 10}, 2).reversed());
    // The four share one note, and both its text and the toolpath's name turn plural.
    auto many = STEPVectorImporter::vectors(resultWith({face(square(0, 0, 100, 60), 0, four)}), true);
    ASSERT_EQ(many.notes.size(), 1u);
    EXPECT_EQ(many.notes[0].text, "4 holes are no wider than the End Mill 1/8\" bit; drill them or pick a smaller bit.");
    EXPECT_TRUE(named(many.toolpaths, "Holes through"));
}

TEST(StepSuggestions, PocketsFilledHolesAndNarrowGroups) {
    // A pocket 3 deep with a hole that a deeper face fills, and a narrow face 6 deep.
    auto r = resultWith({face(square(0, 0, 100, 60), 0, {square(10, 10, 30, 30, true)}),
                         face(square(10, 10, 30, 30), 3, {square(20, 20, 7.9, 10, true)}),
                         face(square(20, 20, 7.9, 10), 6)});
    auto v = STEPVectorImporter::vectors(r, true);
    std::vector<std::string> names;
    for (const auto& s : v.toolpaths) names.push_back(s.name);
    // No hole is cut through: the top's opening is filled by the face at 3, and the opening in
    // that one by the face at 6.
    EXPECT_EQ(names, (std::vector<std::string>{"Pocket 3.0 mm", "Pocket 6.0 mm", "Outside profile"}));
    EXPECT_EQ(v.toolpaths[0].tool.diameter, 6.35);
    EXPECT_EQ(v.toolpaths[1].tool.diameter, 3.175) << "7.9 mm across is narrow";
    EXPECT_EQ(v.toolpaths[2].pathIDs, std::vector<Uuid>{v.paths[0].id}) << "only the top face bounds the part";

    auto inch = resultWith({face(square(0, 0, 20, 20), 6.35)});
    inch.units = Units::inches;
    EXPECT_TRUE(named(STEPVectorImporter::vectors(inch, true).toolpaths, "Pocket 0.250 in"));
    EXPECT_EQ(STEPToolpaths::length(8, Units::millimeters), "8.0 mm");
}

TEST(StepSuggestions, ThePlateFixture) {
    std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / "step/plate.step", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // Takes the file's text through parsing, extraction and import, so a change in either of the
    // first two also shows here.
    auto v = STEPVectorImporter().importVectors(s.str(), "plate.step");
    std::vector<std::string> names;
    for (const auto& t : v.toolpaths) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Pocket 6.0 mm", "Hole through", "Outside profile"}));
    EXPECT_EQ(v.toolpaths[1].tool.name, "End Mill 1/4\"");
    EXPECT_EQ(v.toolpaths[2].cutDepth, 12);
    EXPECT_TRUE(v.toolpaths[2].tabs.enabled);
    EXPECT_EQ(layerNames(v), (std::vector<std::string>{"Top", "Depth 6.0 mm"}));

    // Every suggestion computes through the registered strategies on the imported design.
    JobSetup job = Project::defaultJob();
    // Sized as the import suggests, so that the depths of the cuts belong to this stock.
    job.width = v.suggestedJob->width;
    job.height = v.suggestedJob->height;
    job.thickness = v.suggestedJob->thickness;
    // Toolpaths refer to paths by id, so both must come from the same import.
    Project project(job, v.paths, v.toolpaths);
    for (const auto& spec : v.toolpaths) {
        ToolpathResult r;
        EXPECT_NO_THROW(r = ToolpathGenerator::generate(spec, project, ToolpathRegistry::shared())) << spec.name;
        EXPECT_FALSE(r.moves.empty()) << spec.name;
    }
}

} // namespace
