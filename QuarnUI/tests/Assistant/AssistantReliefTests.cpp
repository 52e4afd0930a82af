#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

TEST(AssistantReliefs, SmoothingIsKeptPerResultAndAsTheDefault) {
    AssistantHarness h;
    AssistantChatItem reply;
    reply.kind = AssistantChatItem::Kind::assistant;
    AssistantReliefResult first, second;
    first.smoothing = second.smoothing = 1.5;
    reply.reliefs = {first, second};
    h.assistant().setItems({reply});
    h.assistant().setReliefSmoothing(second.id, 0.3);
    EXPECT_EQ(h.assistant().items()[0].reliefs[1].smoothing, 0.3);
    EXPECT_EQ(h.assistant().items()[0].reliefs[0].smoothing, 1.5);
    EXPECT_EQ(h.harness.settings.number("relief.smoothing"), 0.3);
    h.assistant().setReliefSmoothing(Uuid::random(), 4); // no such result
    EXPECT_EQ(h.harness.settings.number("relief.smoothing"), 0.3);
    h.assistant().persists = false;
    h.assistant().setReliefSmoothing(first.id, 2);
    EXPECT_EQ(h.assistant().items()[0].reliefs[0].smoothing, 2);
    EXPECT_EQ(h.harness.settings.number("relief.smoothing"), 0.3);
}

TEST(AssistantReliefs, PlacedModelsBecomeTheLastGroups) {
    AssistantHarness h;
    const std::vector<Uuid> before = {Uuid::random()};
    h.assistant().setLastGroupIDs(before);
    h.assistant().modelPlaced({Uuid::random()}); // a frame in no group
    EXPECT_EQ(h.assistant().lastGroupIDs(), before);

    const auto map = HeightMap(4, 4, std::vector<float>(16, 0.5f));
    const auto placed = h.app().placeModel(map, "Lion", 40, 40, 6, std::nullopt);
    ASSERT_TRUE(placed);
    const auto groups = AssistantScene::groups(h.app().project(), {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(h.assistant().lastGroupIDs(), std::vector<Uuid>{groups[0].id});
}

} // namespace
