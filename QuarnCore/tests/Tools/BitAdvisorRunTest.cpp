/*
 * Exercises the bit advice at three levels: the whole advise and adviseAll calls, an Analysis that
 * is run and then inspected, and single steps such as checkHoles, pick, fits and genericBit called
 * directly. Small helpers build a metric job, bits, specs and hand-made results, which go in
 * together with a Context of library bits, an optional tag and known reaches. Findings are
 * compared by kind, headline and message text, so a change of wording fails here just like a
 * change of judgement. The steps share state inside the Analysis: checks fill findings and need,
 * and the candidate search works from need and fitMemo. Tests that call the search directly set
 * what they need of that state by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Toolpaths/ToolpathWarnings.h"
#include "QuarnCore/Tools/BitAdvisor.h"

using namespace quarn;
namespace BA = BitAdvisor;

namespace {

// Must match the advisor's text character for character. The sources test expects it only on a
// recommendation that has a link while a tag is set.
constexpr const char* disclosureText = "As an Amazon Associate we earn from qualifying purchases.";

// Lists the four corners once, in order around the shape and without repeating the first; the
// closed flag of the path joins the last back to it.
std::vector<Vec2> rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A metric job 18 mm thick, built up shape by shape.
struct Job {
    Project project;
    // Takes the default job setup, changes the units and thickness, and builds the project again
    // from it, so all other settings keep their defaults. The 18 mm matter to the type test, where
    // a cut of exactly that depth goes through the whole board.
    Job() {
        JobSetup job = Project().job;
        job.units = Units::millimeters;
        job.thickness = 18;
        project = Project(job);
    }
    // Returns the id of the new path, which is how a spec refers to the shape in its pathIDs.
    Uuid add(std::vector<Vec2> points, bool closed = true) {
        const Uuid id = Uuid::random();
        project.paths.push_back(VectorPath(id, std::move(points), closed));
        return id;
    }
    // A flat relief under a frame; the frame's id.
    Uuid addModel(double depth = 5) {
        const Uuid frame = add(rect(0, 0, 40, 40));
        // 20 × 20 samples need exactly 400 values. All are 0.5, so the relief has no detail of its
        // own and tests that depend on reach supply the numbers through knownReach.
        const HeightMap map(20, 20, std::vector<float>(400, 0.5f));
        project.models.mutate().emplace_back(Uuid::random(), frame, *map.pngData(), depth, "relief");
        return frame;
    }
};

// Gives each bit a fresh random id, so two bits with equal measurements are still different tools.
// Fields not set here, such as angle, fluteLength and neckDiameter, keep the defaults of Tool, and
// tests set them afterwards when they matter. A bit without a group counts as the user's own; the
// vendor groups used below make it a database bit.
Tool bitOf(ToolType type, double diameter, std::string name, std::optional<std::string> group = std::nullopt) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = type;
    t.diameter = diameter;
    t.group = std::move(group);
    t.stepdown = 3;
    t.feedRate = 1000;
    t.plungeRate = 300;
    return t;
}

// Callers pass a cutDepth of 0 for a V-carve without a depth limit and for a relief, whose depth
// comes from the model.
ToolpathSpec specOf(std::string kind, Tool tool, std::vector<Uuid> paths, double cutDepth = 3) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = "Toolpath";
    s.kind = ToolpathKind(std::move(kind));
    s.tool = std::move(tool);
    s.pathIDs = std::move(paths);
    s.cutDepth = cutDepth;
    return s;
}

// Builds a minimal result whose deepest cutting move ends at z; cuts into the material have
// negative z. The rapid goes to -50 on purpose, far below the cuts in these tests, so counting
// rapids by mistake would show. For z = -7.5 the plunge ends at -3.75, the feed at -7.5, and the
// expected depth is 7.5.
ToolpathResult resultDownTo(double z, std::vector<std::string> warnings = {}) {
    ToolpathResult r;
    r.moves = {Move(MoveKind::rapid, {0, 0, -50}), Move(MoveKind::plunge, {0, 0, z / 2}), Move(MoveKind::feed, {1, 0, z})};
    r.warnings = std::move(warnings);
    return r;
}

// Keeps the order of the findings, so a comparison checks their sequence as well as their kinds.
std::vector<BA::Kind> kinds(const std::vector<BA::Finding>& findings) {
    std::vector<BA::Kind> out;
    for (const auto& f : findings) out.push_back(f.kind);
    return out;
}

// ---------------------------------------------------------------------------------
// Size checks

TEST(BitAdvisorChecks, EndMillTooWideForASlot) {
    Job job;
    const Uuid slot = job.add(rect(0, 0, 40, 4));
    const Tool bit = bitOf(ToolType::endMill, 6.35, "Spiral 1/4 in");
    const ToolpathSpec spec = specOf("pocket", bit, {slot});
    // Uses a real generated toolpath instead of a hand-made result, so the check sees the moves
    // and warnings that the generator gives for this slot.
    const ToolpathResult result = ToolpathGenerator::generate(spec, job.project, ToolpathRegistry::shared());

    BA::Context context;
    // One bit narrower than the 4 mm slot and one wider than the current bit; only the first can
    // be the answer.
    context.library = {bitOf(ToolType::endMill, 3.175, "Spiral 1/8 in"), bitOf(ToolType::endMill, 12.7, "Spiral 1/2 in")};
    BA::Analysis a(spec, job.project, result, context);
    a.run();
    ASSERT_EQ(a.findings.size(), 1u);
    const BA::Finding& f = a.findings[0];
    EXPECT_EQ(f.kind, BA::Kind::tooBig);
    EXPECT_EQ(f.headline, "This bit is too wide for some spots");
    EXPECT_EQ(f.message, "The Spiral 1/4 in can't get into 1 narrow spot. Your Spiral 1/8 in fits.");
    ASSERT_TRUE(a.need.maxDiameter);
    // The limit has to stay at least 0.001 mm under the current 6.35 mm, or the bit that was just
    // refused would meet the need itself.
    EXPECT_LE(*a.need.maxDiameter, 6.349);
    // The limit is measured from the shape, so it may differ from the true slot width of 4 mm by
    // up to 0.3 mm.
    EXPECT_NEAR(*a.need.maxDiameter, 4, 0.3);
    // The memo key is the diameter in thousandths of a millimetre, here 6.35 × 1000 = 6350. The
    // stored false means that the current bit was tried and did not fit.
    EXPECT_EQ(a.fitMemo.at(6350), false);
    ASSERT_TRUE(f.recommendation);
    EXPECT_EQ(f.recommendation->source, BA::Source::myTools);
    EXPECT_EQ(f.recommendation->tool, context.library[0]);
    // A bit the user already owns gets no shopping link.
    EXPECT_EQ(f.recommendation->url, std::nullopt);

    // The plain call must give the same findings as a hand-run Analysis, so what the other tests
    // learn from one holds for the other.
    EXPECT_EQ(BA::advise(spec, job.project, result, context), a.findings);
}

// The 30 mm square has ample room for a 6.35 mm bit, so the geometry raises nothing and the
// warning text in the result is the only trigger. The last check repeats the call without the
// warning and expects silence. With an empty library the advice falls back to a generic size, 3/16
// in or 4.7625 mm.
TEST(BitAdvisorChecks, StrategyWarningAloneRaisesTheFinding) {
    Job job;
    const Uuid square = job.add(rect(0, 0, 30, 30));
    const ToolpathSpec spec = specOf("pocket", bitOf(ToolType::endMill, 6.35, "Spiral 1/4 in"), {square});
    const auto withWarning = BA::advise(spec, job.project, resultDownTo(-3, {std::string(ToolpathWarnings::toolTooLarge)}), {});
    ASSERT_EQ(withWarning.size(), 1u);
    EXPECT_EQ(withWarning[0].message, "The Spiral 1/4 in is too wide to fit inside the shapes. None of the bits in your "
                                      "Tool Library fit. A 3/16 in end mill would.");
    EXPECT_TRUE(BA::advise(spec, job.project, resultDownTo(-3), {}).empty());
}

// The same shapes give different answers by side, because the side decides where the bit has to
// fit: between shapes, within them, or nowhere in particular when it follows the line.
TEST(BitAdvisorChecks, ProfileSides) {
    Job job;
    const Uuid a = job.add(rect(0, 0, 50, 10));
    const Uuid b = job.add(rect(0, 12, 50, 22));
    const Uuid slot = job.add(rect(0, 40, 40, 42));
    struct Row {
        ProfileSide side;
        std::vector<Uuid> paths;
        bool raises;
    };
    const Row rows[] = {
        {ProfileSide::outside, {a, b}, true},  // the 2 mm gap between the bars
        {ProfileSide::inside, {a, b}, false},  // inside the 10 mm bars the bit fits
        {ProfileSide::on, {slot}, false},      // on the line there is nothing to fit into
        {ProfileSide::inside, {slot}, true},
    };
    for (const Row& r : rows) {
        ToolpathSpec spec = specOf("profile", bitOf(ToolType::endMill, 6, "Spiral 6 mm"), r.paths);
        spec.side = r.side;
        // No result is passed, so the judgement comes from the shapes and the spec alone.
        const auto findings = BA::advise(spec, job.project, std::nullopt, {});
        EXPECT_EQ(!findings.empty() && findings[0].kind == BA::Kind::tooBig, r.raises) << int(r.side.value);
    }
}

// A keyhole bit is measured by its neck when that is known. The 4 mm neck passes through the 5 mm
// slot, although the head is 10 mm wide. With a neck of 0, meaning unknown, the full 10 mm count
// and the slot is too narrow.
TEST(BitAdvisorChecks, KeyholeIsJudgedByItsNeck) {
    Job job;
    const Uuid slot = job.add(rect(0, 0, 40, 5));
    Tool keyhole = bitOf(ToolType::keyhole, 10, "Keyhole 10 mm");
    keyhole.neckDiameter = 4;
    BA::Analysis withNeck(specOf("pocket", keyhole, {slot}), job.project, std::nullopt, {});
    // Calling the one check directly keeps findings from the type check out of the list, so its
    // size speaks for the narrow check alone.
    withNeck.checkNarrow();
    EXPECT_TRUE(withNeck.findings.empty());
    keyhole.neckDiameter = 0;
    BA::Analysis without(specOf("pocket", keyhole, {slot}), job.project, std::nullopt, {});
    without.checkNarrow();
    EXPECT_EQ(without.findings.size(), 1u);
}

// Each square stands for a hole as wide as its side. A drill may exceed the hole by 0.02 mm: 6 mm
// in a 6 mm hole passes, while 6.03 mm is over the limit of 6.02 and raises the finding. The
// message depends on whether all holes, some of several, or a single one are too small.
TEST(BitAdvisorChecks, Holes) {
    struct Row {
        std::vector<double> squares;
        double drill;
        std::string message; // empty: no finding
    };
    const Row rows[] = {
        {{5, 5, 5}, 6, "The Drill 6 mm is wider than the holes."},
        {{5, 8, 8}, 6, "The Drill 6 mm is wider than 1 of the 3 holes."},
        {{6}, 6, ""},
        {{6}, 6.03, "The Drill 6.03 mm is wider than the hole."},
    };
    for (const Row& r : rows) {
        Job job;
        std::vector<Uuid> ids;
        double x = 0;
        for (double s : r.squares) {
            ids.push_back(job.add(rect(x, 0, x + s, s)));
            // Leaves 10 mm between neighbouring squares so that they stay separate holes.
            x += s + 10;
        }
        // The name is part of the expected message, so it has to follow the diameter of the row.
        const std::string name = r.drill == 6 ? "Drill 6 mm" : "Drill 6.03 mm";
        BA::Analysis a(specOf("drill", bitOf(ToolType::drill, r.drill, name), ids), job.project, std::nullopt, {});
        a.checkHoles();
        if (r.message.empty()) {
            EXPECT_TRUE(a.findings.empty()) << r.drill;
            continue;
        }
        ASSERT_EQ(a.findings.size(), 1u);
        EXPECT_EQ(a.findings[0].headline, "This bit is bigger than the holes");
        EXPECT_EQ(a.findings[0].message, r.message);
        // The allowed range comes from the smallest hole, even when the others are wide enough.
        // For sides of 5, 8 and 8 the drill may measure from 0.8 × 5 = 4 mm to 5 + 0.02 = 5.02 mm.
        const double smallest = *std::min_element(r.squares.begin(), r.squares.end());
        EXPECT_NEAR(*a.need.minDiameter, 0.8 * smallest, 1e-9);
        EXPECT_NEAR(*a.need.maxDiameter, smallest + 0.02, 1e-9);
    }
}

// ---------------------------------------------------------------------------------
// Relief reach and the finishing tip, with the reaches known up front

TEST(BitAdvisorChecks, ReliefReachAndTip) {
    struct Row {
        double current, own;
        std::string headline; // empty: no finding
        std::string message;
    };
    const Row rows[] = {
        {0.69, 1.0, "This bit misses some detail", "It reaches 69% of the model's detail. Your Ball 1/8 in reaches 100%."},
        {0.70, 0.75, "A smaller bit would keep more detail",
         "This bit reaches 70% of the model's detail. Your Ball 1/8 in reaches 75%."},
        {0.70, 0.74, "", ""},
        {0.90, 1.0, "", ""},
    };
    for (const Row& r : rows) {
        Job job;
        const Uuid frame = job.addModel();
        Tool current = bitOf(ToolType::ballNose, 6.35, "Ball 1/4 in");
        const Tool own = bitOf(ToolType::ballNose, 3.175, "Ball 1/8 in");
        BA::Context context;
        context.library = {own};
        // Reaches are stored under the measurements of a bit, not its id. Both bits need an entry
        // here so that the row's numbers decide the outcome.
        context.knownReach = {{BA::reachKey(current), r.current}, {BA::reachKey(own), r.own}};
        const auto findings = BA::advise(specOf("3d-finish", current, {frame}), job.project, std::nullopt, context);
        if (r.headline.empty()) {
            EXPECT_TRUE(findings.empty()) << r.current << " " << r.own;
            continue;
        }
        ASSERT_EQ(findings.size(), 1u) << r.current;
        EXPECT_EQ(findings[0].headline, r.headline);
        EXPECT_EQ(findings[0].message, r.message);
        ASSERT_TRUE(findings[0].recommendation);
        // The recommendation carries the reach of the suggested bit, not that of the current one.
        EXPECT_EQ(findings[0].recommendation->reach, r.own);
    }
}

// Here the frame is an ordinary path with no model placed on it. A known reach of 0.1 would be
// poor enough for a finding, yet none appears because there is no relief to judge.
TEST(BitAdvisorChecks, ReliefChecksNeedADecodableModel) {
    Job job;
    const Uuid plainFrame = job.add(rect(0, 0, 10, 10));
    Tool current = bitOf(ToolType::ballNose, 6.35, "Ball 1/4 in");
    BA::Context context;
    context.knownReach = {{BA::reachKey(current), 0.1}};
    EXPECT_TRUE(BA::advise(specOf("3d-finish", current, {plainFrame}), job.project, std::nullopt, context).empty());
    // An end mill there: the type finding falls through to the ordinary search.
    context.library = {bitOf(ToolType::ballNose, 3.175, "Ball 1/8 in")};
    const auto findings =
        BA::advise(specOf("3d-finish", bitOf(ToolType::endMill, 6, "Spiral 6 mm"), {plainFrame}), job.project,
                   std::nullopt, context);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].message, "A ball nose leaves a smooth 3D surface. This bit leaves steps and ridges. Your "
                                   "Ball 1/8 in would work.");
    // Without a model the suggestion is made by type and size, so it must not claim a reach.
    EXPECT_EQ(findings[0].recommendation->reach, std::nullopt);
}

// ---------------------------------------------------------------------------------
// Depth

TEST(BitAdvisorChecks, CuttingLengthAgainstARealProfile) {
    struct Row {
        double depth, flutes;
        std::string name;
        std::string message; // empty: nothing
    };
    const Row rows[] = {
        {22.005, 22, "Spiral 1/4 in", ""},
        {22.02, 22, "Spiral 1/4 in", "It cuts 22.02 mm deep, but its flutes are only 22 mm long."},
        {22.02, 0, "Spiral 1/4 in 22mm CEL", "It cuts 22.02 mm deep, but its flutes are only 22 mm long."},
        {40, 0, "Spiral 1/4 in", ""}, // no known cutting length
    };
    for (const Row& r : rows) {
        Job job;
        JobSetup setup = job.project.job;
        // The deepest row cuts 40 mm, which would not fit into the usual 18 mm board.
        setup.thickness = 45;
        job.project.job = setup;
        const Uuid square = job.add(rect(0, 0, 20, 20));
        Tool bit = bitOf(ToolType::endMill, 6.35, r.name);
        bit.fluteLength = r.flutes;
        const ToolpathSpec spec = specOf("profile", bit, {square}, r.depth);
        const auto result = ToolpathGenerator::generate(spec, job.project, ToolpathRegistry::shared());
        BA::Analysis a(spec, job.project, result, {});
        a.run();
        if (r.message.empty()) {
            EXPECT_TRUE(a.findings.empty()) << r.depth << " " << r.name;
            continue;
        }
        ASSERT_EQ(a.findings.size(), 1u);
        EXPECT_EQ(a.findings[0].headline, "This bit can't cut deep enough");
        // Only the start is compared, since the sentence with the recommendation follows it.
        EXPECT_TRUE(a.findings[0].message.starts_with(r.message)) << a.findings[0].message;
        // The needed flute length is the full cutting depth, without the tolerance taken off.
        EXPECT_DOUBLE_EQ(*a.need.minFlute, r.depth);
    }
}

// Walks through the sources of the depth in turn. Cutting moves win when there are some; otherwise
// a relief uses its model depth, or the background depth if that is larger, and other kinds use
// the cut depth of the spec. The tests reuse one spec, so each set call builds on those before it.
TEST(BitAdvisorChecks, DeepestCut) {
    Job job;
    const Uuid frame = job.addModel(4);
    ToolpathSpec rough = specOf("3d-rough", bitOf(ToolType::endMill, 6, "Spiral 6 mm"), {frame}, 0);
    EXPECT_DOUBLE_EQ(BA::deepestCut(rough, job.project, std::nullopt), 4);
    rough.parameters.set("clearAround", "board");
    rough.parameters.set("backgroundDepth", 6.0);
    // The background of 6 mm lies below the 4 mm relief, so it decides.
    EXPECT_DOUBLE_EQ(BA::deepestCut(rough, job.project, std::nullopt), 6);
    // An integer value this time, and shallower than the relief, so the model's 4 mm decide again.
    rough.parameters.set("backgroundDepth", std::int64_t{2});
    EXPECT_DOUBLE_EQ(BA::deepestCut(rough, job.project, std::nullopt), 4);
    // Moves decide when there are cutting moves; rapids never do.
    EXPECT_DOUBLE_EQ(BA::deepestCut(rough, job.project, resultDownTo(-7.5)), 7.5);
    // Both cutting moves end above the surface, at 0.25 and 0.5. The depth is then 0, not a
    // negative number.
    EXPECT_DOUBLE_EQ(BA::deepestCut(rough, job.project, resultDownTo(0.5)), 0);
    ToolpathResult rapidsOnly;
    rapidsOnly.moves = {Move(MoveKind::rapid, {0, 0, -30})};
    // With nothing but a rapid in the result, the depth falls back to the model's 4 mm instead of
    // 30 or 0.
    EXPECT_DOUBLE_EQ(BA::deepestCut(rough, job.project, rapidsOnly), 4);
    const ToolpathSpec vcarve = specOf("vcarve", bitOf(ToolType::vBit, 12.7, "V 1/2 in"), {}, 0);
    // No cutting moves, no depth limit and no model leave nothing to measure, which gives 0.
    EXPECT_DOUBLE_EQ(BA::deepestCut(vcarve, job.project, ToolpathResult{}), 0);
    ToolpathSpec profile = specOf("profile", bitOf(ToolType::endMill, 6, "Spiral 6 mm"), {}, 12);
    EXPECT_DOUBLE_EQ(BA::deepestCut(profile, job.project, std::nullopt), 12);
    profile.parameters.set("leaveSkin", true);
    profile.parameters.set("skinThickness", 0.5);
    // The skin stays uncut, so it comes off the depth: 12 - 0.5 = 11.5 mm.
    EXPECT_DOUBLE_EQ(BA::deepestCut(profile, job.project, std::nullopt), 11.5);
}

// One V-bit fails twice: it is 12.7 mm wide where 30 mm are needed, and its 5 mm flutes cannot cut
// 10 mm deep. Both findings have the kind tooShallow, so only their headlines and their order tell
// them apart. The width finding has to come first, both in the Analysis and in the list that
// advise returns.
TEST(BitAdvisorChecks, VCarveWidthAndOrderOfFindings) {
    Job job;
    const Uuid wide = job.add(rect(0, 0, 60, 30)); // 30 mm across
    Tool vbit = bitOf(ToolType::vBit, 12.7, "V 1/2 in");
    vbit.angle = 90;
    vbit.fluteLength = 5;
    ToolpathSpec spec = specOf("vcarve", vbit, {wide}, 0);
    BA::Analysis a(spec, job.project, resultDownTo(-10), {});
    a.run();
    ASSERT_EQ(kinds(a.findings), (std::vector<BA::Kind>{BA::Kind::tooShallow, BA::Kind::tooShallow}));
    EXPECT_EQ(a.findings[0].headline, "This V-bit is too small for the widest parts");
    EXPECT_TRUE(a.findings[0].message.starts_with("The widest parts need a V-bit at least "))
        << a.findings[0].message;
    EXPECT_TRUE(a.findings[0].message.find(" mm across. With this one they get a flat floor. You can also set a flat "
                                           "depth.") != std::string::npos);
    EXPECT_EQ(a.findings[1].headline, "This bit can't cut deep enough");
    EXPECT_NEAR(*a.need.minDiameter, 30, 0.3);
    // The needed angle is taken over from the current V-bit, so that a replacement cuts the same
    // slope.
    EXPECT_EQ(a.need.angle, 90);
    const auto advised = BA::advise(spec, job.project, resultDownTo(-10), {});
    ASSERT_EQ(advised.size(), 2u);
    EXPECT_EQ(advised[0].headline, a.findings[0].headline);
    EXPECT_EQ(advised[1].headline, a.findings[1].headline);
    // A depth limit turns the width check off.
    spec.cutDepth = 2;
    BA::Analysis limited(spec, job.project, resultDownTo(-2), {});
    limited.run();
    EXPECT_TRUE(limited.findings.empty());
}

// ---------------------------------------------------------------------------------
// Type check and the run

TEST(BitAdvisorRun, TypeFindings) {
    Job job;
    const Uuid square = job.add(rect(0, 0, 40, 40));
    Tool vbit = bitOf(ToolType::vBit, 12.7, "V 1/2 in");
    Tool keyhole = bitOf(ToolType::keyhole, 10, "Keyhole 10 mm");
    struct Row {
        std::string kind;
        Tool bit;
        double depth;
        std::string headline; // empty: no type finding
        std::string reason;
    };
    const Row rows[] = {
        {"profile", vbit, 3, "", ""},
        {"profile", vbit, 18, "Wrong kind of bit for a profile", "This bit can't cut straight down through the material."},
        {"profile", keyhole, 3, "Wrong kind of bit for a profile",
         "A keyhole bit can't be used on a Profile toolpath: it would be pulled up through the slot. A Keyhole "
         "toolpath is coming."},
        {"vcarve", bitOf(ToolType::endMill, 6, "Spiral 6 mm"), 3, "Wrong kind of bit for V-Carve",
         "V-Carve needs a V-bit. Any other bit cuts the wrong depth everywhere."},
        {"pocket", bitOf(ToolType::form, 6, "Ogee 6 mm"), 3, "", ""},
    };
    for (const Row& r : rows) {
        BA::Analysis a(specOf(r.kind, r.bit, {square}, r.depth), job.project, std::nullopt, {});
        a.run();
        // A type finding has to stand first in the list; one further down would count as missing
        // here.
        const bool typed = !a.findings.empty() && a.findings[0].kind == BA::Kind::wrongType;
        if (r.headline.empty()) {
            EXPECT_FALSE(typed) << r.kind << " " << r.bit.name;
            continue;
        }
        ASSERT_TRUE(typed) << r.kind << " " << r.bit.name;
        EXPECT_EQ(a.findings[0].headline, r.headline);
        EXPECT_TRUE(a.findings[0].message.starts_with(r.reason)) << a.findings[0].message;
        if (r.kind == "vcarve") {
            // The end mill gives no useful angle, so the need asks for 60°. When the current bit
            // is already a V-bit, its own angle is kept instead.
            EXPECT_EQ(a.need.angle, 60);
        }
        // The search must ask first for the type that the rule of this toolpath kind prefers most.
        EXPECT_EQ(a.need.types.front(), BA::typeRule(ToolpathKind(r.kind))->preferred.front());
    }
}

// The 12.7 mm V-bit is also too wide for the 4 mm slot, but a size finding on a bit that has to be
// replaced anyway is left out. The depth finding stays, because 10 mm are deeper than its 5 mm
// flutes and the replacement must be long enough too.
TEST(BitAdvisorRun, TypeFindingSkipsTheSizeCheckNotTheDepthCheck) {
    Job job;
    const Uuid slot = job.add(rect(0, 0, 40, 4));
    Tool vbit = bitOf(ToolType::vBit, 12.7, "V 1/2 in");
    vbit.fluteLength = 5;
    const auto findings = BA::advise(specOf("pocket", vbit, {slot}, 10), job.project, resultDownTo(-10), {});
    EXPECT_EQ(kinds(findings), (std::vector<BA::Kind>{BA::Kind::wrongType, BA::Kind::tooShallow}));
}

// Laser heads, bits without a size and laser toolpaths get no advice. The slot is only 2 mm wide,
// so the 6 mm V-bits on the laser toolpaths would not fit if they were judged like cutters.
TEST(BitAdvisorRun, NothingToJudge) {
    Job job;
    const Uuid slot = job.add(rect(0, 0, 40, 2));
    Tool laser = bitOf(ToolType::laser, 0.2, "Diode");
    const ToolpathSpec specs[] = {
        specOf("pocket", laser, {slot}),
        specOf("pocket", bitOf(ToolType::endMill, 0, "Unsized"), {slot}),
        specOf("laser-cut", bitOf(ToolType::vBit, 6, "V 6 mm"), {slot}),
        specOf("laser-fill", bitOf(ToolType::vBit, 6, "V 6 mm"), {slot}),
        specOf("laser-image", bitOf(ToolType::vBit, 6, "V 6 mm"), {slot}),
    };
    for (const auto& s : specs) EXPECT_TRUE(BA::advise(s, job.project, std::nullopt, {}).empty()) << s.kind.rawValue;
}

// Shows the order of preference: an own bit, then a database bit, then a generic size. The own and
// the vendor bit have the same type and diameter, so in the first row only the source decides. The
// first part of the vendor's group is placed in front of the bit's name in the sentence.
TEST(BitAdvisorRun, RecommendationSourcesSentencesAndDisclosure) {
    Job job;
    const Uuid slot = job.add(rect(0, 0, 40, 4));
    const ToolpathSpec spec = specOf("pocket", bitOf(ToolType::endMill, 6.35, "Spiral 1/4 in"), {slot});
    const Tool own = bitOf(ToolType::endMill, 3.175, "Spiral 1/8 in");
    const Tool vendor = bitOf(ToolType::endMill, 3.175, "Downcut 1/8 in", "Amana / Imperial / End Mills");
    struct Row {
        std::vector<Tool> library;
        std::optional<std::string> tag;
        BA::Source source;
        std::string closing;
        bool disclosed;
    };
    const Row rows[] = {
        {{own, vendor}, "shop-20", BA::Source::myTools, "Your Spiral 1/8 in fits.", false},
        {{vendor}, "shop-20", BA::Source::database, "None of your bits fit. The Amana Downcut 1/8 in does.", true},
        {{vendor}, std::nullopt, BA::Source::database, "None of your bits fit. The Amana Downcut 1/8 in does.", false},
        {{}, "shop-20", BA::Source::generic, "None of the bits in your Tool Library fit. A 1/8 in end mill would.", true},
    };
    for (const Row& r : rows) {
        // The three parts of the Context are the library, the tag and the known reaches, which
        // stay empty here.
        const auto findings = BA::advise(spec, job.project, std::nullopt, {r.library, r.tag, {}});
        ASSERT_EQ(findings.size(), 1u);
        const auto& rec = findings[0].recommendation;
        ASSERT_TRUE(rec) << r.closing;
        EXPECT_EQ(rec->source, r.source);
        EXPECT_TRUE(findings[0].message.ends_with(" " + r.closing)) << findings[0].message;
        EXPECT_EQ(rec->url.has_value(), r.source != BA::Source::myTools);
        // A generic suggestion is only a description to search for, so it has a link but no tool.
        EXPECT_EQ(rec->tool.has_value(), r.source != BA::Source::generic);
        // The disclosure needs both a link and a tag. A database bit without a tag still has its
        // link but carries no disclosure.
        EXPECT_EQ(rec->disclosure, r.disclosed ? std::optional<std::string>(disclosureText) : std::nullopt);
        if (rec->url) {
            EXPECT_EQ(rec->url->find("tag=") != std::string::npos, r.tag.has_value()) << *rec->url;
        }
    }
}

// The closing sentence changes its verb with the reason for the finding: big enough for width,
// reaches deep enough for length, would work for a wrong type. Each reason is checked with an own
// bit, and the first two also with a generic one.
TEST(BitAdvisorRun, Verbs) {
    Job job;
    const Uuid wide = job.add(rect(0, 0, 60, 30));
    // A V-bit that is too narrow: the width need makes the sentence about size.
    Tool vbit = bitOf(ToolType::vBit, 12.7, "V 1/2 in");
    Tool bigV = bitOf(ToolType::vBit, 38.1, "V 1-1/2 in");
    // The search asks for the angle of the current bit, so the larger V-bit has to match it to be
    // offered.
    bigV.angle = vbit.angle;
    const auto vcarve = BA::advise(specOf("vcarve", vbit, {wide}, 0), job.project, std::nullopt, {{bigV}, {}, {}});
    ASSERT_EQ(vcarve.size(), 1u);
    EXPECT_TRUE(vcarve[0].message.ends_with(" Your V 1-1/2 in is big enough.")) << vcarve[0].message;
    // With no library the size comes from the 30 mm width of the shape: 1-1/4 in is 31.75 mm and
    // covers it.
    const auto vcarveGeneric = BA::advise(specOf("vcarve", vbit, {wide}, 0), job.project, std::nullopt, {});
    EXPECT_TRUE(vcarveGeneric[0].message.ends_with(" None of the bits in your Tool Library are big enough. A 1-1/4 in 90° V-bit would."))
        << vcarveGeneric[0].message;

    // Too short elsewhere: about depth.
    Tool shortBit = bitOf(ToolType::endMill, 6.35, "Spiral 1/4 in");
    shortBit.fluteLength = 10;
    Tool longBit = bitOf(ToolType::endMill, 6.35, "Long 1/4 in");
    longBit.fluteLength = 30;
    // A 40 mm square has room for the 6.35 mm bit, so only the flute length can fail here.
    const Uuid square = job.add(rect(100, 0, 140, 40));
    const auto deep = BA::advise(specOf("pocket", shortBit, {square}, 20), job.project, std::nullopt, {{longBit}, {}, {}});
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_TRUE(deep[0].message.ends_with(" Your Long 1/4 in reaches deep enough.")) << deep[0].message;
    // The needed 20 mm are about 0.79 in, past 3/4 in (19.05 mm), so the text asks for 7/8 in
    // (22.225 mm).
    const auto deepGeneric = BA::advise(specOf("pocket", shortBit, {square}, 20), job.project, std::nullopt, {});
    EXPECT_TRUE(deepGeneric[0].message.ends_with(
        " None of the bits in your Tool Library reach deep enough. A 1/4 in end mill with flutes at least 7/8 in long would."))
        << deepGeneric[0].message;

    // The wrong type: "would work".
    const auto typed = BA::advise(specOf("pocket", vbit, {square}, 3), job.project, std::nullopt,
                                  {{bitOf(ToolType::endMill, 6, "Spiral 6 mm")}, {}, {}});
    EXPECT_TRUE(typed[0].message.ends_with(" Your Spiral 6 mm would work.")) << typed[0].message;
}

// A ball nose is allowed in a pocket, so this is a tip and not a type finding. The own end mill
// must be no larger than the current 6.35 mm: the 6 mm one qualifies, although the 8 mm one stands
// first in the library. With only the 8 mm bit there is no tip, and no generic bit is offered in
// its place.
TEST(BitAdvisorRun, PocketEndMillTip) {
    Job job;
    const Uuid square = job.add(rect(0, 0, 40, 40));
    const Tool ball = bitOf(ToolType::ballNose, 6.35, "Ball 1/4 in");
    const Tool six = bitOf(ToolType::endMill, 6, "Spiral 6 mm");
    const Tool eight = bitOf(ToolType::endMill, 8, "Spiral 8 mm");
    const auto findings = BA::advise(specOf("pocket", ball, {square}), job.project, std::nullopt, {{eight, six}, {}, {}});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, BA::Kind::betterBit);
    EXPECT_EQ(findings[0].headline, "An end mill leaves a flat floor");
    EXPECT_EQ(findings[0].message, "A ball nose leaves ridges on a pocket floor. Your Spiral 6 mm leaves it flat.");
    EXPECT_EQ(findings[0].recommendation->tool, six);
    // Only the larger one: no tip.
    EXPECT_TRUE(BA::advise(specOf("pocket", ball, {square}), job.project, std::nullopt, {{eight}, {}, {}}).empty());
}

// Findings come back in the order of the project's toolpaths, and a toolpath without a finding
// leaves no gap. Only the last one has a result. Its moves go 8 mm deep, more than the 4 mm
// flutes, while its cutDepth of 3 alone would pass.
TEST(BitAdvisorRun, AdviseAllFollowsTheToolpathOrder) {
    Job job;
    const Uuid slot = job.add(rect(0, 0, 40, 4));
    const ToolpathSpec first = specOf("pocket", bitOf(ToolType::endMill, 6.35, "Spiral 1/4 in"), {slot});
    const ToolpathSpec quiet = specOf("pocket", bitOf(ToolType::endMill, 2, "Spiral 2 mm"), {slot});
    Tool shortBit = bitOf(ToolType::endMill, 2, "Short 2 mm");
    shortBit.fluteLength = 4;
    const ToolpathSpec last = specOf("profile", shortBit, {slot}, 3);
    job.project.toolpaths.mutate() = {first, quiet, last};
    // Results are looked up by the id of the spec. The first two toolpaths have no entry and are
    // judged without moves.
    const ResultTable results{{{last.id, resultDownTo(-8)}}};
    const auto all = BA::adviseAll(job.project, results, {});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].specID, first.id);
    EXPECT_EQ(all[1].specID, last.id);
    EXPECT_EQ(all[1].kind, BA::Kind::tooShallow);
}

// Four threads give advice on the same project and context at the same time, and each must get
// exactly what a single call gave before. A change that adds shared mutable state to the advisor
// can make this test fail or race.
TEST(BitAdvisorRun, SeveralAdviceCallsAtOnce) {
    Job job;
    const Uuid slot = job.add(rect(0, 0, 40, 4));
    const Uuid frame = job.addModel();
    const ToolpathSpec pocket = specOf("pocket", bitOf(ToolType::endMill, 6.35, "Spiral 1/4 in"), {slot});
    const ToolpathSpec finish = specOf("3d-finish", bitOf(ToolType::endMill, 6, "Spiral 6 mm"), {frame});
    job.project.toolpaths.mutate() = {pocket, finish};
    const BA::Context context{{bitOf(ToolType::endMill, 3.175, "Spiral 1/8 in")}, "shop-20", {}};
    const auto expected = BA::adviseAll(job.project, {}, context);
    ASSERT_EQ(expected.size(), 2u);
    // Sized before the threads start, so the vector does not reallocate and each thread keeps a
    // valid reference to its own element.
    std::vector<std::vector<BA::Finding>> got(4);
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&job, &context, &g] { g = BA::adviseAll(job.project, {}, context); });
    // All threads must be joined before the results are read, and before the job and context they
    // refer to go out of scope.
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, expected);
}

// ---------------------------------------------------------------------------------
// Candidate search

TEST(BitAdvisorCandidates, ReachKeys) {
    Tool t = bitOf(ToolType::ballNose, 6.35, "");
    EXPECT_EQ(BA::reachKey(t), "ballNose|6.35|0.0|90.0");
    t.type = ToolType::taperedBallNose;
    t.diameter = 0.1 + 0.2;
    t.tipRadius = 0.125;
    t.angle = 10;
    EXPECT_EQ(BA::reachKey(t), "taperedBallNose|0.30000000000000004|0.125|10.0");
    Tool other = t;
    other.id = Uuid::random();
    other.name = "Another name";
    EXPECT_EQ(BA::reachKey(other), BA::reachKey(t));
}

// An Analysis of a pocket without paths, so no shape limits the choice and only need, the scores
// and the memo count. The job has to be declared before the Analysis, because members are
// initialised in that order and the Analysis is built from job.project.
struct Picker {
    Job job;
    BA::Analysis a;
    explicit Picker(Tool current, std::vector<ToolType> types = {})
        : a(specOf("pocket", std::move(current), {}), job.project, std::nullopt, {}) {
        // An empty list leaves need.types as the constructor set it.
        if (!types.empty()) a.need.types = std::move(types);
    }
};

TEST(BitAdvisorCandidates, ScoresAndSizes) {
    const Tool small = bitOf(ToolType::endMill, 3.175, "Spiral 1/8 in");
    const Tool quarter = bitOf(ToolType::endMill, 6.35, "Spiral 1/4 in");
    Picker big(bitOf(ToolType::endMill, 12.7, "Spiral 1/2 in"));
    // Both candidates are smaller than 12.7 mm; the one that gives up the least size wins.
    EXPECT_EQ(big.a.pick({small, quarter}, BA::Kind::tooBig), quarter);
    Picker five(bitOf(ToolType::endMill, 5, "Spiral 5 mm"));
    // 6.35 mm is 1.35 mm away from the current 5 mm and 3.175 mm is 1.825 mm away, so the nearer
    // bit wins even though it is larger.
    EXPECT_EQ(five.a.pick({small, quarter}, BA::Kind::betterBit), quarter);

    // The type's place outweighs any size.
    Picker typed(bitOf(ToolType::endMill, 5, "Spiral 5 mm"), {ToolType::endMill, ToolType::ballNose});
    const Tool ball5 = bitOf(ToolType::ballNose, 5, "Ball 5 mm");
    const Tool tiny = bitOf(ToolType::endMill, 0.5, "Spiral 0.5 mm");
    // The ball nose has exactly the current size, but its type comes second in the list. The 0.5
    // mm end mill wins on type alone.
    EXPECT_EQ(typed.a.pick({ball5, tiny}, BA::Kind::betterBit), tiny);
    // Specialty bits and a wrong angle count against a bit.
    const Tool acrylic = bitOf(ToolType::endMill, 5, "O-flute 5 mm for acrylic");
    const Tool plain = bitOf(ToolType::endMill, 4, "Spiral 4 mm");
    // The first bit matches the 5 mm exactly, yet its name marks it as made for one material,
    // which costs more than being 1 mm off.
    EXPECT_EQ(typed.a.pick({acrylic, plain}, BA::Kind::betterBit), plain);
    Picker vee(bitOf(ToolType::vBit, 12.7, "V 1/2 in"));
    vee.a.need.angle = 60;
    // Keeps the default angle of 90° and is almost as wide as the current bit, so without the
    // angle penalty it would beat the 6 mm bit.
    Tool v90 = bitOf(ToolType::vBit, 12, "V90 12 mm");
    Tool v60 = bitOf(ToolType::vBit, 6, "V60 6 mm");
    v60.angle = 60;
    EXPECT_EQ(vee.a.pick({v90, v60}, BA::Kind::betterBit), v60);
    // Equal scores: the name decides.
    const Tool twinA = bitOf(ToolType::endMill, 4, "A 4 mm");
    const Tool twinB = bitOf(ToolType::endMill, 4, "B 4 mm");
    // The bits are passed in reverse, so the result shows that the name decides and not the order
    // of the library.
    EXPECT_EQ(typed.a.pick({twinB, twinA}, BA::Kind::betterBit), twinA);
}

// basicFit turns down a bit that brings nothing new, whatever its id or name, and a bit outside
// the needed types and sizes. The test changes need and the current bit step by step, so later
// checks depend on the earlier changes.
TEST(BitAdvisorCandidates, BasicFit) {
    Tool current = bitOf(ToolType::endMill, 6.35, "Spiral 1/4 in");
    Picker p(current);
    Tool copy = current;
    copy.id = Uuid::random();
    Tool longer = copy;
    longer.fluteLength = 30;
    Tool huge = bitOf(ToolType::endMill, 101.6, "Surfacing 4 in");
    Tool tooHuge = bitOf(ToolType::endMill, 101.7, "Surfacing 4.004 in");
    Tool laser = bitOf(ToolType::laser, 0.2, "Diode");
    EXPECT_FALSE(p.a.basicFit(current));
    EXPECT_FALSE(p.a.basicFit(copy));
    EXPECT_FALSE(p.a.basicFit(longer)); // no length is needed
    // 101.6 mm is still accepted and 101.7 mm is not: very large bits are left out even when need
    // sets no upper limit.
    EXPECT_TRUE(p.a.basicFit(huge));
    EXPECT_FALSE(p.a.basicFit(tooHuge));
    EXPECT_FALSE(p.a.basicFit(laser));
    p.a.need.minFlute = 20;
    // Once a flute length is needed, a longer copy of the current bit counts as a real change.
    EXPECT_TRUE(p.a.basicFit(longer));
    Tool sameLength = longer;
    // Now the current bit is just as long, so the candidate gains nothing and is refused again,
    // although its 30 mm meet the needed 20.
    p.a.spec.tool.fluteLength = 30;
    EXPECT_FALSE(p.a.basicFit(sameLength));
    p.a.need = {};
    p.a.need.types = {ToolType::endMill};
    p.a.need.maxDiameter = 5;
    p.a.need.minDiameter = 4;
    // The limits have a tiny tolerance for rounding: 0.0000005 mm over passes, 0.00001 mm over or
    // under does not.
    EXPECT_TRUE(p.a.basicFit(bitOf(ToolType::endMill, 5.0000005, "Spiral 5 mm")));
    EXPECT_FALSE(p.a.basicFit(bitOf(ToolType::endMill, 5.00001, "Spiral 5 mm")));
    EXPECT_FALSE(p.a.basicFit(bitOf(ToolType::endMill, 3.99999, "Spiral 4 mm")));
    // 4.5 mm lies inside the range from 4 to 5, so only the type can rule this bit out.
    EXPECT_FALSE(p.a.basicFit(bitOf(ToolType::ballNose, 4.5, "Ball 4.5 mm")));
}

TEST(BitAdvisorCandidates, ClearanceTest) {
    Job job;
    const Uuid slot = job.add(rect(0, 0, 40, 5));
    Tool keyhole = bitOf(ToolType::keyhole, 10, "Keyhole 10 mm");
    keyhole.neckDiameter = 4;
    BA::Analysis a(specOf("pocket", bitOf(ToolType::keyhole, 12, "Keyhole 12 mm"), {slot}), job.project, std::nullopt, {});
    a.need.types = {ToolType::keyhole};
    // Nothing is run here to measure the slot, so the test places the clearance data in the
    // Analysis itself before it calls fits.
    a.narrow = std::make_shared<const NarrowAreas>(std::vector<std::vector<Vec2>>{rect(0, 0, 40, 5)}, false, 0.25, 6,
                                                   1'500'000);
    a.narrowMinDepth = a.narrow->minDepth(2);
    EXPECT_TRUE(a.fits(keyhole)); // the neck fits the slot
    Tool wideNeck = keyhole;
    wideNeck.neckDiameter = 10;
    // A 10 mm neck cannot enter the 5 mm slot; the head has the same diameter as before, so the
    // neck makes the difference.
    EXPECT_FALSE(a.fits(wideNeck));
    // Holes measure the full diameter.
    BA::Analysis holes(a.spec, job.project, std::nullopt, {});
    // The head has a radius of 5 mm, just more than 4.9. For a hole the whole head must enter, so
    // the 4 mm neck does not help.
    holes.holeRadii = {4.9};
    EXPECT_FALSE(holes.fits(keyhole));
    BA::Analysis roomy(a.spec, job.project, std::nullopt, {});
    // An equal radius still fits.
    roomy.holeRadii = {5};
    EXPECT_TRUE(roomy.fits(keyhole));

    // A remembered "no" for a radius answers for every bit of that radius.
    BA::Analysis memo(specOf("pocket", bitOf(ToolType::endMill, 12.7, "Spiral 1/2 in"), {}), job.project, std::nullopt, {});
    // 3175 is the key of a 3.175 mm bit: its radius 1.5875 × 2000. The stored false must be
    // believed without measuring again.
    memo.fitMemo[3175] = false;
    const Tool eighth = bitOf(ToolType::endMill, 3.175, "Spiral 1/8 in");
    const Tool otherEighth = bitOf(ToolType::endMill, 3.175, "Upcut 1/8 in");
    const Tool sixteenth = bitOf(ToolType::endMill, 1.5875, "Spiral 1/16 in");
    EXPECT_EQ(memo.pick({eighth, otherEighth, sixteenth}, BA::Kind::tooBig), sixteenth);
    // Both 1/8 in bits are answered from the memo, which makes two hits. The 1/16 in bit has no
    // entry yet, so it is tested and its answer stored.
    EXPECT_EQ(memo.fitMemoHits, 2);
    EXPECT_EQ(memo.fitMemo.at(1588), true); // radius 0.79375 × 2000 = 1587.5, rounded half away from zero
}

// ---------------------------------------------------------------------------------
// Finishing and generic bits

struct Finisher {
    Job job;
    BA::Analysis a;
    Finisher(Tool current, BA::Context context)
        : a(specOf("3d-finish", std::move(current), {}), job.project, std::nullopt, std::move(context)) {}
};

Tool ballOf(double diameter, std::string name, std::optional<std::string> group = std::nullopt) {
    return bitOf(ToolType::ballNose, diameter, std::move(name), std::move(group));
}

// The bit with the best reach wins unless a larger one comes within 0.02 of it. With 0.91 against
// 0.90 the larger ball is chosen, since 0.90 is at least 0.89; with 0.95 the mark is 0.93 and the
// smaller ball stays. End mills are passed over.
TEST(BitAdvisorFinishing, BestFinishing) {
    const Tool small = ballOf(3.175, "Ball 1/8 in"), large = ballOf(6.35, "Ball 1/4 in");
    const std::pair<double, double> rows[] = {{0.91, 0.90}, {0.95, 0.90}};
    for (const auto& [rs, rl] : rows) {
        BA::Context context;
        context.knownReach = {{BA::reachKey(small), rs}, {BA::reachKey(large), rl}};
        Finisher f(bitOf(ToolType::endMill, 6, "Spiral 6 mm"), context);
        const auto best = f.a.bestFinishing({small, large, bitOf(ToolType::endMill, 3, "Spiral 3 mm")});
        ASSERT_TRUE(best);
        EXPECT_EQ(best->tool, rl >= rs - 0.02 ? large : small) << rs;
    }
    Finisher f(large, {});
    // The only ball nose offered is the current bit itself, so nothing remains to suggest.
    EXPECT_EQ(f.a.bestFinishing({large, bitOf(ToolType::endMill, 3, "Spiral 3 mm")}), std::nullopt);
}

TEST(BitAdvisorFinishing, ChoosingBetweenOwnDatabaseAndGeneric) {
    const Tool current = ballOf(3.175, "Ball 1/8 in");
    const std::string vendor = "Amana / Imperial / Ball Nose";
    struct Row {
        double own, db;
        BA::Source source;
    };
    // T = 0.75 + 0.1: own 0.80 is not good, 0.88 is; a database bit wins only 0.02 ahead.
    const Row rows[] = {{0.80, 0.86, BA::Source::database}, {0.88, 0.89, BA::Source::myTools},
                        {0.88, 0.95, BA::Source::database}, {0.95, 0.99, BA::Source::myTools}};
    // Against the mark of 0.85, the first row has an own bit below it and a database bit above it,
    // so the database wins. In the second the lead of 0.01 is too small, in the third 0.07 is
    // enough. In the last the own bit already reaches 0.95 and keeps its place although the other
    // is 0.04 ahead.
    for (const Row& r : rows) {
        const Tool own = ballOf(1.5, "Ball 1.5 mm");
        const Tool db = ballOf(2, "Ball 2 mm", vendor);
        BA::Context context;
        context.library = {own, db};
        context.knownReach = {{BA::reachKey(current), 0.75}, {BA::reachKey(own), r.own}, {BA::reachKey(db), r.db}};
        Finisher f(current, context);
        // Own and database bits are passed as separate lists, so the function is told which is
        // which.
        const auto advice = f.a.recommendFinishing({own}, {db}, BA::Kind::tooBig);
        ASSERT_TRUE(advice.recommendation);
        EXPECT_EQ(advice.recommendation->source, r.source) << r.own << " " << r.db;
        const double reach = r.source == BA::Source::myTools ? r.own : r.db;
        EXPECT_EQ(advice.recommendation->reach, reach);
        // The sentence shows the reach as a whole percentage, rounded to the nearest: 0.86 becomes
        // 86%.
        EXPECT_EQ(*advice.sentence, (r.source == BA::Source::myTools ? "Your Ball 1.5 mm reaches " : "The Amana Ball 2 mm reaches ") +
                                        std::to_string(static_cast<int>(std::lround(reach * 100))) + "%.");
    }
}

// Reaches for every generic candidate of a bit up to a quarter inch.
std::map<std::string, double> genericReaches(double ball, double tapered) {
    std::map<std::string, double> out;
    // The sample bits must be built with the same angle and tip as the advisor's own candidates,
    // or the keys differ and the reaches set here are not found.
    for (double s : BA::standardSizes())
        out[BA::reachKey(BA::sampleBit(ToolType::ballNose, s, 90, 0))] = ball;
    // Tapered candidates differ only in their tip radius; diameter and angle are fixed at 3.175 mm
    // and 10.
    for (double t : BA::Analysis::standardTips)
        out[BA::reachKey(BA::sampleBit(ToolType::taperedBallNose, 3.175, 10, t))] = tapered;
    return out;
}

TEST(BitAdvisorFinishing, GenericFinishingBits) {
    const Tool endMill = bitOf(ToolType::endMill, 6.35, "Spiral 1/4 in");
    BA::Context context;
    context.knownReach = genericReaches(0.05, 0.05);
    {
        // A wrong type always gets a ball nose to buy, even a poor one; the largest first.
        Finisher f(endMill, context);
        // The type check does not run here, so the types it would ask for are set by hand.
        f.a.need.types = {ToolType::ballNose, ToolType::taperedBallNose};
        const auto advice = f.a.recommendFinishing({}, {}, BA::Kind::wrongType);
        ASSERT_TRUE(advice.recommendation);
        EXPECT_EQ(advice.recommendation->source, BA::Source::generic);
        EXPECT_EQ(advice.recommendation->label, "a 1/4 in ball nose");
        EXPECT_EQ(*advice.sentence, "None of the bits in your Tool Library do much better. A 1/4 in ball nose would reach 5%.");
        // The search text is encoded for a link: the slash of 1/4 becomes %2F and each space a
        // plus sign.
        EXPECT_NE(advice.recommendation->url->find("1%2F4+in+ball+nose+CNC+router+bit"), std::string::npos);
        // The same low reach for a bit that merely misses detail: nothing.
        EXPECT_FALSE(f.a.recommendFinishing({}, {}, BA::Kind::tooBig).recommendation);
    }
    {
        // A shared best reach: the earlier candidate, larger ball before smaller, balls before tapered.
        auto reaches = genericReaches(0.3, 0.3);
        reaches[BA::reachKey(BA::sampleBit(ToolType::ballNose, 3.175, 90, 0))] = 0.6;
        reaches[BA::reachKey(BA::sampleBit(ToolType::taperedBallNose, 3.175, 10, 0.25))] = 0.6;
        Finisher f(endMill, {{}, {}, reaches});
        f.a.need.types = {ToolType::ballNose, ToolType::taperedBallNose};
        EXPECT_EQ(f.a.recommendFinishing({}, {}, BA::Kind::tooBig).recommendation->label, "a 1/8 in ball nose");
        // A clearly better reach overrides the order of the candidates: 0.95 beats the 0.6 of the
        // ball nose. The tip of 0.125 mm is shown with two decimals, which gives 0.12.
        reaches[BA::reachKey(BA::sampleBit(ToolType::taperedBallNose, 3.175, 10, 0.125))] = 0.95;
        Finisher g(endMill, {{}, {}, reaches});
        g.a.need.types = f.a.need.types;
        EXPECT_EQ(g.a.recommendFinishing({}, {}, BA::Kind::tooBig).recommendation->label,
                  "a tapered ball nose with a 0.12 mm radius tip");
    }
    {
        // A half-inch database ball is out of reach of a quarter-inch job.
        const Tool half = ballOf(12.7, "Ball 1/2 in", "Amana / Imperial / Ball Nose");
        auto reaches = genericReaches(0.05, 0.05);
        // Even a perfect reach does not help this bit, so it is its size that rules it out.
        reaches[BA::reachKey(half)] = 1;
        Finisher f(endMill, {{half}, {}, reaches});
        const auto advice = f.a.recommendFinishing({}, {half}, BA::Kind::wrongType);
        EXPECT_EQ(advice.recommendation->source, BA::Source::generic);
    }
}

// Runs genericBit on its own for given needs and compares both the label shown to the user and the
// search text. The size has to meet the limits and stay close to the current bit. A cap of 5 mm
// turns 12.7 mm into 3/16 in, or 4.7625 mm. A V-bit without a needed angle gets 60°, and a needed
// length of 22.02 mm is rounded up to 7/8 in, or 22.225 mm.
TEST(BitAdvisorFinishing, GenericBits) {
    struct Row {
        ToolType current;
        double diameter;
        BA::Kind kind;
        BA::Need need;
        std::optional<std::int64_t> blocked; // a clearance key remembered as failing
        std::string label;
        std::string query;
    };
    // After the types, the braces fill the upper diameter limit first and the lower one second.
    // That is why the drill's 5.08 leads to a smaller 5 mm drill and the V-bit's 10 to a larger
    // 1/2 in.
    BA::Need endMills{{ToolType::endMill}, {}, {}, {}, {}};
    BA::Need underFive = endMills;
    underFive.maxDiameter = 5;
    BA::Need drills{{ToolType::drill}, 5.08, {}, {}, {}};
    BA::Need vee{{ToolType::vBit}, {}, 10, {}, {}};
    BA::Need vee30 = vee;
    vee30.angle = 30;
    BA::Need deep = endMills;
    deep.minFlute = 22.02;
    const Row rows[] = {
        {ToolType::endMill, 12.7, BA::Kind::tooBig, underFive, {}, "a 3/16 in end mill", "3/16 in end mill CNC router bit"},
        {ToolType::endMill, 5, BA::Kind::tooShallow, endMills, {}, "a 3/16 in end mill", "3/16 in end mill CNC router bit"},
        // 25.4 × 3/16 computes a hair under 4.7625: its half times 2000 rounds to 4762.
        {ToolType::endMill, 5, BA::Kind::tooShallow, endMills, 4762, "a 1/4 in end mill", "1/4 in end mill CNC router bit"},
        {ToolType::drill, 5.1, BA::Kind::wrongType, drills, {}, "a 5 mm drill", "5 mm drill CNC router bit"},
        {ToolType::vBit, 6, BA::Kind::tooShallow, vee, {}, "a 1/2 in 60° V-bit", "1/2 in 60° V-bit CNC"},
        {ToolType::vBit, 6, BA::Kind::tooShallow, vee30, {}, "a 1/2 in 30° V-bit", "1/2 in 30° V-bit CNC"},
        {ToolType::endMill, 6.35, BA::Kind::tooShallow, deep, {}, "a 1/4 in end mill with flutes at least 7/8 in long",
         "1/4 in end mill 7/8 in cutting length CNC router bit"},
    };
    for (const Row& r : rows) {
        Picker p(bitOf(r.current, r.diameter, "Current"));
        p.a.need = r.need;
        // Marks one size as not fitting before the search, so the nearest size drops out and the
        // next has to be chosen: 1/4 in instead of 3/16 in.
        if (r.blocked) p.a.fitMemo[*r.blocked] = false;
        const auto generic = p.a.genericBit(r.kind);
        ASSERT_TRUE(generic) << r.label;
        EXPECT_EQ(generic->first, r.label);
        EXPECT_EQ(generic->second, r.query);
        EXPECT_EQ(generic->second.find('"'), std::string::npos);
        // The search text is put together from parts, some of them optional; a missing part must
        // not leave a double space behind.
        EXPECT_EQ(generic->second.find("  "), std::string::npos);
    }
    Picker none(bitOf(ToolType::endMill, 6, "Current"));
    none.a.need = {};
    // Without a type there is nothing to name, so no bit is suggested.
    EXPECT_EQ(none.a.genericBit(BA::Kind::tooBig), std::nullopt);
    // An upper limit of 0.5 mm leaves no standard end mill size to offer.
    none.a.need = {{ToolType::endMill}, 0.5, {}, {}, {}};
    EXPECT_EQ(none.a.genericBit(BA::Kind::tooBig), std::nullopt);
}

} // namespace
