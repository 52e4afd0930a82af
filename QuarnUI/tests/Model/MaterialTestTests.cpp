#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserTestAround.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::ModelHarness;

ToolpathSpec laserSpec(const char* kind, double power, double feed, const Project& p) {
    Tool bit = Tool::laser("Burn", "Test", power, feed, 0.1);
    bit.feedRate = feed;
    return ToolpathRegistry::shared().strategy(ToolpathKind(kind))->defaultSpec("Burn", bit, {}, p.job);
}

TEST(MaterialTestSettings, AroundTheSourcesPowerAndSpeed) {
    const Project p = Project::newJob();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        const char* kind;
        double power, feed;
        std::optional<double> top;
        MaterialTestSettings::Mode mode;
        double minPower, maxPower, minSpeed, maxSpeed;
    };
    const Row rows[] = {
        {"a cut, capped by the top speed", "laser-cut", 0.5, 1000, 1200, MaterialTestSettings::Mode::cut, 0.35, 0.65,
         700, 1200},
        {"strong power is held to 1", "laser-fill", 0.9, 1000, std::nullopt, MaterialTestSettings::Mode::engrave, 0.63,
         1, 700, 1300},
        {"weak power is held to 0.05", "laser-fill", 0.02, 1000, 0, MaterialTestSettings::Mode::engrave, 0.05, 0.05,
         700, 1300},
        {"a feed that is not a number reads as the top speed", "laser-cut", 0.5, nan, 1200,
         MaterialTestSettings::Mode::cut, 0.35, 0.65, 840, 1200},
        {"a negative feed without a top speed reads as 1000", "laser-cut", 0.5, -5, std::nullopt,
         MaterialTestSettings::Mode::cut, 0.35, 0.65, 700, 1300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const MaterialTestSettings s = MaterialTestSettings::around(laserSpec(row.kind, row.power, row.feed, p), row.top);
        EXPECT_EQ(s.mode, row.mode);
        EXPECT_NEAR(s.minPower, row.minPower, 1e-12);
        EXPECT_NEAR(s.maxPower, row.maxPower, 1e-12);
        EXPECT_NEAR(s.minSpeed, row.minSpeed, 1e-9);
        EXPECT_NEAR(s.maxSpeed, row.maxSpeed, 1e-9);
        EXPECT_EQ(s.powerSteps, 5);
        EXPECT_EQ(s.speedSteps, 5);
        EXPECT_EQ(s.cell, 10);
        EXPECT_EQ(s.gap, 3);
        EXPECT_TRUE(s.labels);
    }
}

TEST(MaterialTestSettings, StepsIncludeBothEnds) {
    const std::vector<double> five = MaterialTestSettings::steps(0.2, 0.6, 5);
    ASSERT_EQ(five.size(), 5u);
    for (std::size_t i = 0; i < five.size(); ++i) EXPECT_NEAR(five[i], 0.2 + 0.1 * static_cast<double>(i), 1e-12);
    EXPECT_EQ(MaterialTestSettings::steps(0.2, 0.6, 1), std::vector<double>{0.2});
    EXPECT_EQ(MaterialTestSettings::steps(0.2, 0.6, 0), std::vector<double>{0.2});
}

struct MaterialTest : ::testing::Test {
    ModelHarness h;
    AppModel& m() { return h.m(); }
    ToolpathSpec source() {
        ToolpathSpec s = laserSpec("laser-fill", 0.5, 1000, m().document().project());
        m().document().mutate("Add", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
        return s;
    }
    void jobSize(double w, double hgt) {
        m().document().mutate("Size", [&](Project& p) {
            p.job.width = w;
            p.job.height = hgt;
        });
    }
    // Every path of the design: the test's squares and label letters.
    Rect2 addedBox() const {
        Rect2 box = Rect2::empty;
        for (const VectorPath& p : h.model->document().project().paths) box = box.unionWith(p.bounds());
        return box;
    }
    static std::string whole(double mm) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", mm);
        return text;
    }
    Rect2 squaresBox() const {
        Rect2 box = Rect2::empty;
        for (const ToolpathSpec& s : *h.model->document().project().toolpaths)
            if (s.parameters.get(LaserTestAround::testOfKey) || s.name.starts_with("Test "))
                for (const Uuid& id : s.pathIDs)
                    if (s.name != "Test labels") box = box.unionWith(h.model->document().project().path(id)->bounds());
        return box;
    }
};

