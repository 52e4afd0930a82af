/*
 * Checks the order in which waiting toolpaths are computed. A gated generator holds the first
 * generation, and with a budget of one the work asked for afterwards waits in the scheduler's
 * pending list, which the tests compare with the expected ids. The fixture puts one rectangle in
 * the project and has helpers that add toolpaths and find them by name. Both tests first fill the
 * single slot, then let the model make a toolpath of its own and read the queue.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ToolpathSuggestion.h"
#include "QuarnUI/tests/fixtures/GatedGenerator.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::GatedGenerator;
using testing::ModelHarness;
using testing::rectanglePath;

ComputeBudget oneGenerationAtATime() {
    ComputeBudget b = ComputeBudget::mac();
    // With a second slot a waiting toolpath could start and leave the pending list that the tests
    // read.
    b.maxConcurrentGenerations = 1;
    return b;
}

// One generation at a time, each held until the test lets it go: what the
// queue starts next is what the model asked to come first.
struct BusyQueue : ::testing::Test {
    // Declared before the harness, which is built from its generator, and therefore destroyed
    // after it.
    GatedGenerator gate;
    ModelHarness h{gate.generate(), std::vector<std::shared_ptr<QuarnPlugin>>{}, std::nullopt, oneGenerationAtATime()};
    VectorPath rect = rectanglePath(10, 10, 40, 30);

    BusyQueue() { h.m().editing().addPaths({rect}, false, "Draw"); }
    // This body runs before the members are destroyed, so held generations are let go while the
    // harness still exists.
    ~BusyQueue() override { gate.releaseAll(); }
    AppModel& m() { return h.m(); }

    // Writes the strategy's default spec for the rectangle into the project without calling
    // compute(). The returned copy carries the id the tests need later.
    ToolpathSpec add(const char* kind, const std::string& name) {
        const Tool bit = testing::testBit("Bit", ToolType::ballNose, 6);
        ToolpathSpec s =
            ToolpathRegistry::shared().strategy(ToolpathKind(kind))->defaultSpec(name, bit, {rect.id}, m().document().project().job);
        m().document().mutate("Add", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
        return s;
    }
    Uuid idNamed(const std::string& name) {
        for (const ToolpathSpec& s : *m().document().project().toolpaths)
            if (s.name == name) return s.id;
        // A fatal assertion needs a void function, so a miss records a failure and returns a
        // default id.
        ADD_FAILURE() << "no toolpath " << name;
        return {};
    }
};

TEST_F(BusyQueue, AnAddedRoughingPassIsComputedBeforeItsFinishingPass) {
    const ToolpathSpec busy = add("profile", "Busy");
    m().generation().compute(busy.id);
    // Until Busy has started it could still be waiting itself and show up in the pending list.
    gate.awaitStarted(1);
    add("3d-rough", "Rough A");
    add("3d-rough", "Rough B");
    const ToolpathSpec finish = add("3d-finish", "Finish");
    const Tool mill = testing::testBit("Mill", ToolType::endMill, 12.7);
    m().generation().setSuggestion(finish.id, ToolpathSuggestion{"Rough it first.", "Add 3D Roughing",
                                                   ToolpathSuggestion::Action::roughing(mill)});
    m().toolpaths().applySuggestion(finish.id);
    // Rough A and Rough B already exist, so the added pass is number 3. It must stand ahead of the
    // finishing pass.
    EXPECT_EQ(m().generation().scheduler().pending(), (std::vector<Uuid>{idNamed("3D Roughing 3"), finish.id}));
}

TEST_F(BusyQueue, ToolpathsFromLayersReportMadeWithItsNoteAndComputeTheMadeOneFirst) {
    const ToolpathSpec busy = add("profile", "Busy");
    m().generation().compute(busy.id);
    gate.awaitStarted(1);
    m().document().mutate("Laser layer", [](Project& p) { p.layers.mutate().front().laser = LayerLaserSettings(); });
    m().toolpaths().toolpathsFromLayers();
    // New toolpaths are appended, so the last one is the one just made for the first layer.
    const Uuid first = m().document().project().toolpaths->back().id;

    // The first layer's settings change, a second layer with vectors and an
    // empty one get laser settings.
    m().document().mutate("Power", [](Project& p) {
        p.layers.mutate().front().laser = LayerLaserSettings(LayerLaserSettings::Mode::cut, 0.3, 900, 2, 0);
    });
    m().layers().addLayer();
    const Uuid second = *m().layers().activeLayerID();
    m().layers().renameLayer(second, "Second");
    m().editing().addPaths({rectanglePath(60, 10, 10, 10)}, false, "Draw");
    m().layers().addLayer();
    m().layers().renameLayer(*m().layers().activeLayerID(), "Empty");
    m().document().mutate("Laser layers", [](Project& p) {
        // Skipping layers that have settings keeps the first layer's new cut values, which the
        // second run must pick up as an update.
        for (Layer& l : p.layers.mutate())
            if (!l.laser) l.laser = LayerLaserSettings();
    });
    ASSERT_FALSE(m().document().project().pathIDsOnLayer(second).empty());

    // Clears any alert from the first run, so the one read below belongs to the second.
    m().messages().setAlert(std::nullopt);
    m().toolpaths().toolpathsFromLayers();
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Toolpaths from layers");
    EXPECT_EQ(m().messages().alert()->message,
              "Made 1 toolpath.\nUpdated 1 toolpath.\n\u201cEmpty\u201d has no vectors.");

    const auto made = std::find_if(m().document().project().toolpaths->begin(), m().document().project().toolpaths->end(),
                                   [&](const ToolpathSpec& s) { return s.layerID == second; });
    ASSERT_NE(made, m().document().project().toolpaths->end());
    // The toolpath made in the second run goes ahead of the updated one, although that one is
    // older.
    EXPECT_EQ(m().generation().scheduler().pending(), (std::vector<Uuid>{made->id, first}));
}

} // namespace
} // namespace quarn
