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
        {" 0.5", std::nullopt}, {"nan", std::nullopt}, {"0.5 ", std::nullopt},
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
