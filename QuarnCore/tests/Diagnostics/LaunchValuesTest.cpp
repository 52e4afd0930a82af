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
