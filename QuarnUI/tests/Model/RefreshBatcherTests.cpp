#include <gtest/gtest.h>

#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

TEST(RefreshBatcher, OneRefreshPerTurnOfChanges) {
    testing::ModelHarness h;
    AppModel& m = h.m();
    int refreshes = 0;
    RefreshBatcher batcher([&] { ++refreshes; });
    batcher.watch(&m, &AppModel::changed);
    m.editing().addPaths({testing::rectanglePath(0, 0, 5, 5)}, true, "Draw");
    m.view().setShowToolpaths(false);
    m.layers().addLayer();
    EXPECT_EQ(refreshes, 0);
    ASSERT_TRUE(testing::waitUntil(m, [&] { return refreshes > 0; }, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
}

} // namespace
} // namespace quarn
