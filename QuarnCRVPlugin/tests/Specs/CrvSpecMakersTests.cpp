// How the toolpath reader turns raw parameter records, as the parameter walk
// hands them over, into toolpath settings, bits and notes.
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"
#include "QuarnCRVPlugin/tests/Specs/CrvSpecFixtures.h"

using namespace quarn;
using namespace quarn::crv;
using quarn::crv::testing::keyOf;
using R = CrvToolpathReader;
using Params = std::map<std::string, R::Value>;

namespace {

// The parameter type of each helper fixes the stored type: whole(2) holds an integer, num(2) a
// double. The tests use both to show which types a key accepts.
R::Value num(double v) { return {v}; }
R::Value whole(std::int64_t v) { return {v}; }
R::Value yes(bool v = true) { return {v}; }
R::Value txt(std::string v) { return {std::move(v)}; }

Uuid pathOf(std::uint8_t first) { return quarn::crv::testing::pathFor(first); }
// Only identifiers 1 to 5 have a path here, so a vector numbered 6 or higher stands for a shape
// that wasn't imported.
R::PathIDs importedPaths() { return quarn::crv::testing::pathsUpTo(5); }

// The diameter is taken in the unit that metric names, so endMill(0.25, false) is a quarter-inch
// bit. Rate unit 1 is millimetres per minute and leaves the feed of 1200 as it is. The stepover is
// a length in the record: 2.4 on a 6 mm bit is a fraction of 0.4.
R::RawTool endMill(double diameter = 6, bool metric = true) {
    R::RawTool t;
    t.type = 1;
    t.diameter = diameter;
    t.passDepth = 2;
    t.stepover = 2.4;
    t.feed = 1200;
    t.plunge = 400;
    t.rateUnits = 1;
    t.rpm = 16000;
    t.name = "End Mill";
    t.metric = metric;
    return t;
}

R::RawToolpath record(Params params, std::vector<std::uint8_t> vectors = {1}, R::RawTool tool = endMill()) {
    R::RawToolpath raw;
    raw.name = "Toolpath 1";
    raw.tool = std::move(tool);
    for (auto f : vectors)
        raw.vectors.push_back(keyOf(f));
    // The keys are copied out before the map is moved away below. They come in the map's order, by
    // name, so a test about stored order has to set paramOrder itself.
    for (auto& [k, v] : params)
        raw.paramOrder.push_back(k);
    raw.params = std::move(params);
    raw.ownsNode = true;
    return raw;
}

// Gives an empty string when a toolpath was made, so comparing with a refusal text then fails
// instead of throwing.
std::string refusalOf(const R::Making& made) {
    const auto* skip = std::get_if<R::Skip>(&made);
    return skip ? skip->message : std::string();
}

// A copy: the callers hand in temporaries.
R::Made madeOf(const R::Making& made) {
    // A refusal is reported with its message first. The std::get below then throws and ends the
    // test, since there is no toolpath to go on with.
    if (const auto* skip = std::get_if<R::Skip>(&made))
        ADD_FAILURE() << "refused: " << skip->message;
    return std::get<R::Made>(made);
}

// A missing or non-numeric parameter becomes NAN. Comparisons with NAN are false, so EXPECT_NEAR
// fails on it and no test can take it for 0.
double number(const ToolpathSpec& s, const std::string& key) {
    const auto v = s.parameters.get(key);
    return v ? v->doubleValue().value_or(NAN) : NAN;
}

// The marker makes a missing or non-text parameter show up readably when a comparison fails.
std::string textParam(const ToolpathSpec& s, const std::string& key) {
    const auto v = s.parameters.get(key);
    return v && v->stringValue() ? *v->stringValue() : std::string("<none>");
}

// Expected when the bit's name gives no usable angle. The number in the text is the angle the tool
// really gets.
const std::string angleNote = "the bit's angle is not stored where Tavren can read it yet; 90\u00B0 was assumed. A bit "
                              "of the same name in your Tool Library supplies the real shape.";
const std::string tipNote = "the bit's tip radius is not stored where Tavren can read it yet, so it previews as a flat "
                            "end mill. A bit of the same name in your Tool Library supplies the real shape.";
const std::string profileNote = "the bit's profile is not stored where Tavren can read it yet, so it previews as a "
                                "flat end mill. A bit of the same name in your Tool Library supplies the real shape.";

// --- Bits --------------------------------------------------------------------

struct BitRow {
    std::string label;
    int type;
    std::string name;
    bool metric;
    // Both are lengths in the file's unit, inches when metric is false. The wanted values below
    // are different: the diameter is in millimetres and the stepover is a fraction of the
    // diameter.
    double diameter, stepover;
    std::int32_t rpm;
    ToolType wantType;
    double wantDiameter, wantStepover, wantAngle, wantTip;
    std::int64_t wantRPM;
    // Only the notes that makeTool adds itself; the test puts the earlier one in front.
    std::vector<std::string> notes;
};

// The shape rows show where angle and tip come from. "V-Bit 90° (60°)" gives 60, as only the
// bracket counts, and 180° is turned down for 90 with a note. A tapered bit's 0.5° is doubled to
// 1.0, but without a tip in the name its angle stays at 90 and the tip note is added. Type code
// 40, which isn't known, becomes an end mill without a note.
class CrvBitRows : public ::testing::TestWithParam<BitRow> {};

TEST_P(CrvBitRows, MakeTool) {
    const auto& c = GetParam();
    R::RawTool raw = endMill(c.diameter, c.metric);
    raw.type = c.type;
    raw.name = c.name;
    raw.stepover = c.stepover;
    raw.rpm = c.rpm;
    // The list starts filled to show that makeTool appends and doesn't clear what earlier steps
    // noted.
    std::vector<std::string> notes{"earlier"};
    const Tool t = R::makeTool(raw, notes);
    EXPECT_EQ(t.type, c.wantType);
    EXPECT_NEAR(t.diameter, c.wantDiameter, 1e-9);
    EXPECT_NEAR(t.stepover, c.wantStepover, 1e-9);
    EXPECT_NEAR(t.angle, c.wantAngle, 1e-9);
    EXPECT_NEAR(t.tipRadius, c.wantTip, 1e-9);
    EXPECT_EQ(t.spindleRPM, c.wantRPM);
    auto want = c.notes;
    want.insert(want.begin(), "earlier");
    EXPECT_EQ(notes, want);
    EXPECT_EQ(t.name, c.name.empty() ? "Imported tool" : c.name);
    EXPECT_FALSE(t.id.isNil());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CrvBitRows,
    ::testing::Values(
        BitRow{"inchQuarter", 1, "EM", false, 0.25, 0.1, 16000, ToolType::endMill, 6.35, 0.4, 90, 0, 16000, {}},
        BitRow{"inchWideStepover", 1, "EM", false, 0.25, 0.3, 16000, ToolType::endMill, 6.35, 0.95, 90, 0, 16000, {}},
        BitRow{"zeroDiameterZeroRpm", 1, "", true, 0, 0.0001, 0, ToolType::endMill, 0.1, 0.01, 90, 0, 18000, {}},
        BitRow{"vBitAfterParen", 3, "V-Bit 90\u00B0 (60\u00B0)", true, 6, 1, 1, ToolType::vBit, 6, 1.0 / 6, 60, 0, 1, {}},
        BitRow{"vBitNoAngle", 3, "V-Bit", true, 6, 1, 1, ToolType::vBit, 6, 1.0 / 6, 90, 0, 1, {angleNote}},
        BitRow{"engraving180", 4, "Engraver (180\u00B0)", true, 6, 1, 1, ToolType::engraving, 6, 1.0 / 6, 90, 0, 1,
               {angleNote}},
        BitRow{"taperedWithTip", 5, "TBN (0.5\u00B0 tip 0.0625)", false, 0.25, 0.01, 1, ToolType::taperedBallNose,
               6.35, 0.04, 1.0, 1.5875, 1, {}},
        BitRow{"taperedNoTip", 5, "TBN (0.5\u00B0)", false, 0.25, 0.01, 1, ToolType::taperedBallNose, 6.35, 0.04, 90, 0,
               1, {tipNote}},
        BitRow{"radiused", 2, "R", true, 6, 1, 1, ToolType::radiusedEndMill, 6, 1.0 / 6, 90, 0, 1, {tipNote}},
        BitRow{"form", 8, "Ogee", true, 6, 1, 1, ToolType::form, 6, 1.0 / 6, 90, 0, 1, {profileNote}},
        BitRow{"drill", 6, "Drill", true, 6, 1, 1, ToolType::drill, 6, 1.0 / 6, 118, 0, 1, {}},
        BitRow{"ballNose", 0, "BN", true, 6, 1, 1, ToolType::ballNose, 6, 1.0 / 6, 90, 0, 1, {}},
        BitRow{"unknownCode", 40, "X", true, 6, 1, 1, ToolType::endMill, 6, 1.0 / 6, 90, 0, 1, {}}),
    [](const auto& info) { return info.param.label; });

TEST(CrvBits, RatesFollowTheRecordsUnitsWithAFloorOfOne) {
    struct Row {
        std::int32_t units;
        double feed, want;
    };
    // Unit 0 is per second, so 10 becomes 600, and unit 4 is inches per minute, so 100 becomes
    // 2540. Zero and negative feeds end at 1, so a router bit doesn't get a rate that stands still
    // or runs backwards.
    for (const Row& r : {Row{0, 10, 600}, Row{1, 1200, 1200}, Row{4, 100, 2540}, Row{1, 0, 1}, Row{3, -5, 1}}) {
        R::RawTool raw = endMill();
        raw.rateUnits = r.units;
        raw.feed = r.feed;
        raw.plunge = r.feed;
        std::vector<std::string> notes;
        const Tool t = R::makeTool(raw, notes);
        EXPECT_NEAR(t.feedRate, r.want, 1e-9) << r.units << " " << r.feed;
        EXPECT_NEAR(t.plungeRate, r.want, 1e-9);
    }
}

TEST(CrvBits, NameShapes) {
    struct Row {
        std::string name;
        std::optional<double> angle, tip;
    };
    // Angle and tip are read separately, so one can be found without the other. Letter case in
    // "Tip" doesn't matter and a unit after the number is dropped: "TIP 0.5mm" gives 0.5. The tip
    // isn't converted here; makeTool does that. A zero counts as not given.
    const std::vector<Row> rows{
        {"V-Bit (60\u00B0)", 60, {}},
        {"Tapered Ball Nose (1.5\u00B0 Tip 0.25)", 1.5, 0.25},
        {"TBN (2\u00B0 TIP 0.5mm)", 2, 0.5},
        {"60\u00B0 V-Bit", {}, {}},              // no bracket
        {"V (1.2.3\u00B0)", {}, {}},              // two points: not one number
        {"V (\u0663\u0660\u00B0)", {}, {}},       // numeric, but not 0 to 9
        {"V (0\u00B0)", {}, {}},
        {"V (Tip 0)", {}, {}},
        {"V (90\u00B0 tip0.5)", 90, {}},          // "Tip " needs its blank
    };
    for (const auto& r : rows) {
        const auto shape = R::nameShape(r.name);
        EXPECT_EQ(shape.angle, r.angle) << r.name;
        EXPECT_EQ(shape.tip, r.tip) << r.name;
    }
}

// --- Router kinds --------------------------------------------------------------

struct KindRow {
    std::string label;
    Params params;
    // Whether a 3D model's frame is handed in. The rough and finish kinds need one.
    bool frames;
    std::string kind;     // or empty when refused
    std::string refusal;  // verbatim
    // Empty means that no note at all may be there, not just that the first is left unchecked.
    std::string firstNote;
};

const std::string vcarveNote = "depth and bit come from an unconfirmed part of the file. Check them.";
const std::string drillNote = "depth and pecking come from an unconfirmed part of the file. Check them.";

class CrvKindRows : public ::testing::TestWithParam<KindRow> {};

TEST_P(CrvKindRows, MakeSpec) {
    const auto& c = GetParam();
    // Frame 9 lies outside the imported identifiers 1 to 5, so it can't be mistaken for one of the
    // record's vectors.
    const std::vector<Uuid> frames = c.frames ? std::vector<Uuid>{pathOf(9)} : std::vector<Uuid>{};
    const auto made = R::makeSpec(record(c.params), importedPaths(), 1.0, false, frames);
    // A refused record has no spec to look at, so the row ends here.
    if (!c.refusal.empty()) {
        EXPECT_EQ(refusalOf(made), c.refusal);
        return;
    }
    // madeOf returns by value; binding it to a const reference keeps that value alive to the end
    // of the test.
    const auto& m = madeOf(made);
    EXPECT_EQ(m.spec.kind.rawValue, c.kind);
    EXPECT_EQ(m.spec.name, "Toolpath 1");
    if (!c.firstNote.empty()) {
        ASSERT_FALSE(m.notes.empty());
        EXPECT_EQ(m.notes.front(), c.firstNote);
    } else {
        // The streamed text is evaluated only when the check fails, and then the list isn't empty,
        // so front() is fine here.
        EXPECT_TRUE(m.notes.empty()) << m.notes.front();
    }
}

// The rows pin down which key wins. A dialog name beats the type: uiProfileMachineForm with type
// Pocket is a profile. A key starting with _lftd marks a laser toolpath even when the type says
// VCarve. Names are matched by a part of them, so AreaClearToolpath becomes a pocket. RoughMachine
// is accepted with a frame, but Roughing3D is refused as a 3D toolpath. A type stored as a number
// counts as no type.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvKindRows,
    ::testing::Values(
        KindRow{"profileDialog", {{"EditingDialog", txt("uiProfileMachineForm")}, {"ToolpathType", txt("Pocket")}},
                false, "profile", "", ""},
        KindRow{"profileType", {{"ToolpathType", txt("ProfileOutside")}}, false, "profile", "", ""},
        KindRow{"pocketDialog", {{"EditingDialog", txt("uiPocketForm")}, {"ToolpathType", txt("VCarve")}}, false,
                "pocket", "", ""},
        KindRow{"pocketType", {{"ToolpathType", txt("Pocket")}}, false, "pocket", "", ""},
        KindRow{"clearance", {{"ToolpathType", txt("AreaClearToolpath")}}, false, "pocket", "", ""},
        KindRow{"laserDialog", {{"EditingDialog", txt("uiLaserForm")}}, false, "", "laser toolpath", ""},
        KindRow{"laserKey", {{"_lftdStepover", num(0.1)}, {"ToolpathType", txt("VCarve")}}, false, "",
                "laser toolpath", ""},
        KindRow{"vcarve", {{"ToolpathType", txt("VCarveToolpath")}}, false, "vcarve", "", vcarveNote},
        KindRow{"vcarveDialogLower", {{"EditingDialog", txt("uiV-Carve")}}, false, "vcarve", "", vcarveNote},
        KindRow{"engrave", {{"ToolpathType", txt("Engrave")}}, false, "vcarve", "", vcarveNote},
        KindRow{"drill", {{"ToolpathType", txt("DrillToolpath")}}, false, "drill", "", drillNote},
        KindRow{"roughNoModel", {{"ToolpathType", txt("RoughMachine")}}, false, "",
                "3D toolpath without a 3D model Tavren could read", ""},
        KindRow{"roughWithModel", {{"ToolpathType", txt("RoughMachine")}}, true, "3d-rough", "", ""},
        KindRow{"finishWithModel", {{"ToolpathType", txt("FinishMachine")}}, true, "3d-finish", "", ""},
        KindRow{"fluting", {{"ToolpathType", txt("Fluting")}}, false, "", "fluting toolpaths aren't supported yet", ""},
        KindRow{"extruded", {{"EditingDialog", txt("uiExtrudedForm")}}, false, "", "3D toolpath", ""},
        KindRow{"roughingType", {{"ToolpathType", txt("Roughing3D")}}, false, "", "3D toolpath", ""},
        KindRow{"imported", {{"EditingDialog", txt("uiImportedForm")}}, false, "", "imported or gadget toolpath", ""},
        KindRow{"gadget", {{"ToolpathType", txt("luaGadget")}}, false, "", "imported or gadget toolpath", ""},
        KindRow{"unsupported", {{"ToolpathType", txt("Moulding")}}, false, "",
                "unsupported type \u201CMoulding\u201D", ""},
        KindRow{"unrecognized", {{"Other", num(1)}}, false, "", "unrecognized type", ""},
        KindRow{"typeNotText", {{"ToolpathType", num(3)}}, false, "", "unrecognized type", ""}),
    [](const auto& info) { return info.param.label; });

