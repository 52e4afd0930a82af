/*
 * Checks the Job Setup sheet from its tidying rules up to the real window, including the machine
 * pickers, tiling, material rows, wood photos and post notes. The sheet works on its own copy of
 * the job: edits change that copy, OK writes it tidied as one undo step, and Cancel drops it.
 * Harnesses hold the model and the sheet, and open can be called again to get a new sheet from the
 * project as it stands then. Helpers find widgets by object name, accessible name or visible text,
 * so renaming one of those breaks tests even where the behavior is the same. Work the sheet leaves
 * for the next turn shows up after settle or processEvents.
 */
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Laser/LaserPreset.h"
#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Tiling/Tiling.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/sheets/JobFieldsSheet.h"
#include "QuarnUI/sheets/JobSetupSheet.h"
#include "QuarnUI/sheets/PostProcessorsSheet.h"
#include "QuarnUI/sheets/PostNote.h"
#include "QuarnUI/sheets/WoodSwatch.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/toolpaths/ZZeroAdviceCard.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// Finds a length field by its accessible name. isHidden is true for a field that was hidden
// itself, not for one inside a hidden section, so a result does not prove that the user can see
// it.
CommittingNumberField* jobLengthField(QWidget* sheet, const QString& title) {
    for (auto* f : sheet->findChildren<CommittingNumberField*>())
        if (f->accessibleName() == title && !f->isHidden()) return f;
    return nullptr;
}

// Types into a field as a user would, then moves the focus on.
void typeLength(QWidget* sheet, const QString& title, const QString& text) {
    // A failed ASSERT leaves this helper alone and the calling test goes on, so the title is
    // printed to show which field was missing.
    CommittingNumberField* f = jobLengthField(sheet, title);
    ASSERT_NE(f, nullptr) << title.toStdString();
    f->setFocus();
    f->selectAll();
    QTest::keyClicks(f, text);
    // Losing the focus is what makes the field hand over its number; no Return is pressed here.
    f->clearFocus();
}

// Picks an entry as a user does. The text has to match the whole entry, and an unknown one fails
// here instead of setting index -1.
void chooseInCombo(QWidget* sheet, const char* name, const QString& text) {
    auto* combo = sheet->findChild<QComboBox*>(name);
    ASSERT_NE(combo, nullptr) << name;
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    // Setting the index from code does not send activated, the signal for a user's choice, so it
    // is sent by hand.
    Q_EMIT combo->activated(i);
}

// A missing combo gives an empty list and not a crash, so a wrong object name shows up as a failed
// comparison.
QStringList comboTexts(QWidget* sheet, const char* name) {
    QStringList texts;
    auto* combo = sheet->findChild<QComboBox*>(name);
    for (int i = 0; combo && i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// Asks whether the widget would show if the sheet did, so the answer holds even where the sheet is
// not on the screen. A missing widget counts as not shown.
bool shownIn(QWidget* sheet, QWidget* w) { return w && w->isVisibleTo(sheet); }

QString labelText(QWidget* sheet, const char* name) {
    auto* l = sheet->findChild<QLabel*>(name);
    return l ? l->text() : QString("<none>");
}

// The real window: the sidebar's button, the File menu's action, OK and Cancel.
TEST(JobSetupWindow, TheSidebarOpensTheSheetAndOkWritesOneStep) {
    ShellHarness h;
    h.show();
    // An empty project opens the sheet at launch; close it first.
    QDialog* launched = h.window().presentations().currentSheet();
    ASSERT_NE(launched, nullptr);
    EXPECT_EQ(launched->objectName(), "JobSetupSheet");
    // Closed through the dialog itself. The check after settle makes sure that the model's flag
    // followed, since the sidebar button raises that same flag again.
    launched->reject();
    settle();
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::jobSetup));

    QPushButton* open = nullptr;
    for (auto* b : h.window().findChildren<QPushButton*>())
        if (b->text() == "Job Setup…") open = b;
    ASSERT_NE(open, nullptr);
    open->click();
    settle();
    QDialog* sheet = h.window().presentations().currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "JobSetupSheet");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    // A widget gets the keyboard focus only in the active window, and typeLength depends on the
    // focus arriving and leaving.
    QApplication::setActiveWindow(sheet);

    // The units come first, since the lengths typed afterwards are read in the units then chosen.
    chooseInCombo(sheet, "units", "Millimeters");
    typeLength(sheet, "Width (X)", "600");
    typeLength(sheet, "Height (Y)", "400");
    typeLength(sheet, "Thickness (Z)", "18");
    chooseInCombo(sheet, "material", "Red oak");
    // Five choices have been made in the sheet by now. The count is taken just before OK to show
    // that OK adds one step for them together.
    const std::size_t stepsBefore = h.m().document().undoStack().size();
    sheet->findChild<QPushButton*>("ok")->click();
    settle();

    // With the sheet gone no other one takes its place, so the current sheet is null.
    EXPECT_EQ(h.window().presentations().currentSheet(), nullptr);
    EXPECT_EQ(h.window().findChild<QLabel*>("materialSize")->text(), "600 × 400 × 18 mm");
    EXPECT_EQ(h.m().document().project().job.species, WoodSpecies::redOak);
    ASSERT_EQ(h.m().document().undoStack().size(), stepsBefore + 1);
    EXPECT_EQ(h.m().document().undoStack().back().label, "Job setup");
    EXPECT_TRUE(h.window().windowTitle().endsWith(" — Edited"));

    // The File menu's action opens a fresh copy; Cancel leaves the job as it was.
    const JobSetup before = h.m().document().project().job;
    // The menu's action and the sidebar's button lead to the same sheet, so both ways in are
    // covered by this test.
    QAction* action = h.window().menus().action("jobSetup");
    ASSERT_NE(action, nullptr);
    action->trigger();
    settle();
    sheet = h.window().presentations().currentSheet();
    ASSERT_NE(sheet, nullptr);
    QApplication::setActiveWindow(sheet);
    // A width and a material are changed so that Cancel has something to throw away.
    typeLength(sheet, "Width (X)", "10");
    chooseInCombo(sheet, "material", "MDF");
    sheet->findChild<QPushButton*>("cancel")->click();
    settle();
    EXPECT_EQ(h.m().document().project().job, before);
    // Still one step more than at the start, the one from the first OK.
    EXPECT_EQ(h.m().document().undoStack().size(), stepsBefore + 1);
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::jobSetup));
}

// The machines and tiling sections in the real window.
TEST(JobSetupWindow, TilingAndNoRouterWorkReachTheJob) {
    ShellHarness h;
    h.show();
    // Leaves the launch sheet by Cancel if there is one, so that the menu action opens a new one.
    if (QDialog* launched = h.window().presentations().currentSheet()) launched->reject();
    settle();
    h.window().menus().action("jobSetup")->trigger();
    settle();
    QDialog* sheet = h.window().presentations().currentSheet();
    ASSERT_NE(sheet, nullptr);
    QApplication::setActiveWindow(sheet);
    chooseInCombo(sheet, "units", "Millimeters");
    typeLength(sheet, "Width (X)", "1000");
    sheet->findChild<QCheckBox*>("tiling")->click();
    settle();
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QWidget*>("tilingSection")));
    // The button that takes over the machine's travel shows while a router is chosen.
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QPushButton*>("useTravel")));
    // Without router work there is no travel to offer and no post to pick, so a caption stands in
    // for them and the tile size is typed by hand.
    chooseInCombo(sheet, "cncPicker", "None (no router work)");
    settle();
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QLabel*>("noMachineCaption")));
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QComboBox*>("postPicker")));
    typeLength(sheet, "Tile width (machine X travel)", "400");
    typeLength(sheet, "Tile height (machine Y travel)", "400");
    // 1000 mm in tiles of 400 mm takes three across, the last one partly filled, and a total of 3
    // means a single row. Only the start of the caption is compared, as the rest is not the point
    // here.
    EXPECT_TRUE(labelText(sheet, "tileCountCaption").startsWith("3 tiles.")) << labelText(sheet, "tileCountCaption").toStdString();
    sheet->findChild<QPushButton*>("ok")->click();
    settle();
    const JobSetup& job = h.m().document().project().job;
    EXPECT_TRUE(job.noRouter);
    EXPECT_TRUE(job.tiling.enabled);
    EXPECT_DOUBLE_EQ(job.tiling.tileWidth, 400);
    // No zero was picked in this test; tiling needs the bottom left corner.
    EXPECT_EQ(job.xyOrigin, XYOrigin::bottomLeft);
}

