/*
 * Checks the test grid that is burned around a laser toolpath to find good settings. Squares and
 * labels are ordinary toolpaths tied to their source by an id stored as text in their parameters,
 * and finding, applying and removing them rests on that link. The tests go from the power and
 * speed ranges, through recognising grid members and deriving square settings and texts, to
 * copying the best square back and deleting the grid.
 */
#include <gtest/gtest.h>

#include <optional>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Laser/LaserTestAround.h"
#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

namespace TA = LaserTestAround;

ToolpathSpec gridSpec(const std::string& kind, double power = 0.5, double speed = 1000) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = kind;
    s.kind = kind;
    s.tool.type = ToolType::laser;
    s.tool.laserPower = power;
    s.tool.feedRate = speed;
    // An unusual value, so that a later test can tell that applying a square leaves the plunge
    // rate alone.
    s.tool.plungeRate = 321;
    return s;
}

// What makes a spec a test square here is the source id stored under "testOf"; its kind stays an
// ordinary fill.
ToolpathSpec squareOf(const Uuid& source, double power, double speed, std::vector<Uuid> paths = {}) {
    ToolpathSpec s = gridSpec("laser-fill", power, speed);
    s.parameters.set("testOf", source.string());
    s.pathIDs = std::move(paths);
    return s;
}

TEST(LaserTestAround, RangesAroundPowerAndSpeed) {
    struct PowerCase {
        double power, low, high;
    };
    // The range is 30% of the power to either side, held between 0.05 and 1. So 0.5 gives 0.35 to
    // 0.65, 0.9 would reach 1.17 and stops at 1, and 0.02 would give 0.014 to 0.026, so both ends
    // rise to 0.05.
    for (const PowerCase& c : {PowerCase{0.02, 0.05, 0.05}, PowerCase{0.9, 0.63, 1.0}, PowerCase{1.0, 0.7, 1.0},
                               PowerCase{0.5, 0.35, 0.65}}) {
        const auto r = TA::powerRange(c.power);
        EXPECT_NEAR(r.low, c.low, 1e-12) << c.power;
        EXPECT_NEAR(r.high, c.high, 1e-12) << c.power;
    }
    struct SpeedCase {
        std::optional<double> top;
        double low, high;
    };
    // The range is 30% around 1000, or 700 to 1300, cut off at the machine's top speed. A top of
    // 600 lies below the whole range and pulls both ends down to 600. A top that is missing, zero
    // or negative sets no limit.
    for (const SpeedCase& c : {SpeedCase{1200.0, 700, 1200}, SpeedCase{600.0, 600, 600},
                               SpeedCase{std::nullopt, 700, 1300}, SpeedCase{0.0, 700, 1300},
                               SpeedCase{-5.0, 700, 1300}}) {
        const auto r = TA::speedRange(1000, c.top);
        EXPECT_NEAR(r.low, c.low, 1e-9) << c.top.value_or(-1);
        EXPECT_NEAR(r.high, c.high, 1e-9) << c.top.value_or(-1);
    }
    EXPECT_TRUE(TA::testsCut(gridSpec("laser-cut")));
    EXPECT_FALSE(TA::testsCut(gridSpec("laser-fill")));
}

TEST(LaserTestAround, SquaresAndLabelsAreKnownByAReadableUuid) {
    const Uuid id = Uuid::random();
    const ToolpathSpec square = squareOf(id, 0.4, 900);
    ToolpathSpec lowerCase = gridSpec("laser-fill");
    // Ids are matched as values, not as text, so the lower-case spelling must lead to the same
    // source.
    lowerCase.parameters.set("testOf", text::asciiLower(id.string()));
    ToolpathSpec label = gridSpec("laser-cut");
    label.parameters.set("testLabelsOf", id.string());
    ToolpathSpec number = gridSpec("laser-fill");
    number.parameters.set("testOf", 7.0);
    ToolpathSpec garbled = gridSpec("laser-fill");
    // One extra character makes the whole text unreadable; the valid id at its start is not picked
    // out.
    garbled.parameters.set("testOf", id.string() + "x");
    // An unreadable "testOf" does not hide a readable "testLabelsOf".
    ToolpathSpec labelWithJunk = label;
    labelWithJunk.parameters.set("testOf", "not a uuid");
    const ToolpathSpec other = squareOf(Uuid::random(), 0.4, 900);
    const ToolpathSpec plain = gridSpec("laser-fill");

    struct Case {
        // Points at the specs declared above, which outlive the loop.
        const ToolpathSpec* spec;
        std::optional<Uuid> source;
        bool belongs;
    };
    // The two questions differ for labels: they belong to the grid, yet give no source, because
    // the source is read from "testOf" alone.
    for (const Case& c : {Case{&square, id, true}, Case{&lowerCase, id, true}, Case{&label, std::nullopt, true},
                          Case{&number, std::nullopt, false}, Case{&garbled, std::nullopt, false},
                          Case{&labelWithJunk, std::nullopt, true}, Case{&other, TA::source(other), false},
                          Case{&plain, std::nullopt, false}}) {
        EXPECT_EQ(TA::source(*c.spec), c.source) << c.spec->parameters.stringValue("testOf", "-");
        EXPECT_EQ(TA::belongs(*c.spec, id), c.belongs) << c.spec->parameters.stringValue("testOf", "-");
    }
    // The table compares this spec's source with itself, so this line is what shows that it is a
    // different one.
    EXPECT_NE(TA::source(other), id);

    const std::vector<ToolpathSpec> all{plain, square, label, other, lowerCase, number};
    const auto found = TA::squares(id, all);
    // Just the two readable squares of this source are found, in list order. The label belongs to
    // the grid but is not a square.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id, square.id);
    EXPECT_EQ(found[1].id, lowerCase.id);
}

