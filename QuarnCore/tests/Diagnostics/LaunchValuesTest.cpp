#include <gtest/gtest.h>

#include "QuarnCore/Diagnostics/LaunchValues.h"

using namespace quarn;

namespace {

TEST(LaunchValues, SimulateFractionIsANumberHeldToTheJob) {
    struct Case {
        const char* text;
        std::optional<double> fraction;
    };
    const Case cases[] = {
        {"0.5", 0.5}, {"0", 0.0},   {"1", 1.0},      {"1.5", 1.0},     {"-0.25", 0.0}, {"1e-3", 0.001},
        {"inf", 1.0}, {"", std::nullopt}, {"half", std::nullopt}, {"0.5x", std::nullopt},
        {" 0.5", std::nullopt}, {"nan", 0.0}, {"0.5 ", std::nullopt}, {"0.25 ", std::nullopt}, {" 0.25", std::nullopt}, {"-2", 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(LaunchValues::simulateFraction(c.text), c.fraction) << '"' << c.text << '"';
}

} // namespace

namespace quarn {
namespace {

TEST(LaunchValues, LayerSettingsSheetNamesItsLayer) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases{{"layer-settings:Pocket 6mm", "Pocket 6mm"}, {"layer-settings:a:b", "a:b"},
                                  {"layer-settings:", std::nullopt},          {"layer-settings", std::nullopt},
                                  {"Layer-settings:Cut", std::nullopt},       {"job", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(LaunchValues::layerSettingsName(c.text), c.name) << '"' << c.text << '"';
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(LaunchValues, SheetPrefixesAndCloudActions) {
    EXPECT_EQ(LaunchValues::sheetArgument("toolpath:pocket", "toolpath:"), "pocket");
    EXPECT_EQ(LaunchValues::sheetArgument("toolpath:", "toolpath:"), "");
    EXPECT_EQ(LaunchValues::sheetArgument("toolpaths:pocket", "toolpath:"), std::nullopt);
    EXPECT_EQ(LaunchValues::sheetArgument("posts:grbl-laser", "posts:"), "grbl-laser");
    EXPECT_EQ(LaunchValues::sheetArgument("Posts:grbl", "posts:"), std::nullopt);

    struct Case {
        const char* text;
        std::optional<std::string> action;
    };
    for (const Case& c : {Case{"cloud", ""}, Case{"cloud:", ""}, Case{"cloud:::model", "model"},
                          Case{"cloud:browse:x", "browse:x"}, Case{"clouds", std::nullopt}, Case{"Cloud", std::nullopt}})
        EXPECT_EQ(LaunchValues::cloudAction(c.text), c.action) << c.text;
}

TEST(LaunchValues, CncRunsDoneTakesASignedInteger) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> runs;
    };
    for (const Case& c : {Case{"done:3", 3}, Case{"done:-2", -2}, Case{"done:+4", 4}, Case{"done:", std::nullopt},
                          Case{"done:x", std::nullopt}, Case{"done:3x", std::nullopt}, Case{"done:-", std::nullopt},
                          Case{"1", std::nullopt}, Case{"Done:3", std::nullopt}, Case{"done: 3", std::nullopt},
                          Case{"done:99999999999999999999", std::nullopt}})
        EXPECT_EQ(LaunchValues::cncRunsDone(c.text), c.runs) << c.text;
}

TEST(LaunchValues, TilingScalesTilesAndOverlapButNotThePins) {
    TilingSettings base = TilingSettings::jobDefault();
    base.offsetX = 3;
    struct Case {
        const char* text;
        double factor;
        std::optional<double> width, height, overlap;
        bool pins;
    };
    const Case cases[] = {
        {"600x400", 25.4, 15240, 10160, base.overlap, false},
        {"600x400", 1, 600, 400, base.overlap, false},
        {"600X400:10:pins", 25.4, 15240, 10160, 254, true},
        {"600x400:pins", 1, 600, 400, base.overlap, true},
        {"600x400::12", 1, 600, 400, 12, false},
        {"600xx400", 1, 600, 400, base.overlap, false},
        {"600x400x10", 1, std::nullopt, std::nullopt, std::nullopt, false},
        {"600", 1, std::nullopt, std::nullopt, std::nullopt, false},
        {"600xwide", 1, std::nullopt, std::nullopt, std::nullopt, false},
        {"", 1, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = LaunchValues::tiling(c.text, base, c.factor);
        ASSERT_EQ(t.has_value(), c.width.has_value());
        if (!t) continue;
        EXPECT_TRUE(t->enabled);
        EXPECT_DOUBLE_EQ(t->tileWidth, *c.width);
        EXPECT_DOUBLE_EQ(t->tileHeight, *c.height);
        EXPECT_DOUBLE_EQ(t->overlap, *c.overlap);
        EXPECT_DOUBLE_EQ(t->offsetX, 3);
        EXPECT_EQ(t->registration.has_value(), c.pins);
        if (c.pins) {
            EXPECT_EQ(*t->registration, (RegistrationSettings{6.35, 12.7, 10, 2, std::nullopt}));
        }
    }
}

TEST(LaunchValues, TraceLevelsAndDetails) {
    using LV = LaunchValues::TraceLevel;
    struct Case {
        const char* text;
        std::optional<LV> request;
    };
    for (const Case& c : {Case{"0.4:sunk", LV{0.4, false}}, Case{"0.4:raised", LV{0.4, true}}, Case{"0.4", LV{0.4, true}},
                          Case{"default", LV{std::nullopt, true}}, Case{"default:sunk", LV{std::nullopt, false}},
                          Case{":0.4::sunk", LV{0.4, false}}, Case{"x", std::nullopt}, Case{"Default", std::nullopt},
                          Case{"", std::nullopt}})
        EXPECT_EQ(LaunchValues::traceLevel(c.text), c.request) << c.text;

    using D = LaunchValues::DetailRequest;
    struct Detail {
        const char* text;
        std::optional<D> request;
    };
    for (const Detail& c : {Detail{"Engrave", D::engrave}, Detail{"EMBOSS", D::emboss}, Detail{"off", D::off},
                            Detail{"laser-line", D::laserLine}, Detail{"Laser-Fill", D::laserFill},
                            Detail{"wood", std::nullopt}, Detail{"", std::nullopt}})
        EXPECT_EQ(LaunchValues::detailRequest(c.text), c.request) << c.text;

    EXPECT_DOUBLE_EQ(LaunchValues::detailCapHeight(1, 10, 100), 7);
    EXPECT_DOUBLE_EQ(LaunchValues::detailCapHeight(1, 3, 3), 1);
    EXPECT_DOUBLE_EQ(LaunchValues::detailCapHeight(0, 10, 100), 7);
    EXPECT_DOUBLE_EQ(LaunchValues::detailCapHeight(4, 100, 20), 4);
}

} // namespace
} // namespace quarn