// Each row puts one value out of range in a default job and reads back what tidied makes of it.
TEST(JobSetupSheet, TidyingTable) {
    struct Row {
        const char* what;
        std::function<void(JobSetup&)> set;
        std::function<double(const JobSetup&)> read;
        double expected;
    };
    // Returns a setter that captures the three numbers by value, because it runs in the loop
    // below, long after this call has ended.
    auto tiles = [](double w, double h, double overlap) {
        return [=](JobSetup& j) {
            j.tiling.tileWidth = w;
            j.tiling.tileHeight = h;
            j.tiling.overlap = overlap;
        };
    };
    // Sizes have a floor and a ceiling, and the overlap may be at most half the smaller tile side:
    // half of 120 is 60. The tiles are tidied before the overlap, which the 4 × 4 row shows: the
    // tiles become 10 × 10, so an overlap of 9 comes down to 5. Done the other way round, it would
    // have been held to half of 4.
    const Row rows[] = {
        {"width 0", [](JobSetup& j) { j.width = 0; }, [](const JobSetup& j) { return j.width; }, 1},
        {"height -3", [](JobSetup& j) { j.height = -3; }, [](const JobSetup& j) { return j.height; }, 1},
        {"side held", [](JobSetup& j) { j.width = 1e9; }, [](const JobSetup& j) { return j.width; }, 100'000},
        {"thickness 0", [](JobSetup& j) { j.thickness = 0; }, [](const JobSetup& j) { return j.thickness; }, 0.1},
        {"safe Z 0.2", [](JobSetup& j) { j.safeZ = 0.2; }, [](const JobSetup& j) { return j.safeZ; }, 0.5},
        {"tile 4", tiles(4, 120, 0), [](const JobSetup& j) { return j.tiling.tileWidth; }, 10},
        {"overlap 100 of 150 × 120", tiles(150, 120, 100), [](const JobSetup& j) { return j.tiling.overlap; }, 60},
        {"overlap -5", tiles(150, 120, -5), [](const JobSetup& j) { return j.tiling.overlap; }, 0},
        {"overlap of tidied tiles", tiles(4, 4, 9), [](const JobSetup& j) { return j.tiling.overlap; }, 5},
        {"margin 80", [](JobSetup& j) { j.tiling.tileMargin = 80; }, [](const JobSetup& j) { return j.tiling.tileMargin; }, 50},
        {"margin -1", [](JobSetup& j) { j.tiling.tileMargin = -1; }, [](const JobSetup& j) { return j.tiling.tileMargin; }, 0},
    };
    for (const Row& r : rows) {
        // A default job for each row, so that one row's bad value cannot affect the next.
        JobSetup j = Project::defaultJob();
        r.set(j);
        EXPECT_DOUBLE_EQ(r.read(JobSetupSheet::tidied(j)), r.expected) << r.what;
    }
    JobSetup j = Project::defaultJob();
    // All four numbers are out of range: 40 comes down to 25, 2 goes up to 5, 60 comes down to 50
    // and 7 comes down to 2. The empty last value stays empty.
    j.tiling.registration = RegistrationSettings{40, 2, 60, 7, std::nullopt};
    j.tiling.enabled = true;
    j.xyOrigin = XYOrigin::center;
    j.tiling.offsetX = 33;
    const JobSetup t = JobSetupSheet::tidied(j);
    EXPECT_EQ(*t.tiling.registration, (RegistrationSettings{25, 5, 50, 2, std::nullopt}));
    // Tidying moves the zero by itself, so a job with tiling on ends up at the bottom left even if
    // the sheet's control never ran.
    EXPECT_EQ(t.xyOrigin, XYOrigin::bottomLeft);
    // The seam offset lies within its limits and passes through unchanged.
    EXPECT_EQ(t.tiling.offsetX, 33);
}

struct SheetHarness {
    // Members are built in the order they are declared, so this one runs shellApp before the model
    // and any widget exist. It has to stay first.
    bool ready = (shellApp(), true);
    ModelHarness h;
    // Declared after the model so that it is destroyed before it, since the sheet is built on
    // parts of that model.
    std::unique_ptr<JobSetupSheet> sheet;

    // Builds a sheet from the project's current job and then destroys the one before. Pointers to
    // the old sheet or to widgets in it are dangling after a second call, so tests fetch them
    // again.
    void open() {
        sheet = std::make_unique<JobSetupSheet>(JobSetupSheet::Facets{.plugins = h.m().plugins(), .settings = h.m().settings(), .dialogs = h.m().dialogs(), .stores = h.m().stores(), .exports = h.m().exports(), .document = h.m().document(), .fields = h.m().fields(), .view = h.m().view(), .machines = h.m().machines(), .changes = h.m()}, h.m().document().project().job);
        sheet->show();
        settle();
    }
};

// Depths keep their share of the thickness. From 18 to 12 the factor is 2/3, so a start depth of 3
// becomes 2, a cut depth of 15 becomes 10 and a model depth of 9 becomes 6.
TEST(JobSetupSheet, ThicknessScalesEveryDepthInOneStepAndUnitsAloneScaleNothing) {
    SheetHarness s;
    s.h.m().document().mutate("Setup", [](Project& p) {
        p.job.units = Units::millimeters;
        p.job.thickness = 18;
        ToolpathSpec spec;
        spec.id = Uuid::random();
        spec.kind = ToolpathKind("profile");
        spec.startDepth = 3;
        spec.cutDepth = 15;
        p.toolpaths.mutate().push_back(spec);
        // The model refers to this path as its frame by id, so both go into the project together.
        const VectorPath frame(Uuid::random(), std::vector<Vec2>{{0, 0}, {50, 0}, {50, 50}, {0, 50}}, true);
        p.paths.push_back(frame);
        p.models = std::vector<PlacedModel>{
            PlacedModel(Uuid::random(), frame.id, HeightMap(1, 1, {0.f}).pngData().value(), 9, "m", true)};
    });
    // Both counts are taken after the setup step: one tells whether OK wrote something, the other
    // whether it asked the view to zoom.
    const std::size_t steps = s.h.m().document().undoStack().size();
    const int zoom = s.h.m().view().zoomToFitRequest();

    // Units alone: nothing stored changes, and OK adds no step but still zooms.
    s.open();
    chooseInCombo(s.sheet.get(), "units", "Inches");
    // The job stores millimeters and the field shows them in the chosen unit: 18 / 25.4 is 0.7087.
    EXPECT_EQ(jobLengthField(s.sheet.get(), "Thickness (Z)")->text(), "0.7087");
    // Back in millimeters the working copy equals the stored job again, which leaves OK nothing to
    // write.
    chooseInCombo(s.sheet.get(), "units", "Millimeters");
    s.sheet->applyAndClose();
    EXPECT_EQ(s.h.m().document().undoStack().size(), steps);
    EXPECT_EQ(s.h.m().view().zoomToFitRequest(), zoom + 1);

    s.open();
    // Changes the working copy through edit, with no widget involved, since the scaling happens
    // when the copy is applied.
    s.sheet->edit([](JobSetup& j) { j.thickness = 12; });
    s.sheet->applyAndClose();
    ASSERT_EQ(s.h.m().document().undoStack().size(), steps + 1);
    EXPECT_EQ(s.h.m().document().undoStack().back().label, "Job setup");
    const Project& p = s.h.m().document().project();
    EXPECT_DOUBLE_EQ(p.toolpaths->front().startDepth, 2);
    EXPECT_DOUBLE_EQ(p.toolpaths->front().cutDepth, 10);
    EXPECT_DOUBLE_EQ(p.models->front().depth, 6);
    // A single undo brings back the thickness and the depths, because they were written in the
    // same step.
    s.h.m().document().undo();
    EXPECT_DOUBLE_EQ(s.h.m().document().project().job.thickness, 18);
    EXPECT_DOUBLE_EQ(s.h.m().document().project().toolpaths->front().cutDepth, 15);
}

TEST(JobSetupSheet, TilingForcesBottomLeftZero) {
    SheetHarness s;
    // Starts from a zero that tiling cannot use, so the switch has something to change.
    s.h.m().document().mutate("Centre", [](Project& p) { p.job.xyOrigin = XYOrigin::center; });
    s.open();
    JobSetupSheet* sheet = s.sheet.get();
    auto* xy = sheet->findChild<QComboBox*>("xyZero");
    sheet->findChild<QCheckBox*>("tiling")->click();
    // The working copy changes as soon as the box is ticked, not just when OK tidies the job.
    EXPECT_EQ(sheet->job().xyOrigin, XYOrigin::bottomLeft);
    // The picker is locked while tiling is on and shows the forced corner, and a caption gives the
    // reason.
    EXPECT_FALSE(xy->isEnabled());
    EXPECT_EQ(xy->currentText(), "Bottom left");
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QLabel*>("zeroTiledCaption")));
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QLabel*>("tilingCaption")));
    sheet->findChild<QCheckBox*>("tiling")->click();
    // Switching tiling off unlocks the picker but does not bring the center back. The earlier
    // choice is not remembered.
    EXPECT_EQ(sheet->job().xyOrigin, XYOrigin::bottomLeft);
    EXPECT_TRUE(xy->isEnabled());
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QLabel*>("zeroTiledCaption")));
}

