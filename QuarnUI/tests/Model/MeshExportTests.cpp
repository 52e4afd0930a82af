// The 3D model export on the headless model: estimates, closed meshes, the
// written files read back by another program's library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

#ifdef QUARN_HAS_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>
#endif

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::ModelHarness;

// Every edge of a closed, consistently wound mesh is used exactly twice,
// once in each direction.
bool closedAndOriented(const MeshSolid& mesh) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) ++directed[{mesh.indices[t + k], mesh.indices[t + (k + 1) % 3]}];
    for (const auto& [edge, count] : directed) {
        if (count != 1) return false;
        const auto back = directed.find({edge.second, edge.first});
        if (back == directed.end() || back->second != 1) return false;
    }
    return !directed.empty();
}

// The enclosed volume by the divergence theorem.
double volumeOf(const MeshSolid& mesh) {
    double sum = 0;
    auto v = [&](std::uint32_t i) {
        return std::array<double, 3>{mesh.vertices[3 * i], mesh.vertices[3 * i + 1], mesh.vertices[3 * i + 2]};
    };
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const auto a = v(mesh.indices[t]), b = v(mesh.indices[t + 1]), c = v(mesh.indices[t + 2]);
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sum / 6;
}

Imports::ModelExportResult built(AppModel& m, ModelExportKind kind, ModelExportDetail detail) {
    std::optional<Imports::ModelExportResult> result;
    m.imports().buildModelExport(kind, detail, {}, [&](Imports::ModelExportResult r) { result = std::move(r); });
    testing::waitUntil(m, [&] { return result.has_value(); });
    if (!result) QCoreApplication::processEvents();
    for (int i = 0; i < 2000 && !result; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return result.value_or(std::string("no result"));
}

struct MeshExportFixture : ::testing::Test {
    ModelHarness h;
    QTemporaryDir folder;
    AppModel& m() { return h.m(); }
    // A flat relief (every cell at full height) over 100 × 50 mm, 4 mm deep.
    void placeFlatModel() {
        HeightMap map(20, 10, std::vector<float>(200, 1.0f));
        Project p = m().document().project();
        testing::placeModel(p, 10, 10, 100, 50, map, 4, "flat");
        m().document().setProject(std::move(p));
    }
};

TEST_F(MeshExportFixture, TheEstimateOfAFinishedPieceAtBestIsTheKnownFigure) {
    m().document().mutate("Job", [](Project& p) {
        p.job.width = 600;
        p.job.height = 400;
    });
    const MeshSolid::Estimate e = m().imports().modelExportEstimate(ModelExportKind::piece, ModelExportDetail::best);
    EXPECT_EQ(e.triangles, 3'011'828);
    EXPECT_EQ(e.modelBytes, 186'733'828);
    EXPECT_EQ(e.zippedBytes, 26'676'261);
}

TEST_F(MeshExportFixture, AFlatModelBecomesAClosedBlockOfItsVolumeStandingOnZero) {
    placeFlatModel();
    const auto result = built(m(), ModelExportKind::model, ModelExportDetail::fast);
    const auto* objects = std::get_if<std::vector<ThreeMFWriter::Object>>(&result);
    ASSERT_NE(objects, nullptr) << std::get<std::string>(result);
    ASSERT_EQ(objects->size(), 1u);
    const MeshSolid& mesh = objects->front().mesh;
    EXPECT_TRUE(closedAndOriented(mesh));
    EXPECT_NEAR(volumeOf(mesh), 100.0 * 50 * 4, 100.0 * 50 * 4 * 0.005);
    float minZ = 1e9f, maxZ = -1e9f;
    for (std::size_t i = 2; i < mesh.vertices.size(); i += 3) {
        minZ = std::min(minZ, mesh.vertices[i]);
        maxZ = std::max(maxZ, mesh.vertices[i]);
    }
    EXPECT_NEAR(minZ, 0, 1e-4);
    EXPECT_NEAR(maxZ, 4, 1e-4);
}

TEST_F(MeshExportFixture, BuildFailuresNameWhatIsMissing) {
    auto error = [&](ModelExportKind kind) {
        const auto r = built(m(), kind, ModelExportDetail::fast);
        const auto* text = std::get_if<std::string>(&r);
        return text ? *text : std::string("built");
    };
    EXPECT_EQ(error(ModelExportKind::model), "No 3D model is placed. Import one with File ▸ Import 3D Model….");
    EXPECT_EQ(error(ModelExportKind::piece), "No calculated router toolpaths to export. Calculate them first.");
    placeFlatModel();
    const Uuid frame = m().document().project().models->front().frameID;
    Project without = m().document().project();
    without.paths.eraseIf([&](const VectorPath& v) { return v.id == frame; });
    m().document().setProject(std::move(without));
    EXPECT_EQ(error(ModelExportKind::model), "The placed models have no frame to size them by.");
}

TEST_F(MeshExportFixture, TheWrittenFileReadsBackAndAFailedWriteKeepsTheOldFile) {
    placeFlatModel();
    const std::string target = folder.filePath("flat.3mf").toStdString();
    std::optional<bool> written;
    m().imports().exportModel(std::nullopt, ModelExportKind::model, ModelExportDetail::fast, target, [&](bool ok) { written = ok; });
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return written.has_value(); }) || written.has_value());
    ASSERT_TRUE(*written);
    ASSERT_TRUE(fs::exists(target));