TEST(CrvRouterSpecs, DepthsByScaleAndUnits) {
    struct Row {
        Params params;
        bool inches;
        double start, cut;
    };
    // In the first row the start is 0.1 × 25.4 = 2.54 and the cut 0.05 × 25.4 = 1.27. That lies
    // above the start, so the cut is raised to 0.01 below it, 2.55. _ppdInMM applies to the cut
    // depth alone: in the second row 6 stays 6 while the start is still scaled. A negative start
    // becomes 0, and a missing or NAN cut depth also ends at start + 0.01.
    const std::vector<Row> rows{
        {{{"_ppdStartDepth", num(0.1)}, {"_ppdCutDepth", num(0.05)}}, true, 2.54, 2.55},
        {{{"_ppdStartDepth", num(0.1)}, {"_ppdCutDepth", num(6)}, {"_ppdInMM", yes()}}, true, 2.54, 6},
        {{{"_ppdCutDepth", num(6)}, {"_ppdInMM", yes()}}, false, 0, 6},  // a millimetre project scales by 1 anyway
        {{{"_ppdStartDepth", num(-1)}, {"_ppdCutDepth", whole(3)}}, false, 0, 3},
        {{{"_ppdStartDepth", num(1)}}, false, 1, 1.01},
        {{{"_ppdStartDepth", num(1)}, {"_ppdCutDepth", num(NAN)}}, false, 1, 1.01},
    };
    for (const auto& r : rows) {
        auto params = r.params;
        params["ToolpathType"] = txt("Profile");
        // The scale and the inches flag are set together, as they describe the same file unit.
        const double scale = r.inches ? 25.4 : 1.0;
        const auto& m = madeOf(R::makeSpec(record(params), importedPaths(), scale, r.inches, {}));
        EXPECT_NEAR(m.spec.startDepth, r.start, 1e-9);
        EXPECT_NEAR(m.spec.cutDepth, r.cut, 1e-9);
    }
}