TEST(JobSetupSheet, MaterialRowsFollowTheSpecies) {
    SheetHarness s;
    s.open();
    JobSetupSheet* sheet = s.sheet.get();
    const QStringList materials = comboTexts(sheet, "material");
    // Adding or removing a material changes this number, so it has to be updated along with the
    // list.
    EXPECT_EQ(materials.size(), 25);
    EXPECT_EQ(materials.front(), "Acrylic / plastic");
    // "Unspecified wood" is sorted in by its title like the others and gets no special place at
    // the top.
    EXPECT_TRUE(materials.indexOf("Unspecified wood") > materials.indexOf("Teak"));
    EXPECT_EQ(comboTexts(sheet, "xyZero"), (QStringList{"Bottom left", "Bottom right", "Center", "Top left", "Top right"}));
    EXPECT_EQ(comboTexts(sheet, "zZero"), (QStringList{"Machine bed (material bottom)", "Material top"}));

    // These lambdas look the widgets up on each call, so they report the state after the latest
    // choice of material.
    auto cut = [&] { return shownIn(sheet, sheet->findChild<QLabel*>("cutCaption")); };
    // The grain buttons are found by their text. If none has it, the row counts as not shown.
    auto grain = [&] {
        for (auto* b : sheet->findChildren<QToolButton*>())
            if (b->text() == "X (width)") return shownIn(sheet, b);
        return false;
    };
    auto swatchText = [&] { return shownIn(sheet, sheet->findChild<QLabel*>("swatchUse")); };
    // What the sheet should show for one material: the three flags stand for the cut caption, the
    // grain buttons and the swatch line.
    struct Row {
        const char* material;
        bool cut, grain, swatch;
        QString use;
        QString bitNote;
    };
    const QString woodUse = "Shown with this wood in the 2D view, the 3D preview and Simulate. Visual only.";
    // Sheet goods and plastics have no saw cut, plywood still has a grain, and unspecified wood
    // has no swatch because there is no picture for it. Solid wood shows all three.
    const Row rows[] = {
        {"MDF", false, false, true, woodUse,
         "Bit pickers offer only the bits marked for MDF (Tool Library › Materials); each picker can show every bit instead."},
        {"Baltic birch plywood", false, true, true, woodUse, {}},
        {"Acrylic / plastic", false, false, true, "Shown in this color in the 3D preview.", {}},
        {"Unspecified wood", false, false, false, {},
         "Bit pickers offer only the bits marked for unspecified wood (Tool Library › Materials); each picker can show "
         "every bit instead."},
        {"Black walnut", true, true, true, woodUse, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.material);
        chooseInCombo(sheet, "material", r.material);
        EXPECT_EQ(cut(), r.cut);
        EXPECT_EQ(grain(), r.grain);
        EXPECT_EQ(swatchText(), r.swatch);
        // The line under the swatch is compared only where the swatch shows. Where it does not,
        // the empty text in the table means nothing.
        if (r.swatch) {
            EXPECT_EQ(labelText(sheet, "swatchUse"), r.use);
        }
        // An empty note in the table leaves the note unchecked. It does not claim that there is
        // none.
        if (!r.bitNote.isEmpty()) {
            EXPECT_EQ(labelText(sheet, "bitNote"), r.bitNote);
        }
    }
    // "Flat" stores no cut; the caption shows the flat text.
    for (auto* b : sheet->findChildren<QToolButton*>())
        if (b->text() == "Rift") b->click();
    // A cut other than flat is tried first, so that the step back to no value below is a real
    // change.
    EXPECT_EQ(sheet->job().cut, SawCut(SawCut::rift));
    for (auto* b : sheet->findChildren<QToolButton*>())
        if (b->text() == "Flat") b->click();
    // No value and flat mean the same cut, so code that reads the job has to treat a missing cut
    // as flat.
    EXPECT_FALSE(sheet->job().cut.has_value());
    EXPECT_EQ(labelText(sheet, "cutCaption"),
              "Flat-sawn (plain): Cut straight through the log: wide grain with cathedral arches. The most common and "
              "cheapest.");
    // Changing the species keeps the hidden cut and grain.
    for (auto* b : sheet->findChildren<QToolButton*>())
        if (b->text() == "Quarter" || b->text() == "Y (height)") b->click();
    // Steel shows neither cut nor grain, yet both stay in the job, so going back to a wood finds
    // the earlier choices.
    chooseInCombo(sheet, "material", "Steel");
    EXPECT_EQ(sheet->job().cut, SawCut(SawCut::quarter));
    EXPECT_EQ(sheet->job().grainDirection, GrainDirection::y);
}

TEST(JobSetupSheet, MachineBedChangesTheSharkCaptionAndRemovesTheZeroCard) {
    SheetHarness s;
    // Builds a tool from the three properties this test needs. The new id keeps the two tools
    // apart, which makes the second pass a change of bit.
    auto tool = [](const char* name, ToolType type, double d) {
        Tool t;
        t.id = Uuid::random();
        t.name = name;
        t.type = type;
        t.diameter = d;
        return t;
    };
    // A roughing pass clears the board to 8 mm, then a finishing bit follows.
    s.h.m().document().mutate("Setup", [&](Project& p) {
        p.job.thickness = 19;
        p.job.units = Units::millimeters;
        p.cutOrderOptions = CutOrderOptions{false};
        const Uuid frame = Uuid::random();
        p.paths.push_back(VectorPath(frame, std::vector<Vec2>{{0, 0}, {50, 0}, {50, 50}, {0, 50}}, true));
        // Raised work leaves the ground around it to be cleared, and that is what takes the
        // board's top away.
        SurfaceDetail raised;
        raised.carve = SurfaceDetail::Carve::emboss;
        raised.height = 1.5;
        // The model sits in the square frame made above, and both toolpaths name that frame as
        // their path.
        p.models = std::vector<PlacedModel>{PlacedModel(Uuid::random(), frame, HeightMap(1, 1, {0.f}).pngData().value(),
                                                        12, "m", true, std::nullopt, std::nullopt, {raised})};
        // Two passes with different bits, where only the first carries a background depth. The
        // empty optional makes the loop leave those parameters out for the second.
        for (auto [kind, t, background] :
             {std::tuple{"3d-rough", tool("Flat 2 flute", ToolType::endMill, 6), std::optional<double>(8)},
              std::tuple{"3d-finish", tool("Ball 3", ToolType::ballNose, 3), std::optional<double>()}}) {
            ToolpathSpec spec;
            spec.id = Uuid::random();
            spec.kind = ToolpathKind(kind);
            spec.tool = t;
            spec.pathIDs = {frame};
            // Depth and area belong together: with "board" the clearing reaches past the frame to
            // the whole board, so none of the old surface is left to touch off on.
            if (background) {
                spec.parameters.set("backgroundDepth", *background);
                spec.parameters.set("clearAround", ParameterValue::ofString("board"));
            }
            p.toolpaths.mutate().push_back(spec);
        }
    });
    s.open();
    JobSetupSheet* sheet = s.sheet.get();
    // With the zero on top of the material, the caption tells the user to touch off there. It
    // changes along with the zero below.
    EXPECT_EQ(labelText(sheet, "zeroCaption"),
              "On the GRBL CNC, jog to this XY zero and touch off Z on the top of the material before running the file.");
    auto* card = sheet->findChild<ZZeroAdviceCard*>();
    // After the first pass the top that Z was set on is gone, so the second bit could not be
    // touched off there again. The bed stays in place, which is why the card offers it.
    ASSERT_NE(card, nullptr) << "the roughing pass clears the board before the bit change";
    // In this sheet the card comes without its "not now" button.
    EXPECT_EQ(card->notNowButton(), nullptr);
    card->useMachineBedButton()->click();
    settle();
    EXPECT_EQ(sheet->job().zOrigin, ZOrigin::machineBed);
    // The reason for the card is gone with the new zero, so it is removed altogether and not just
    // hidden.
    EXPECT_EQ(sheet->findChild<ZZeroAdviceCard*>(), nullptr);
    EXPECT_EQ(labelText(sheet, "zeroCaption"),
              "On the GRBL CNC, jog to this XY zero and touch off Z on the spoilboard before running the file.");
    EXPECT_EQ(s.h.m().document().project().job.zOrigin, ZOrigin::materialTop) << "only the working copy changed";
}

