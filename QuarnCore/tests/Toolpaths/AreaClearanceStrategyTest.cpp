/*
 * Checks how a clearance toolpath stays tied to its parent, without generating any moves.
 * AreaClearanceStrategy::make stores the parent's ID as text in "clearFor", and the lookups read
 * that link back from the project's toolpath list. Sync then repairs the list: it drops clearances
 * whose link leads nowhere or to an unsupported kind, refreshes what they take from the parent and
 * moves them before it. List order matters throughout, so the tests place parents and clearances
 * in different orders on purpose.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"

using namespace quarn;

namespace {

// Serves for parents as well as clearances, depending on `kind`. The path ID is random and matches
// no path in the projects built here, which is enough because the tests just compare IDs.
ToolpathSpec clearanceSpec(const char* kind, const char* name) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = name;
    s.kind = ToolpathKind{kind};
    s.pathIDs = {Uuid::random()};
    return s;
}

// Sets the diameter and leaves the rest at its defaults. The radius lookups return half of it, so
// 12 gives 6.
Tool clearanceBit(double diameter) {
    Tool t;
    t.diameter = diameter;
    return t;
}

// Names come in project order, so one comparison checks both which toolpaths are left and where
// they stand.
std::vector<std::string> toolpathNames(const Project& p) {
    std::vector<std::string> out;
    for (const auto& s : p.toolpaths.get()) out.push_back(s.name);
    return out;
}

const AreaClearanceStrategy::ExportFile noExport = [](const ToolpathSpec&) { return std::optional<std::string>{}; };

} // namespace

TEST(ClearanceCompanions, MakeLinksToParent) {
    auto pocket = clearanceSpec("pocket", "P");
    pocket.direction = CutDirection::conventional;
    const auto c = AreaClearanceStrategy::make(pocket, clearanceBit(12), std::nullopt);
    EXPECT_EQ(c.kind.rawValue, "area-clearance");
    EXPECT_EQ(c.name, "P clearance");
    EXPECT_EQ(c.pathIDs, pocket.pathIDs);
    EXPECT_EQ(c.direction, CutDirection::conventional);
    EXPECT_FALSE(c.tabs.enabled);
    EXPECT_EQ(c.parameters.get("board"), ParameterValue::ofString(""));
    EXPECT_EQ(c.parameters.get("clearFor"), ParameterValue::ofString(pocket.id.string()));
    EXPECT_EQ(AreaClearanceStrategy::parentID(c), pocket.id);

    Project project(Project::defaultJob(), {}, {c, pocket});
    EXPECT_EQ(AreaClearanceStrategy::parent(c, project)->id, pocket.id);
    EXPECT_EQ(AreaClearanceStrategy::companion(pocket.id, project)->id, c.id);
    EXPECT_DOUBLE_EQ(AreaClearanceStrategy::clearanceRadius(pocket.id, project), 6);
    // The link works in one direction here: no clearance was made for the clearance itself, so its
    // radius is 0.
    EXPECT_DOUBLE_EQ(AreaClearanceStrategy::clearanceRadius(c.id, project), 0);
    // Asked about a clearance, links gives its parent. Asked about a parent, it gives the
    // clearances, as a later test shows.
    EXPECT_EQ(AreaClearanceStrategy::links(c, project), std::vector<Uuid>{pocket.id});
}

TEST(ClearanceCompanions, ParentIdNeedsAClearanceWithAUuidText) {
    auto c = clearanceSpec("area-clearance", "C");
    EXPECT_EQ(AreaClearanceStrategy::parentID(c), std::nullopt);
    c.parameters.set("clearFor", "not a uuid");
    EXPECT_EQ(AreaClearanceStrategy::parentID(c), std::nullopt);
    // A number under "clearFor" must be treated like a missing link and not raise an error.
    c.parameters.set("clearFor", 3);
    EXPECT_EQ(AreaClearanceStrategy::parentID(c), std::nullopt);
    auto other = clearanceSpec("pocket", "X");
    // The text is a valid UUID this time, so the kind alone makes parentID return nothing.
    other.parameters.set("clearFor", Uuid::random().string());
    EXPECT_EQ(AreaClearanceStrategy::parentID(other), std::nullopt);
}

TEST(ClearanceCompanions, LinksOfAParentListEveryClearanceInOrder) {
    const auto pocket = clearanceSpec("pocket", "P");
    const auto a = AreaClearanceStrategy::make(pocket, clearanceBit(10), std::nullopt);
    const auto b = AreaClearanceStrategy::make(pocket, clearanceBit(8), std::string("x.svg"));
    // One clearance stands before the parent and one after it, and the second one made comes
    // first. The expected order below is therefore that of the project, not the order of creation.
    Project project(Project::defaultJob(), {}, {b, pocket, a});
    EXPECT_EQ(AreaClearanceStrategy::links(pocket, project), (std::vector<Uuid>{b.id, a.id}));
    // The first in the list is the 8 mm bit, hence 4 and not the 5 of the larger one.
    EXPECT_DOUBLE_EQ(AreaClearanceStrategy::clearanceRadius(pocket.id, project), 4); // the first one wins
    EXPECT_TRUE(AreaClearanceStrategy::links(clearanceSpec("profile", "Q"), project).empty());
}

TEST(ClearanceCompanions, SyncRemovesOrphansAndUnsupportedParents) {
    auto pocket = clearanceSpec("pocket", "P");
    auto c1 = AreaClearanceStrategy::make(pocket, clearanceBit(10), std::nullopt);
    auto bad = clearanceSpec("area-clearance", "Bad");
    bad.parameters.set("clearFor", "nope");
    Project project(Project::defaultJob(), {}, {c1, bad, pocket});
    AreaClearanceStrategy::sync(project, noExport);
    EXPECT_EQ(toolpathNames(project), (std::vector<std::string>{"P clearance", "P"}));

    // A pocket turned into a profile loses its clearance.
    project.toolpaths.mutate()[1].kind = ToolpathKind::profile;
    AreaClearanceStrategy::sync(project, noExport);
    EXPECT_EQ(toolpathNames(project), (std::vector<std::string>{"P"}));
}

TEST(ClearanceCompanions, SyncFollowsParentAndMovesBeforeIt) {
    auto pocket = clearanceSpec("pocket", "P");
    auto other = clearanceSpec("profile", "O");
    auto c = AreaClearanceStrategy::make(pocket, clearanceBit(10), std::string("old"));
    // The clearance starts with no paths and an outdated export name, so both have to be filled in
    // again from the parent.
    c.pathIDs.clear();
    Project project(Project::defaultJob(), {}, {other, pocket, c});
    // The answer depends on the kind to show which spec sync passes in. If it asked about the
    // clearance instead of the pocket, "b" would end up in "board".
    AreaClearanceStrategy::sync(project, [](const ToolpathSpec& s) -> std::optional<std::string> {
        return s.kind.rawValue == "pocket" ? std::optional<std::string>{} : std::optional<std::string>{"b"};
    });
    // The clearance stood after its parent and now stands directly before it, behind the unrelated
    // toolpath, so it is cut first.
    EXPECT_EQ(toolpathNames(project), (std::vector<std::string>{"O", "P clearance", "P"}));
    const auto& moved = project.toolpaths.get()[1];
    EXPECT_EQ(moved.pathIDs, pocket.pathIDs);
    EXPECT_EQ(moved.parameters.get("board"), ParameterValue::ofString(""));

    // Standing several places before its parent, it stays.
    Project early(Project::defaultJob(), {}, {c, other, pocket});
    AreaClearanceStrategy::sync(early, [](const ToolpathSpec&) { return std::optional<std::string>{"board.svg"}; });
    EXPECT_EQ(toolpathNames(early), (std::vector<std::string>{"P clearance", "O", "P"}));
    // Keeping its place doesn't exempt it from the update: the export name is still replaced.
    EXPECT_EQ(early.toolpaths.get()[0].parameters.get("board"), ParameterValue::ofString("board.svg"));
}