TEST(CrvRouterSpecs, ProfileSideTabsAllowanceDirectionAndRamp) {
    const auto make = [](Params p, double scale = 1.0) {
        // emplace keeps a type the caller has already given and only fills in a missing one.
        p.emplace("ToolpathType", txt("Profile"));
        return madeOf(R::makeSpec(record(p), importedPaths(), scale, scale != 1.0, {}));
    };
    // Side by code, else by the type's name.
    EXPECT_EQ(make({{"_ppdProfileType", whole(0)}}).spec.side, ProfileSide::outside);
    EXPECT_EQ(make({{"_ppdProfileType", whole(1)}}).spec.side, ProfileSide::inside);
    EXPECT_EQ(make({{"_ppdProfileType", whole(2)}}).spec.side, ProfileSide::on);
    // Codes 0, 1 and 2 mean outside, inside and on; a code outside these falls back to on the
    // line.
    EXPECT_EQ(make({{"_ppdProfileType", whole(7)}}).spec.side, ProfileSide::on);
    {
        // Without a side code the word in the type's name decides.
        auto raw = record({{"ToolpathType", txt("Profile Inside")}});
        EXPECT_EQ(madeOf(R::makeSpec(raw, importedPaths(), 1, false, {})).spec.side, ProfileSide::inside);
    }

    // Tabs: an int flag, a count of 0 gives 1, default length and thickness in file units.
    const auto tabs = make({{"_ppdUseTabs", whole(1)}, {"tabsNumTabs", whole(0)}}).spec.tabs;
    // The settings hold the switch, the count, the length and the thickness, in that order.
    EXPECT_EQ(tabs, (TabSettings{true, 1, 0.25, 0.125}));
    // A missing count gives 4 tabs, unlike a stored 0, which gives 1. The default sizes are scaled
    // like stored ones: 0.25 × 25.4 = 6.35 and 0.125 × 25.4 = 3.175.
    EXPECT_EQ(make({{"_ppdUseTabs", yes()}}, 25.4).spec.tabs, (TabSettings{true, 4, 6.35, 3.175}));
    EXPECT_EQ(make({{"_ppdUseTabs", yes()}, {"tabsNumTabs", whole(6)}, {"_ppdTabLength", num(8)},
                    {"_ppdTabThickness", num(2)}})
                  .spec.tabs,
              (TabSettings{true, 6, 8, 2}));
    EXPECT_FALSE(make({{"_ppdUseTabs", yes(false)}}).spec.tabs.enabled);

    // The sign has to survive the scaling: -0.5 in becomes -12.7 mm.
    const auto outside = make({{"_ppdAllowance", num(-0.5)}, {"_ppdProfileType", whole(0)}}, 25.4);
    EXPECT_NEAR(number(outside.spec, "allowance"), -12.7, 1e-9);
    EXPECT_TRUE(outside.notes.empty());
    // The same allowance on an on-the-line profile brings a note, since it has no side to be
    // applied to.
    const auto on = make({{"_ppdAllowance", num(-0.5)}, {"_ppdProfileType", whole(2)}}, 25.4);
    EXPECT_EQ(on.notes, std::vector<std::string>{"its allowance only applies to inside and outside profiles."});
    // An allowance this close to zero counts as none, so no parameter is stored.
    EXPECT_FALSE(make({{"_ppdAllowance", num(1e-13)}}).spec.parameters.get("allowance"));

    EXPECT_EQ(make({{"_ppdCutDirection", whole(1)}}).spec.direction, CutDirection::conventional);
    EXPECT_EQ(make({{"_ppdCutDirection", whole(0)}}).spec.direction, CutDirection::climb);
    // The key is matched by its ending, so the prefix may differ.
    EXPECT_EQ(make({{"zzCutDirection", whole(1)}}).spec.direction, CutDirection::conventional);
    // Text is no direction, and the integer under the other matching key still counts.
    EXPECT_EQ(make({{"_ppdCutDirection", txt("x")}, {"ACutDirection", whole(1)}}).spec.direction,
              CutDirection::conventional);
    EXPECT_EQ(make({}).spec.direction, CutDirection::climb);

    // An angle of 60 is held to 45.
    const auto steep = make({{"_mcrdDoRamping", yes()}, {"_mcrdRampingAngle", num(60)}}).spec;
    EXPECT_EQ(steep.parameters.get("ramp"), ParameterValue::ofBool(true));
    EXPECT_NEAR(number(steep, "rampAngle"), 45, 1e-12);
    // A non-zero integer switches ramping on just as a bool does. An angle of 0 isn't stored, but
    // the ramp itself stays on.
    const auto flat = make({{"_mtpkptpdDoRamping", whole(2)}, {"_mcrdRampingAngle", num(0)}}).spec;
    EXPECT_EQ(flat.parameters.get("ramp"), ParameterValue::ofBool(true));
    EXPECT_FALSE(flat.parameters.get("rampAngle"));

    // Nothing read, nothing set: a plain profile keeps no parameters.
    EXPECT_TRUE(make({}).spec.parameters.isEmpty());
}