TEST(JobSetupSheet, FieldsSummaryReadsTheProject) {
    // Registers the job sheets up front, since this test opens the fields sheet from the setup
    // sheet's button.
    registerJobSheets(true);
    SheetHarness s;
    s.open();
    // With no fields in the project the line explains what fields are for.
    EXPECT_EQ(labelText(s.sheet.get(), "fieldsSummary"), "Names, numbers or dates that change from run to run.");
    s.h.m().document().mutate("Fields", [](Project& p) {
        JobField a, b;
        a.name = "Serial";
        b.name = "Customer";
        p.jobFields = std::vector<JobField>{a, b};
    });
    // Opened again so that the summary is read from the project with its two fields.
    s.open();
    EXPECT_EQ(labelText(s.sheet.get(), "fieldsSummary"), "Serial, Customer");

    // "Fields…" presents the Job Fields sheet over Job Setup; its Done shows in the summary.
    auto* fields = s.sheet->findChild<QPushButton*>("fieldsButton");
    ASSERT_TRUE(shownIn(s.sheet.get(), fields));
    fields->click();
    settle();
    // Found as a child of the setup sheet, which therefore stays open beneath it.
    auto* over = s.sheet->findChild<JobFieldsSheet*>();
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->windowModality(), Qt::WindowModal);
    // The added date field has a usable name, so what holds Done below is the "Serial" that came
    // with the project.
    over->add(JobField::Kind::date);
    // {serial} is built in: Done waits for another name.
    EXPECT_FALSE(over->doneButton()->isEnabled());
    // Adding selected the date field, so the test has to go back to the first field before it can
    // rename it.
    over->select(over->draft().drafts[0].id);
    auto* name = over->findChild<QPlainTextEdit*>("name");
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, "Lot");
    EXPECT_TRUE(over->doneButton()->isEnabled());
    over->doneButton()->click();
    settle();
    // The open setup sheet picks up the new names by itself, in the order of the fields.
    EXPECT_EQ(labelText(s.sheet.get(), "fieldsSummary"), "Lot, Customer, Due date");
    EXPECT_EQ(s.h.m().document().undoLabel(), "Edit Fields");
}

// Which picture and which words a wood gets depends on the photo files present, so the test brings
// a folder of its own.
TEST(WoodSwatch, NotesAndLabelsFollowTheInstalledPhotos) {
    shellApp();
    QTemporaryDir woods;
    // Walnut gets a plain and a quarter-sawn photo but no rift-sawn one, and MDF a single photo.
    // Cherry gets none on purpose.
    for (const char* name : {"blackWalnut", "blackWalnut-quarter", "mdf"}) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        // Asserted before the shared folder is changed, so a failure here leaves nothing to put
        // back.
        ASSERT_TRUE(image.save(woods.filePath(QString(name) + ".jpg"), "JPG"));
    }
    // This setting is static and so holds for every swatch in the process, until the reset at the
    // end of the test.
    WoodSwatch::woodsFolder = woods.path().toStdString();
    struct Row {
        WoodSpecies species;
        SawCut cut;
        GrainDirection grain;
        std::optional<std::string> note;
        std::string label;
    };
    // Rift-sawn walnut falls back to the flat photo, and both the note and the label say so.
    // Cherry has no photo to fall back on, so it gets no note and keeps its own cut in the label.
    // MDF and unspecified wood have no cut, so their labels leave it out whatever cut is passed.
    const Row rows[] = {
        {WoodSpecies::blackWalnut, SawCut::rift, GrainDirection::x,
         "No rift-sawn photo for black walnut yet, so this shows flat-sawn.",
         "Black walnut, flat-sawn (plain), grain along X"},
        {WoodSpecies::blackWalnut, SawCut::quarter, GrainDirection::y, std::nullopt,
         "Black walnut, quarter-sawn, grain along Y"},
        {WoodSpecies::blackWalnut, SawCut::flat, GrainDirection::x, std::nullopt,
         "Black walnut, flat-sawn (plain), grain along X"},
        {WoodSpecies::cherry, SawCut::rift, GrainDirection::x, std::nullopt, "Cherry, rift-sawn, grain along X"},
        {WoodSpecies::mdf, SawCut::rift, GrainDirection::y, std::nullopt, "MDF, grain along Y"},
        {WoodSpecies::generic, SawCut::flat, GrainDirection::x, std::nullopt, "Unspecified wood, grain along X"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(WoodSwatch::missingCutNote(r.species, r.cut), r.note) << r.label;
        EXPECT_EQ(WoodSwatch::accessibilityLabel(r.species, r.cut, r.grain), r.label);
    }
    // For unspecified wood there is not even a file name to look for, so a photo in the folder
    // could not match it.
    EXPECT_TRUE(WoodSwatch::candidateNames(WoodSpecies::generic, SawCut::flat).empty());

    // The sheet shows the note under the swatch.
    SheetHarness s;
    s.h.m().document().mutate("Walnut", [](Project& p) {
        p.job.species = WoodSpecies::blackWalnut;
        p.job.cut = SawCut::rift;
    });
    s.open();
    EXPECT_EQ(labelText(s.sheet.get(), "swatchNote"), "No rift-sawn photo for black walnut yet, so this shows flat-sawn.");
    // The temporary folder is deleted when the test ends, so the setting must not go on pointing
    // at it.
    WoodSwatch::woodsFolder.reset();
}

TEST(PostNote, RunLinesByPost) {
    // The text is worked out while the table is built, and a missing run line means that the post
    // is streamed and needs no such advice.
    struct Row {
        const char* what;
        std::optional<PostNoteText> text;
        std::optional<std::string> runLine;
    };
    const std::string marlin = "Save the file, or run it from DAD Odediri or Zided Evureru on a Marlin machine.";
    const std::string fileOnly = "File only: save the file and load it on the controller.";
    // A copy of a built-in post in which only the id differs, so it shows that notes are found by
    // id and not by content.
    PostProcessor custom = ControllerProfile::grbl().posts.front();
    custom.id = "custom-1234";
    const Row rows[] = {
        {"Marlin router", PostNote::text(ControllerProfile::marlin().posts.front()), marlin},
        {"Onefinity", PostNote::text(ControllerProfile::onefinity().posts.front()),
         "Save the file, or run it from DAD Odediri on an Onefinity / Buildbotics machine."},
        {"Mach3 is file only", PostNote::text(ControllerProfile::mach3().posts.front()), fileOnly},
        {"Grbl streams", PostNote::text(ControllerProfile::grbl().posts.front()), std::nullopt},
        {"Marlin laser, file only but Marlin", LaserPostNote::text(LaserProfile::marlin()), marlin},
        {"Grbl laser", LaserPostNote::text(LaserProfile::grbl()), std::nullopt},
    };
    for (const Row& r : rows) {
        // Needed before the optional is read in the two checks below. Every built-in post listed
        // here has a text.
        ASSERT_TRUE(r.text.has_value()) << r.what;
        EXPECT_EQ(r.text->runLine, r.runLine) << r.what;
        EXPECT_FALSE(r.text->note.empty()) << r.what;
    }
    // Confirms that this laser really is file only. Without that, its row would not show which of
    // the two lines wins.
    EXPECT_TRUE(LaserProfile::marlin().fileOnly) << "the Marlin line wins over the file-only line";
    EXPECT_FALSE(PostNote::text(custom).has_value());
    // Wanted only from here on. The rows above deal in plain strings and need no application
    // object.
    shellApp();
    PostNote shown(custom);
    // For a post without a text the widget makes no labels at all, so it adds no blank line to the
    // sheet.
    EXPECT_TRUE(shown.findChildren<QLabel*>().isEmpty());
}

