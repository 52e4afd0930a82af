#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "QuarnCore/AI/ImageGeneratorRegistry.h"

#include "QuarnKit/Plugins/QuarnPlugin.h"
#include "QuarnUI/model/CompiledPlugins.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

using testing::ModelHarness;

TEST(Toasts, EachStaysItsOwnEightSeconds) {
    ModelHarness h;
    AppModel& m = h.m();
    m.messages().showToast("Copied", "doc.on.doc");
    h.clock.advance(5);
    m.messages().showToast("Pasted", "doc.on.clipboard", std::string("2 vectors"));
    EXPECT_EQ(m.messages().toast()->text, "Pasted");
    h.clock.advance(3.5); // the first toast's timer finds a newer toast
    ASSERT_TRUE(m.messages().toast());
    EXPECT_EQ(m.messages().toast()->detail, "2 vectors");
    h.clock.advance(4.4);
    ASSERT_TRUE(m.messages().toast());
    h.clock.advance(0.2);
    EXPECT_FALSE(m.messages().toast());
}

TEST(ViewRequests, SidebarInspectorAndRulers) {
    ModelHarness h;
    AppModel& m = h.m();
    m.view().revealSidebar(SidebarTab::design);
    EXPECT_EQ(m.view().sidebarRevealRequest(), 1);
    EXPECT_FALSE(h.settings.value("panels.sidebarCollapsed")); // nothing changed, nothing written

    m.view().setPanels({true, true});
    EXPECT_EQ(h.settings.boolean("panels.sidebarCollapsed"), true);
    m.view().revealSidebar(SidebarTab::toolpaths);
    EXPECT_EQ(m.view().panels(), (SidePanelsState{false, true}));
    EXPECT_EQ(m.view().sidebarTab(), SidebarTab::toolpaths);
    EXPECT_EQ(h.settings.boolean("panels.sidebarCollapsed"), false);

    m.view().openInspector(InspectorSection::arrange);
    const auto first = *m.view().inspectorScrollTarget();
    m.view().openInspector(InspectorSection::arrange);
    EXPECT_NE(*m.view().inspectorScrollTarget(), first);
    EXPECT_EQ(m.view().panels(), (SidePanelsState{false, false}));
    EXPECT_EQ(h.settings.boolean("panels.inspectorCollapsed"), false);

    EXPECT_DOUBLE_EQ(m.view().rulerMargin(), 22);
    m.view().setShowDimensions(false);
    EXPECT_EQ(h.settings.boolean("preview.dimensions"), false);
    EXPECT_DOUBLE_EQ(m.view().rulerMargin(), 0);
    m.view().setShowDimensions(true);
    m.view().setViewMode(ViewMode::preview);
    EXPECT_DOUBLE_EQ(m.view().rulerMargin(), 0);
    m.view().setShowWoodGrain(false);
    EXPECT_FALSE(ViewRequests::loadShowWoodGrain(h.settings));
    h.settings.setValue("canvas.woodGrain", 0.0);
    EXPECT_TRUE(ViewRequests::loadShowWoodGrain(h.settings));
}

TEST(ViewRequests, ImportCardsNeedNotes) {
    EXPECT_FALSE(Messages::AlertMessage::importCard("Imported", {}));
}