TEST(CrvRouterSpecs, PocketVCarveAndDrill) {
    const auto pocket = [](Params p) {
        p.emplace("ToolpathType", txt("Pocket"));
        return madeOf(R::makeSpec(record(p), importedPaths(), 1, false, {}));
    };
    // Strategy 2 isn't known, so offset clearing is used. That is the default and needs no
    // parameter, which leaves the note as the only trace.
    const auto odd = pocket({{"_mtpkpdStrategy", whole(2)}});
    EXPECT_EQ(odd.notes, std::vector<std::string>{"its clearing strategy (2) is not understood; offset clearing was used."});
    EXPECT_TRUE(odd.spec.parameters.isEmpty());
    const auto raster = pocket({{"_mtpkpdDoRaster", yes()}, {"_mtpkpdRasterAngle", num(30)}});
    EXPECT_EQ(textParam(raster.spec, "clearing"), "raster");
    EXPECT_NEAR(number(raster.spec, "rasterAngle"), 30, 1e-12);
    // Strategy 1 and the raster flag above both lead to raster clearing; strategy 0 is offset
    // clearing and stores nothing.
    EXPECT_EQ(textParam(pocket({{"_mtpkpdStrategy", whole(1)}}).spec, "clearing"), "raster");
    EXPECT_TRUE(pocket({{"_mtpkpdStrategy", whole(0)}}).spec.parameters.isEmpty());

    const auto vcarve = [](Params p, R::RawTool tool, double scale = 1) {
        p.emplace("ToolpathType", txt("VCarve"));
        // Every V-carve record here gets a start depth of 2, so the check for a start depth of 0
        // below shows that the key isn't used.
        p.emplace("_vcStartDepth", num(2));
        return madeOf(R::makeSpec(record(p, {1}, tool), importedPaths(), scale, scale != 1, {}));
    };
    R::RawTool vbit = endMill(6);
    vbit.type = 3;
    vbit.name = "V (90\u00B0)";
    // Without a flat depth a V-bit may go as deep as its full width allows: radius 3 / tan(45°) =
    // 3 mm.
    EXPECT_NEAR(vcarve({}, vbit).spec.cutDepth, 3, 1e-9);
    EXPECT_EQ(vcarve({}, vbit).spec.startDepth, 0);
    vbit.name = "V (0.5\u00B0)";
    // Half of 0.5° would be 0.25°, but the wanted depth uses 0.5°. The half-angle has a lower
    // limit, which holds the depth to about 344 mm as the tangent nears zero.
    EXPECT_NEAR(vcarve({}, vbit).spec.cutDepth, 3 / std::tan(0.5 * M_PI / 180), 1e-6);
    // A bit without a V shape has no such depth, so 1 mm is set.
    EXPECT_NEAR(vcarve({}, endMill()).spec.cutDepth, 1.0, 1e-12);
    EXPECT_NEAR(vcarve({{"_vcFlatDepth", num(0.1)}}, endMill(), 25.4).spec.cutDepth, 2.54, 1e-9);
    // A negative flat depth counts as missing and gives the 1 mm default.
    EXPECT_NEAR(vcarve({{"_vcFlatDepth", num(-1)}}, endMill()).spec.cutDepth, 1.0, 1e-12);
    // Here the first matching key settles it. It holds text, so the default applies and the 4
    // under the second key isn't used. The peck depth below behaves differently.
    EXPECT_NEAR(vcarve({{"aFlatDepth", txt("x")}, {"bFlatDepth", num(4)}}, endMill()).spec.cutDepth, 1.0, 1e-12);

    const auto drill = [](Params p) {
        p.emplace("ToolpathType", txt("Drilling"));
        return madeOf(R::makeSpec(record(p), importedPaths(), 25.4, true, {}));
    };
    // The peck search ignores letter case and passes over text until it finds a number: aPeck is
    // skipped, and bPECKDepth gives 0.1 × 25.4 = 2.54 before cpeck is reached.
    EXPECT_NEAR(drill({{"aPeck", txt("deep")}, {"bPECKDepth", num(0.1)}, {"cpeck", num(0.2)}}).spec.peckDepth, 2.54,
                1e-9);
    EXPECT_EQ(drill({}).spec.peckDepth, 0);
    // Ramping keys have no effect on a drill toolpath, even when they are switched on.
    EXPECT_FALSE(drill({{"_ddDoRamping", yes()}, {"_mcrdDoRamping", yes()}}).spec.parameters.get("ramp"));
}