TEST(JobSetupSheet, TheLastRouterPostMovesIntoTheSyncedPrefsOnceAndOkWritesItOnlyOnAChange) {
    shellApp();
    ModelHarness h;
    // Put into the plain settings before this test first reads the synced prefs.
    h.settings.setValue("cnc.post", std::string("grbl-mm"));
    EXPECT_EQ(h.m().stores().syncedPrefs().prefs().string("cnc.post"), "grbl-mm");
    // Moved and not copied: the old key is gone, so a stale value cannot come back later.
    EXPECT_FALSE(h.settings.value("cnc.post").has_value());

    const int syncsBefore = h.m().stores().syncedPrefs().syncsAsked();
    // Opens a sheet on the project's job with another post filled in and applies it. The sheet
    // compares that post with the one in the project to decide whether to write the preference.
    auto apply = [&](std::optional<std::string> post) {
        JobSetup job = h.m().document().project().job;
        job.routerPostID = std::move(post);
        JobSetupSheet sheet({.plugins = h.m().plugins(), .settings = h.m().settings(), .dialogs = h.m().dialogs(), .stores = h.m().stores(), .exports = h.m().exports(), .document = h.m().document(), .fields = h.m().fields(), .view = h.m().view(), .machines = h.m().machines(), .changes = h.m()}, job);
        sheet.applyAndClose();
        // Lets work that was put off to the next turn finish, so the checks see the final state.
        QCoreApplication::processEvents();
    };
    // The project names no post either, so nothing has changed and the preference stays.
    apply(std::nullopt);
    EXPECT_EQ(h.m().stores().syncedPrefs().prefs().string("cnc.post"), "grbl-mm");
    apply("mach3-mm");
    EXPECT_EQ(h.m().stores().syncedPrefs().prefs().string("cnc.post"), "mach3-mm");
    // Two applies so far, but only the one that changed the post asked for a sync.
    EXPECT_EQ(h.m().stores().syncedPrefs().syncsAsked(), syncsBefore + 1);
    // Stands for a value that arrived from elsewhere. The value comes first in this call and the
    // key second.
    h.m().stores().syncedPrefs().set("other", "cnc.post");
    apply("mach3-mm");
    EXPECT_EQ(h.m().stores().syncedPrefs().prefs().string("cnc.post"), "other")
        << "the job's post did not change";
}

// The machines section over real libraries in the test's data folder.
struct MachinesHarness : SheetHarness {
    RouterMachine grbl = RouterMachine::generic();
    RouterMachine shark = RouterMachine::nextWaveShark();
    RouterMachine withModule = RouterMachine::generic();
    LaserMachine laser = LaserMachine::generic();

    MachinesHarness() {
        // A plain router of known travel, 600 × 400, which the tile sizes in later tests are
        // worked out from.
        grbl.name = "Bench CNC";
        grbl.width = 600;
        grbl.height = 400;
        // The result of add replaces the local machine, so the tests use the entry as the library
        // holds it, with its id.
        grbl = h.m().machines().routers().add(grbl);
        shark = h.m().machines().routers().add(shark);
        withModule.name = "Shop CNC";
        // The only one of the three routers with a laser module fitted, which the picker test
        // relies on.
        withModule.laserModule = LaserModule{};
        withModule = h.m().machines().routers().add(withModule);
        laser = h.m().machines().lasers().add(laser);
    }
};

// Group titles in a picker are entries that cannot be chosen, so they are told apart by the
// missing enabled flag. A missing combo or another kind of model gives an empty list.
QStringList comboHeaders(QWidget* sheet, const char* name) {
    QStringList headers;
    auto* combo = sheet->findChild<QComboBox*>(name);
    auto* model = combo ? qobject_cast<QStandardItemModel*>(combo->model()) : nullptr;
    for (int i = 0; model && i < combo->count(); ++i)
        if (!(model->item(i)->flags() & Qt::ItemIsEnabled)) headers << combo->itemText(i);
    return headers;
}

// Collects the headlines of the cards that would show. Hidden cards are passed over, so a card
// that exists but is put away does not count.
QStringList cardHeadlines(QWidget* sheet) {
    QStringList out;
    for (auto* card : sheet->findChildren<AdviceCard*>())
        if (card->isVisibleTo(sheet)) out << card->headlineLabel()->text();
    return out;
}

// A first launch: the default router's own post, no warning about it, and a
// zero caption that names the machine the job uses.
TEST(JobSetupMachines, AFreshSettingsStorePairsTheDefaultRouterWithItsOwnPost) {
    // One starting state and the outcome expected from it.
    struct Case {
        const char* name;
        std::optional<std::string> exportPost; // "export.post", as an older version left it
        bool shark;                             // a Next Wave Shark is the selected router
        bool noRouter;
        // Null where no router post is expected, which also ends that case early in the loop.
        const char* post;
        const char* caption;
    } cases[] = {
        {"fresh", std::nullopt, false, false, "grbl-mm",
         "On the GRBL CNC, jog to this XY zero and touch off Z on the top of the material before running the file."},
        {"an old Shark post on a GRBL router", "shark-inch", false, false, "grbl-mm",
         "On the GRBL CNC, jog to this XY zero and touch off Z on the top of the material before running the file."},
        {"a Shark", std::nullopt, true, false, "shark-inch",
         "On the Next Wave Shark, jog to this XY zero and touch off Z on the top of the material before running the file."},
        {"a GRBL post kept on a GRBL router", "grbl-inch", false, false, "grbl-inch",
         "On the GRBL CNC, jog to this XY zero and touch off Z on the top of the material before running the file."},
        {"no router, a laser", std::nullopt, false, true, nullptr,
         "On the GRBL Laser, jog to this XY zero and touch off Z on the top of the material before running the file."},
    };
    // Each case gets a harness of its own, so settings and libraries from one cannot leak into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetHarness s;
        // The table assumes that a new library starts with this router selected, so that is made
        // sure of first.
        ASSERT_EQ(s.h.m().machines().routers().selected()->name, "GRBL CNC");
        // Set before the sheet opens. An old post that does not suit the selected router is passed
        // over, while one that suits it is kept.
        if (c.exportPost) s.h.m().settings().setValue("export.post", *c.exportPost);
        if (c.shark)
            s.h.m().machines().routers().setSelectedID(
                s.h.m().machines().routers().add(RouterMachine::nextWaveShark()).id);
        if (c.noRouter) {
            // The laser a fresh library holds.
            ASSERT_TRUE(s.h.m().machines().lasers().selected());
            // The job refers to the laser by id, so the id is read before the project is changed.
            const Uuid laser = s.h.m().machines().lasers().selected()->id;
            s.h.m().document().mutate("Laser only", [&](Project& p) {
                p.job.noRouter = true;
                p.job.laser = JobLaser::profile(laser);
            });
        }
        s.open();
        JobSetupSheet* sheet = s.sheet.get();
        EXPECT_EQ(labelText(sheet, "zeroCaption").toStdString(), c.caption);
        // No case may start with a warning, because the user has not chosen anything yet.
        EXPECT_FALSE(cardHeadlines(sheet).contains("Check the post processor")) << cardHeadlines(sheet).join(" | ").toStdString();
        // Asks the export side which post it would use, to be held against the one the sheet's
        // picker shows.
        const auto saving = JobOutputMachines::jobRouterPost(s.h.m().exports().exportContext());
        if (!c.post) {
            EXPECT_FALSE(saving);
            continue;
        }
        // The entries carry the post's id as their data, which stays the same if the shown title
        // changes.
        EXPECT_EQ(sheet->findChild<QComboBox*>("postPicker")->currentData().toString().toStdString(), c.post);
        ASSERT_TRUE(saving);
        EXPECT_EQ(saving->id, c.post) << "Save G-code writes what Job Setup shows";
    }
}

