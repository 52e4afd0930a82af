/*
 * Drives the actions on a placed 3D model through AppModel: changing its depth, locking its
 * proportions, cleaning its edges, and exporting it as a greyscale depth map. Most tests put a
 * model into a local Project with placeModel, hand that project to the document, run one action
 * and read the outcome from the document, the undo history, the alert or the saved picture. File
 * panels are scripted, so a path has to be queued before the save that will ask for it. The export
 * tests also follow whether the sheet stays open, as that is how success, cancelling and failure
 * differ.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/Inspector/InspectorFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::jobOf;
using testing::ModelHarness;
using testing::placeModel;
using testing::rampMap;

// One model of a 10 x 10 map over a 20 x 20 mm frame, selected.
struct OneModel {
    ModelHarness h;
    // A snapshot from placement. Its ids stay good for calls, but its depth and lock don't follow
    // later edits; read those through now().
    PlacedModel model;
    explicit OneModel(bool lock = true, HeightMap map = rampMap(10, 10)) {
        Project p = jobOf();
        model = placeModel(p, 0, 0, 20, 20, map, 5, "lion.stl", lock);
        h.m().document().setProject(p);
        // The selection holds the frame's id, not the model's. Tests that read selectionBounds()
        // or selection() depend on this.
        h.m().editing().setSelection({model.frameID});
    }
    AppModel& m() { return h.m(); }
    PlacedModel now() const { return h.model->document().project().models->front(); }
};

// The empty undo stack also shows that setProject in the fixture records no step, so the step
// counts in later tests start from zero.
TEST(PlacedModelActions, AnUnknownIdDoesNothing) {
    OneModel o;
    const Uuid nobody = Uuid::random();
    o.m().editing().setModelDepth(nobody, 3);
    o.m().editing().setModelProportionsLocked(nobody, false);
    o.m().editing().cleanModelEdges(nobody, 3);
    EXPECT_TRUE(o.m().document().undoStack().empty());
    EXPECT_FALSE(o.m().messages().alert());
}

// Starts unlocked, so the depth can change by itself. 0.02 is raised to 0.1, and the raised value
// still counts as an edit with its own undo step.
TEST(PlacedModelActions, DepthIsOneStepAndNeverBelowATenth) {
    OneModel o(false);
    o.m().editing().setModelDepth(o.model.id, 0.02);
    EXPECT_DOUBLE_EQ(o.now().depth, 0.1);
    EXPECT_EQ(o.m().document().undoHistory(), std::vector<std::string>{"3D model depth"});
}

// The lock keeps depth to width at 5 / 20 = 0.25, so a depth of 10 needs a frame 10 / 0.25 = 40
// wide.
TEST(PlacedModelActions, LockedDepthResizesTheFrame) {
    OneModel o(true);
    o.m().editing().setModelDepth(o.model.id, 10);
    const Rect2 frame = o.m().editing().selectionBounds();
    EXPECT_NEAR(frame.maxX - frame.minX, 40, 1e-9);
}

// Unlocking stores the current ratio, 0.25, in lockedDepthPerWidth, and locking again clears it,
// so the field is set only while the model is unlocked. undoHistory() lists the newest step first,
// which is why "Lock" precedes "Unlock".
TEST(PlacedModelActions, UnlockAndLockAgain) {
    OneModel o(true);
    o.m().editing().setModelProportionsLocked(o.model.id, false);
    EXPECT_FALSE(o.now().lockProportions);
    ASSERT_TRUE(o.now().lockedDepthPerWidth);
    EXPECT_DOUBLE_EQ(*o.now().lockedDepthPerWidth, 5.0 / 20);
    o.m().editing().setModelProportionsLocked(o.model.id, true);
    EXPECT_FALSE(o.now().lockedDepthPerWidth);
    EXPECT_EQ(o.m().document().undoHistory(),
              (std::vector<std::string>{"Lock 3D model proportions", "Unlock 3D model proportions"}));
}

TEST(PlacedModelActions, CleanUpEdgesOutcomes) {
    // Each row is either an alert with no undo step or one undo step with no alert; a refused
    // clean-up must leave the history alone.
    struct Row {
        const char* what;
        double width;
        const char* alert; // none: a silent step
        std::size_t steps;
    };
    const Row rows[] = {
        {"too wide", 500, "That width would remove the whole model. Try a smaller one.", 0},
        {"nothing that narrow",
         0.5,
         "No bumps that narrow were found. Try a larger width, or remove a bump by editing the outline's nodes.",
         0},
        {"corners shaved", 4, nullptr, 1},
    };
    for (const Row& r : rows) {
        // A fresh model per row keeps alerts and undo steps from carrying over into the next.
        OneModel o;
        o.m().editing().cleanModelEdges(o.model.id, r.width);
        if (r.alert) {
            ASSERT_TRUE(o.m().messages().alert()) << r.what;
            EXPECT_EQ(o.m().messages().alert()->title, "Clean Up Edges") << r.what;
            EXPECT_EQ(o.m().messages().alert()->message, r.alert) << r.what;
        } else {
            EXPECT_FALSE(o.m().messages().alert()) << r.what;
            EXPECT_EQ(o.m().document().undoHistory().front(), "Clean up 3D model edges");
        }
        EXPECT_EQ(o.m().document().undoStack().size(), r.steps) << r.what;
        // Cleaning may change paths, so each id still selected has to name a path that exists in
        // the project.
        for (const Uuid& id : o.m().editing().selection()) EXPECT_TRUE(o.m().document().project().path(id)) << r.what;
    }
}

// A missing or negative stored width gives the default of 3; 5 comes back as stored.
TEST(PlacedModelActions, CleanWidthPreference) {
    MemorySettingsStore s;
    EXPECT_DOUBLE_EQ(Editing::modelCleanWidth(s), 3.0);
    s.setValue("modelCleanWidth", 5.0);
    EXPECT_DOUBLE_EQ(Editing::modelCleanWidth(s), 5.0);
    s.setValue("modelCleanWidth", -1.0);
    EXPECT_DOUBLE_EQ(Editing::modelCleanWidth(s), 3.0);
}

// --- Depth maps -------------------------------------------------------------

struct TempFolder {
    std::filesystem::path path = scratchFolder("quarn-depthmap");
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// An id that names a model wins, then the selection, then a sole model. With two models and
// nothing selected there is no clear choice, and the sheet stays closed.
TEST(DepthMapExport, ChoosesTheModel) {
    ModelHarness h;
    Project p = jobOf();
    const PlacedModel a = placeModel(p, 0, 0, 20, 20, rampMap(4, 4), 5, "a");
    h.m().document().setProject(p);
    h.m().openDepthMapExport(std::nullopt);
    EXPECT_TRUE(h.m().showDepthMapExport()) << "the only model";
    EXPECT_EQ(h.m().depthMapModelID(), a.id);

    const PlacedModel b = placeModel(p, 50, 0, 20, 20, rampMap(4, 4), 5, "b");
    h.m().document().setProject(p);
    // Closes the sheet left open by the first half; otherwise the next check couldn't tell a
    // refusal to open from a sheet still showing.
    h.m().setShowDepthMapExport(false);
    h.m().openDepthMapExport(std::nullopt);
    EXPECT_FALSE(h.m().showDepthMapExport()) << "two models, none selected";
    h.m().editing().setSelection({b.frameID});
    h.m().openDepthMapExport(Uuid::random());
    EXPECT_TRUE(h.m().showDepthMapExport()) << "an unknown id falls back to the selection";
    EXPECT_EQ(h.m().depthMapModelID(), b.id);
    h.m().openDepthMapExport(a.id);
    EXPECT_EQ(h.m().depthMapModelID(), a.id);
}

// 254 DPI is 10 pixels per millimetre, so the 100 x 50 mm frame gives 1000 x 500 pixels. The
// chosen map.jpg is written as map.png: the extension is replaced, not added to.
TEST(DepthMapExport, WritesA16BitPictureThroughTheSavePanel) {
    ModelHarness h;
    TempFolder tmp;
    Project p = jobOf();
    const PlacedModel m = placeModel(p, 0, 0, 100, 50, rampMap(20, 10), 5, "lion.stl");
    h.m().document().setProject(p);
    h.m().openDepthMapExport(m.id);
    h.dialogs.files.push_back((tmp.path / "map.jpg").string());
    h.m().saveDepthMap(m.id, {DepthMapImage::BitDepth::sixteen, 254, false});

    EXPECT_FALSE(h.m().showDepthMapExport()) << "a saved picture closes the sheet";
    EXPECT_FALSE(h.m().messages().alert());
    const auto written = tmp.path / "map.png";
    ASSERT_TRUE(std::filesystem::exists(written));
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "map.jpg"));
    const QImage image(QString::fromStdString(written.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1000);
    EXPECT_EQ(image.height(), 500);
    EXPECT_EQ(image.format(), QImage::Format_Grayscale16);
    EXPECT_EQ(h.m().document().project(), p) << "the project never changes";
}

// Without a DPI the picture takes one pixel per map cell, 16 x 3. The ramp rises from left to
// right, so column 3 should read 3 / 15 = 0.2, a grey of 13107, in all three rows.
TEST(DepthMapExport, OwnResolutionReadsBackTheHeights) {
    ModelHarness h;
    TempFolder tmp;
    Project p = jobOf();
    const HeightMap map = rampMap(16, 3);
    const PlacedModel m = placeModel(p, 0, 0, 80, 15, map, 5, "");
    h.m().document().setProject(p);
    h.dialogs.files.push_back((tmp.path / "out").string());
    h.m().saveDepthMap(m.id, {DepthMapImage::BitDepth::sixteen, std::nullopt, false});
    const QImage image(QString::fromStdString((tmp.path / "out.png").string()));
    // An unreadable file gives a null image of width 0, so these asserts stop the test before a
    // scan line is dereferenced.
    ASSERT_EQ(image.width(), 16);
    ASSERT_EQ(image.height(), 3);
    for (int y = 0; y < 3; ++y) {
        // constScanLine returns bytes; the cast relies on the sixteen-bit depth requested above.
        // The tolerance below is one grey level.
        const auto* row = reinterpret_cast<const quint16*>(image.constScanLine(y));
        for (int x = 0; x < 16; ++x)
            EXPECT_NEAR(row[x] / 65535.0, x / 15.0, 1.0 / 65535) << x << "," << y;
    }
    ASSERT_FALSE(h.dialogs.asked.empty());
}

TEST(DepthMapExport, SuggestedNames) {
    struct Row { const char* name; const char* suggested; };
    const Row rows[] = {{"lion.stl", "lion depth map.png"}, {"", "Model depth map.png"}, {"relief", "relief depth map.png"}};
    for (const Row& r : rows) {
        // A scripted panel that remembers what it was offered.
        struct Recording : testing::ScriptedDialogs {
            // Stays empty until the panel is asked, so the comparison below also fails if no panel
            // ever opened.
            std::optional<std::string> suggested;
            std::optional<std::string> saveFile(const FilePanel& panel) override {
                suggested = panel.suggestedName;
                return std::nullopt;
            }
        };
        ModelHarness h;
        Recording dialogs;
        // Swaps in a model that talks to the recording panel but keeps the harness's other
        // services. This has to come before setProject, because the new model has its own
        // document.
        h.model = std::make_unique<AppModel>(AppModel::Services{h.settings, h.clock, dialogs, *h.budget,
                                                                std::vector<std::shared_ptr<QuarnPlugin>>{}, {},
                                                                std::string("UTC"),
                                                                AppPaths{h.dataDir.path().toStdString()},
                                                                std::string("en_US"), std::nullopt});
        Project p = jobOf();
        const PlacedModel m = placeModel(p, 0, 0, 20, 20, rampMap(4, 4), 5, r.name);
        h.m().document().setProject(p);
        h.m().openDepthMapExport(m.id);
        h.m().saveDepthMap(m.id, {});
        EXPECT_EQ(dialogs.suggested, std::optional<std::string>(r.suggested));
        EXPECT_TRUE(h.m().showDepthMapExport()) << "a cancelled panel leaves the sheet open";
        // Locals die in reverse order, so dialogs would go before h and the model it owns.
        // Resetting here ends the model while the panel it refers to is still alive.
        h.model.reset();
    }
}

TEST(DepthMapExport, Failures) {
    ModelHarness h;
    Project p = jobOf();
    PlacedModel m = placeModel(p, 0, 0, 20, 20, rampMap(4, 4), 5, "a");
    // Three bytes can't hold the heights of a 4 x 4 map, so making the picture fails. The change
    // is made in p; m is a separate copy, needed here only for its id.
    p.models.mutate()[0].heights = Cow<PlacedModel::Bytes>(PlacedModel::Bytes{1, 2, 3});
    h.m().document().setProject(p);
    h.m().openDepthMapExport(m.id);
    h.m().saveDepthMap(m.id, {});
    ASSERT_TRUE(h.m().messages().alert());
    EXPECT_EQ(h.m().messages().alert()->title, "Save Depth Map");
    EXPECT_EQ(h.m().messages().alert()->message, "The depth map couldn't be made. Try a lower DPI.");
    EXPECT_TRUE(h.dialogs.asked.empty()) << "no panel for a picture that cannot be made";

    // An unwritable place: the system's description, the sheet stays.
    Project good = jobOf();
    const PlacedModel g = placeModel(good, 0, 0, 20, 20, rampMap(4, 4), 5, "a");
    h.m().document().setProject(good);
    // Clears the first failure's alert, so the checks below can only be met by a new one.
    h.m().messages().setAlert(std::nullopt);
    h.dialogs.files.push_back("/nonexistent-folder-for-quarn/x.png");
    h.m().saveDepthMap(g.id, {});
    ASSERT_TRUE(h.m().messages().alert());
    EXPECT_EQ(h.m().messages().alert()->title, "Save Depth Map");
    // The wording comes from the system and varies by platform, so only its presence is checked.
    EXPECT_FALSE(h.m().messages().alert()->message.empty());
    // The sheet was opened once, before the first failure, and not again, so this shows that
    // neither failure closed it.
    EXPECT_TRUE(h.m().showDepthMapExport());

    // An id that names no model: silence.
    h.m().messages().setAlert(std::nullopt);
    h.m().saveDepthMap(Uuid::random(), {});
    EXPECT_FALSE(h.m().messages().alert());
}

// Words are split at commas, trimmed and matched without regard to case. A later valid word wins,
// so "8, 16" ends at sixteen bits, while an unreadable number leaves the earlier value: "dpi=150,
// dpi=abc" stays at 150. Unknown words such as "sparkle" are skipped without spoiling the rest.
TEST(DepthMapExport, OptionsFromWords) {
    using DepthMapImage::BitDepth;
    struct Row {
        const char* words;
        DepthMapImage::Options expected;
    };
    const Row rows[] = {
        {"", {BitDepth::sixteen, std::nullopt, false}},
        {"8, dpi=300, invert", {BitDepth::eight, 300, true}},
        {"8, 16", {BitDepth::sixteen, std::nullopt, false}},
        {"dpi=150, dpi=abc", {BitDepth::sixteen, 150, false}},
        {" DPI=150 ,,INVERT", {BitDepth::sixteen, 150, true}},
        {"dpi=12.5, sparkle", {BitDepth::sixteen, 12.5, false}},
        {"dpi=", {BitDepth::sixteen, std::nullopt, false}},
    };
    for (const Row& r : rows) EXPECT_EQ(AppModel::depthMapOptions(r.words), r.expected) << "'" << r.words << "'";
}

} // namespace
} // namespace quarn