TEST(LaserTestAround, PictureSquaresScanLikeThePicture) {
    ToolpathSpec picture = gridSpec("laser-image");
    // The angle is stored as text here and has to come out as a number. The image mode, gamma and
    // air assist are absent from the expected result, while the scan settings and passes carry
    // over.
    picture.parameters = ParameterValues{{"scanAngle", ParameterValue::ofString("90")},
                                         {"lineInterval", ParameterValue::ofDouble(0.12)},
                                         {"bidirectional", ParameterValue::ofBool(false)},
                                         {"overscan", ParameterValue::ofDouble(4)},
                                         {"passes", ParameterValue::ofInteger(2)},
                                         {"powerMode", ParameterValue::ofString("constant")},
                                         {"imageMode", ParameterValue::ofString("jarvis")},
                                         {"gamma", ParameterValue::ofDouble(1.4)},
                                         {"airAssist", ParameterValue::ofBool(true)}};
    const ParameterValues expected{{"scanAngle", ParameterValue::ofDouble(90)},
                                   {"lineInterval", ParameterValue::ofDouble(0.12)},
                                   {"bidirectional", ParameterValue::ofBool(false)},
                                   {"overscan", ParameterValue::ofDouble(4)},
                                   {"passes", ParameterValue::ofInteger(2)},
                                   {"powerMode", ParameterValue::ofString("constant")}};
    EXPECT_EQ(TA::squareParameters(picture), expected);

    struct AngleCase {
        std::optional<ParameterValue> stored;
        std::optional<double> angle;
    };
    // A missing angle gives 0, and so does one stored as a number, since the picture's angle is
    // read as text. Text that is not wholly a number, such as "90deg", yields no angle entry at
    // all.
    for (const AngleCase& c : {AngleCase{std::nullopt, 0.0}, AngleCase{ParameterValue::ofString("0"), 0.0},
                               AngleCase{ParameterValue::ofDouble(90), 0.0},
                               AngleCase{ParameterValue::ofString("45.5"), 45.5},
                               AngleCase{ParameterValue::ofString("ninety"), std::nullopt},
                               AngleCase{ParameterValue::ofString("90deg"), std::nullopt},
                               AngleCase{ParameterValue::ofString(""), std::nullopt}}) {
        ToolpathSpec s = gridSpec("laser-image");
        s.parameters.set("scanAngle", c.stored);
        const ParameterValues made = TA::squareParameters(s);
        if (c.angle) {
            EXPECT_EQ(made, (ParameterValues{{"scanAngle", ParameterValue::ofDouble(*c.angle)}}));
        } else {
            // The bad angle is dropped without a default taking its place, and no other setting
            // appears.
            EXPECT_TRUE(made.isEmpty());
        }
    }
}

TEST(LaserTestAround, CutAndFillSquaresRepeatTheSettingsWithOnePassCount) {
    ToolpathSpec cut = gridSpec("laser-cut");
    // The pass table is on and has three rows, so the square gets passes = 3 in place of the
    // stored 7. The table itself and both grid links are dropped, which keeps a square from
    // inheriting a link to some other test.
    cut.parameters = ParameterValues{{"passes", ParameterValue::ofInteger(7)},
                                     {"testOf", ParameterValue::ofString(Uuid::random().string())},
                                     {"testLabelsOf", ParameterValue::ofString(Uuid::random().string())},
                                     {"overcut", ParameterValue::ofDouble(1.5)},
                                     {"passTable", ParameterValue::ofBool(true)},
                                     {"passList", ParameterValue::ofString("0.5:0;0.6:800;0.7:900")}};
    EXPECT_EQ(TA::squareParameters(cut), (ParameterValues{{"passes", ParameterValue::ofInteger(3)},
                                                          {"overcut", ParameterValue::ofDouble(1.5)}}));
    // The switch off: the stored passes stay.
    cut.parameters.set("passTable", false);
    EXPECT_EQ(TA::squareParameters(cut), (ParameterValues{{"passes", ParameterValue::ofInteger(7)},
                                                          {"overcut", ParameterValue::ofDouble(1.5)}}));
    // The switch on but no readable rows: no pass table either.
    cut.parameters.set("passTable", true);
    cut.parameters.set("passList", "junk");
    // The fallback of 0 would show if the pass count had been lost; 7 means the stored value
    // survived.
    EXPECT_EQ(TA::squareParameters(cut).integer("passes", 0), 7);
}

