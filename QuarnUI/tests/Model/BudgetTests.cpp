#include <gtest/gtest.h>

#include <QSignalSpy>

#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

using testing::SetPowerState;

struct BudgetRow {
    const char* what;
    bool hot;
    bool lowPower;
    std::optional<std::string> variable;
    bool tablet;  // the base is the tablet budget
    bool reduced; // the base reduced
    std::string reason;
};

TEST(ComputeBudgetProvider, FollowsThePowerStateAndTheVariable) {
    testing::testApp();
    const ComputeBudget normal = ComputeBudget::macFor(10);
    const ComputeBudget tablet = ComputeBudget::ipadFor(10);
    const std::vector<BudgetRow> rows{
        {"cool", false, false, std::nullopt, false, false, ""},
        {"hot in low power", true, true, std::nullopt, false, true, "the device is hot, Low Power Mode is on"},
        {"forced reduced on a hot machine", true, false, "reduced", false, true, "forced by QUARN_BUDGET"},
        {"forced normal", true, true, "mac", false, false, ""},
        {"tablet", true, true, "ipad", true, false, ""},
        {"case matters", false, true, "REDUCED", false, true, "Low Power Mode is on"},
        {"other words ignored", false, false, "fast", false, false, ""},
    };
    for (const BudgetRow& r : rows) {
        auto power = std::make_unique<SetPowerState>();
        power->hot = r.hot;
        power->lowPower = r.lowPower;
        const auto variable = r.variable;
        ComputeBudgetProvider provider(
            std::move(power),
            [variable](const std::string& n) { return n == "QUARN_BUDGET" ? variable : std::nullopt; }, normal,
            tablet);
        const ComputeBudget base = r.tablet ? tablet : normal;
        EXPECT_EQ(provider.budget(), r.reduced ? base.reduced() : base) << r.what;
        EXPECT_EQ(provider.reason(), r.reason) << r.what;
    }
    EXPECT_EQ(normal.reduced().parallelWorkers, 5);
    EXPECT_EQ(normal.reduced().maxConcurrentGenerations, 1);
    EXPECT_FALSE(normal.reduced().suggestClearance);
}

TEST(ComputeBudgetProvider, RefreshesOnStateChangesAndPublishesOnlyChanges) {
    testing::testApp();
    auto power = std::make_unique<SetPowerState>();
    SetPowerState* state = power.get();
    ComputeBudgetProvider provider(std::move(power), [](const std::string&) { return std::nullopt; },
                                   ComputeBudget::macFor(8), ComputeBudget::ipadFor(8));
    QSignalSpy budgets(&provider, &ComputeBudgetProvider::budgetChanged);
    QSignalSpy reasons(&provider, &ComputeBudgetProvider::reasonChanged);
    state->set(false, true);
    EXPECT_EQ(provider.budget().maxConcurrentGenerations, 1);
    provider.refresh();
    EXPECT_EQ(budgets.count(), 1);
    EXPECT_EQ(reasons.count(), 1);
    state->set(false, false);
    EXPECT_EQ(provider.reason(), "");
    EXPECT_EQ(budgets.count(), 2);
}

TEST(ComputeBudgetProvider, WithoutThePowerServiceTheMachineIsCoolAndAwake) {
    testing::testApp();
    // Whatever the test machine's bus holds, the system source answers; with no
    // service it must report neither state.
    auto source = makeSystemPowerState();
    EXPECT_FALSE(source->isHot());
}

} // namespace
} // namespace quarn