#ifdef QUARN_HAS_LIB3MF
    {
        using namespace NMR;
        PLib3MFModel* model = nullptr;
        PLib3MFModelReader* reader = nullptr;
        PLib3MFModelResourceIterator* meshes = nullptr;
        ASSERT_EQ(lib3mf_createmodel(&model), LIB3MF_OK);
        ASSERT_EQ(lib3mf_model_queryreader(model, "3mf", &reader), LIB3MF_OK);
        ASSERT_EQ(lib3mf_reader_readfromfileutf8(reader, target.c_str()), LIB3MF_OK);
        ASSERT_EQ(lib3mf_model_getmeshobjects(model, &meshes), LIB3MF_OK);
        BOOL more = false;
        ASSERT_EQ(lib3mf_resourceiterator_movenext(meshes, &more), LIB3MF_OK);
        ASSERT_TRUE(more);
        PLib3MFModelResource* resource = nullptr;
        ASSERT_EQ(lib3mf_resourceiterator_getcurrent(meshes, &resource), LIB3MF_OK);
        DWORD triangles = 0;
        BOOL manifold = false;
        EXPECT_EQ(lib3mf_meshobject_gettrianglecount(resource, &triangles), LIB3MF_OK);
        EXPECT_GT(triangles, 0u);
        EXPECT_EQ(lib3mf_meshobject_ismanifoldandoriented(resource, &manifold), LIB3MF_OK);
        EXPECT_TRUE(manifold);
        lib3mf_release(resource);
        lib3mf_release(meshes);
        lib3mf_release(reader);
        lib3mf_release(model);
    }
#endif

    // A disk with no room left: the old file stays as it was.
    const std::string before = *fileio::readFile(target);
    written.reset();
    {
        FileSizeLimit full(64);
        m().imports().exportModel(ModelExportFormat::obj, ModelExportKind::model, ModelExportDetail::fast, target,
                                  [&](bool ok) { written = ok; });
        testing::waitUntil(m(), [&] { return written.has_value(); });
    }
    ASSERT_TRUE(written.has_value());
    EXPECT_FALSE(*written);
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't export the 3D model");
    EXPECT_EQ(*fileio::readFile(target), before);
}

TEST_F(MeshExportFixture, ASavedNameTakesTheFormatsExtensionAndAsksBeforeReplacingAnother) {
    placeFlatModel();
    m().document().mutate("Name", [](Project& p) { p.job.name = "A/B:C"; });
    const std::string other = folder.filePath("part.obj").toStdString();
    std::ofstream(other) << "keep me";
    h.dialogs.files.push_back(folder.filePath("part.stl").toStdString());
    h.dialogs.answers.push_back(1); // Cancel
    bool finished = false;
    m().imports().exportModel(ModelExportFormat::obj, ModelExportKind::model, ModelExportDetail::fast, {}, [&] { finished = true; });
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return finished; }) || finished);
    EXPECT_EQ(h.dialogs.panels.back().suggestedName, "A-B-C.obj");
    EXPECT_EQ(h.dialogs.asked.back(), "“part.obj” already exists. Do you want to replace it?");
    EXPECT_EQ(*fileio::readFile(other), "keep me");

    h.dialogs.files.push_back(folder.filePath("part.stl").toStdString());
    h.dialogs.answers.push_back(0); // Replace
    finished = false;
    m().imports().exportModel(ModelExportFormat::obj, ModelExportKind::model, ModelExportDetail::fast, {}, [&] { finished = true; });
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return finished; }) || finished);
    EXPECT_NE(*fileio::readFile(other), "keep me");
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "3D model saved");
    EXPECT_FALSE(m().imports().modelExportBusy());
}

} // namespace
} // namespace quarn