TEST(CrvRouterSpecs, MissingVectors) {
    const Params p{{"ToolpathType", txt("VCarve")}};
    // Vectors 7, 8 and 9 have no path. The ones that are left keep their order, and the toolpath
    // is still made.
    const auto three = madeOf(R::makeSpec(record(p, {1, 7, 2, 8, 9}), importedPaths(), 1, false, {}));
    EXPECT_EQ(three.spec.pathIDs, (std::vector{pathOf(1), pathOf(2)}));
    ASSERT_GE(three.notes.size(), 2u);
    // The note on missing shapes comes before the one for the kind. Its wording changes between
    // one shape and several.
    EXPECT_EQ(three.notes[0], "3 shapes weren't imported, so it may cut less than in the original file.");
    EXPECT_EQ(three.notes[1], vcarveNote);
    const auto one = madeOf(R::makeSpec(record(p, {1, 1, 7}), importedPaths(), 1, false, {}));
    EXPECT_EQ(one.spec.pathIDs, (std::vector{pathOf(1), pathOf(1)}));  // repeats kept
    EXPECT_EQ(one.notes[0], "1 shape wasn't imported, so it may cut less than in the original file.");
    // With no vector left the toolpath is refused rather than made empty. A record that lists none
    // at all gets the same message.
    EXPECT_EQ(refusalOf(R::makeSpec(record(p, {6, 7, 8, 9, 10}), importedPaths(), 1, false, {})),
              "its vectors were not imported");
    EXPECT_EQ(refusalOf(R::makeSpec(record(p, {}), importedPaths(), 1, false, {})), "its vectors were not imported");
}

// --- Laser ------------------------------------------------------------------------

const std::string powerModeNote =
    "the file doesn't say constant (M3) or dynamic (M4) power; your laser's setting in Tavren is used.";
const std::string powerNote = "the power isn't in the file, so 30% was set. Check it.";

// A made-up scan over a total of 100: the share that counts as scanning, and the part of that
// share running the other way. along(0.7, 0.3) gives 100, 70 and 21.
CrvMoveReader::ScanStats along(double share, double reversed = 0) { return {100, 100 * share, 100 * share * reversed}; }

R::Made laserOf(Params p, std::optional<CrvMoveReader::ScanStats> scan = along(1), double scale = 1, R::RawTool tool = endMill()) {
    // Power and line spacing are filled in unless the caller gave them, so their missing-value
    // notes don't turn up in tests about something else. A test that needs one of them missing
    // calls makeLaserSpec directly.
    p.emplace("_ptdMaxPower", num(50));
    p.emplace("_lftdStepover", num(0.1));
    return madeOf(R::makeLaserSpec(record(p, {1}, tool), importedPaths(), scale, scan));
}