TEST_F(MaterialTest, TheDefaultGridAndItsSizeWarning) {
    struct Row {
        double width, height;
        bool labels;
        double left;
        bool alert;
    };
    // With labels the squares reach x 87; the labels lie left of them and
    // above them (this program draws no letters: the text suite measures those).
    const Row rows[] = {
        {86.9, 200, true, 25, true},
        {87, 200, true, 25, false},
        {66.9, 200, false, 5, true},
        {67, 67, false, 5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        m().document().install(Project::newJob());
        jobSize(row.width, row.height);
        const ToolpathSpec src = source();
        MaterialTestSettings settings = MaterialTestSettings::around(src, std::nullopt);
        settings.labels = row.labels;
        m().messages().setAlert(std::nullopt);
        EXPECT_TRUE(m().toolpaths().addMaterialTest(settings));
        EXPECT_EQ(m().document().undoLabel(), "Add material test");
        EXPECT_EQ(m().view().sidebarTab(), SidebarTab::toolpaths);
        const Rect2 box = squaresBox();
        EXPECT_DOUBLE_EQ(box.minX, row.left);
        EXPECT_DOUBLE_EQ(box.maxX, row.left + 62);
        EXPECT_DOUBLE_EQ(box.minY, 5);
        EXPECT_DOUBLE_EQ(box.maxY, 67);
        // The alert names the size of what was added, labels and all.
        const Rect2 added = addedBox();
        EXPECT_EQ(added.maxX > row.width || added.maxY > row.height, row.alert);
        EXPECT_EQ(m().messages().alert() ? std::optional<std::string>(m().messages().alert()->message)
                                         : std::nullopt,
                  row.alert ? std::optional<std::string>("The grid is about " + whole(added.width()) + " \u00d7 " +
                                                         whole(added.height()) +
                                                         " mm, bigger than the material. Make the job larger in Job "
                                                         "Setup, or use fewer steps.")
                            : std::nullopt);
        const bool hasLabels = std::any_of(m().document().project().toolpaths->begin(), m().document().project().toolpaths->end(),
                                           [](const ToolpathSpec& s) { return s.name == "Test labels"; });
        EXPECT_EQ(hasLabels, row.labels);
    }
}

TEST_F(MaterialTest, SquaresCarryTheirSettingsAndAreRemovedInOneStep) {
    const ToolpathSpec src = source();
    const std::vector<Uuid> pathsBefore = [&] {
        std::vector<Uuid> ids;
        for (const VectorPath& p : m().document().project().paths) ids.push_back(p.id);
        return ids;
    }();
    m().toolpaths().addMaterialTest(MaterialTestSettings::around(src, std::nullopt));
    std::size_t squares = 0;
    for (const ToolpathSpec& s : *m().document().project().toolpaths) {
        if (s.id == src.id || s.name == "Test labels") continue;
        ++squares;
        EXPECT_EQ(s.parameters.get(LaserTestAround::testOfKey), ParameterValue::ofString(src.id.string()));
        EXPECT_EQ(s.tool.name, s.name);
        EXPECT_EQ(s.kind.rawValue, "laser-fill");
    }
    EXPECT_EQ(squares, 25u);
    const ToolpathSpec* first = nullptr;
    for (const ToolpathSpec& s : *m().document().project().toolpaths)
        if (s.name == "Test 35% 700 mm/min") first = &s;
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->tool.laserPower, 0.35);
    EXPECT_DOUBLE_EQ(first->tool.feedRate, 700);
    EXPECT_DOUBLE_EQ(first->tool.plungeRate, 700);

    const std::size_t steps = m().document().undoStack().size();
    m().toolpaths().removeMaterialTest(src.id);
    EXPECT_EQ(m().document().undoStack().size(), steps + 1);
    EXPECT_EQ(m().document().undoLabel(), "Remove material test");
    ASSERT_EQ(m().document().project().toolpaths->size(), 1u);
    EXPECT_EQ(m().document().project().paths.size(), pathsBefore.size());
    EXPECT_TRUE(m().editing().selection().empty());
}

} // namespace
} // namespace quarn
