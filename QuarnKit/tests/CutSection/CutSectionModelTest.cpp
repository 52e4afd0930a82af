/*
 * Pins down how CutSectionModel describes a cut in words, which pass levels it draws, how it
 * formats and derives values, and how it is filled from a toolpath. The first three tests build
 * models directly with make; the last goes through forToolpath with a ToolpathSpec and a JobSetup.
 * Both routes use the same two sample tools. Depths are millimetres below the top of the material,
 * whatever units the text is shown in.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnKit/CutSection/CutSectionModel.h"

using namespace quarn;
using M = CutSectionModel;

namespace {

// The 0.4 stepover matters: later tests expect it as the pocket stepover when none is given.
Tool endMill() {
    Tool t;
    t.name = "Flat 6";
    t.type = ToolType::endMill;
    t.diameter = 6;
    t.stepover = 0.4;
    return t;
}

// At 90 degrees the depth equals the radius, so this 12 mm bit reaches its full width 6 mm down.
// EditorMapping relies on that number.
Tool vbit() {
    Tool t;
    t.name = "V 90";
    t.type = ToolType::vBit;
    t.diameter = 12;
    t.angle = 90;
    return t;
}

TEST(CutSectionModel, SpokenDescriptions) {
    // The tool names come from ToolNaming, so the expected sentences do not depend on how a short
    // name is formed.
    const std::string T = ToolNaming::shortName(endMill());
    const std::string V = ToolNaming::shortName(vbit());
    const auto mm = Units(Units::millimeters), inch = Units(Units::inches);
    struct Row { const char* what; M model; std::string expected; };
    // After the units, the arguments of make run: side, leave on the wall, cleanup, bottom, bottom
    // thickness, tabs, tab thickness, stepover, last pass stepover, peck depth, flat depth and
    // pass depths. A negative leave reads as cutting past the line, and one as small as 1e-10 is
    // not mentioned. Lengths go in as millimetres even for inch text: 12.7 / 25.4 = 0.5 in. Drill
    // and helix rows pass several depths to show that these kinds leave out the pass count.
    const Row rows[] = {
        {"plain profile", M::make(M::Kind::profile, 18, 0, 6, endMill(), mm),
         "Profile cut outside the line, 6 mm deep, with the " + T + "."},
        {"profile with start, past the line and passes",
         M::make(M::Kind::profile, 18, 1, 6, endMill(), mm, ProfileSide::outside, -0.2, {}, M::Bottom::cutThrough, 0,
                 false, 0, {}, {}, {}, {}, {2, 4, 6}),
         "Profile cut outside the line, 6 mm deep, starting 1 mm below the top, with the " + T +
             ". Cuts 0.2 mm past the line. Cut in 3 passes."},
        {"tiny leave on wall is none", M::make(M::Kind::profile, 18, 0, 6, endMill(), mm, ProfileSide::inside, 1e-10),
         "Profile cut inside the line, 6 mm deep, with the " + T + "."},
        {"on the line switches wall extras off",
         M::make(M::Kind::profile, 18, 0, 6, endMill(), mm, ProfileSide::on, 0.5, 0.3),
         "Profile cut on the line, 6 mm deep, with the " + T + "."},
        {"every profile extra",
         M::make(M::Kind::profile, 18, 0, 18, endMill(), mm, ProfileSide::outside, 0.5, 0.25, M::Bottom::thinLastPass,
                 0.4, true, 3, {}, {}, {}, {}, {9, 18}),
         "Profile cut outside the line, 18 mm deep, with the " + T +
             ". Leaves 0.5 mm on the wall. A cleanup pass takes the last 0.25 mm off the wall. The last pass is a thin "
             "0.4 mm. Tabs 3 mm thick hold the parts. Cut in 2 passes."},
        {"skin", M::make(M::Kind::profile, 18, 0, 18, endMill(), mm, ProfileSide::outside, 0, {}, M::Bottom::leaveSkin, 0.3),
         "Profile cut outside the line, 18 mm deep, with the " + T + ". Leaves a 0.3 mm skin at the bottom."},
        {"skin of 0 says nothing",
         M::make(M::Kind::profile, 18, 0, 18, endMill(), mm, ProfileSide::outside, 0, {}, M::Bottom::leaveSkin, 0),
         "Profile cut outside the line, 18 mm deep, with the " + T + "."},
        {"pocket in inches",
         M::make(M::Kind::pocket, 18, 0, 12.7, endMill(), inch, ProfileSide::outside, 0, {}, M::Bottom::cutThrough, 0,
                 false, 0, 0.125, 0.1, {}, {}, {6.35, 12.7}),
         "Pocket 0.5 in deep, with the " + T +
             ", stepover 13%. The last pass has a closer stepover of 10%. Cut in 2 passes."},
        {"drill with pecks never counts passes",
         M::make(M::Kind::drill, 18, 0, 10, endMill(), mm, ProfileSide::outside, 0, {}, M::Bottom::cutThrough, 0,
                 false, 0, {}, {}, 2, {}, {5, 10}),
         "Drilled hole 10 mm deep, with the " + T + ". Pecks 2 mm at a time."},
        {"drill with a zero peck", M::make(M::Kind::drill, 18, 0, 10, endMill(), mm, ProfileSide::outside, 0, {},
                                          M::Bottom::cutThrough, 0, false, 0, {}, {}, 0.0),
         "Drilled hole 10 mm deep, with the " + T + "."},
        {"v-carve flat bottom", M::make(M::Kind::vcarve, 18, 0, 6, vbit(), mm, ProfileSide::outside, 0, {},
                                        M::Bottom::cutThrough, 0, false, 0, {}, {}, {}, 2.5),
         "V-carve with a flat bottom 2.5 mm deep, with the " + V + "."},
        {"v-carve", M::make(M::Kind::vcarve, 18, 0, 6, vbit(), mm), "V-carve up to 6 mm deep, with the " + V + "."},
        {"helix never counts passes",
         M::make(M::Kind::helix, 18, 0.5, 12, endMill(), mm, ProfileSide::outside, 0, {}, M::Bottom::cutThrough, 0,
                 false, 0, {}, {}, {}, {}, {4, 8, 12}),
         "Helical hole 12 mm deep, starting 0.5 mm below the top, with the " + T + "."},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
    // which row failed.
    for (const auto& r : rows) EXPECT_EQ(r.model.spokenDescription(), r.expected) << r.what;
}

TEST(CutSectionModel, PassLevelsAndCounts) {
    const Units mm(Units::millimeters);
    // The last pass sets the cut depth, so the passes and the bottom agree; without passes the
    // depth is 6.
    auto profile = [&](double start, std::vector<double> passes) {
        return M::make(M::Kind::profile, 18, start, passes.empty() ? 6 : passes.back(), endMill(), mm,
                       ProfileSide::outside, 0, {}, M::Bottom::cutThrough, 0, false, 0, {}, {}, {}, {}, passes);
    };
    // The pass at 6 is the bottom of the cut itself, so only 2 and 4 remain as levels between.
    EXPECT_EQ(profile(1, {2, 4, 6}).passLevels(), (std::vector<double>{2, 4}));
    // Passes at the start depth of 3 draw no level and 6 is the bottom, yet all three still count
    // as passes.
    const M same = profile(3, {3, 3, 6});
    EXPECT_TRUE(same.passLevels().empty());
    EXPECT_EQ(same.passCount(), 3);
    std::vector<double> thirteen;
    for (int i = 1; i <= 13; ++i) thirteen.push_back(i);
    // Thirteen passes are too many to draw: the levels give way to a text. Twelve, tested below,
    // still give 11 levels and no text.
    const M many = profile(0, thirteen);
    EXPECT_TRUE(many.passLevels().empty());
    EXPECT_EQ(many.manyPassesText(), "13 passes");
    EXPECT_TRUE(many.spokenDescription().ends_with(" Cut in 13 passes."));
    std::vector<double> twelve(thirteen.begin(), thirteen.end() - 1);
    EXPECT_EQ(profile(0, twelve).passLevels().size(), 11u);
    EXPECT_FALSE(profile(0, twelve).manyPassesText());
    // The 14 is the length of "Cut in 1 pass.", which checks the singular form.
    EXPECT_EQ(profile(0, {6}).spokenDescription().substr(profile(0, {6}).spokenDescription().size() - 14), "Cut in 1 pass.");
    // A thin last pass lifts the tip: levels at or below it are not drawn.
    M thin = profile(0, {2, 4, 5.8, 6});
    thin.bottom = M::Bottom::thinLastPass;
    thin.bottomThickness = 0.5;
    // The tip stops the thickness of the last pass above the bottom: 6 - 0.5 = 5.5. That drops the
    // pass at 5.8 as well as the one at 6.
    EXPECT_EQ(thin.tipDepth(), 5.5);
    EXPECT_EQ(thin.passLevels(), (std::vector<double>{2, 4}));
    EXPECT_EQ(thin.activeBottom(), M::Bottom::thinLastPass);
    M skinless = thin;
    // A thin last pass of no thickness counts as cutting through, although the bottom field still
    // says thinLastPass.
    skinless.bottomThickness = 0;
    EXPECT_EQ(skinless.activeBottom(), M::Bottom::cutThrough);
}

TEST(CutSectionModel, DerivedValuesAndFormatting) {
    const Units mm(Units::millimeters), inch(Units::inches);
    // The cut depth of -2 lies above the start at 4, so the drawn depth falls back to the start
    // and never rises above it.
    M m = M::make(M::Kind::vcarve, 18, 4, -2, vbit(), mm);
    EXPECT_EQ(m.drawnDepth(), 4) << "start deeper than the cut";
    EXPECT_EQ(m.tipDepth(), 4);
    // A negative flat depth is treated as not set.
    m.flatDepth = -1;
    EXPECT_FALSE(m.activeFlatDepth());
    EXPECT_EQ(m.length(6), "6 mm");
    EXPECT_EQ(m.length(0.5), "0.5 mm");
    // Rounding must not leave a minus sign in front of the zero.
    EXPECT_EQ(m.length(-0.001), "0 mm");
    const M in = M::make(M::Kind::pocket, 18, 0, 3, endMill(), inch);
    EXPECT_EQ(in.length(3.175), "0.125 in");
    EXPECT_EQ(M::percent(0.4), "40%");
    // Halves round up: 12.5 becomes 13 here, and 0.5 becomes 1 on the next line.
    EXPECT_EQ(M::percent(0.125), "13%");
    EXPECT_EQ(M::percent(0.005), "1%");
    EXPECT_EQ(M::kindFromRawValue("vcarve"), M::Kind::vcarve);
    // Raw values are matched with their case, and an unknown one gives nullopt rather than a
    // default kind.
    EXPECT_EQ(M::kindFromRawValue("VCarve"), std::nullopt);
    EXPECT_EQ(M::bottomFromRawValue("leaveSkin"), M::Bottom::leaveSkin);
    EXPECT_EQ(M::make(M::Kind::pocket, 18, 0, 3, endMill(), mm).stepover, 0.4) << "the tool's stepover by default";
    const M a = M::make(M::Kind::pocket, 18, 0, 3, endMill(), mm);
    M b = a;
    EXPECT_EQ(std::hash<M>{}(a), std::hash<M>{}(b));
    // A peck of zero and no peck read the same in the spoken text, but they are different values
    // for comparison.
    b.peckDepth = 0.0;
    EXPECT_NE(a, b);
}

// The profile part reuses one spec and changes it step by step, so parameters set earlier still
// hold in later checks. The other kinds each start from a fresh spec.
TEST(CutSectionModel, EditorMapping) {
    JobSetup job = Project::defaultJob();
    job.thickness = 18;
    job.units = Units::millimeters;
    ToolpathSpec s;
    s.tool = endMill();
    s.cutDepth = 6;
    s.startDepth = 0;

    // A kind the section cannot draw gives no model at all, so callers have to check the result.
    s.kind = ToolpathKind("laser-cut");
    EXPECT_FALSE(M::forToolpath(s, job, true, {}));

    s.kind = ToolpathKind("profile");
    s.side = ProfileSide::inside;
    // The last number, 2.5, is the one that comes back as the tab thickness.
    s.tabs = TabSettings{true, 4, 6, 2.5};
    s.parameters.set("allowance", 0.3);
    s.parameters.set("finalCut", true);
    s.parameters.set("finalCutAmount", 0.2);
    s.parameters.set("lastLayer", true);
    s.parameters.set("lastLayerThickness", 0.6);
    auto p = M::forToolpath(s, job, true, {3, 6});
    // ASSERT ends the test here, since the lines below dereference the optional.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, M::Kind::profile);
    EXPECT_EQ(p->side, ProfileSide::inside);
    EXPECT_EQ(p->leaveOnWall, 0.3);
    EXPECT_EQ(p->cleanup, 0.2);
    EXPECT_EQ(p->bottom, M::Bottom::thinLastPass);
    EXPECT_EQ(p->bottomThickness, 0.6);
    EXPECT_TRUE(p->tabs);
    EXPECT_EQ(p->tabThickness, 2.5);
    EXPECT_EQ(p->passDepths, (std::vector<double>{3, 6}));
    // lastLayer is still on from above, so this also shows that the skin wins when both are set.
    s.parameters.set("leaveSkin", true);
    s.parameters.set("skinThickness", 0.25);
    // The switch decides, not the amount: finalCutAmount is still 0.2, but the model has no
    // cleanup.
    s.parameters.set("finalCut", false);
    // The same pass depths go in, but with false as the third argument the model drops them.
    p = M::forToolpath(s, job, false, {3, 6});
    EXPECT_EQ(p->bottom, M::Bottom::leaveSkin);
    EXPECT_EQ(p->bottomThickness, 0.25);
    EXPECT_FALSE(p->cleanup);
    EXPECT_TRUE(p->passDepths.empty()) << "the strategy shows no passes";

    ToolpathSpec pocket;
    pocket.kind = ToolpathKind("pocket");
    pocket.tool = endMill();
    // Zero means no separate last pass stepover, so the field stays empty instead of holding 0.
    pocket.parameters.set("finalStepover", 0.0);
    EXPECT_FALSE(M::forToolpath(pocket, job, true, {})->lastPassStepover);
    pocket.parameters.set("finalStepover", 0.15);
    EXPECT_EQ(M::forToolpath(pocket, job, true, {})->lastPassStepover, 0.15);
    EXPECT_EQ(M::forToolpath(pocket, job, true, {})->stepover, 0.4);

    ToolpathSpec drill;
    drill.kind = ToolpathKind("drill");
    drill.tool = endMill();
    // As with the stepover, a zero peck depth comes back as an empty optional.
    drill.peckDepth = 0;
    EXPECT_FALSE(M::forToolpath(drill, job, false, {})->peckDepth);
    drill.peckDepth = 1.5;
    EXPECT_EQ(M::forToolpath(drill, job, false, {})->peckDepth, 1.5);

    ToolpathSpec v;
    v.kind = ToolpathKind("vcarve");
    v.tool = vbit(); // 12 mm at 90 degrees reaches full width 6 mm down
    // With no depth given, the V-bit's own reach is used: a radius of 6 / tan(45 degrees) = 6, and
    // no flat bottom.
    v.cutDepth = 0;
    auto vm = M::forToolpath(v, job, false, {});
    EXPECT_NEAR(vm->cutDepth, 6, 1e-9);
    EXPECT_FALSE(vm->flatDepth);
    // A depth of 9 is beyond the bit's reach of 6, so the flat bottom is held at 6; the depth of 2
    // below is within reach and is kept.
    v.cutDepth = 9;
    EXPECT_NEAR(*M::forToolpath(v, job, false, {})->flatDepth, 6, 1e-9);
    v.cutDepth = 2;
    EXPECT_NEAR(*M::forToolpath(v, job, false, {})->flatDepth, 2, 1e-9);
    // The cut depth is still 2 here, but without a V-bit the model takes the job's thickness of 18
    // instead.
    v.tool = endMill();
    EXPECT_EQ(M::forToolpath(v, job, false, {})->cutDepth, 18) << "not a V-bit: the material thickness";

    ToolpathSpec h;
    // This kind is a dotted identifier, unlike the short names above, and it maps to the helix
    // section.
    h.kind = ToolpathKind("com.quarn.sample.helical-bore");
    h.tool = endMill();
    EXPECT_EQ(M::forToolpath(h, job, false, {})->kind, M::Kind::helix);
}

} // namespace
