/*
 * Builds the add-toolpath list on a real model and checks which strategy buttons it offers, in
 * what order, and what a click leads to. Buttons are found by object name, "strategy-" plus the
 * kind, so their labels can change freely. The result of a click is read back from the model: an
 * alert when the layer is refused, a toolpath draft when it is taken.
 */
#include <gtest/gtest.h>

#include <QToolButton>

#include "QuarnUI/layers/AddToolpathList.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/Layers/LayersFixture.h"
#include "QuarnUI/model/Generation.h"

namespace quarn {
namespace {

struct AddToolpathListTest : ::testing::Test, testing::LayersModel {
    QStringList kinds(const AddToolpathList& list) {
        QStringList out;
        for (const QToolButton* b : list.findChildren<QToolButton*>())
            if (b->objectName().startsWith("strategy-")) out << b->objectName().mid(9);
        return out;
    }
    // The ID is set before the click so that finding it cleared afterwards proves the click closed
    // the popover. The list dies with this call, so callers read the outcome from the model.
    void press(const Uuid& layerID, const char* kind) {
        m.layers().setAddToolpathLayerID(layerID);
        AddToolpathList list(m.plugins(), m.toolpaths(), m.layers(), m, layer(layerID));
        list.findChild<QToolButton*>(QString("strategy-") + kind)->click();
        EXPECT_FALSE(m.layers().addToolpathLayerID()); // the popover closes first
    }
};

TEST_F(AddToolpathListTest, RouterThenLaserInRegistrationOrderWithoutCompanions) {
    AddToolpathList list(m.plugins(), m.toolpaths(), m.layers(), m, layer(pocket));
    const QStringList all = kinds(list);
    const QStringList builtIn{"profile", "pocket", "drill", "vcarve", "3d-rough", "3d-finish", "vcarve-inlay", "3d-detail"};
    // Eight built-in kinds at the front and three laser kinds at the end make eleven. The bound is
    // a minimum, so further kinds may stand between the two slices compared below.
    ASSERT_GE(all.size(), builtIn.size() + 3);
    EXPECT_EQ(all.mid(0, builtIn.size()), builtIn);
    EXPECT_EQ(all.mid(all.size() - 3), (QStringList{"laser-cut", "laser-fill", "laser-image"}));
    EXPECT_FALSE(all.contains("clearance"));
    EXPECT_FALSE(all.contains("imported"));
}

TEST_F(AddToolpathListTest, TheModelRefusesLockedAndEmptyLayersAndTakesTheSelectedVectors) {
    m.layers().setLayerFlag(cut, std::nullopt, true);
    press(cut, "profile");
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Layer is locked");
    EXPECT_EQ(m.messages().alert()->message,
              "Unlock \u201c" + layer(cut).name + "\u201d to add toolpaths to it.");
    m.messages().setAlert(std::nullopt);

    m.layers().setLayerFlag(cut, std::nullopt, false);
    press(cut, "profile");
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "No vectors on \u201cCut\u201d");
    m.messages().setAlert(std::nullopt);

    // Two of the first layer's three vectors and one on another layer selected: the two go in.
    const auto onFirst = pathsOn(first);
    m.editing().setSelection({onFirst[0], onFirst[1], pathsOn(pocket)[0]});
    press(first, "pocket");
    ASSERT_TRUE(m.generation().toolpathDraft());
    const auto& ids = m.generation().toolpathDraft()->spec.pathIDs;
    // Compared as sets, since the order of the draft's IDs does not matter here.
    EXPECT_EQ(std::set<Uuid>(ids.begin(), ids.end()), (std::set<Uuid>{onFirst[0], onFirst[1]}));
}

} // namespace
} // namespace quarn