// "Edit Post Processors…" opens on the post the picker shows, whether the job
// names it or the chosen machine writes it.
TEST(JobSetupMachines, EditPostProcessorsOpensOnThePostThePickerShows) {
    struct Case {
        const char* name;
        // No value leaves the choice of post to the machine.
        std::optional<std::string> named;
        const char* opensOn;
    } cases[] = {
        {"the machine's own post", std::nullopt, "grbl-mm"},
        {"a post the job names", "grbl-inch", "grbl-inch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetHarness s;
        s.h.m().document().mutate("Post", [&](Project& p) {
            p.job.units = Units::millimeters;
            p.job.routerPostID = c.named;
        });
        s.open();
        // Checked before the click, so that the later comparison really is with what the picker
        // shows.
        ASSERT_EQ(s.sheet->findChild<QComboBox*>("postPicker")->currentData().toString().toStdString(), c.opensOn);
        s.sheet->findChild<QPushButton*>("editPosts")->click();
        settle();
        auto* posts = s.sheet->findChild<PostProcessorsSheet*>();
        ASSERT_TRUE(posts);
        // The editor has to open on the shown post in both cases, although in the first one the
        // job itself stores none.
        EXPECT_EQ(posts->selection(), std::optional<std::string>(c.opensOn));
        // Closed before the harness goes, as the next case builds a new sheet.
        posts->reject();
        settle();
    }
}

TEST(JobSetupMachines, PickersFollowTheChoicesAndTheLibraries) {
    MachinesHarness s;
    // The start is made not to fit: the router has no laser module though the job names one, and
    // the post belongs to another make.
    s.h.m().document().mutate("Router", [&](Project& p) {
        p.job.routerID = s.grbl.id;
        p.job.routerPostID = "shark-inch";
        p.job.laser = JobLaser::cncModule();
    });
    s.open();
    JobSetupSheet* sheet = s.sheet.get();
    const QStringList cnc = comboTexts(sheet, "cncPicker");
    ASSERT_FALSE(cnc.isEmpty());
    EXPECT_EQ(cnc.front(), "None (no router work)");
    // One entry per router in the library, and one more for no router work.
    EXPECT_EQ(cnc.size(), int(s.h.m().machines().routers().machines().size()) + 1);
    EXPECT_EQ(sheet->findChild<QComboBox*>("cncPicker")->currentData().toString().toStdString(), s.grbl.id.string());

    // Groups in title order; only groups that hold a post.
    const QStringList headers = comboHeaders(sheet, "postPicker");
    // The full order of the groups. The test compares neighbors only, so a group without posts may
    // be absent, while an unknown title gives -1 and fails when it follows another.
    const QStringList order{"File only", "GRBL and GRBL-based", "Next Wave", "Yours", "Other"};
    ASSERT_GE(headers.size(), 3);
    for (int i = 1; i < headers.size(); ++i)
        EXPECT_LT(order.indexOf(headers[i - 1]), order.indexOf(headers[i])) << headers.join(", ").toStdString();
    for (const char* title : {"File only", "GRBL and GRBL-based", "Next Wave"}) EXPECT_TRUE(headers.contains(title)) << title;
    // The stored Shark post on a GRBL router: the picker shows it with a mismatch card.
    EXPECT_EQ(sheet->findChild<QComboBox*>("postPicker")->currentData().toString(), "shark-inch");
    EXPECT_TRUE(cardHeadlines(sheet).contains("Check the post processor"));

    // The module entry only while the chosen router has a fitted module.
    const QString module = "Shop CNC's laser module";
    EXPECT_FALSE(comboTexts(sheet, "laserPicker").contains(module));
    // Choosing a router does what opening did not: it clears a post that does not suit the new
    // machine.
    sheet->chooseRouter(s.withModule.id);
    EXPECT_TRUE(comboTexts(sheet, "laserPicker").contains(module));
    EXPECT_FALSE(sheet->job().routerPostID) << "a Shark post does not suit a GRBL router";
    EXPECT_EQ(sheet->job().laser, JobLaser::cncModule()) << "a router with a module keeps it";
    // This router has no module, so the laser choice is cleared too, as it would refer to
    // something that is not there.
    sheet->chooseRouter(s.shark.id);
    EXPECT_FALSE(sheet->job().laser) << "the job's module went with the router that had none";
    sheet->chooseRouter(s.withModule.id);
    // Going back to the router with the module does not bring the choice back, so it is made
    // again.
    sheet->chooseLaser(JobLaser::cncModule());
    EXPECT_EQ(sheet->findChild<QComboBox*>("laserPicker")->currentText(), module);
    // The laser's own post picker is for separate laser machines and stays away for the module.
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QComboBox*>("laserPostPicker")));

    // A stored post that suits the new router stays.
    sheet->chooseRouterPost("grbl-mm");
    // The name is stored beside the id, so that a computer without this post can still say which
    // one was meant.
    EXPECT_EQ(sheet->job().routerPostName, std::optional<std::string>("GRBL (mm) .nc"));
    sheet->chooseRouter(s.grbl.id);
    // Both routers take this post, so changing between them leaves it alone.
    EXPECT_EQ(sheet->job().routerPostID, std::optional<std::string>("grbl-mm"));

    // No router work: the post group goes, and the post and laser stay as they were.
    chooseInCombo(sheet, "cncPicker", "None (no router work)");
    EXPECT_TRUE(sheet->job().noRouter);
    // The router goes but its post stays in the job, and choosing a router again can still make
    // use of it.
    EXPECT_FALSE(sheet->job().routerID);
    EXPECT_EQ(sheet->job().routerPostID, std::optional<std::string>("grbl-mm"));
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QComboBox*>("postPicker")));
    // With no router there is no module either, so its entry leaves the laser picker.
    EXPECT_FALSE(comboTexts(sheet, "laserPicker").contains(module));

    // A laser machine shows its post picker and note.
    sheet->chooseLaser(JobLaser::profile(s.laser.id));
    // As with the post, the laser's name is stored next to its id.
    EXPECT_EQ(sheet->job().laserName, std::optional<std::string>(s.laser.name));
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QComboBox*>("laserPostPicker")));
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QWidget*>("laserPostNote")));
    chooseInCombo(sheet, "laserPicker", "None");
    // "None" is stored as a choice of its own, which differs from a job that has no laser value
    // yet.
    EXPECT_EQ(sheet->job().laser, JobLaser::none());
    EXPECT_FALSE(sheet->job().laserName);

    // OK remembers the machines for the next new job.
    sheet->applyAndClose();
    // Having no router is remembered as a word, since there is no id to store for it.
    EXPECT_EQ(s.h.settings.string("job.lastRouter"), std::optional<std::string>("none"));
}

TEST(JobSetupMachines, AMachineFromAnotherComputerGetsANote) {
    MachinesHarness s;
    s.h.m().document().mutate("Elsewhere", [](Project& p) {
        // A random id matches nothing in the library, and the stored names are what is left to
        // tell the user about the machine.
        p.job.routerID = Uuid::random();
        p.job.routerName = "Garage CNC";
        p.job.routerPostID = "their-post";
        p.job.routerPostName = "Their post";
    });
    s.open();
    const QStringList cards = cardHeadlines(s.sheet.get());
    EXPECT_TRUE(cards.contains("A machine from another computer")) << cards.join(" | ").toStdString();
    EXPECT_TRUE(cards.contains("A post processor from another computer")) << cards.join(" | ").toStdString();
    // Pressing OK is no choice of post, so the unknown one is written back unchanged and still
    // works on the computer it came from.
    s.sheet->applyAndClose();
    EXPECT_EQ(s.h.m().document().project().job.routerPostID, std::optional<std::string>("their-post")) << "kept until chosen";
}