// The registered picture generator runs its steps on the AI services' own
// thread and network, made at its first request: a missing key comes back as
// the generator's sentence, delivered on the caller's queue.
TEST(Plugins, TheCompiledPictureGeneratorAnswersOnItsOwnThread) {
    testing::testApp();
    ModelHarness h({}, CompiledPlugins::all());
    const auto gemini = ImageGeneratorRegistry::shared().generator("gemini-image");
    ASSERT_TRUE(gemini);
    ManualTaskQueue caller;
    std::atomic<bool> ended = false;
    std::string failure;
    auto stream = gemini->generate({.prompt = "a fox"}, {});
    stream.consume(
        caller, [](ImageGenerator::Bytes) {},
        [&](std::exception_ptr error) {
            try {
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            ended = true;
        });
    ASSERT_TRUE(caller.advanceUntil([&] { return ended.load(); }, std::chrono::seconds(10)));
    EXPECT_EQ(failure, "Add your Google Gemini (Nano Banana 2) API key in Settings → AI Images.");
}

TEST(Plugins, CompiledPluginsAreFreshInOrderAndActivatedByDefault) {
    const auto a = CompiledPlugins::all();
    const auto b = CompiledPlugins::all();
    ASSERT_EQ(a.size(), b.size());
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NE(a[i].get(), b[i].get());
        EXPECT_EQ(a[i]->id(), b[i]->id());
        EXPECT_EQ(a[i]->version(), "1.0");
        ids.push_back(a[i]->id());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"com.quarn.sample", "com.quarn.crv", "com.quarn.step", "com.quarn.ai", "com.quarn.vector.freehand",
                                             "com.quarn.vector.node-editing", "com.quarn.vector.booleans",
                                             "com.quarn.vector.offset", "com.quarn.vector.arrays-nesting",
                                             "com.quarn.vector.dimensions", "com.quarn.texture"}));

    ModelHarness h({}, std::nullopt);
    std::vector<std::string> loaded;
    for (const auto& p : h.m().plugins().loaded()) loaded.push_back(p.id);
    EXPECT_EQ(loaded, ids);
    EXPECT_GT(h.m().plugins().designTools().tools().size(), 6u);
    // The AI providers publish their picture generator (the registries are the process's own).
    const auto& generators = h.m().plugins().imageGeneratorList();
    EXPECT_EQ(std::count_if(generators.begin(), generators.end(),
                            [](const auto& g) { return g->id() == "gemini-image"; }),
              1);

    // The vector tools follow everything registered before them, each once.
    std::vector<std::string> tools, commands;
    for (const auto& t : h.m().plugins().designTools().tools()) tools.push_back(t->id());
    for (const auto& c : h.m().plugins().vectorCommandList()) commands.push_back(c->id());
    const std::vector<std::string> vectorTools = {"com.quarn.vector.freehand", "com.quarn.vector.curve",
                                                  "com.quarn.vector.nodes", "com.quarn.vector.trim-model",
                                                  "com.quarn.vector.measure"};
    ASSERT_GE(tools.size(), vectorTools.size());
    EXPECT_EQ(std::vector<std::string>(tools.end() - 5, tools.end()), vectorTools);
    const std::vector<std::string> vectorCommands = {
        "com.quarn.vector.smooth",    "com.quarn.vector.unsmooth",   "com.quarn.vector.weld",
        "com.quarn.vector.subtract",  "com.quarn.vector.intersect",  "com.quarn.vector.offset",
        "com.quarn.vector.grid-array", "com.quarn.vector.circular-array", "com.quarn.vector.nest"};
    std::vector<std::string> vectorOnly;
    for (const std::string& id : commands)
        if (id.starts_with("com.quarn.vector.")) vectorOnly.push_back(id);
    EXPECT_EQ(vectorOnly, vectorCommands);
    int decorations = 0;
    for (const auto& d : h.m().plugins().canvasDecorations().all()) decorations += d->id() == "com.quarn.vector.dimensions";
    EXPECT_EQ(decorations, 1);

    const auto& importers = h.m().plugins().importerList();
    const auto crv = std::find_if(importers.begin(), importers.end(),
                                  [](const auto& i) { return i->id() == "com.quarn.crv.project"; });
    ASSERT_NE(crv, importers.end());
    EXPECT_EQ((*crv)->name(), "CRV project");
    EXPECT_EQ((*crv)->fileExtensions(), (std::vector<std::string>{"crv", "crv3d"}));
}

TEST(ActiveTool, UnknownIdsFallBackToTheRegisteredSelectTool) {
    ModelHarness h;
    AppModel& m = h.m();
    m.editing().setActiveToolID("rectangle");
    EXPECT_EQ(m.editing().activeTool()->id(), "rectangle");
    m.editing().setActiveToolID("com.example.nothing");
    EXPECT_EQ(m.editing().activeTool(), m.plugins().designTools().tool("select"));
}

} // namespace
} // namespace quarn
