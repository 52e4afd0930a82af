/*
 * Runs the STEP extractor over stored model files and compares what it returns with reference data
 * or with numbers known from each model. The parameterised test parses a model once, extracts it
 * from each view and holds units, size, flat faces and outline against expected.json, measuring
 * outlines with the Hausdorff helpers. The other tests take a few files each through one case:
 * placed and repeated solids, loops too crowded to trace, a cancelled run, a comma locale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/STEP/STEPExtractor.h"

using namespace quarn;

namespace {

std::filesystem::path stepFixtureDir() { return std::filesystem::path(QUARN_FIXTURES_DIR) / "step"; }

// Binary mode keeps the bytes as they are on disk, with no newline translation. A file that cannot
// be opened gives an empty string rather than an error here, so a wrong name shows up only in
// whatever parses the text.
std::string readStepFixture(const std::string& name) {
    std::ifstream in(stepFixtureDir() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const nlohmann::json& expectedOutlines() {
    static const nlohmann::json j = nlohmann::json::parse(readStepFixture("expected.json"));
    return j;
}

double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 ab = b - a;
    double l2 = ab.lengthSquared();
    // t is where p projects onto the segment, held to its ends. With a = (0, 0) and b = (10, 0), p
    // = (3, 4) gives t = 0.3 and a distance of 4, while p = (13, 4) gives 1.3, clamped to 1, and a
    // distance of 5. A segment of no length takes t = 0 and avoids dividing by zero.
    double t = l2 > 0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0.0;
    return p.distance(a + ab * t);
}

double distanceToRings(Vec2 p, const std::vector<std::vector<Vec2>>& rings) {
    // Stays infinite when there are no rings, so comparing an empty outline with a non-empty one
    // fails whatever the limit.
    double best = INFINITY;
    for (const auto& r : rings)
        for (std::size_t i = 0; i < r.size(); ++i) best = std::min(best, segmentDistance(p, r[i], r[(i + 1) % r.size()]));
    return best;
}

// The symmetric Hausdorff distance between two sets of closed polygons, measured at their vertices
// and at points every 0.05 mm along their edges.
double hausdorff(const std::vector<std::vector<Vec2>>& a, const std::vector<std::vector<Vec2>>& b) {
    auto oneWay = [](const std::vector<std::vector<Vec2>>& from, const std::vector<std::vector<Vec2>>& to) {
        double worst = 0;
        for (const auto& r : from)
            for (std::size_t i = 0; i < r.size(); ++i) {
                Vec2 p = r[i], q = r[(i + 1) % r.size()];
                // An edge of 0.12 mm takes three steps of 0.04 mm. The least count of one keeps an
                // edge of no length sampled and the division below defined.
                int steps = std::max(1, int(std::ceil(p.distance(q) / 0.05)));
                for (int k = 0; k < steps; ++k) worst = std::max(worst, distanceToRings(p.lerp(q, double(k) / steps), to));
            }
        return worst;
    };
    // Both ways are needed: a ring of a that lies on b says nothing about parts of b that a lacks.
    return std::max(oneWay(a, b), oneWay(b, a));
}

struct ModelCase {
    const char* model;
    double unitScale;
    Units units;
};

class StepFixtureViews : public testing::TestWithParam<ModelCase> {};

TEST_P(StepFixtureViews, MatchTheKernelInEveryView) {
    const auto& c = GetParam();
    auto file = STEPFile::parse(readStepFixture(std::string(c.model) + ".step"));
    for (auto view : STEPOutlines::allViews) {
        std::string viewName(STEPOutlines::rawValue(view));
        SCOPED_TRACE(std::string(c.model) + " " + viewName);
        // at() throws for a model or view the reference lacks, so a missing entry fails the test
        // instead of being passed over.
        const auto& want = expectedOutlines().at(c.model).at(viewName);
        auto r = STEPOutlines::extract(file, view);
        EXPECT_EQ(r.unitScale, c.unitScale);
        EXPECT_EQ(r.units, c.units);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((&r.sizeMM.x)[k], want["size"][k].get<double>(), 0.01) << "size " << k;

        std::vector<std::pair<double, double>> faces;
        for (const auto& f : r.faces) faces.push_back({f.depth, f.area});
        // Ordered by depth and then area, so the order the extractor found them in does not
        // matter; the reference must list its faces in the same ascending order.
        std::sort(faces.begin(), faces.end());
        // A differing count ends the test here, before the loop could index past the shorter list;
        // the views still to come are then not checked.
        ASSERT_EQ(faces.size(), want["faces"].size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            EXPECT_NEAR(faces[i].first, want["faces"][i][0].get<double>(), 1e-6) << "depth of face " << i;
            double area = want["faces"][i][1].get<double>();
            EXPECT_NEAR(faces[i].second, area, 1e-4 * area) << "area of face " << i;
        }

        std::vector<std::vector<Vec2>> ours, theirs;
        for (const auto& curve : r.outline) ours.push_back(curve.flattened(true, 0.001));
        for (const auto& ring : want["outline"]) {
            std::vector<Vec2> pts;
            for (const auto& p : ring) pts.push_back({p[0].get<double>(), p[1].get<double>()});
            theirs.push_back(pts);
        }
        // Counted separately because the distance treats the rings as one set of points: a ring
        // drawn twice would leave it at 0.
        ASSERT_EQ(ours.size(), theirs.size()) << "outline count";
        EXPECT_LE(hausdorff(ours, theirs), 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, StepFixtureViews,
                         testing::Values(ModelCase{"plate", 1.0, Units::millimeters},
                                         ModelCase{"plate-inch", 25.4, Units::inches},
                                         ModelCase{"torus", 1.0, Units::millimeters},
                                         ModelCase{"cone", 1.0, Units::millimeters},
                                         ModelCase{"sphere", 1.0, Units::millimeters},
                                         ModelCase{"assembly", 1.0, Units::millimeters},
                                         // Occurrences written with the assembly first (make_proe_assembly.py).
                                         ModelCase{"solidworks-assembly", 1.0, Units::millimeters},
                                         // A barrel trimmed by the plate it is fused with.
                                         ModelCase{"plate-and-barrel", 1.0, Units::millimeters},
                                         // Teeth whose round tips are B-spline faces.
                                         ModelCase{"toothed-edge", 1.0, Units::millimeters},
                                         // Spline edges crossing one another: more work than
                                         // hostile files are stopped at, far less than they need.
                                         ModelCase{"spline-fan", 1.0, Units::millimeters}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // plate-inch becomes plate_inch.
                             std::string n = info.param.model;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(StepFixtures, SphereKeepsItsEquatorAndSaysNoFlatFaces) {
    auto file = STEPFile::parse(readStepFixture("sphere.step"));
    auto r = STEPOutlines::extract(file, STEPOutlines::View::top);
    EXPECT_TRUE(r.faces.empty());
    ASSERT_EQ(r.outline.size(), 1u);
    EXPECT_NEAR(r.outline[0].bounds().width(), 50, 1e-9);
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"No flat faces look up; there are no outlines to import from this side."});
}

TEST(StepFixtures, AssemblyPlacesThePlateTwice) {
    auto file = STEPFile::parse(readStepFixture("assembly.step"));
    STEPExtractor ex(file, STEPOutlines::View::top);
    auto reps = ex.representations();
    std::set<std::int64_t> faced;
    // Collects the representations that have flat faces from above. The set holds ids, so the
    // plate counts once here although it is placed twice.
    for (const auto& [id, rep] : reps)
        if (!ex.faces(rep.items).faces.empty()) faced.insert(id);
    ASSERT_EQ(faced.size(), 1u);
    auto placements = ex.instancePlacements(reps, faced);
    const auto& list = placements.at(*faced.begin());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].o, (V3{100, 0, 0}));
    EXPECT_EQ(list[0].x, (V3{1, 0, 0}));
    // The second copy is moved 100 along y and turned a quarter about z: its x axis points along y
    // and its y axis along -x.
    EXPECT_NEAR((list[1].o - V3{0, 100, 0}).length(), 0, 1e-12);
    EXPECT_NEAR((list[1].x - V3{0, 1, 0}).length(), 0, 1e-12);
    EXPECT_NEAR((list[1].y - V3{-1, 0, 0}).length(), 0, 1e-12);
    EXPECT_EQ(STEPOutlines::extract(file, STEPOutlines::View::top).solids, 2);
}

// The plate's solid is placed at x = 100 by the assembly and listed again by a
// representation of its own that nothing places (a shape aspect's).
TEST(StepFixtures, AShapeAspectsCopyOfAPlacedSolidIsNotDrawnAgain) {
    auto file = STEPFile::parse(readStepFixture("shape-aspect.step"));
    for (auto view : {STEPOutlines::View::top, STEPOutlines::View::front}) {
        auto r = STEPOutlines::extract(file, view);
        // Drawn again at the origin, the copy would raise the count to 2 and bring minX down to 0.
        EXPECT_EQ(r.solids, 1);
        EXPECT_NEAR(r.bounds.minX, 100, 1e-9) << STEPOutlines::label(view);
        EXPECT_NEAR(r.bounds.maxX, 110, 1e-9) << STEPOutlines::label(view);
    }
    auto top = STEPOutlines::extract(file, STEPOutlines::View::top);
    ASSERT_EQ(top.outline.size(), 1u);
    EXPECT_NEAR(top.outline[0].bounds().minX, 100, 1e-9);
    ASSERT_EQ(top.faces.size(), 1u);
    EXPECT_NEAR(top.faces[0].area, 100, 1e-9);

    // Nothing places either representation: both list the solid at the origin, which counts once.
    std::string unplaced = readStepFixture("shape-aspect.step");
    auto at = unplaced.find("#46=");
    // Removes the record from its # to the newline that ends it: with # at 200 and the newline at
    // 260 that is 61 characters. The record must therefore stay on one line; if #46 were missing,
    // erase would throw.
    unplaced.erase(at, unplaced.find('\n', at) + 1 - at);
    auto r = STEPOutlines::extract(STEPFile::parse(unplaced), STEPOutlines::View::top);
    EXPECT_EQ(r.solids, 1);
    EXPECT_NEAR(r.bounds.minX, 0, 1e-9);
    EXPECT_NEAR(r.bounds.maxX, 10, 1e-9);
}

// Written the way Pro/ENGINEER writes assemblies (make_proe_assembly.py): a
// plate and a block, each placed twice through the product structure, each
// solid listed again by a shape aspect's representation. OpenCASCADE 7.6
// reads 4 solids within x 0-160, y 0-140, z 0-30.
TEST(StepFixtures, AProEngineerAssemblyDrawsEachPlacedPartOnce) {
    auto file = STEPFile::parse(readStepFixture("proe-assembly.step"));
    auto top = STEPOutlines::extract(file, STEPOutlines::View::top);
    EXPECT_EQ(top.solids, 4);
    EXPECT_NEAR(top.bounds.minX, 0, 1e-9);
    EXPECT_NEAR(top.bounds.maxX, 160, 1e-9);
    EXPECT_NEAR(top.bounds.minY, 0, 1e-9);
    EXPECT_NEAR(top.bounds.maxY, 140, 1e-9);
    EXPECT_NEAR(top.sizeMM.z, 30, 1e-9);
    std::vector<std::array<double, 4>> faces; // depth, minX, minY, area
    for (const auto& f : top.faces) faces.push_back({f.depth, f.outer.bounds().minX, f.outer.bounds().minY, f.area});
    // Compared with exact values in the order the extractor returns them. The model is 30 high, so
    // faces at depth 20 lie at z = 10 and those at depth 0 at z = 30.
    EXPECT_EQ(faces, (std::vector<std::array<double, 4>>{
                         {0, 120, 0, 1600}, {0, 120, 100, 1600}, {20, 0, 0, 6000}, {20, 0, 80, 6000}}))
        << "the block's shape aspect adds no top face at the origin";
    auto front = STEPOutlines::extract(file, STEPOutlines::View::front);
    EXPECT_EQ(front.solids, 4);
    // From the front the model's height becomes y and its extent along y becomes the depth z.
    EXPECT_NEAR(front.sizeMM.x, 160, 1e-9);
    EXPECT_NEAR(front.sizeMM.y, 30, 1e-9);
    EXPECT_NEAR(front.sizeMM.z, 140, 1e-9);
}

std::string readCorpusFile(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/../../../fuzz/corpus/StepExtract/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Hostile files the fuzz corpus replays too: a circular face whose one loop is
// listed ten times, placed a thousand times by nested links turning it by
// 10^-8 rad, outlines once; the same circle moved by 0.01 mm each time crosses
// itself too often to trace, and says so.
TEST(StepFixtures, ManyCopiesOfOneLoopOutlineOnceOrSaySo) {
    // Matched as a whole string, so it must equal the extractor's warning letter for letter. The
    // check for 0 copies means something only because the later ones find exactly 1.
    const std::string tooMany = "The model's edges cross too often to trace its outline; no outline was made.";
    auto repeated = STEPOutlines::extract(STEPFile::parse(readCorpusFile("loop-listed-ten-times-in-a-thousand-copies.step")),
                                          STEPOutlines::View::top);
    ASSERT_EQ(repeated.outline.size(), 1u);
    // A thousand turns of 10^-8 rad add up to 10^-5 rad, which moves a point 40 mm from the axis
    // by 0.0004 mm, well inside the 0.01 allowed.
    EXPECT_NEAR(repeated.outline[0].bounds().width(), 80, 0.01);
    EXPECT_EQ(std::count(repeated.warnings.begin(), repeated.warnings.end(), tooMany), 0);

    auto crossing = STEPOutlines::extract(STEPFile::parse(readCorpusFile("a-thousand-overlapping-circles.step")),
                                          STEPOutlines::View::top);
    EXPECT_TRUE(crossing.outline.empty());
    EXPECT_EQ(std::count(crossing.warnings.begin(), crossing.warnings.end(), tooMany), 1);
    EXPECT_NEAR(crossing.sizeMM.x, 80 + 999 * 0.01, 1e-6) << "the size still counts every copy";

    // Circles of a few kilobytes that cross one another hundreds of times
    // each still stop at the application's budget, which real parts fit in.
    for (const char* name : {"crossing-circles-at-the-application-budget.step", "crossing-circles-traced-for-four-seconds.step"}) {
        auto r = STEPOutlines::extract(STEPFile::parse(readCorpusFile(name)), STEPOutlines::View::top);
        EXPECT_TRUE(r.outline.empty()) << name;
        EXPECT_EQ(std::count(r.warnings.begin(), r.warnings.end(), tooMany), 1) << name;
    }
}

TEST(StepFixtures, ACancelledRunGivesNothing) {
    auto file = STEPFile::parse(readStepFixture("assembly.step"));
    std::atomic<bool> cancelled{true};
    STEPExtractor ex(file, STEPOutlines::View::top);
    // Already true when run() starts, so the run returns nothing. The extractor is given a
    // pointer, so the flag must outlive the run.
    ex.cancelled = &cancelled;
    auto r = ex.run();
    EXPECT_TRUE(r.faces.empty());
    EXPECT_TRUE(r.outline.empty());
    EXPECT_EQ(r.solids, 0);
}

TEST(StepFixtures, ExtractsAlikeUnderACommaDecimalLocale) {
    std::string text = readStepFixture("plate-inch.step");
    auto before = STEPOutlines::extract(STEPFile::parse(text), STEPOutlines::View::front);
    // Copied into a string, since the next setlocale call may overwrite the buffer this pointer
    // refers to.
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // Parsed anew, so that both reading the numbers and extracting happen under the comma locale.
    auto after = STEPOutlines::extract(STEPFile::parse(text), STEPOutlines::View::front);
    // The locale belongs to the whole process; put back before the checks, it cannot disturb the
    // tests that follow.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(before.faces, after.faces);
    EXPECT_EQ(before.outline, after.outline);
    EXPECT_EQ(before.sizeMM, after.sizeMM);
}

} // namespace