TEST(JobSetupMachines, AddingAMachineNumbersItAppliesAndAsksForItsEditorNextTurn) {
    SheetHarness s;
    // The name given below depends on what is already there, so the library's starting state is
    // checked first.
    ASSERT_EQ(s.h.m().machines().routers().machines().size(), 1u);
    ASSERT_EQ(s.h.m().machines().routers().machines().front().name, "GRBL CNC");
    s.open();
    // An invalid width is put into the working copy to show that adding a machine applies the job
    // through the same tidying as OK.
    s.sheet->edit([](JobSetup& j) { j.width = 0; });
    auto* add = s.sheet->findChild<QToolButton*>("addMachine");
    ASSERT_NE(add, nullptr);
    QAction* grbl = nullptr;
    for (QAction* a : add->menu()->actions())
        if (a->text() == "GRBL CNC") grbl = a;
    ASSERT_NE(grbl, nullptr);
    grbl->trigger();
    // The plain name is taken by the router that was there, so the new one becomes number 2, is
    // selected and is used by the job.
    EXPECT_EQ(s.h.m().document().project().job.routerName, std::optional<std::string>("GRBL CNC 2"));
    EXPECT_EQ(s.h.m().machines().routers().selected()->name, "GRBL CNC 2");
    EXPECT_DOUBLE_EQ(s.h.m().document().project().job.width, 1) << "applied tidied";
    // The editor is asked for a turn later, so right after the trigger the request must still be
    // empty.
    EXPECT_FALSE(s.h.m().view().cncEditorRequest());
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.h.m().view().cncEditorRequest());

    // A laser preset brings its settings into the tool library; "GRBL Laser" brings none.
    auto addLaser = [&](const QString& title) {
        // Adding the machine applied the last sheet, so each call opens a new one and looks up its
        // menu again.
        s.open();
        for (QAction* a : s.sheet->findChild<QToolButton*>("addMachine")->menu()->actions())
            if (a->text() == title) {
                a->trigger();
                // Returns at once, so the menu's list of actions is not walked further after the
                // trigger. The result lets the caller stop when the title was not found.
                return true;
            }
        return false;
    };
    // The baseline for both presets: the first must leave the count alone, and the second must
    // raise it.
    const std::size_t tools = s.h.m().stores().toolLibrary().tools().size();
    ASSERT_TRUE(addLaser("GRBL Laser"));
    EXPECT_EQ(s.h.m().stores().toolLibrary().tools().size(), tools);
    const LaserPreset& preset = LaserPreset::mecpowX3();
    // Without tools of its own this preset could not raise the count, and the check below would
    // fail for the wrong reason.
    ASSERT_FALSE(preset.tools.empty());
    ASSERT_TRUE(addLaser(QString::fromStdString(preset.title)));
    EXPECT_GT(s.h.m().stores().toolLibrary().tools().size(), tools);
    const JobSetup& job = s.h.m().document().project().job;
    // Both parts are needed before profileID is read, as the laser may be missing or be of another
    // kind.
    ASSERT_TRUE(job.laser && job.laser->kind == JobLaser::Kind::profile);
    EXPECT_EQ(job.laser->profileID, s.h.m().machines().lasers().selected()->id);
    EXPECT_EQ(job.laserName, std::optional<std::string>(s.h.m().machines().lasers().selected()->name));
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.h.m().view().laserEditorRequest());
}

// Tiling fills in the machine's size the first time it is switched on. After that, a size the user
// typed is left alone until the button asks for the travel again.
TEST(JobSetupTiling, SwitchingOnFillsTheMachinesTileSizeOncePerShowing) {
    MachinesHarness s;
    // The board is larger than the 600 × 400 router both ways, and the overlap is 0 so that the
    // margin alone accounts for the difference.
    s.h.m().document().mutate("Big", [&](Project& p) {
        p.job.units = Units::millimeters;
        p.job.width = 1000;
        p.job.height = 700;
        p.job.routerID = s.grbl.id;
        p.job.tiling.tileMargin = 10;
        p.job.tiling.overlap = 0;
    });
    s.open();
    JobSetupSheet* sheet = s.sheet.get();
    auto* toggle = sheet->findChild<QCheckBox*>("tiling");
    toggle->click();
    // The travel less the margin of 10: 600 gives 590 and 400 gives 390.
    EXPECT_DOUBLE_EQ(sheet->job().tiling.tileWidth, 590);
    EXPECT_DOUBLE_EQ(sheet->job().tiling.tileHeight, 390);
    // The first switch also sets up the registration pins.
    ASSERT_TRUE(sheet->job().tiling.registration);
    sheet->edit([](JobSetup& j) { j.tiling.tileWidth = 300; });
    // Off and on again within the same showing, with a tile width of 300 typed in between.
    toggle->click();
    toggle->click();
    EXPECT_DOUBLE_EQ(sheet->job().tiling.tileWidth, 300) << "filled once per showing";
    // The count comes from the present tiles, not from the travel: four of 300 across 1000, two of
    // 390 up 700, which makes 8.
    EXPECT_EQ(labelText(sheet, "travelCaption"), "Your Bench CNC cuts 600.00 × 400.00 mm, so this board needs 8 tiles.");
    EXPECT_EQ(labelText(sheet, "tileCountCaption"),
              "8 tiles. Save G-code writes each tile's files with its own zero; cuts crossing a seam are finished in "
              "both tiles.");
    // Pressing the button is a clear request, so it replaces the typed width where the switch did
    // not.
    sheet->findChild<QPushButton*>("useTravel")->click();
    EXPECT_DOUBLE_EQ(sheet->job().tiling.tileWidth, 590);
    EXPECT_EQ(jobLengthField(sheet, "Tile width (machine X travel)")->text(), "590");
    // Two rows of tiles make a seam that runs across, so the row for shifting it up is there.
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QWidget*>("length.Shift seams up (Y)")));

    // Bigger than the machine: by the travel itself, past 1e-6 mm.
    const struct {
        double width;
        bool warned;
    } widths[] = {{600, false}, {600 + 1e-6, false}, {601, true}};
    // The limit is the travel of 600 itself and not the filled-in 590. An excess of a millionth of
    // a millimeter is let through as rounding, and 601 is not.
    for (const auto& w : widths) {
        sheet->edit([&](JobSetup& j) { j.tiling.tileWidth = w.width; });
        EXPECT_EQ(cardHeadlines(sheet).contains("Bigger than the machine"), w.warned) << w.width;
    }

    // A saved job that tiles keeps its size when switched off and on.
    sheet->applyAndClose();
    // The second open destroys the first sheet, so the sheet and the box are both fetched again.
    s.open();
    sheet = s.sheet.get();
    toggle = sheet->findChild<QCheckBox*>("tiling");
    toggle->click();
    toggle->click();
    // This is a new showing, but the job came in with tiling on, so switching it off and on does
    // not fill in the size. The 601 left by the loop above remains.
    EXPECT_DOUBLE_EQ(sheet->job().tiling.tileWidth, 601);
}