TEST(CrvLaserSpecs, RefusalsPowerSpeedAndBeam) {
    // The picture dialog leads to a refusal even though the power is there and the vectors were
    // imported.
    EXPECT_EQ(refusalOf(R::makeLaserSpec(record({{"EditingDialog", txt("uiLaserImageForm")}, {"_ptdMaxPower", num(80)}}),
                                         importedPaths(), 1, along(1))),
              "laser picture toolpath; place the picture in Tavren and use Laser Image");
    EXPECT_EQ(refusalOf(R::makeLaserSpec(record({}, {8}), importedPaths(), 1, along(1))), "its vectors were not imported");

    struct PowerRow {
        std::optional<double> power;
        double want;
        bool noted;
    };
    // Percent becomes a fraction, 80 to 0.8. The valid range runs above 0 and up to 100, so 0, 120
    // and a missing value are replaced by 0.3 with a note.
    for (const auto& r : {PowerRow{80, 0.8, false}, PowerRow{100, 1.0, false}, PowerRow{0, 0.3, true},
                          PowerRow{120, 0.3, true}, PowerRow{{}, 0.3, true}}) {
        Params p{{"_lftdStepover", num(0.1)}};
        if (r.power)
            p["_ptdMaxPower"] = num(*r.power);
        const auto m = madeOf(R::makeLaserSpec(record(p), importedPaths(), 1, along(1)));
        EXPECT_NEAR(m.spec.tool.laserPower, r.want, 1e-12);
        EXPECT_EQ(std::count(m.notes.begin(), m.notes.end(), powerNote), r.noted ? 1 : 0);
    }
    // The percentage is shown rounded to a whole number, 12.5 as 13.
    const auto minimum = laserOf({{"_ptdMinPower", num(12.5)}});
    EXPECT_EQ(minimum.notes.front(), "The file's minimum power (13%) isn't used by Tavren.");
    // 1e300 fits no built-in integer type, so the text can't go through one. The 30 characters
    // compared cover the fixed words and the first four digits.
    const auto huge = laserOf({{"_ptdMinPower", num(1e300)}});  // shown, never stops the import
    EXPECT_EQ(huge.notes.front().substr(0, 30), "The file's minimum power (1000");

    R::RawTool still = endMill();
    // A router bit would get a rate of 1 here. For a laser a feed of 0 means unknown, so both
    // rates become 3000 and the record's plunge of 400 is dropped.
    still.feed = 0;
    const auto speed = laserOf({}, along(1), 1, still);
    EXPECT_EQ(speed.spec.tool.feedRate, 3000);
    EXPECT_EQ(speed.spec.tool.plungeRate, 3000);
    EXPECT_EQ(speed.notes.front(), "the speed isn't in the file, so 3000 mm/min was set. Check it.");

    struct BeamRow {
        double diameter;
        bool metric;
        double want;
    };
    // 0.004 in is 0.1016 mm. A beam of 0.005 mm is raised to 0.01, but 0 means that none was
    // stored and gives the default 0.1 instead of the lower limit.
    for (const auto& r : {BeamRow{0.004, false, 0.1016}, BeamRow{0.005, true, 0.01}, BeamRow{0, true, 0.1}}) {
        const Tool t = laserOf({}, along(1), 1, endMill(r.diameter, r.metric)).spec.tool;
        EXPECT_NEAR(t.diameter, r.want, 1e-12) << r.diameter;
        EXPECT_EQ(t.type, ToolType::laser);
        // The record's spindle speed, stepover and pass depth belong to a router bit, so the laser
        // tool gets fixed values in their place. The feed is taken from the record.
        EXPECT_EQ(t.spindleRPM, 0);
        EXPECT_EQ(t.stepover, 1.0);
        EXPECT_EQ(t.stepdown, 0.1);
        EXPECT_EQ(t.angle, 90);
        EXPECT_EQ(t.feedRate, 1200);
        EXPECT_EQ(t.tipRadius, 0);
    }
    R::RawTool unnamed = endMill();
    unnamed.name.clear();
    EXPECT_EQ(laserOf({}, along(1), 1, unnamed).spec.tool.name, "Imported laser");
}

TEST(CrvLaserSpecs, FillOrCutFromTheMoves) {
    // With no scan result a fill is assumed and noted, and bidirectional stays unset because
    // nothing is known about the directions.
    const auto unread = laserOf({}, std::nullopt);
    EXPECT_EQ(unread.spec.kind.rawValue, "laser-fill");
    EXPECT_FALSE(unread.spec.parameters.get("bidirectional"));
    EXPECT_EQ(unread.notes, (std::vector<std::string>{"fill or outline couldn't be read, so it's a fill. Check it.",
                                                       powerModeNote}));

    // A scanning share of 0.7 is enough for a fill, while 0.5 further down makes a cut. A reversed
    // part of 0.3 counts as scanning both ways and 0.2 does not.
    const auto fill = laserOf({}, along(0.7, 0.3));
    EXPECT_EQ(fill.spec.kind.rawValue, "laser-fill");
    EXPECT_EQ(fill.spec.side, ProfileSide::on);
    EXPECT_EQ(fill.spec.parameters.get("bidirectional"), ParameterValue::ofBool(true));
    EXPECT_EQ(laserOf({}, along(0.7, 0.2)).spec.parameters.get("bidirectional"), ParameterValue::ofBool(false));
    EXPECT_EQ(fill.notes, std::vector<std::string>{powerModeNote});
    EXPECT_EQ(textParam(fill.spec, "mode"), "fill");
    EXPECT_EQ(textParam(laserOf({{"DoOutline", whole(1)}}).spec, "mode"), "fillLine");

    // The overscan and line angle belong to fills. On a cut they are dropped without the overscan
    // note.
    const auto cut = laserOf({{"_lftdOverscanPct", num(5)}, {"_lftdLineAngle", num(30)}}, along(0.5));
    EXPECT_EQ(cut.spec.kind.rawValue, "laser-cut");
    EXPECT_EQ(cut.spec.side, ProfileSide::on);
    EXPECT_EQ(cut.notes, (std::vector<std::string>{
                             "cut on the line from an unconfirmed part of the file. Check the side.", powerModeNote}));
    // A cut keeps only passes and follow-surface.
    std::set<std::string> keys;
    for (const auto& [k, v] : cut.spec.parameters.storage)
        keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"passes", "followSurface"}));
    // A stored profile type still sets the side when the moves say cut.
    EXPECT_EQ(laserOf({{"_lftdProfileType", whole(0)}}, along(0)).spec.side, ProfileSide::outside);
    EXPECT_EQ(laserOf({{"_lftdProfileType", whole(1)}}, along(0)).spec.side, ProfileSide::inside);
    // Moves with a total length of 0 have no share to work out, and they count as a cut.
    EXPECT_EQ(laserOf({}, CrvMoveReader::ScanStats{0, 0, 0}).spec.kind.rawValue, "laser-cut");
}

