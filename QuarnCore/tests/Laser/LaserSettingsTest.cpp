/*
 * Checks how laser settings travel from a toolpath's stored parameters to passes, moves, switches,
 * summaries and editor forms. Stored values are read through descriptors that supply the default,
 * the range and the type, so an empty parameter set is a complete job. The tests mostly start from
 * one small spec builder, change a few keys and compare the result with a table of cases. The pass
 * table is the thread running through several groups: its text becomes rows, the rows become the
 * pass plan, and the plan then decides summaries and hidden form fields. The last tests look at
 * the strategies themselves, their registration and the grouping of their parameters.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"

using namespace quarn;
namespace LP = LaserParameters;

namespace {

// Builds a laser toolpath at full power (a share of 1) and 1500 mm/min unless told otherwise. The
// parameters stay empty on purpose, so whatever a test does not set is read from the descriptor
// defaults.
ToolpathSpec settingsSpec(const std::string& kind, double power = 1, double speed = 1500) {
    ToolpathSpec s;
    s.kind = kind;
    s.tool.type = ToolType::laser;
    s.tool.laserPower = power;
    s.tool.feedRate = speed;
    s.tool.diameter = 0.15;
    return s;
}

// Nothing is stored here, so each reading is a descriptor's own default. Air assist is the one to
// watch: the cut and engrave strategies share the key "airAssist" but give it opposite defaults,
// so reading it with the wrong strategy's descriptor flips the answer.
TEST(LaserParameters, EmptyParametersReadTheDefaults) {
    const ToolpathSpec s = settingsSpec("laser-cut");
    const ParameterValues& p = s.parameters;
    EXPECT_EQ(p.integer(LP::passes()), 1);
    EXPECT_EQ(p.stringValue(LP::powerMode()), "laser");
    EXPECT_EQ(p.doubleValue(LP::zStep()), 0);
    EXPECT_EQ(p.stringValue(LP::followSurface()), "auto");
    EXPECT_EQ(p.doubleValue(LP::focusOffset()), 0);
    EXPECT_TRUE(p.boolValue(LP::airAssist()));
    EXPECT_FALSE(p.boolValue(LaserEngraveStrategy::airOff()));
    // The posts find the descriptor through the toolpath's own strategy.
    EXPECT_TRUE(p.boolValue(*LaserCutStrategy().parameter("airAssist")));
    EXPECT_FALSE(p.boolValue(*LaserEngraveStrategy().parameter("airAssist")));
}

TEST(LaserParameters, StoredValuesOfTheWrongTypeOrRangeReadThroughTheDescriptor) {
    struct Case {
        ParameterValue stored;
        std::int64_t passes;
    };
    // Numbers are rounded and then held to 1..50: 2.5 gives 3, a billion gives 50 and 0 gives 1.
    // Text is not parsed, so "2" falls back to the default of 1 instead of giving 2.
    for (const Case& c : {Case{ParameterValue::ofDouble(2.5), 3}, Case{ParameterValue::ofString("2"), 1},
                          Case{ParameterValue::ofInteger(1'000'000'000), 50}, Case{ParameterValue::ofInteger(0), 1},
                          Case{ParameterValue::ofBool(true), 1}}) {
        ToolpathSpec s = settingsSpec("laser-cut");
        s.parameters.set("passes", c.stored);
        EXPECT_EQ(s.parameters.integer(LP::passes()), c.passes);
        // The plan must have as many entries as the corrected count, not the stored one; a raw
        // billion here would mean a billion passes.
        EXPECT_EQ(LP::passPlan(s).size(), static_cast<std::size_t>(c.passes));
    }
}

// Three inputs decide dynamic power: the stored mode, the laser's own flag and the controller.
// "constant" and "dynamic" override the flag, while no mode, "laser" or an unknown word follows
// it. The nextWave case stays off even when both the mode and the flag ask for dynamic power.
TEST(LaserParameters, DynamicPowerByModeAndController) {
    struct Case {
        std::optional<std::string> mode;
        bool machineDynamic;
        GrblFlavor controller;
        bool expected;
    };
    // Mode words are case sensitive. "DYNAMIC" is therefore unknown and takes the machine's flag,
    // which is why it appears twice with opposite results: false when the flag is off, true when
    // it is on.
    const Case cases[] = {
        {std::nullopt, true, GrblFlavor::grbl11, true},   {std::nullopt, false, GrblFlavor::grbl11, false},
        {"constant", true, GrblFlavor::grbl11, false},    {"dynamic", false, GrblFlavor::grbl11, true},
        {"dynamic", true, GrblFlavor::nextWave, false},   {"DYNAMIC", false, GrblFlavor::grbl11, false},
        {"DYNAMIC", true, GrblFlavor::grbl11, true},      {"laser", true, GrblFlavor::grbl11, true},
    };
    for (const Case& c : cases) {
        ToolpathSpec s = settingsSpec("laser-cut");
        // The key is left out entirely when the case has no mode, which tests the absent value and
        // not an empty string.
        if (c.mode) s.parameters.set("powerMode", *c.mode);
        LaserMachine m = LaserMachine::generic();
        m.dynamicPower = c.machineDynamic;
        m.controller = c.controller;
        EXPECT_EQ(LP::effectiveDynamicPower(s, m), c.expected) << c.mode.value_or("-");
    }
    EXPECT_EQ(LP::powerModeFrom("constant"), LP::PowerMode::constant);
    // The parser reports an unknown word as no value and leaves the fallback to its caller, so it
    // does not quietly choose a mode.
    EXPECT_EQ(LP::powerModeFrom("Constant"), std::nullopt);
}

TEST(LaserParameters, TraceBurnsFromARapidAndClosesLoops) {
    // A single point has nothing to burn. Even when the path is marked closed, the head just
    // travels there, and no zero-length feed back to the same point is added.
    MoveBuilder b(5, 1);
    LP::trace(b, {{1, 1}}, true, 0);
    ASSERT_EQ(b.moves.size(), 1u);
    EXPECT_EQ(b.moves[0].kind, MoveKind::rapid);

    MoveBuilder c(5, 1);
    // The builder carries the pass power and trace copies it onto the feeds. The rapid that
    // reaches the start must carry none.
    c.passPower = 0.4f;
    // Three points marked closed give four moves: one rapid to the first point, two feeds along
    // the corners and a third feed back to the start. The speed scale of 0.5 and the height of
    // -0.5 reach all three feeds.
    LP::trace(c, {{0, 0}, {10, 0}, {10, 10}}, true, -0.5, std::nullopt, 0.5f);
    ASSERT_EQ(c.moves.size(), 4u);
    EXPECT_EQ(c.moves[0].kind, MoveKind::rapid);
    EXPECT_FALSE(c.moves[0].power);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(c.moves[i].kind, MoveKind::feed);
        EXPECT_EQ(c.moves[i].power, 0.4f);
        EXPECT_EQ(c.moves[i].feedScale, 0.5f);
        EXPECT_EQ(c.moves[i].to.z, -0.5);
    }
    EXPECT_EQ(c.moves[3].to, Vec3(0, 0, -0.5));

    MoveBuilder e(5, 1);
    // An empty path must add no move at all, not even the opening rapid, since there is no first
    // point to go to.
    LP::trace(e, {}, true, 0);
    EXPECT_TRUE(e.moves.empty());
}

// With the origin at the bottom left, the floor for travel moves is the point (0, 0). With a
// centred origin there is no floor, because negative coordinates are then ordinary positions on
// the job.
TEST(LaserParameters, TravelFloorOnlyForBottomLeft) {
    JobSetup job;
    job.xyOrigin = XYOrigin::bottomLeft;
    EXPECT_EQ(LP::travelFloor(job), Vec2(0, 0));
    job.xyOrigin = XYOrigin::center;
    EXPECT_EQ(LP::travelFloor(job), std::nullopt);
}

// Reads the "power:speed;power:speed" text. A piece that is not exactly two finite numbers is
// dropped on its own, and empty pieces between semicolons are skipped. Values out of range are
// kept but clamped, so "1.5:-300" becomes power 1 and speed 0. Spaces and tabs around the numbers
// are accepted; a line feed is not.
TEST(LaserPassTable, RowsFromText) {
    using Rows = std::vector<LP::Pass>;
    std::string twentyFive;
    // The speeds run from 100 to 124 so that the rows can be told apart. Keeping the first 20 must
    // then end at 119, which shows that the surplus is cut from the end.
    for (int i = 0; i < 25; ++i) twentyFive += "0.5:" + std::to_string(100 + i) + ";";
    Rows first20;
    for (int i = 0; i < 20; ++i) first20.push_back({0.5, 100.0 + i});
    struct Case {
        std::string text;
        Rows rows;
    };
    const Case cases[] = {
        {"0.2:1200;0.8:600", {{0.2, 1200}, {0.8, 600}}},
        {"0.2:1200;;0.8:600;", {{0.2, 1200}, {0.8, 600}}},
        {"1.5:-300", {{1, 0}}},
        {"0.5:1000:3;abc:100;0.4", {}},
        {" 0.5 : 1000 ", {{0.5, 1000}}},
        {"\t0.5:1000\t", {{0.5, 1000}}},
        {"0.5:1000\n", {}},
        {"0,5:1000", {}},
        {"nan:100;0.3:inf", {}},
        {"", {}},
        {twentyFive, first20},
    };
    for (const Case& c : cases) EXPECT_EQ(LP::passRows(c.text), c.rows) << c.text;
}

TEST(LaserPassTable, TextFromRowsRoundTrips) {
    struct Case {
        std::vector<LP::Pass> rows;
        std::string text;
    };
    const Case cases[] = {
        {{{0.2, 1200}, {0.8, 600}}, "0.2:1200;0.8:600"},
        {{{1, 450.26}}, "1:450.3"},
        {{{0.33333, 1500.04}}, "0.3333:1500"},
        {{{0, 0}}, "0:0"},
        {{{-0.00001, -0.01}}, "0:0"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LP::passListText(c.rows), c.text);
    // These values have few enough decimals to survive the trip through text unchanged. Rows with
    // finer values come back rounded.
    EXPECT_EQ(LP::passRows(LP::passListText({{0.2, 1200}, {0.8, 600}})),
              (std::vector<LP::Pass>{{0.2, 1200}, {0.8, 600}}));
    // The writer keeps the same limit of 20 rows as the reader. Separators stand between rows and
    // not after the last, hence 20 × 7 - 1 = 139 characters.
    EXPECT_EQ(LP::passListText(std::vector<LP::Pass>(30, {0.5, 10})).size(), std::string("0.5:10;").size() * 20 - 1);
}

// A plan entry holds an optional power override, an optional speed scale and the power the pass
// really burns at. Without the table the two options stay empty and the tool's 0.7 applies to both
// passes.
TEST(LaserPassTable, PlanFollowsTheSwitchAndRows) {
    ToolpathSpec s = settingsSpec("laser-cut", 0.7, 1200);
    s.parameters.set("passes", std::int64_t{2});
    s.parameters.set("passList", "0.2:0;0.5:1200;0.8:600");
    // Without the switch the text is ignored.
    EXPECT_EQ(LP::passPlan(s), (std::vector<LP::PassPlan>(2, {std::nullopt, std::nullopt, 0.7})));
    // Now the three rows replace the count of 2. Speeds turn into shares of the tool's 1200
    // mm/min: 600 gives 0.5, while 1200 gives no scale because it changes nothing. A row speed of
    // 0 stands for the tool's own rate, so it has no scale either.
    s.parameters.set("passTable", true);
    const auto plan = LP::passPlan(s);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0], (LP::PassPlan{0.2f, std::nullopt, 0.2}));
    EXPECT_EQ(plan[1], (LP::PassPlan{0.5f, std::nullopt, 0.5}));
    EXPECT_EQ(plan[2], (LP::PassPlan{0.8f, 0.5f, 0.8}));
    // Text with no readable row counts as having no table, even with the switch on. The plan then
    // returns to the plain pass count of 2, so the job is not left without passes.
    s.parameters.set("passList", "junk");
    EXPECT_EQ(LP::passTable(s), std::nullopt);
    EXPECT_EQ(LP::passPlan(s).size(), 2u);

    // The first rows offered for a new table repeat the current settings: two passes give two rows
    // of 0.7 at 1200. The count is held to 1..20, so 0 still gives one row and 99 gives twenty.
    EXPECT_EQ(LP::startingRows(s), (std::vector<LP::Pass>(2, {0.7, 1200})));
    EXPECT_EQ(LP::startingRows(0, 0.5, 100).size(), 1u);
    EXPECT_EQ(LP::startingRows(99, 0.5, 100).size(), 20u);
}

TEST(LaserPassTable, HeightsStopAtTheMaterialBottom) {
    JobSetup job;
    job.thickness = 3.2;
    std::vector<std::string> warnings;
    // The first pass runs at 0 and each later one drops by the step: 0, -1.5, -3 and then -4.5,
    // which is stopped at the bottom, -3.2. The warning is added once for the whole list.
    const auto h = LP::passHeights(4, -1.5, job, warnings);
    ASSERT_EQ(h.size(), 4u);
    EXPECT_DOUBLE_EQ(h[0], 0);
    EXPECT_DOUBLE_EQ(h[1], -1.5);
    EXPECT_DOUBLE_EQ(h[2], -3);
    EXPECT_DOUBLE_EQ(h[3], -3.2);
    EXPECT_EQ(warnings, std::vector<std::string>{"The Z steps would take the head below the bottom of the material "
                                                 "(3.20 mm thick). The lower passes stay at the bottom instead."});

    // Units affect the wording of the warning, not the thickness, which stays in millimetres: 3.2
    // / 25.4 is shown as 0.1260 in.
    job.units = Units::inches;
    warnings.clear();
    LP::passHeights(4, -1.5, job, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("(0.1260 in thick)"), std::string::npos);

    warnings.clear();
    // A step of 0 keeps all passes at the surface. A count of 0 still gives one height, and
    // neither call has a reason to warn.
    EXPECT_EQ(LP::passHeights(3, 0, job, warnings), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(LP::passHeights(0, -1, job, warnings).size(), 1u);
    EXPECT_TRUE(warnings.empty());
}

// The step is stored as a negative height, while the lowering is the positive distance shown for
// it. A positive step is taken as a distance downwards and limited to 5, so 7 becomes -5. Infinity
// and NaN give 0, as does the lowering of a step that points upwards.
TEST(LaserPassTable, LoweringConversions) {
    EXPECT_EQ(LP::zStep(7), -5);
    EXPECT_EQ(LP::zStep(-2), -2);
    EXPECT_EQ(LP::zStep(0), 0);
    EXPECT_EQ(LP::zStep(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(LP::lowering(-2), 2);
    EXPECT_EQ(LP::lowering(0.5), 0);
    EXPECT_EQ(LP::lowering(std::nan("")), 0);
}

// Finds a switch by its id. An unknown id throws, which fails the calling test with the id in the
// message instead of carrying on with a null switch.
const LaserSwitch& switchNamed(const std::string& id) {
    for (const LaserSwitch& s : LP::switches())
        if (s.id == id) return s;
    throw std::runtime_error("no switch " + id);
}

TEST(LaserSwitches, OnOffAndRecommendedValues) {
    ToolpathSpec s = settingsSpec("laser-cut");
    const LaserSwitch& lead = switchNamed("leadIn");
    EXPECT_FALSE(lead.isOn(s.parameters));
    EXPECT_EQ(lead.help, LP::leadIn().help);

    struct Case {
        std::optional<std::map<std::string, double>> remembered;
        double stored;
    };
    // Turning a switch on brings back the remembered value, here 3. A remembered 0 would leave the
    // switch off right after it was turned on, so the recommended 1 is used, as it is when nothing
    // is remembered.
    for (const Case& c : {Case{std::map<std::string, double>{{"leadIn", 3}}, 3},
                          Case{std::map<std::string, double>{{"leadIn", 0}}, 1}, Case{std::nullopt, 1}}) {
        // Each case works on a fresh copy, so a value stored by the one before cannot affect it.
        ToolpathSpec t = s;
        lead.set(true, t, c.remembered);
        EXPECT_EQ(t.parameters.get("leadIn"), ParameterValue::ofDouble(c.stored));
        EXPECT_TRUE(lead.isOn(t.parameters));
    }

    ToolpathSpec t = s;
    // The time is stored as an integer, yet switching off writes the double 0. The remembered 300
    // is ignored in this direction, since restoring it would keep the pierce on.
    t.parameters.set("pierceTime", std::int64_t{300});
    switchNamed("pierce").set(false, t, std::map<std::string, double>{{"pierceTime", 300}});
    EXPECT_EQ(t.parameters.get("pierceTime"), ParameterValue::ofDouble(0));

    // The ramp switch never writes the start share it shows.
    t.parameters.set("rampStart", 0.4);
    switchNamed("ramp").set(true, t, std::nullopt);
    EXPECT_EQ(t.parameters.get("rampLength"), ParameterValue::ofDouble(2));
    switchNamed("ramp").set(false, t, std::nullopt);
    EXPECT_EQ(t.parameters.get("rampStart"), ParameterValue::ofDouble(0.4));
}

TEST(LaserSwitches, OutlineTakesTheToolOrItsFloors) {
    const LaserSwitch& outline = switchNamed("outline");
    struct Case {
        double power, speed, linePower, lineSpeed;
    };
    // The outline starts from the tool's power and speed, held to 0.01..1 and 300..30000. A tool
    // at zero thus gives 0.01 and 300, values above 0 that still count as an outline setting.
    for (const Case& c : {Case{0.6, 1500, 0.6, 1500}, Case{0, 0, 0.01, 300}, Case{1.5, 50000, 1, 30000}}) {
        ToolpathSpec s = settingsSpec("laser-fill", c.power, c.speed);
        outline.set(true, s, std::nullopt);
        EXPECT_EQ(s.parameters.get("linePower"), ParameterValue::ofDouble(c.linePower));
        EXPECT_EQ(s.parameters.get("lineSpeed"), ParameterValue::ofDouble(c.lineSpeed));
    }
    ToolpathSpec s = settingsSpec("laser-fill");
    // Storing the line speed alone is enough for the outline to count as on; the line power is
    // left unset here.
    s.parameters.set("lineSpeed", 800.0);
    EXPECT_TRUE(outline.isOn(s.parameters));
}

// There are two lookups with different reach. One matches the key a switch begins with, the other
// any key it shows. "rampStart" is shown by the ramp switch but does not begin it, so the first
// lookup gives null and the second finds "ramp".
TEST(LaserSwitches, Lookups) {
    EXPECT_EQ(LP::laserSwitchStartingAt("rampStart"), nullptr);
    ASSERT_NE(LP::laserSwitchStartingAt("rampLength"), nullptr);
    EXPECT_EQ(LP::laserSwitchStartingAt("rampLength")->id, "ramp");
    EXPECT_EQ(LP::laserSwitchShowing("rampStart")->id, "ramp");
    EXPECT_EQ(LP::laserSwitchShowing("lineSpeed")->id, "outline");
    EXPECT_EQ(LP::laserSwitchShowing("dotMode"), nullptr);
}

// The expected rows show which settings give way to others. Dots silence the perforation and the
// pierce time, and a perforated cut leaves out the overcut. With a lead-in of 1 and a lead-out of
// 2, a single lead of 2 mm is shown. An unknown fill mode such as "spiral" adds no text.
TEST(LaserSummaries, RowAndStyle) {
    struct Case {
        std::string kind;
        Units units;
        std::function<void(ToolpathSpec&)> setUp;
        std::string row;
    };
    // Wraps a parameter set as a setup step. The set is captured by value because the returned
    // function outlives this call's argument, and it replaces all the parameters of the spec.
    const auto cut = [](ParameterValues v) { return [v](ToolpathSpec& s) { s.parameters = v; }; };
    const Case cases[] = {
        {"laser-cut", Units::millimeters, cut({}), "100% \u00b7 1500 mm/min \u00b7 1 pass"},
        {"laser-cut", Units::millimeters,
         [](ToolpathSpec& s) {
             s.tool.laserPower = 0.8;
             s.tool.feedRate = 1200;
             s.parameters = {{"passes", ParameterValue::ofInteger(2)},
                             {"leadIn", ParameterValue::ofDouble(1)},
                             {"pierceTime", ParameterValue::ofDouble(200)}};
         },
         "80% \u00b7 1200 mm/min \u00b7 2 passes \u00b7 lead 1 mm \u00b7 pierce 200 ms"},
        {"laser-cut", Units::millimeters,
         [](ToolpathSpec& s) {
             s.tool.feedRate = 1200;
             // With a table the power moves behind the pass count and the speed becomes a range.
             // The second row's 0 is read as the tool's 1200, so the range is 600–1200 and not
             // 0–600.
             s.parameters = {{"passTable", ParameterValue::ofBool(true)},
                             {"passList", ParameterValue::ofString("0.2:600;0.8:0")}};
         },
         "600\u20131200 mm/min \u00b7 2 passes (20% / 80%)"},
        {"laser-cut", Units::millimeters,
         [](ToolpathSpec& s) {
             // One row gives one speed, so no range is written, and the word is "pass" in the
             // singular.
             s.parameters = {{"passTable", ParameterValue::ofBool(true)},
                             {"passList", ParameterValue::ofString("0.5:0")}};
         },
         "1500 mm/min \u00b7 1 pass (50%)"},
        {"laser-cut", Units::millimeters, cut({{"passes", ParameterValue::ofInteger(0)}}),
         "100% \u00b7 1500 mm/min \u00b7 1 pass"},
        {"laser-cut", Units::millimeters,
         [](ToolpathSpec& s) {
             s.tabs = {true, 4, 6.35, 3};
             s.parameters = {{"dotMode", ParameterValue::ofBool(true)},
                             {"dotSpacing", ParameterValue::ofDouble(1.5)},
                             {"perforate", ParameterValue::ofBool(true)},
                             {"pierceTime", ParameterValue::ofDouble(100)}};
         },
         "100% \u00b7 1500 mm/min \u00b7 1 pass \u00b7 dots every 1.5 mm \u00b7 4 tabs"},
        {"laser-cut", Units::millimeters,
         cut({{"perforate", ParameterValue::ofBool(true)},
              {"leadIn", ParameterValue::ofDouble(1)},
              {"leadOut", ParameterValue::ofDouble(2)},
              {"overcut", ParameterValue::ofDouble(1)}}),
         "100% \u00b7 1500 mm/min \u00b7 1 pass \u00b7 perforated 2/1 mm \u00b7 lead 2 mm"},
        {"laser-cut", Units::millimeters,
         cut({{"pierceTime", ParameterValue::ofDouble(150)},
              {"overcut", ParameterValue::ofDouble(0.5)},
              {"rampLength", ParameterValue::ofDouble(2)}}),
         "100% \u00b7 1500 mm/min \u00b7 1 pass \u00b7 pierce 150 ms \u00b7 overcut 0.5 mm \u00b7 ramp 2 mm"},
        {"laser-cut", Units::millimeters, [](ToolpathSpec& s) { s.tabs = {true, 1, 6.35, 3}; },
         "100% \u00b7 1500 mm/min \u00b7 1 pass \u00b7 1 tab"},
        {"laser-cut", Units::inches,
         [](ToolpathSpec& s) {
             // The feed is still stored in mm/min and converted for display: 600 / 25.4 gives 23.6
             // in/min, and the 1 mm lead becomes 0.0394 in.
             s.tool.feedRate = 600;
             s.parameters = {{"leadIn", ParameterValue::ofDouble(1)}};
         },
         "100% \u00b7 23.6 in/min \u00b7 1 pass \u00b7 lead 0.0394 in"},
        {"laser-fill", Units::millimeters, cut({{"mode", ParameterValue::ofString("fillLine")}}),
         "100% \u00b7 1500 mm/min \u00b7 1 pass \u00b7 fill + outline"},
        {"laser-fill", Units::millimeters, cut({{"mode", ParameterValue::ofString("offsetFill")}}),
         "100% \u00b7 1500 mm/min \u00b7 1 pass \u00b7 offset fill"},
        {"laser-fill", Units::millimeters, cut({{"mode", ParameterValue::ofString("spiral")}}),
         "100% \u00b7 1500 mm/min \u00b7 1 pass"},
    };
    for (const Case& c : cases) {
        ToolpathSpec s = settingsSpec(c.kind);
        // The setup runs after the defaults are filled in, so a case states just what differs from
        // 100% and 1500 mm/min.
        c.setUp(s);
        EXPECT_EQ(LP::rowSummary(s, c.units), c.row);
    }
    EXPECT_EQ(LP::feedText(1200, Units::inches), "47.2 in/min");
    EXPECT_EQ(LP::feedText(1200, Units::millimeters), "1200 mm/min");
    EXPECT_EQ(LP::styleSummary(settingsSpec("profile"), Units::millimeters), "");
}

using Keys = std::set<std::string>;

// A field is hidden while the setting it depends on is off. A ramp length reveals the ramp start,
// and a lead-out alone is enough to reveal the lead angle. Dots also hide pierce, overcut and
// ramp, whereas perforation leaves the pierce time visible. The pass table hides the pass count,
// and following the surface set to "off" hides the focus offset.
TEST(LaserForms, HiddenKeysOfTheCutForm) {
    struct Case {
        ParameterValues values;
        Keys hidden;
    };
    const Case cases[] = {
        {{}, {"dotSpacing", "dotDwell", "perforationCut", "perforationSkip", "rampStart", "leadAngle"}},
        {{{"dotMode", ParameterValue::ofBool(true)}},
         {"perforationCut", "perforationSkip", "pierceTime", "overcut", "rampLength", "rampStart", "leadAngle"}},
        {{{"perforate", ParameterValue::ofBool(true)}},
         {"dotSpacing", "dotDwell", "overcut", "rampLength", "rampStart", "leadAngle"}},
        {{{"rampLength", ParameterValue::ofDouble(2)}},
         {"dotSpacing", "dotDwell", "perforationCut", "perforationSkip", "leadAngle"}},
        {{{"leadOut", ParameterValue::ofDouble(1)}},
         {"dotSpacing", "dotDwell", "perforationCut", "perforationSkip", "rampStart"}},
        {{{"passTable", ParameterValue::ofBool(true)}, {"followSurface", ParameterValue::ofString("off")}},
         {"passes", "focusOffset", "dotSpacing", "dotDwell", "perforationCut", "perforationSkip", "rampStart",
          "leadAngle"}},
    };
    const LaserCutStrategy strategy;
    for (const Case& c : cases) {
        ToolpathSpec s = settingsSpec("laser-cut");
        s.parameters = c.values;
        EXPECT_EQ(strategy.hiddenParameters(s), c.hidden);
    }
}

TEST(LaserForms, HiddenKeysOfTheFillForm) {
    // These five belong to scanning back and forth, so they disappear together for both the line
    // and the offset fill. The line mode also hides the interval, which the offset fill still
    // shows.
    const Keys scanning{"scanAngle", "bidirectional", "crossHatch", "overscan", "scanOffset"};
    struct Case {
        std::optional<std::string> mode;
        bool passTable;
        Keys hidden;
    };
    Keys line = scanning, offset = scanning;
    line.insert({"lineInterval", "linePower", "lineSpeed"});
    offset.insert({"linePower", "lineSpeed"});
    const Case cases[] = {
        {std::nullopt, false, {"linePower", "lineSpeed"}},
        {"swirl", false, {"linePower", "lineSpeed"}},
        {"line", false, line},
        {"offsetFill", false, offset},
        {"fillLine", false, {}},
        {"fillLine", true, {"passes", "focusOffset"}},
    };
    const LaserEngraveStrategy strategy;
    for (const Case& c : cases) {
        ToolpathSpec s = settingsSpec("laser-fill");
        // A missing mode and the unknown "swirl" must hide the same keys, because both are read as
        // the default fill.
        if (c.mode) s.parameters.set("mode", *c.mode);
        if (c.passTable) {
            s.parameters.set("passTable", true);
            s.parameters.set("followSurface", "off");
        }
        EXPECT_EQ(strategy.hiddenParameters(s), c.hidden) << c.mode.value_or("-");
    }
}

TEST(LaserForms, ParameterListsSanitizeAndDefaultSpec) {
    const auto keys = [](const std::vector<ParameterDescriptor>& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d.key);
        return out;
    };
    // The lists are compared as vectors, so the order counts as well as the content. A new
    // parameter has to be added here at its place in the list.
    EXPECT_EQ(keys(LaserCutStrategy().parameters()),
              (std::vector<std::string>{"passes", "passTable", "powerMode", "zStep", "followSurface", "focusOffset",
                                        "airAssist", "dotMode", "dotSpacing", "dotDwell", "perforate",
                                        "perforationCut", "perforationSkip", "leadIn", "leadOut", "leadAngle",
                                        "pierceTime", "overcut", "rampLength", "rampStart", "insideFirst",
                                        "optimiseTravel"}));
    EXPECT_EQ(keys(LaserEngraveStrategy().parameters()),
              (std::vector<std::string>{"mode", "lineInterval", "scanAngle", "bidirectional", "crossHatch",
                                        "overscan", "scanOffset", "linePower", "lineSpeed", "passes", "passTable",
                                        "powerMode", "zStep", "followSurface", "focusOffset", "airAssist"}));

    ToolpathSpec s = settingsSpec("laser-cut");
    s.parameters.set("dotMode", true);
    s.parameters.set("perforate", true);
    // Dots and perforation exclude each other. When both are stored as on, sanitizing keeps the
    // dots and writes false for the perforation.
    LaserCutStrategy().sanitize(s);
    EXPECT_EQ(s.parameters.get("perforate"), ParameterValue::ofBool(false));
    EXPECT_EQ(s.parameters.get("dotMode"), ParameterValue::ofBool(true));

    // A new cut runs on the line itself with depth 0 and tabs off. Its parameters stay empty, so
    // the values come from the descriptors and are not copied into the toolpath.
    const ToolpathSpec d = LaserCutStrategy().defaultSpec("Cut", settingsSpec("laser-cut").tool, {}, JobSetup{});
    EXPECT_EQ(d.kind.rawValue, "laser-cut");
    EXPECT_EQ(d.side, ProfileSide::on);
    EXPECT_EQ(d.cutDepth, 0);
    EXPECT_EQ(d.tabs, (TabSettings{false, 4, 6.35, 3.175}));
    EXPECT_TRUE(d.parameters.isEmpty());
    EXPECT_EQ(LaserEngraveStrategy().defaultSpec("Fill", d.tool, {}, JobSetup{}).side, ProfileSide::outside);
}

TEST(LaserForms, StrategiesJoinTheBuiltInsInTheirPlaces) {
    const auto all = BuiltinToolpaths::all();
    std::vector<std::string> kinds;
    for (const auto& s : all) kinds.push_back(s->kind().rawValue);
    const auto cut = std::find(kinds.begin(), kinds.end(), "laser-cut");
    // Both assertions must pass before the iterators below are read. The first also has to come
    // before the second, since stepping past the end iterator is not allowed.
    ASSERT_NE(cut, kinds.end());
    ASSERT_NE(cut + 1, kinds.end());
    EXPECT_EQ(*(cut + 1), "laser-fill");
    EXPECT_EQ(*(cut - 1), "area-clearance");
    EXPECT_EQ(ToolpathRegistry::shared().strategy("laser-cut")->label(), "Laser Cut");
    EXPECT_EQ(ToolpathRegistry::shared().strategy("laser-fill")->machine(), MachineKind::laser);
}

} // namespace

#include "QuarnCore/Laser/LaserEditorSections.h"

namespace {

TEST(LaserEditorSections, GroupsOrderedByTheLaserPaneRanks) {
    const auto titles = [](const std::vector<LaserEditorSections::Group>& groups) {
        std::vector<std::string> out;
        for (const auto& g : groups) out.push_back(g.title.value_or("-"));
        return out;
    };
    // The engrave parameters open with the mode and end with air assist; the groups are then
    // compared by title in rank order.
    EXPECT_EQ(titles(LaserEditorSections::grouped(LaserEngraveStrategy().parameters())),
              (std::vector<std::string>{"Engrave", "Fill", "Scanning", "Outline", "Laser"}));
    const auto cut = LaserEditorSections::grouped(LaserCutStrategy().parameters());
    EXPECT_EQ(titles(cut), (std::vector<std::string>{"Cut style", "Laser", "Cut order"}));
    // The cut list itself begins with the pass settings, yet the cut style group comes first
    // because groups are sorted by rank. Inside the group the list order remains, from "dotMode"
    // to "rampStart", which makes 13 rows.
    EXPECT_EQ(cut[0].rows.size(), 13u);
    EXPECT_EQ(cut[0].rows.front().key, "dotMode");

    // Unknown titles and rows without one share the last rank and keep their order.
    const auto plain = [](std::optional<std::string> section, std::string key) {
        ParameterDescriptor d = ParameterDescriptor::boolean(std::move(key), "x", false);
        d.section = std::move(section);
        return d;
    };
    // The two rows without a section, "a" and "d", end up in one group although others stand
    // between them. That group comes before "Zebra" because "a" was met first.
    EXPECT_EQ(titles(LaserEditorSections::grouped({plain(std::nullopt, "a"), plain("Zebra", "b"), plain("Image", "c"),
                                                   plain(std::nullopt, "d"), plain("Cut style", "e")})),
              (std::vector<std::string>{"Cut style", "Image", "-", "Zebra"}));
    EXPECT_EQ(LaserEditorSections::rank("cut style"), 6);
}

} // namespace