TEST(JobSetupTiling, RowsFollowTheTileCount) {
    MachinesHarness s;
    // 1000 × 300 in tiles of 600 makes two across and one up, so there is a seam in one direction
    // only. The pins start off.
    s.h.m().document().mutate("Tiled", [](Project& p) {
        p.job.units = Units::millimeters;
        p.job.width = 1000;
        p.job.height = 300;
        p.job.noRouter = true;
        p.job.tiling.enabled = true;
        p.job.tiling.tileWidth = 600;
        p.job.tiling.tileHeight = 600;
        p.job.tiling.registration.reset();
    });
    s.open();
    JobSetupSheet* sheet = s.sheet.get();
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QLabel*>("noMachineCaption")));
    // Without a router there is no travel to take the size from.
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QPushButton*>("useTravel")));
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QWidget*>("length.Shift seams across (X)")));
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QWidget*>("length.Shift seams up (Y)"))) << "one row of tiles";
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QWidget*>("registrationCard")));

    // Pins: on gives the defaults, off forgets what was typed.
    auto* pins = sheet->findChild<QCheckBox*>("registration");
    // Switching the pins on stores a default set, and their card appears with it.
    pins->click();
    EXPECT_EQ(sheet->job().tiling.registration, RegistrationSettings{});
    EXPECT_TRUE(shownIn(sheet, sheet->findChild<QWidget*>("registrationCard")));
    typeLength(sheet, "Dowel diameter", "8");
    EXPECT_DOUBLE_EQ(sheet->job().tiling.registration->pinDiameter, 8);
    pins->click();
    // Off removes the whole set instead of marking it as unused, which is why the typed 8 is gone
    // and 6.35 is back after the next click.
    EXPECT_FALSE(sheet->job().tiling.registration);
    pins->click();
    EXPECT_DOUBLE_EQ(sheet->job().tiling.registration->pinDiameter, 6.35);

    // Five design items under the holes: three named, then " and more".
    s.h.m().document().mutate("Models", [](Project& p) {
        std::vector<PlacedModel> models;
        for (const char* name : {"A", "B", "C", "D", "E"}) {
            // Each frame covers the whole board, so the holes lie under all five models wherever
            // the inset puts them.
            const VectorPath frame = rectanglePath(0, 0, 1000, 300);
            p.paths.push_back(frame);
            models.push_back(PlacedModel(Uuid::random(), frame.id, HeightMap(1, 1, {0.f}).pngData().value(), 1, name, true));
        }
        p.models = models;
    });
    // The project was changed behind the sheet, and an edit that changes nothing has it run its
    // checks again.
    sheet->edit([](JobSetup&) {});
    AdviceCard* collision = sheet->findChild<AdviceCard*>("pinCollision");
    ASSERT_NE(collision, nullptr);
    // The models are named in project order, and after the third the rest are summed up.
    EXPECT_EQ(collision->messageLabel()->text(),
              "A hole is under the model “A”, the model “B”, the model “C” and more. Move the design in from the "
              "edge, or change the holes' inset.");

    // One tile: no seam rows; past the limit, one card in place of the list and the checks.
    sheet->edit([](JobSetup& j) { j.tiling.tileWidth = 2000; });
    // One tile of 2000 covers the board's 1000, so there are no seams, and the seam test is not
    // offered.
    EXPECT_EQ(labelText(sheet, "tileCountCaption"), "The material fits in one tile, so no tiling is needed.");
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QPushButton*>("makeSeamTest")));
    // 100000 / 10 is 10000 tiles each way, 100000000 in all. The sheet has to refuse that from the
    // count alone, before it lists or checks single tiles.
    sheet->edit([](JobSetup& j) {
        j.width = 100'000;
        j.height = 100'000;
        j.tiling.tileWidth = 10;
        j.tiling.tileHeight = 10;
        j.tiling.overlap = 0;
    });
    EXPECT_TRUE(cardHeadlines(sheet).contains("Too many tiles (100000000): make the tiles bigger"));
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QLabel*>("tileCountCaption")));
    EXPECT_FALSE(shownIn(sheet, sheet->findChild<QPushButton*>("makeSeamTest")));
}

// The button applies the sheet like OK before it asks about unsaved work, so the job is written
// even when the question is answered with cancel.
TEST(JobSetupTiling, TheSeamTestWritesTheTidiedCopy) {
    MachinesHarness s;
    s.h.m().document().mutate("Tiled", [&](Project& p) {
        p.job.units = Units::millimeters;
        p.job.width = 1000;
        p.job.height = 300;
        p.job.routerID = s.grbl.id;
        p.job.tiling.enabled = true;
        p.job.tiling.tileWidth = 600;
        p.job.tiling.tileHeight = 600;
        p.paths.push_back(rectanglePath(10, 10, 50, 50));
    });
    s.open();
    // Three values out of range go straight into the working copy, past the limits of the fields.
    s.sheet->edit([](JobSetup& j) {
        j.tiling.overlap = -5;
        j.tiling.tileMargin = 80;
        j.safeZ = 0.2;
    });
    s.h.dialogs.answers.push_back(1); // unsaved work: cancel the seam test
    s.sheet->findChild<QPushButton*>("makeSeamTest")->click();
    // The seam test goes on in a later turn, so pending events are handled before the result is
    // read.
    QCoreApplication::processEvents();
    const JobSetup& stored = s.h.m().document().project().job;
    EXPECT_EQ(s.h.m().document().undoStack().back().label, "Job setup");
    // -5 goes up to 0, 80 comes down to 50 and 0.2 goes up to 0.5, the same limits as in the
    // tidying table.
    EXPECT_DOUBLE_EQ(stored.tiling.overlap, 0);
    EXPECT_DOUBLE_EQ(stored.tiling.tileMargin, 50);
    EXPECT_DOUBLE_EQ(stored.safeZ, 0.5);
    // The sheet has closed although the seam test was called off, since its work was already
    // applied.
    EXPECT_FALSE(s.sheet->isVisible());

    // Without saving, the seam test takes the document's place.
    s.open();
    // Answers wait in a list, so this one has to be there before the click brings up the question.
    s.h.dialogs.answers.push_back(2);
    s.sheet->findChild<QPushButton*>("makeSeamTest")->click();
    QCoreApplication::processEvents();
    const auto& paths = s.h.m().document().project().paths;
    // The seam test's line has a fixed id, so finding it among the paths shows that the document
    // was replaced.
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(),
                            [](const VectorPath& p) { return p.id == Tiling::seamTestLineID(); }));
}

// The sheet made light and switched live to dark and back draws as one made in
// that scheme, tiling on and off.
TEST(JobSetupSheet, FollowsALiveSchemeSwitch) {
    // Both states are needed, because the tiling section holds widgets that do not show with
    // tiling off.
    for (const bool tiled : {false, true}) {
        SheetHarness s;
        s.h.m().document().mutate("Walnut", [tiled](Project& p) {
            p.job.species = WoodSpecies::blackWalnut;
            p.job.units = Units::millimeters;
            p.job.tiling.enabled = tiled;
        });
        const QStringList faults = quarn::testing::liveSwitchFaults(
            [&] {
                // The helper takes ownership of what this returns, so the sheet is made here and
                // not through the harness, which would keep its own.
                auto sheet = std::make_unique<JobSetupSheet>(JobSetupSheet::Facets{.plugins = s.h.m().plugins(), .settings = s.h.m().settings(), .dialogs = s.h.m().dialogs(), .stores = s.h.m().stores(), .exports = s.h.m().exports(), .document = s.h.m().document(), .fields = s.h.m().fields(), .view = s.h.m().view(), .machines = s.h.m().machines(), .changes = s.h.m()}, s.h.m().document().project().job);
                // A fixed size, so that two pictures differ by their colors and not by their
                // layout.
                sheet->resize(JobSetupSheet::sheetWidth, 900);
                sheet->show();
                settle();
                return std::unique_ptr<QWidget>(std::move(sheet));
            },
            [] { settle(); }, tiled ? "job-setup-tiled" : "job-setup");
        // The faults are joined into the message, so one failure lists everything that kept the
        // wrong colors.
        EXPECT_TRUE(faults.isEmpty()) << (tiled ? "tiled\n" : "\n") << faults.join("\n").toStdString();
    }
}

// Pictures for people to look at, in both appearances.
TEST(JobSetupSheet, Screenshots) {
    SheetHarness s;
    s.h.m().document().mutate("Walnut", [](Project& p) {
        p.job.name = "Walnut serving board";
        p.job.species = WoodSpecies::blackWalnut;
        p.job.units = Units::millimeters;
    });
    const QString dir = QUARN_SCREENSHOT_DIR;
    // Saving an image does not create folders, so the folder is made first.
    QDir().mkpath(dir);
    // The palette is shared by the whole application and is put back after the loop.
    const QPalette before = QApplication::palette();
    for (auto [palette, name] : {std::pair{lightPalette(), "light"}, std::pair{darkPalette(), "dark"}}) {
        QApplication::setPalette(palette);
        // Opened after the palette is set, so the sheet is built in that appearance and not
        // switched to it.
        s.open();
        s.sheet->resize(JobSetupSheet::sheetWidth, 900);
        settle();
        EXPECT_TRUE(s.sheet->grab().save(dir + "/job-setup-" + name + ".png"));
    }
    // Nothing in the loop returns early, since its check is an EXPECT, so later tests get the
    // palette they started with.
    QApplication::setPalette(before);
}

} // namespace
