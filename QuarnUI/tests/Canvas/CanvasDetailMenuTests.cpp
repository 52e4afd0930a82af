/*
 * Checks which entries the canvas context menu offers for the current selection, and what running
 * some of them changes in the model. Both tests edit a copy of the project, set it on the
 * document, select by id and only then ask the view for its entries. Entries are found by their
 * exact titles, so a reworded menu title has to be changed here too. The menu is asked for again
 * after each change of selection or document, because a list of titles is only a snapshot.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Canvas/CanvasFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::CanvasFixture;

std::vector<std::string> entryTitles(const std::vector<CanvasView::MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.title);
    return out;
}

bool hasTitle(const std::vector<std::string>& titles, const std::string& t) {
    return std::find(titles.begin(), titles.end(), t) != titles.end();
}

TEST_F(CanvasFixture, DetailEntriesFollowTheSelectedVectorsDetail) {
    Project p = m().document().project();
    testing::placeModel(p, 0, 0, 100, 100, HeightMap(4, 4, std::vector<float>(16, 0.5f)), 10);
    const VectorPath star = testing::rectanglePath(20, 20, 10, 10);
    p.paths.push_back(star);
    // Until this call the model and the path exist only in the local copy, so it comes before the
    // selection that names the path.
    m().document().setProject(p);
    m().editing().setSelection({star.id});

    auto titles = entryTitles(view->contextMenuEntries({0, 0}));
    for (const char* t : {"Add to Model as Emboss", "Add to Model as Engrave", "Burn with Laser: Line",
                          "Burn with Laser: Fill"})
        EXPECT_TRUE(hasTitle(titles, t)) << t;
    EXPECT_FALSE(hasTitle(titles, "Remove from Model"));

    for (const auto& e : view->contextMenuEntries({0, 0}))
        if (e.title == "Add to Model as Emboss") e.run();
    EXPECT_EQ(m().document().undoLabel(), "Emboss");
    // Emboss is now the path's detail: its own entry goes, Engrave stays as the other choice, and
    // removal becomes possible.
    titles = entryTitles(view->contextMenuEntries({0, 0}));
    EXPECT_FALSE(hasTitle(titles, "Add to Model as Emboss"));
    EXPECT_TRUE(hasTitle(titles, "Add to Model as Engrave"));
    EXPECT_TRUE(hasTitle(titles, "Remove from Model"));

    // The New Toolpath submenu lists the strategies a user starts.
    for (const auto& e : view->contextMenuEntries({0, 0}))
        if (e.title == "New Toolpath") {
            const auto strategies = entryTitles(e.entries);
            EXPECT_TRUE(hasTitle(strategies, "Profile"));
            // The label comes from the registry, so this check follows a rewording of it, unlike
            // the literal titles.
            EXPECT_FALSE(hasTitle(strategies, ToolpathRegistry::shared().strategy(ToolpathKind("area-clearance"))->label()));
        }
}

TEST_F(CanvasFixture, OneSelectedModelOffersTracingAndTwoDoNot) {
    Project p = m().document().project();
    const HeightMap map(4, 4, std::vector<float>{0, 0.2f, 0.4f, 0.6f, 0.2f, 0.4f, 0.6f, 0.8f, 0.4f, 0.6f, 0.8f, 1,
                                                 0.6f, 0.8f, 1, 1});
    const PlacedModel a = testing::placeModel(p, 0, 0, 40, 40, map, 10);
    const PlacedModel b = testing::placeModel(p, 50, 0, 40, 40, map, 10);
    m().document().setProject(p);
    // Models are selected by the id of their frame, while the trace request further down is
    // compared with the model's own id.
    m().editing().setSelection({a.frameID, b.frameID});
    auto titles = entryTitles(view->contextMenuEntries({0, 0}));
    for (const char* t : {"Trace Model Detail…", "Trace as an Image…", "Save Depth Map…"})
        EXPECT_FALSE(hasTitle(titles, t)) << t;

    m().editing().setSelection({b.frameID});
    for (const auto& e : view->contextMenuEntries({0, 0}))
        if (e.title == "Trace Model Detail…") e.run();
    EXPECT_TRUE(m().view().showTraceDetail());
    EXPECT_EQ(m().toolpaths().traceDetailModelID(), b.id);
    // The detail sheet is closed first, so the image trace below starts from the menu alone and
    // must leave no queued seed.
    m().view().setShowTraceDetail(false);

    for (const auto& e : view->contextMenuEntries({0, 0}))
        if (e.title == "Trace as an Image…") e.run();
    EXPECT_TRUE(m().view().sheetShown(ViewRequests::Sheet::imageTrace));
    ASSERT_TRUE(m().imageTraceSeed());
    // The rectangle is given by its corners: the second model starts at x 50 and is 40 wide, so it
    // ends at 90.
    EXPECT_EQ(m().imageTraceSeed()->frame, Rect2(50, 0, 90, 40));
    EXPECT_FALSE(m().queuedImageTraceSeed()) << "not from the detail sheet: no hand-over";
}

} // namespace
} // namespace quarn
