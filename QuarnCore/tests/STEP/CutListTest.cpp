/*
 * Builds one project that covers the cut kinds and the reasons for skipping, turns it into a cut
 * list, and compares its JSON with a stored golden file. The list is then parsed back and built
 * again under another locale to show that the text is stable. Further tests pin number and string
 * formatting and how the parser treats bad input. Golden supplies both the project and the
 * results, and the order of its toolpaths fixes the indexes used in the checks.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ResultTable.h"
#include "QuarnCore/STEP/CutList.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"

using namespace quarn;

namespace {

std::filesystem::path cutListDir() { return std::filesystem::path(QUARN_FIXTURES_DIR) / "cutlist"; }

Tool endMill(double d) {
    Tool t;
    t.id = Uuid::random();
    t.name = "Bit";
    t.diameter = d;
    t.stepdown = 2;
    return t;
}

// A design that reaches every kind of cut and every reason to skip one.
struct Golden {
    Project project;
    // Toolpaths without an entry here are skipped as not calculated, so the two members have to be
    // kept in step.
    ResultTable results;

    Golden() {
        JobSetup job = Project::defaultJob();
        // Quotes, a backslash, a tab, a control character and non-ASCII text send the job name
        // through the string escaping in the golden file.
        job.name = "Sign \"A\\B\"\t\x01 看板";
        job.width = 200;
        job.height = 100;
        job.thickness = 12;
        auto rect = VectorPath(Uuid::random(), {{0, 0}, {50, 0}, {50, 30}, {0, 30}}, true);
        auto round = VectorPath(Uuid::random(), PathCurve({60, 10}, {PathSegment::arc({80, 10}, 1), PathSegment::arc({60, 10}, 1)}), true);
        // The only open shape. A pocket holding it together with the rectangle is still cut, while
        // a pocket of this shape alone is skipped.
        auto open = VectorPath(Uuid::random(), PathCurve({0, 50}, {PathSegment::cubic({10, 60}, {20, 40}, {30, 50})}), false);
        auto hole6 = VectorPath(Uuid::random(), PathCurve::circle({100, 50}, 3), true);
        // Its diameter is 6.0000004, close enough to 6 to share a drill with the previous hole.
        // The next one, at 5.9, is too narrow for the 6 mm bit.
        auto hole6b = VectorPath(Uuid::random(), PathCurve::circle({120, 50}, 3.0000002), true);
        auto hole59 = VectorPath(Uuid::random(), PathCurve::circle({140, 50}, 2.95), true);
        project = Project(job, {rect, round, open, hole6, hole6b, hole59});
        Layer quiet(Uuid::random(), "No output", "#FF0000");
        quiet.output = false;
        project.layers.mutate().push_back(quiet);

        // The default depth equals the job's thickness of 12, so a spec goes right through unless
        // it says otherwise. Ids are random, so they can't appear in the golden text.
        auto spec = [&](const char* name, const char* kind, std::vector<Uuid> ids, double depth = 12) {
            ToolpathSpec s;
            s.id = Uuid::random();
            s.name = name;
            s.kind = ToolpathKind(kind);
            s.tool = endMill(6);
            s.pathIDs = std::move(ids);
            s.cutDepth = depth;
            return s;
        };
        // The first seven entries become cuts 0 to 6 and the remaining seven are skipped, in this
        // order. Inserting one shifts the indexes and the list of reasons in the test.
        std::vector<ToolpathSpec> specs;
        auto outside = spec("Outside", "profile", {rect.id, round.id, open.id});
        outside.tabs = {true, 4, 6.35, 3.175};
        outside.parameters.set("cornerRelief", ParameterValue::ofString("dogbone"));
        outside.parameters.set("cornerAngle", 120.0);
        outside.parameters.set("finalCut", ParameterValue::ofBool(true));
        outside.parameters.set("finalCutAmount", 0.3);
        outside.parameters.set("allowance", 0.1);
        specs.push_back(outside);
        auto inside = spec("Inside", "profile", {rect.id});
        inside.side = ProfileSide::inside;
        inside.parameters.set("cornerRelief", ParameterValue::ofString("tbone"));
        inside.parameters.set("tboneSide", ParameterValue::ofString("shorter"));
        ProfileStrategy::setBottom(ProfileStrategy::Bottom::thinLast, inside);
        inside.parameters.set("lastLayerThickness", 0.8);
        specs.push_back(inside);
        auto skin = spec("Skin", "profile", {round.id});
        ProfileStrategy::setBottom(ProfileStrategy::Bottom::skin, skin);
        // Leaves 0.5 of the 12 mm stock, which gives the cut depth of 11.5 checked below.
        skin.parameters.set("skinThickness", 0.5);
        specs.push_back(skin);
        auto pocket = spec("Pocket", "pocket", {rect.id, open.id}, 4);
        pocket.parameters.set("cornerRelief", ParameterValue::ofString("dogbone"));
        specs.push_back(pocket);
        specs.push_back(spec("Clear", "area-clearance", {round.id}, 2));
        specs.push_back(spec("Drill", "drill", {hole6.id, round.id}, 8));
        specs.push_back(spec("Bore", "com.quarn.sample.helical-bore", {hole6.id, hole6b.id, hole59.id}, 12));
        auto laser = spec("Laser", "laser-cut", {rect.id});
        laser.tool.type = ToolType::laser;
        specs.push_back(laser);
        specs.push_back(spec("V", "vcarve", {rect.id}));
        specs.push_back(spec("Moves", "imported-moves", {}));
        specs.push_back(spec("Open pocket", "pocket", {open.id}));
        auto later = spec("Later", "profile", {rect.id});
        auto hidden = spec("Hidden", "profile", {rect.id});
        hidden.layerID = quiet.id;
        auto off = spec("Off", "profile", {rect.id});
        off.exportEnabled = false;
        specs.push_back(later);
        specs.push_back(hidden);
        specs.push_back(off);
        project.toolpaths.mutate() = specs;
        // Hidden and Off do get results, so their own settings are what rules them out, not a
        // missing calculation.
        for (const auto& s : specs)
            if (s.name != std::string("Later")) results.set(s.id, ToolpathResult{s.id, s.tool, {}, {}});
    }
};

// Binary mode keeps line endings as stored, for a byte-for-byte comparison. A file that can't be
// opened reads as empty text, so the comparison fails instead of this helper.
std::string readCutListFile(const std::string& name) {
    std::ifstream in(cutListDir() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CutList, GoldenJsonAndSkipReasons) {
    Golden g;
    auto list = CutList::build(g.project, g.results, true, std::nullopt);
    // With the variable set, the golden file is rewritten first and the comparison below then
    // reads that new text, so such a run proves nothing about the old contents.
    if (std::getenv("QUARN_WRITE_GOLDEN")) {
        std::filesystem::create_directories(cutListDir());
        std::ofstream(cutListDir() / "golden.json", std::ios::binary) << list.json();
    }
    EXPECT_EQ(list.json(), readCutListFile("golden.json"));
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const auto& s : list.skipped) skipped.push_back({s.name, s.reason});
    EXPECT_EQ(skipped, (std::vector<std::pair<std::string, std::string>>{
                           {"Laser", "laser toolpaths don't change the solid"},
                           {"V", "no exact surface (export 3MF or OBJ for it)"},
                           {"Moves", "imported moves have no exact shape"},
                           {"Open pocket", "no shapes it can cut"},
                           {"Later", "not calculated yet"},
                           {"Hidden", "its layer's output is off"},
                           {"Off", "turned off"}}));
    EXPECT_EQ(list.included.size(), 7u);
    EXPECT_EQ(list.parts, CutList::Parts::partsOnly);
    EXPECT_TRUE(list.partsOnlyDropsTabs());
    ASSERT_EQ(list.cuts.size(), 7u);
    // A helical bore comes out as a Drill. std::get throws if the cut at this index is of another
    // kind.
    const auto& bore = std::get<CutList::Drill>(list.cuts[6]);
    EXPECT_EQ(bore.diameter, 6);
    EXPECT_EQ(bore.centers.size(), 2u) << "6 and 6.0000004 share one drill; 5.9 is narrower than the bit";
    EXPECT_EQ(std::get<CutList::Profile>(list.cuts[2]).cutDepth, 11.5);
    EXPECT_FALSE(list.isThrough(list.cuts[2])) << "a skin keeps an outside profile from going through";

    // With the flag off, Hidden and Off are cut as well, so seven skipped entries fall to five.
    auto all = CutList::build(g.project, g.results, false, CutList::Parts::all);
    EXPECT_EQ(all.skipped.size(), 5u) << "turned-off and output-off toolpaths are cut when not asked to skip them";

    auto back = CutList::parse(list.json());
    EXPECT_EQ(back.json(), list.json());
    // Skip reasons aren't written to the JSON, so they are lost on the way through the text, while
    // the cuts compare equal.
    EXPECT_TRUE(back.skipped.empty());
    EXPECT_EQ(back.cuts, list.cuts);

    // Copied to a string because a later setlocale call may overwrite the text behind the returned
    // pointer.
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // German writes a decimal comma, which would break the JSON if numbers followed the C locale.
    // The check is passed over where that locale isn't installed.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        auto again = CutList::build(g.project, g.results, true, std::nullopt).json();
        // Restored before the comparison, so the changed locale doesn't reach later tests.
        std::setlocale(LC_NUMERIC, old.c_str());
        EXPECT_EQ(again, list.json());
    }
}

TEST(CutList, NumbersAndStrings) {
    struct Row {
        double v;
        const char* text;
    };
    // Numbers are rounded to six decimals and lose trailing zeros: 1234.5678904 gives 1234.567890,
    // then 1234.56789. A tiny negative must not print as -0, and NaN or infinity becomes 0, since
    // JSON has no form for them.
    for (auto [v, text] : {Row{2, "2"}, Row{0.1 + 0.2, "0.3"}, Row{-0.0000001, "0"}, Row{0.0000004, "0"},
                           Row{1234.5678904, "1234.56789"}, Row{3.175, "3.175"}, Row{NAN, "0"}, Row{-INFINITY, "0"}})
        EXPECT_EQ(CutList::number(v), text) << v;
    EXPECT_EQ(CutList::string("q\"b\\t\tn\nr\r\x01\x7f\u00e9"), "\"q\\\"b\\\\t\\tn\\nr\\r\\u0001\x7f\u00e9\"");
    EXPECT_EQ(CutList::string("\b\f"), "\"\\u0008\\u000c\"");
    // The literal is split because b is a hex digit and would be read as part of \xff. Each bad
    // byte gets its own replacement mark, so the cut-off two-byte sequence gives two.
    EXPECT_EQ(CutList::string("a\xff" "b\xe2\x82"), "\"a\uFFFDb\uFFFD\uFFFD\"");
    Golden g;
    g.project.job.name = "";
    g.project.toolpaths.mutate().clear();
    auto empty = CutList::build(g.project, g.results, true, std::nullopt);
    EXPECT_EQ(empty.name, "Part");
    EXPECT_EQ(empty.parts, CutList::Parts::all);
    EXPECT_TRUE(empty.cuts.empty() && empty.skipped.empty() && empty.included.empty());
}

TEST(CutList, ReadFailuresAndFallbacks) {
    // Text that isn't JSON throws the library's own error, while valid JSON of the wrong shape
    // throws ParseError, so a caller has to handle both.
    EXPECT_THROW(CutList::parse("not json"), nlohmann::json::parse_error);
    EXPECT_THROW(CutList::parse("[1]"), CutList::ParseError);
    EXPECT_THROW(CutList::parse("{\"stock\":[]}"), CutList::ParseError);
    EXPECT_THROW(CutList::parse("{\"stock\":{},\"cuts\":[{\"kind\":\"vcarve\"}]}"), CutList::ParseError);
    EXPECT_THROW(CutList::parse("{\"stock\":{},\"cuts\":[{\"name\":\"x\"}]}"), CutList::ParseError);
    // Lenient where the lines above are strict. The stray 3 among the cuts is dropped, the unit is
    // read as mm whatever the text says, and a missing side becomes on. A start of [1] gets 0 for
    // y, and a segment of four numbers counts as a line to its first two, (1, 2).
    auto l = CutList::parse("{\"stock\":{\"width\":5},\"units\":\"inch\",\"cuts\":[3,{\"kind\":\"profile\","
                            "\"paths\":[{\"segments\":[[1,2,3,4]],\"start\":[1]}],\"tabs\":{\"count\":1e300}}]}");
    EXPECT_EQ(l.units, "mm");
    EXPECT_EQ(l.stock.width, 5);
    ASSERT_EQ(l.cuts.size(), 1u);
    const auto& p = std::get<CutList::Profile>(l.cuts[0]);
    EXPECT_EQ(p.side, ProfileSide::on);
    EXPECT_FALSE(p.tabs) << "a count past 64 bits is refused";
    ASSERT_EQ(p.paths.size(), 1u);
    EXPECT_EQ(p.paths[0].curve.start, (Vec2{1, 0}));
    EXPECT_EQ(p.paths[0].curve.segments, std::vector<PathSegment>{PathSegment::line({1, 2})});
}

} // namespace