TEST(LaserTestAround, SquareLabelAndSheetNote) {
    EXPECT_EQ(TA::squareLabel(gridSpec("laser-fill", 0.8, 1500), Units::millimeters), "80% \u00b7 1500 mm/min");
    // 64.5% is rounded up to 65%, and 1500 / 25.4 = 59.06 is shown with one decimal.
    EXPECT_EQ(TA::squareLabel(gridSpec("laser-fill", 0.645, 1500), Units::inches), "65% \u00b7 59.1 in/min");
    EXPECT_EQ(TA::sheetNote("Lid"),
              "The squares use \u201cLid\u201d's settings. Burn them on a scrap of the material, then open "
              "\u201cLid\u201d and choose the best one under Best test square.");
}

TEST(LaserTestAround, ApplyBestFollowsThePassesThatUsedTheToolpathValues) {
    const ToolpathSpec square = squareOf(Uuid::random(), 0.6, 900);

    ToolpathSpec plain = gridSpec("laser-cut", 0.5, 1000);
    plain.parameters.set("passList", "0.5:1000"); // switch off: never read
    // Copied before the change and compared as a whole, so a change to any other compared setting
    // would fail, including one to the unused pass list.
    ToolpathSpec expectedPlain = plain;
    expectedPlain.tool.laserPower = 0.6;
    expectedPlain.tool.feedRate = 900;
    TA::applyBest(square, plain);
    EXPECT_EQ(plain, expectedPlain);
    EXPECT_EQ(plain.tool.plungeRate, 321);

    struct Case {
        std::vector<LaserParameters::Pass> rows;
        std::vector<LaserParameters::Pass> after;
    };
    // Power and speed are matched separately against the old toolpath values of 0.5 and 1000. The
    // row {0.7, 1000} keeps its power and takes speed 900, and {0.5, 1200} takes power 0.6 and
    // keeps its speed. A speed of 0 stays 0, and the near miss {0.5001, 1000.1} is left alone.
    for (const Case& c : {Case{{{0.5, 0}, {0.3, 600}}, {{0.6, 0}, {0.3, 600}}},
                          Case{{{0.5, 1000}, {0.5001, 1000.1}}, {{0.6, 900}, {0.5001, 1000.1}}},
                          Case{{{0.7, 1000}, {0.5, 1200}}, {{0.7, 900}, {0.6, 1200}}}}) {
        ToolpathSpec source = gridSpec("laser-fill", 0.5, 1000);
        source.parameters.set("passTable", true);
        // The rows go through the stored text form and are read back below, so the comparison also
        // covers writing and parsing.
        source.parameters.set("passList", LaserParameters::passListText(c.rows));
        TA::applyBest(square, source);
        EXPECT_EQ(source.tool.laserPower, 0.6);
        EXPECT_EQ(source.tool.feedRate, 900);
        const auto rows = LaserParameters::passRows(*source.parameters.get("passList")->stringValue());
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(rows.size(), c.after.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_NEAR(rows[i].power, c.after[i].power, 1e-9) << i;
            EXPECT_NEAR(rows[i].speed, c.after[i].speed, 1e-9) << i;
        }
    }
}

TEST(LaserTestAround, RemoveTakesTheGridAndEveryPathItUsed) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random();
    Project project;
    for (const Uuid& id : {a, b, c, d}) project.paths.push_back(VectorPath(id, {{0, 0}, {1, 0}, {1, 1}}, true));
    ToolpathSpec source = gridSpec("laser-fill");
    // Path b is shared with the square, d with a square of another test, and a is used by the
    // source alone. The label has c to itself.
    source.pathIDs = {a, b, d};
    ToolpathSpec square = squareOf(source.id, 0.4, 800, {b});
    ToolpathSpec label = gridSpec("laser-cut");
    label.parameters.set("testLabelsOf", source.id.string());
    label.pathIDs = {c};
    ToolpathSpec otherTest = squareOf(Uuid::random(), 0.4, 800, {d});
    // The foreign square sits between the two grid members, so removal has to skip over it and
    // keep the order of what remains.
    project.toolpaths.mutate() = {source, square, otherTest, label};

    // A full copy shows that a call for an unknown source changes nothing besides returning false.
    const Project untouched = project;
    EXPECT_FALSE(TA::remove(Uuid::random(), project));
    EXPECT_EQ(project, untouched);

    EXPECT_TRUE(TA::remove(source.id, project));
    ASSERT_EQ(project.toolpaths->size(), 2u);
    EXPECT_EQ((*project.toolpaths)[0].id, source.id);
    // The source loses b because the grid used it too, so no reference to a deleted path is left.
    // Path d stays, since just the other test's square shares it.
    EXPECT_EQ((*project.toolpaths)[0].pathIDs, (std::vector<Uuid>{a, d}));
    EXPECT_EQ((*project.toolpaths)[1].id, otherTest.id);
    std::vector<Uuid> left;
    for (const VectorPath& p : project.paths) left.push_back(p.id);
    EXPECT_EQ(left, (std::vector<Uuid>{a, d}));
    // The source still exists, but its grid is gone, so a second call finds nothing to remove.
    EXPECT_FALSE(TA::remove(source.id, project));
}

} // namespace
