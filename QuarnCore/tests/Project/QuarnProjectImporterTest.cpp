/*
 * Checks how a stored project becomes imported vectors, by encoding a Project to bytes and reading
 * them back through the importer. Layer handling depends on the layer count: with one, paths keep
 * their stored layer ids and no layers are returned; with several, the layers get new ids and
 * paths and toolpaths are pointed at them.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Import/QuarnProjectImporter.h"
#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

// The layer id need not exist in the project, which is how the tests make stray references.
VectorPath pathOn(std::optional<Uuid> layer) {
    VectorPath p(Uuid::random(), std::vector<Vec2>{{0, 0}, {1, 1}}, false);
    p.layerID = layer;
    return p;
}

TEST(QuarnProjectImporter, OneLayerKeepsPathsAsStoredAndReturnsNoLayers) {
    const Uuid stray = Uuid::random();
    Project file(Project::defaultJob(), {pathOn(stray), pathOn(std::nullopt)});
    const ImportedVectors v = QuarnProjectImporter().importVectors(file.encoded(), "a.quarn");
    EXPECT_TRUE(v.layers.empty());
    ASSERT_EQ(v.paths.size(), 2u);
    // The stray id matches no layer in the file and is still passed on unchanged.
    EXPECT_EQ(v.paths[0].layerID, stray);
    EXPECT_FALSE(v.paths[1].layerID);
    ASSERT_TRUE(v.suggestedJob);
    EXPECT_EQ(v.suggestedJob->width, file.job.width);
    EXPECT_EQ(v.suggestedJob->units, Units::inches);
    EXPECT_FALSE(v.suggestedJob->species);
}

TEST(QuarnProjectImporter, SeveralLayersGetFreshIdsAndCarryTheirPaths) {
    Project file(Project::defaultJob());
    const Uuid second = file.addLayer(), third = file.addLayer();
    // One path on the third layer, one on an unknown layer and one on none; the last two both end
    // up on the first imported layer.
    file.paths = std::vector<VectorPath>{pathOn(third), pathOn(Uuid::random()), pathOn(std::nullopt)};
    ToolpathSpec spec;
    spec.layerID = second;
    file.toolpaths = std::vector<ToolpathSpec>{spec};
    const std::string bytes = file.encoded();

    const ImportedVectors a = QuarnProjectImporter().importVectors(bytes, "a.quarn");
    const ImportedVectors b = QuarnProjectImporter().importVectors(bytes, "a.quarn");
    ASSERT_EQ(a.layers.size(), 3u);
    EXPECT_EQ(a.layers[2].name, file.layers->at(2).name);
    EXPECT_EQ(a.paths[0].layerID, a.layers[2].id);
    EXPECT_EQ(a.paths[1].layerID, a.layers[0].id);
    EXPECT_EQ(a.paths[2].layerID, a.layers[0].id);
    // Toolpaths must follow the same id mapping as paths, or they would point at layers the import
    // does not return.
    EXPECT_EQ(a.toolpaths[0].layerID, a.layers[1].id);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(a.layers[i].id, file.layers->at(i).id);
        EXPECT_NE(a.layers[i].id, b.layers[i].id); // importing twice never repeats a layer id
    }
}

TEST(QuarnProjectImporter, ReadErrorsPassThrough) {
    // Valid JSON that is not a project fails with the reader's own error type, which the importer
    // does not wrap.
    EXPECT_THROW(QuarnProjectImporter().importVectors("{}", "a.quarn"), DecodingError);
}

} // namespace
