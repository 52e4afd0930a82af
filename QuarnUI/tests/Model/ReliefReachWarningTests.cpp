#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::ModelHarness;

// A relief of full-height grooves at 1 mm per column, 10 mm deep: '#' is the
// top, '.' a groove 5 mm down. A ball wider than a groove cannot rest its
// tip in it, so the share of columns a bit reaches is read off the layout.
HeightMap grooves(const std::string& columns, int rows = 20) {
    std::vector<float> values;
    for (int r = 0; r < rows; ++r)
        for (const char c : columns) values.push_back(c == '#' ? 1.0f : 0.5f);
    return HeightMap(static_cast<std::int64_t>(columns.size()), rows, std::move(values));
}

// 100 columns, half of them top: single grooves no ball fits, and `wide`
// grooves five columns across between two tops, where a 4 mm ball reaches the
// middle column and a 10 mm one none.
std::string grooveLayout(int wide) {
    std::string s = "#";
    for (int i = 0; i < wide; ++i) s += ".....#";
    for (int i = 0; i < 50 - 5 * wide; ++i) s += ".#";
    return s + std::string(static_cast<std::size_t>(100 - static_cast<int>(s.size())), '#');
}

const Tool bigBall = testing::testBit("Big ball", ToolType::ballNose, 10);
const Tool smallBall = testing::testBit("Small ball", ToolType::ballNose, 4);

const std::string tooBig = ReliefDetail::warning(0.5, std::nullopt, Units::millimeters);

struct ReachWarning : ::testing::Test {
    ModelHarness h;
    Uuid frame;

    void place(const HeightMap& map) {
        h.m().stores().toolLibrary().setTools({bigBall, smallBall});
        Project p = h.m().document().project();
        frame = testing::placeModel(p, 0, 0, static_cast<double>(map.width), static_cast<double>(map.height), map, 10)
                    .frameID;
        h.m().document().install(p);
    }
    // A published result of `kind` over the model, cut with the big ball.
    std::vector<std::string> publishAndWait(const char* kind, std::vector<std::string> warnings) {
        const ToolpathSpec spec = ToolpathRegistry::shared().strategy(ToolpathKind(kind))->defaultSpec(
            "Relief", bigBall, {frame}, h.m().document().project().job);
        h.m().document().mutate("Create toolpath Relief", [&](Project& p) { p.toolpaths.mutate().push_back(spec); });
        ToolpathResult r;
        r.specID = spec.id;
        r.warnings = std::move(warnings);
        h.m().generation().publish(r, spec, h.m().document().project());
        h.m().generation().waitForFollowUps();
        QCoreApplication::processEvents();
        return h.m().generation().results().at(spec.id).warnings;
    }
};

TEST_F(ReachWarning, ABetterBitIsNamedOnlyWhenItReachesMoreThanTwoPointsFurther) {
    struct Row {
        int wideGrooves;
        double smallReach;
        bool named;
    };
    for (const Row& row : {Row{1, 0.51, false}, Row{3, 0.53, true}}) {
        SCOPED_TRACE(row.smallReach);
        const HeightMap map = grooves(grooveLayout(row.wideGrooves));
        // The layout gives the reaches it is meant to.
        ASSERT_DOUBLE_EQ(ReliefDetail::reach(map, 100, 10, bigBall, std::nullopt, 240), 0.5);
        ASSERT_DOUBLE_EQ(ReliefDetail::reach(map, 100, 10, smallBall, std::nullopt, 240), row.smallReach);
        place(map);
        const auto warnings = publishAndWait("3d-finish", {tooBig, "Another note.", tooBig});
        const std::string completed =
            ReliefDetail::warning(0.5, ReliefDetail::BestTool{smallBall, row.smallReach}, Units::millimeters);
        EXPECT_EQ(warnings[0], row.named ? completed : tooBig);
        // Only the first too-big warning is completed.
        EXPECT_EQ(warnings[1], "Another note.");
        EXPECT_EQ(warnings[2], tooBig);
    }
}

TEST_F(ReachWarning, RoughingResultsAreNeverCompleted) {
    place(grooves(grooveLayout(3)));
    EXPECT_EQ(publishAndWait("3d-rough", {tooBig}), std::vector<std::string>{tooBig});
}

TEST(ReliefReachOverModels, TheLeastReachOfTheModelsIsReported) {
    const auto modelOf = [](const std::string& layout) {
        return Toolpaths::ReliefModel{Uuid::random(), std::make_shared<const HeightMap>(grooves(layout)), 100, 10,
                                     std::hash<std::string>{}(layout)};
    };
    // 10 and 40 single grooves: 0.9 and 0.6 of each model.
    const auto layoutWith = [](int single) {
        std::string s;
        for (int i = 0; i < single; ++i) s += ".#";
        return s + std::string(static_cast<std::size_t>(100 - 2 * single), '#');
    };
    const auto fine = modelOf(layoutWith(10)), coarse = modelOf(layoutWith(40));
    for (const auto& models : {std::vector{fine, coarse}, std::vector{coarse, fine}}) {
        const auto info = Toolpaths::reliefReach(bigBall, {bigBall}, models);
        ASSERT_TRUE(info);
        EXPECT_NEAR(info->reach, 0.6, 1e-12);
    }
}

} // namespace
} // namespace quarn
