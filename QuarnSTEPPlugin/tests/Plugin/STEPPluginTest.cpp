/*
 * Loads the plug-in into a host built on its own local registries, then looks the importer up as a
 * file-open would, by extension and by file name. It also checks how the importer refuses text
 * that is not STEP.
 */
#include <gtest/gtest.h>

#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/STEP/STEPFile.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnSTEPPlugin/STEPPlugin.h"

using namespace quarn;

namespace {

TEST(STEPPlugin, RegistersTheImporterForStepAndStp) {
    ToolpathRegistry toolpaths;
    PostProcessorRegistry posts(false);
    ImporterRegistry importers;
    ToolImporterRegistry toolImporters;
    ImageGeneratorRegistry images;
    ChatProviderRegistry chats;
    PluginHost host(toolpaths, posts, importers, toolImporters, images, chats);
    STEPPlugin plugin;
    host.load(plugin);
    ASSERT_EQ(host.loaded().size(), 1u);
    EXPECT_EQ(host.loaded().front().id, "com.quarn.step");
    EXPECT_EQ(host.loaded().front().name, "STEP Import");
    // The upper-case "STP" must find the importer even though it lists its extensions in lower
    // case.
    auto importer = importers.importerForExtension("STP");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->id(), "step");
    EXPECT_EQ(importer->fileExtensions(), (std::vector<std::string>{"step", "stp"}));
    EXPECT_EQ(importers.importerFor("part.step"), importer);
    // The text is ASCII STL under a .step name, so the refusal must come from the content and not
    // from the extension.
    try {
        importer->importVectors("solid cube\nendsolid\n", "cube.step");
        FAIL() << "a foreign file was read";
    } catch (const STEPError& e) {
        EXPECT_EQ(e.description(), "This is not a STEP file (it doesn't start with ISO-10303-21).");
    }
}

} // namespace