TEST(CrvLaserSpecs, FillParameters) {
    struct IntervalRow {
        double stepover;
        bool inMM;
        double scale, want;
    };
    // 0.004 × 25.4 = 0.1016. The interval is held between 0.02 and 5.0, which the second and third
    // rows reach. In the last row _lftdInMM keeps 0.3 as it is; scaled, it would be 7.62 and be
    // cut down to 5.
    for (const auto& r : {IntervalRow{0.004, false, 25.4, 0.1016}, IntervalRow{0.001, false, 1, 0.02},
                          IntervalRow{10, false, 1, 5.0}, IntervalRow{0.3, true, 25.4, 0.3}}) {
        Params p{{"_lftdStepover", num(r.stepover)}};
        if (r.inMM)
            p["_lftdInMM"] = yes();
        EXPECT_NEAR(number(laserOf(p, along(1), r.scale).spec, "lineInterval"), r.want, 1e-12) << r.stepover;
    }
    // laserOf would fill in the spacing, so this record is made directly.
    const auto noSpacing = madeOf(R::makeLaserSpec(record({{"_ptdMaxPower", num(50)}}), importedPaths(), 1, along(1)));
    EXPECT_FALSE(noSpacing.spec.parameters.get("lineInterval"));
    EXPECT_EQ(noSpacing.notes.front(), "the line spacing isn't in the file, so Tavren's 0.1 mm was set.");

    // A line has the same direction after half a turn, so angles are brought into the range from 0
    // up to but not including 180: -30 + 180 = 150 and 400 - 360 = 40.
    for (const auto& [angle, want] : std::vector<std::pair<double, double>>{{-30, 150}, {400, 40}, {180, 0}, {0, 0}})
        EXPECT_NEAR(number(laserOf({{"_lftdLineAngle", num(angle)}}).spec, "scanAngle"), want, 1e-12) << angle;
    EXPECT_EQ(laserOf({{"_lftdIsCrossHatch", whole(1)}}).spec.parameters.get("crossHatch"), ParameterValue::ofBool(true));

    // An overscan of 0 means the same as a percentage and as a length, so it is stored. Five
    // percent has no known length here, and the parameter is left out with a note.
    EXPECT_EQ(laserOf({{"_lftdOverscanPct", num(0)}}).spec.parameters.get("overscan"), ParameterValue::ofDouble(0.0));
    const auto over = laserOf({{"_lftdOverscanPct", num(5)}});
    EXPECT_FALSE(over.spec.parameters.get("overscan"));
    EXPECT_EQ(over.notes, (std::vector<std::string>{"The file's overscan (5%) can't be converted, so Tavren's 2 mm was set.",
                                                     powerModeNote}));

    struct PassRow {
        std::optional<std::int64_t> repeats;
        std::int64_t want;
    };
    // The passes are held between 1 and 50, and a missing count gives 1.
    for (const auto& r : {PassRow{0, 1}, PassRow{80, 50}, PassRow{{}, 1}, PassRow{3, 3}}) {
        Params p;
        if (r.repeats)
            p["_mctddNumRepeats"] = whole(*r.repeats);
        EXPECT_EQ(laserOf(p).spec.parameters.get("passes"), ParameterValue::ofInteger(r.want));
    }
    EXPECT_EQ(textParam(laserOf({{"_lftdProjectOntoModel", yes()}}).spec, "followSurface"), "auto");
    EXPECT_EQ(textParam(laserOf({}).spec, "followSurface"), "off");
}

TEST(CrvLaserSpecs, NoteOrder) {
    R::RawTool still = endMill();
    still.feed = 0;
    // This record sets off the fallbacks all at once: vector 9 has no path, the power and spacing
    // are missing, the feed is 0 and the moves are unread. The comparison pins the order of the
    // notes, with the power mode last, as well as their wording.
    const auto m = madeOf(R::makeLaserSpec(record({{"_ptdMinPower", num(5)}, {"_lftdOverscanPct", num(3)}}, {1, 9}, still),
                                           importedPaths(), 1, std::nullopt));
    EXPECT_EQ(m.notes, (std::vector<std::string>{
                           "1 shape wasn't imported, so it may burn less than in the original file.", powerNote,
                           "The file's minimum power (5%) isn't used by Tavren.",
                           "the speed isn't in the file, so 3000 mm/min was set. Check it.",
                           "fill or outline couldn't be read, so it's a fill. Check it.",
                           "the line spacing isn't in the file, so Tavren's 0.1 mm was set.",
                           "The file's overscan (3%) can't be converted, so Tavren's 2 mm was set.", powerModeNote}));
}

// --- 3D ------------------------------------------------------------------------

TEST(Crv3DSpecs, RasterDirectionAllowanceAndBoundary) {
    // Path 1 is both a frame and one of the record's vectors, which shows below that it isn't
    // listed twice.
    const std::vector<Uuid> frames{pathOf(1), pathOf(9)};
    const auto finish = [&](Params p) { return R::make3DSpec(record(p, {1, 2}), false, frames, 25.4, importedPaths()); };
    struct Row {
        double angle;
        std::string direction, note;
    };
    // The angle is taken modulo 180 and goes to the nearer axis, with the ties at 45 and 135 going
    // to X. For example -60.5 becomes 119.5, which is 29.5 from Y. Up to 1° off an axis brings no
    // note, so 270.5, or 90.5, passes quietly. The note shows the file's own angle, rounded: -61.
    for (const auto& r : std::vector<Row>{
             {90, "y", ""},
             {30, "x", "The file's 30\u00B0 raster angle isn't available; Tavren runs along X."},
             {45, "x", "The file's 45\u00B0 raster angle isn't available; Tavren runs along X."},
             {135, "x", "The file's 135\u00B0 raster angle isn't available; Tavren runs along X."},
             {100, "y", "The file's 100\u00B0 raster angle isn't available; Tavren runs along Y."},
             {-60.5, "y", "The file's -61\u00B0 raster angle isn't available; Tavren runs along Y."},
             {1, "x", ""},
             {179, "x", ""},
             {270.5, "y", ""},
         }) {
        const auto m = finish({{"_pkpdRasterAngle", num(r.angle)}});
        EXPECT_EQ(textParam(m.spec, "rasterDirection"), r.direction) << r.angle;
        EXPECT_EQ(m.notes, r.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.note}) << r.angle;
    }
    EXPECT_EQ(textParam(finish({{"_pkpdRasterAngle", num(90)}, {"_pkpdDo2ndRaster", yes()}}).spec, "rasterDirection"), "xy");

    // The roughing allowance is a length in the file's unit: 0.02 × 25.4 = 0.508 mm.
    const auto rough = R::make3DSpec(record({{"_pkpdRoughingAllowance", num(0.02)}, {"_pkpdRasterAngle", num(90)}}),
                                     true, frames, 25.4, importedPaths());
    EXPECT_EQ(rough.spec.kind.rawValue, "3d-rough");
    EXPECT_EQ(textParam(rough.spec, "rasterDirection"), "x");  // the finishing key is not read
    EXPECT_NEAR(number(rough.spec, "allowance"), 0.508, 1e-12);
    EXPECT_EQ(rough.spec.startDepth, 0);
    EXPECT_EQ(rough.spec.cutDepth, 0);

    // Vectors join the frames only with the boundary value 2, the frame listed once.
    EXPECT_EQ(finish({}).spec.pathIDs, frames);
    EXPECT_EQ(finish({{"_pkpdBoundaryType", num(1)}}).spec.pathIDs, frames);
    // The frames come first, then the vectors that aren't among them: 1 and 9, then 2.
    EXPECT_EQ(finish({{"_pkpdBoundaryType", whole(2)}}).spec.pathIDs, (std::vector{pathOf(1), pathOf(9), pathOf(2)}));
    // Of two such keys the one stored first counts, whatever their order by name.
    auto twoKeys = record({{"aBoundaryType", num(0)}, {"bBoundaryType", num(2)}}, {1, 2});
    // record() lists the keys by name, so the stored order is set by hand. Taken by name, the 0
    // would win and vector 2 would be left out.
    twoKeys.paramOrder = {"bBoundaryType", "aBoundaryType"};
    EXPECT_EQ(R::make3DSpec(twoKeys, false, frames, 1, importedPaths()).spec.pathIDs,
              (std::vector{pathOf(1), pathOf(9), pathOf(2)}));

    R::RawTool ball = endMill();
    ball.type = 2;
    const auto bitNotes = R::make3DSpec(record({{"_pkpdRasterAngle", num(30)}}, {1}, ball), false, frames, 1, importedPaths());
    ASSERT_EQ(bitNotes.notes.size(), 2u);
    // Notes about the bit come before the one about the raster angle.
    EXPECT_EQ(bitNotes.notes[0], tipNote);
}

// --- Clearances and counts --------------------------------------------------------

ToolpathSpec specNamed(std::string name, ToolpathKind kind, std::vector<Uuid> paths, ToolType bit = ToolType::endMill) {
    ToolpathSpec s;
    // Each spec gets its own id, since the clearance test marks specs by id and compares whole
    // specs.
    s.id = Uuid::random();
    s.name = std::move(name);
    s.kind = std::move(kind);
    s.pathIDs = std::move(paths);
    s.tool.type = bit;
    // A bit named after its spec shows whether a paired clearance kept its own bit or took its
    // parent's.
    s.tool.name = s.name + " bit";
    return s;
}

TEST(CrvClearances, PairWithTheirParentOnly) {
    const auto a = pathOf(1), b = pathOf(2);
    const auto vcarve = specNamed("V-Carve 1", ToolpathKind::vcarve, {a, b});
    // The paths are the parent's in another order and with a repeat, and they still pair: the set
    // counts, not the list.
    const auto clear = specNamed("V-Carve 1 [Clear 1]", ToolpathKind::pocket, {b, a, a});
    const auto pocket = specNamed("Pocket 2", ToolpathKind::pocket, {a});
    const auto pocketClear = specNamed("Pocket 2 [Clear 12]", ToolpathKind::pocket, {a});
    // This spec and the two after it each break one condition: the [Clear n] mark isn't at the end
    // of the name, the set of paths differs from the parent's, or the spec isn't marked by the
    // callback.
    const auto trailing = specNamed("V-Carve 1 [Clear 1] copy", ToolpathKind::pocket, {a, b});
    const auto otherSet = specNamed("V-Carve 1 [Clear 2]", ToolpathKind::pocket, {a});
    const auto unmarked = specNamed("V-Carve 1 [Clear 3]", ToolpathKind::pocket, {a, b});
    // The first clearance stands before its parent, so pairing can't rely on having met the parent
    // already.
    const std::vector<ToolpathSpec> in{clear, vcarve, pocket, pocketClear, trailing, otherSet, unmarked};
    const std::set<Uuid> marked{clear.id, pocketClear.id, trailing.id, otherSet.id};
    std::vector<ImportNote> notes;
    const auto out = R::pairClearances(in, [&](const ToolpathSpec& s) { return marked.contains(s.id); }, notes);

    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out[0].kind.rawValue, "area-clearance");
    EXPECT_EQ(out[0].name, "V-Carve 1 clearance");
    // The parent's own path list replaces {b, a, a}, while the bit checked below stays the
    // clearance's own.
    EXPECT_EQ(out[0].pathIDs, vcarve.pathIDs);
    EXPECT_EQ(out[0].tool, clear.tool);
    // The link to the parent is its id as text, not its name.
    EXPECT_EQ(out[0].parameters.get("clearFor"), ParameterValue::ofString(vcarve.id.string()));
    EXPECT_EQ(out[3].kind.rawValue, "area-clearance");
    EXPECT_EQ(out[3].name, "Pocket 2 clearance");
    // Parents and specs that don't pair come through unchanged and in their old places.
    for (std::size_t i : {1u, 2u, 4u, 5u, 6u})
        EXPECT_EQ(out[i], in[i]) << i;
    // The clearance of a V-carve asks for a check, while the one of a pocket is only reported as
    // imported. Both notes carry the clearance's original name.
    EXPECT_EQ(notes, (std::vector<ImportNote>{
                         ImportNote::check("came in as the clearance bit of V-Carve 1, from an unconfirmed part of the "
                                           "file. Check it.",
                                           "V-Carve 1 [Clear 1]"),
                         ImportNote::imported("the clearance bit of Pocket 2", "Pocket 2 [Clear 12]")}));
}

TEST(CrvClearances, CountsAndTheRecalculationPhrase) {
    const auto router = [](std::string kind) { return specNamed("r", ToolpathKind(std::move(kind)), {}); };
    const auto laser = specNamed("l", ToolpathKind("laser-fill"), {}, ToolType::laser);
    struct Row {
        std::vector<ToolpathSpec> specs;
        std::vector<ImportNote> want;
    };
    // A toolpath of the kind imported-moves counts as a router toolpath but isn't recalculated.
    // The first row therefore has 3 router and 1 laser toolpaths, of which 3 are recalculated. The
    // phrase says "the toolpath" for a single one, "every toolpath" when that covers all of
    // several, and a number otherwise. With nothing to recalculate the check note is left out, and
    // an empty list gives no notes.
    const std::vector<Row> rows{
        {{router("profile"), router("imported-moves"), router("pocket"), laser},
         {ImportNote::imported("3 router toolpaths, 1 laser toolpath"),
          ImportNote::check("Tavren recalculates 3 of the toolpaths. Check depths, bits and feeds.")}},
        {{router("profile")},
         {ImportNote::imported("1 router toolpath"),
          ImportNote::check("Tavren recalculates the toolpath. Check depths, bits and feeds.")}},
        {{laser, laser},
         {ImportNote::imported("2 laser toolpaths"),
          ImportNote::check("Tavren recalculates every toolpath. Check depths, bits and feeds.")}},
        {{router("imported-moves")}, {ImportNote::imported("1 router toolpath")}},
        {{}, {}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(R::counts(r.specs), r.want);
}

} // namespace
