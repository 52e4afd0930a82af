// Every number field of every sheet, editor and panel keeps keys typed into it
// right after a commit of itself or of another field, the click queued behind
// whatever the commit set going: a rebuild that moved or replaced the fields
// under the pointer sent the keys elsewhere and the field kept the old number.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iostream>
#include <string>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QImage>
#include <QPainter>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/LayOutNow.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnUI/machine/editors/MachineEditorSheet.h"
#include "QuarnUI/machine/editors/MachineEditors.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/inspector/DetailSection.h"
#include "QuarnUI/sheets/PostProcessorsSheet.h"
#include "QuarnCore/Project/PathArray.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/shell/WindowRegistry.h"
#include "QuarnUI/tests/Shell/BoxMesh.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/NumberFieldProbe.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

namespace quarn {
namespace {

using testing::settle;
using testing::ShellHarness;

void expectKeysKept(const std::string& where, QWidget* root) {
    ASSERT_NE(root, nullptr) << where << " did not open";
    const testing::NumberFieldReport r = testing::typeRightAfterCommits(root);
    EXPECT_FALSE(r.fields.isEmpty()) << where << " has number fields";
    std::cout << where << ": " << r.fields.join(", ").toStdString() << "\n";
    EXPECT_TRUE(r.lost.isEmpty()) << where << ":\n" << r.lost.join("\n").toStdString();
}

// A form made anew a turn after each commit, a card at its top shown as it is
// made and hidden at once, as the toolpath editor's overrun card was: until
// laid out, its rows stand a card lower than drawn.
class RebuiltForm : public QWidget {
public:
    explicit RebuiltForm(bool layOut) : layOut_(layOut) {
        auto* v = new QVBoxLayout(this);
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        v->addWidget(scroll_);
        rebuild();
        resize(320, 400);
    }

private:
    void rebuild() {
        auto* form = new QWidget;
        auto* rows = new QVBoxLayout(form);
        auto* card = new QLabel("Over the machine's travel", form);
        card->setFixedHeight(60);
        rows->addWidget(card);
        for (std::size_t i = 0; i < values_.size(); ++i) {
            auto* f = new CommittingNumberField(QString("Field %1").arg(i + 1),
                                                {[this, i] { return values_[i]; },
                                                 [this, i](double v) {
                                                     values_[i] = v;
                                                     QTimer::singleShot(0, this, [this] { rebuild(); });
                                                 }},
                                                2, false, form);
            rows->addWidget(f);
        }
        rows->addStretch(1);
        const QString focused = QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString();
        scroll_->setWidget(form);
        card->hide();
        if (layOut_) layOutNow(form);
        for (auto* f : form->findChildren<CommittingNumberField*>())
            if (f->accessibleName() == focused) f->setFocus();
    }
    bool layOut_;
    QScrollArea* scroll_;
    std::array<double, 3> values_{1, 2, 3};
};

// The probe finds the fault it is for, and laying the form out before the
// next input mends it.
TEST(NumberFieldProbe, FindsAClickLandingBesideARebuiltFieldAndNotOnceItIsLaidOut) {
    (void)testing::shellApp();
    for (const bool layOut : {false, true}) {
        RebuiltForm form(layOut);
        form.show();
        const testing::NumberFieldReport r = testing::typeRightAfterCommits(&form);
        EXPECT_EQ(r.fields.size(), 3);
        if (layOut)
            EXPECT_TRUE(r.lost.isEmpty()) << r.lost.join("\n").toStdString();
        else
            EXPECT_FALSE(r.lost.isEmpty()) << "a click beside the field went unseen";
    }
}

struct NumberFieldsWindow : ::testing::Test {
    ShellHarness h;
    VectorPath rect = testing::rectanglePath(10, 10, 40, 30);
    NumberFieldsWindow() {
        h.show();
        h.window().resize(1280, 800);
        settle();
    }
    AppModel& m() { return h.m(); }
    QDialog* sheet() {
        settle(8);
        return h.window().presentations().currentSheet();
    }
    void close(QDialog* d) {
        if (d) d->reject();
        settle(8);
    }
    void selectRect() {
        if (m().document().project().paths->empty()) m().editing().addPaths({rect}, true, "Draw");
        m().editing().setSelection({rect.id});
        settle();
    }
};

TEST_F(NumberFieldsWindow, JobSetupTheInspectorAndTheDesignSheets) {
    // Job Setup, as a new document opens it.
    QDialog* job = sheet();
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->objectName(), "JobSetupSheet");
    expectKeysKept("Job Setup", job);
    // And with its tile rows shown, which come and go with the commits' refresh.
    auto* tiling = job->findChild<QCheckBox*>("tiling");
    ASSERT_NE(tiling, nullptr);
    tiling->setChecked(true);
    settle();
    expectKeysKept("Job Setup, tiled", job);
    close(job);

    // The inspector's panel of a selected shape.
    selectRect();
    expectKeysKept("Inspector", h.window().findChild<QWidget*>("inspector"));

    selectRect();
    m().arrays().beginArray();
    QDialog* array = sheet();
    expectKeysKept("Array", array);
    close(array);

    m().texts().setTextSeed(std::string("Sign"));
    m().texts().setTextPlacement(Texts::TextPlacement{{100, 100}, std::nullopt, std::nullopt});
    QDialog* text = sheet();
    expectKeysKept("Text", text);
    close(text);
}

TEST_F(NumberFieldsWindow, TheMachineEditors) {
    LaserMachine laser = LaserMachine::generic();
    m().machines().lasers().setSelectedID(m().machines().lasers().add(laser).id);
    close(sheet());
    for (const char* id : {"cnc", "laser"}) {
        QWidget* window = h.app->windows().open(id);
        ASSERT_NE(window, nullptr) << id;
        settle(8);
        if (std::string(id) == "cnc")
            m().view().setCncEditorRequest(true);
        else
            m().view().setLaserEditorRequest(true);
        settle(8);
        MachineEditorSheet* editor = nullptr;
        for (auto* e : window->findChildren<MachineEditorSheet*>())
            if (e->isVisible()) editor = e;
        expectKeysKept(std::string(id) + " machine editor", editor);
        if (editor) editor->reject();
        settle(8);
        window->close();
    }
    // The laser's material settings, with a setting chosen.
    QDialog* materials = openLaserMaterialSettings(&h.window(), m().stores(), m().document(), m().editing(), m());
    settle(8);
    auto* list = materials->findChild<QListWidget*>("materialSettingsList");
    if (list && list->count() == 0)
        if (auto* add = materials->findChild<QPushButton*>("materialSettings.new")) add->click();
    settle(8);
    if (list && list->count() > 0) list->setCurrentRow(0);
    settle(8);
    expectKeysKept("laser material settings", materials);
    materials->reject();
    settle(8);
}

// The toolpath editor as a new toolpath opens it, a router's and a laser's.
TEST_F(NumberFieldsWindow, TheToolpathEditor) {
    close(sheet());
    for (const char* kind : {"pocket", "laser-cut"}) {
        selectRect();
        m().toolpaths().newToolpath(ToolpathKind(kind), std::nullopt);
        QDialog* editor = sheet();
        if (editor) editor->resize(editor->width(), 700);
        expectKeysKept(std::string("toolpath editor, ") + kind, editor);
        close(editor);
    }
}

TEST_F(NumberFieldsWindow, TheSheetsOfTheSheetRequests) {
    close(sheet());
    selectRect();
    // Toolpaths for the cut order, the layers and the save to list.
    m().document().mutate("Toolpaths", [&](Project& p) {
        for (const char* kind : {"profile", "pocket"}) {
            ToolpathSpec spec;
            spec.id = Uuid::random();
            spec.kind = kind;
            spec.name = kind;
            spec.pathIDs = {rect.id};
            p.toolpaths.mutate().push_back(spec);
        }
    });
    settle();
    using S = ViewRequests::Sheet;
    const std::pair<S, const char*> sheets[] = {
        {S::toolLibrary, "Tool library"},   {S::exportGcode, "Save G-code"},
        {S::routerLayerToolpaths, "Router layer"}, {S::laserLayerToolpaths, "Laser layer"},
        {S::runSheet, "Run sheet"},         {S::jobFields, "Job fields"},
        {S::materialTest, "Material test"}, {S::barcode, "Barcode"},
        {S::optimize, "Optimize"},          {S::cutOrder, "Cut order"},
    };
    for (const auto& [which, name] : sheets) {
        m().view().setSheetShown(which, true);
        QDialog* d = sheet();
        if (!d) {
            ADD_FAILURE() << name << " did not open";
            continue;
        }
        // Job fields with one of each kind that has numbers: a number and a date.
        if (auto* add = d->findChild<QToolButton*>("addField"); add && add->menu())
            for (QAction* a : add->menu()->actions())
                if (a->text() == "Number" || a->text() == "Date") {
                    a->trigger();
                    settle();
                }
        const testing::NumberFieldReport r = testing::typeRightAfterCommits(d);
        EXPECT_TRUE(r.lost.isEmpty()) << name << ":\n" << r.lost.join("\n").toStdString();
        std::cout << name << " (" << d->windowTitle().toStdString() << "): " << r.fields.join(", ").toStdString()
                  << "\n";
        close(h.window().presentations().currentSheet());
        m().view().setSheetShown(which, false);
        settle();
    }
}

TEST_F(NumberFieldsWindow, TheModelImportAndAPlacedModel) {
    close(sheet());
    QTemporaryDir folder;
    const std::string stl = folder.filePath("bracket.stl").toStdString();
    std::ofstream(stl) << testing::boxSTLText(300, 150, 40);
    m().imports().prepareModelImport(stl);
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return m().imports().modelImport().has_value(); }));
    QDialog* import = sheet();
    expectKeysKept("Import 3D Model", import);
    close(import);

    const auto placed =
        m().imports().placeModel(Imports::readModelImport(stl, nullptr).map, "bracket.stl", 200, 100, 10, std::nullopt);
    ASSERT_TRUE(placed);
    // The inspector's panel of a placed model.
    m().editing().setSelection({placed->id});
    settle();
    expectKeysKept("Inspector, a 3D model", h.window().findChild<QWidget*>("inspector"));
    // The export and STEP import sheets have no number field.
}

// A picture placed from a file: the inspector's picture panel, then its laser
// engraving's rows in the toolpath editor; the inspector's array panel.
TEST_F(NumberFieldsWindow, ThePicturePanelItsLaserRowsAndTheArrayPanel) {
    close(sheet());
    QTemporaryDir folder;
    const QString png = folder.filePath("photo.png");
    QImage picture(160, 120, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x + y, x + y, x + y));
    ASSERT_TRUE(picture.save(png));
    m().editing().placeImageFile(png.toStdString(), Vec2{120, 100});
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return !m().document().project().images->empty(); }));
    settle();
    const Uuid frame = m().document().project().images->front().frameID;
    m().editing().setSelection({frame});
    settle();
    expectKeysKept("Inspector, a picture", h.window().findChild<QWidget*>("inspector"));

    m().editing().setSelection({frame});
    m().toolpaths().newToolpath(ToolpathKind("laser-image"), std::nullopt);
    QDialog* editor = sheet();
    if (editor) editor->resize(editor->width(), 700);
    expectKeysKept("toolpath editor, laser-image", editor);
    close(editor);

    m().document().mutate("Array", [&](Project& p) {
        p.paths.push_back(rect);
        ArraySettings settings;
        settings.layout = ArrayLayoutKind::grid;
        p.arrays.mutate().push_back(PathArray(Uuid::random(), {}, {rect.id}, settings, 4));
    });
    m().editing().setSelection({rect.id});
    settle();
    expectKeysKept("Inspector, an array", h.window().findChild<QWidget*>("inspector"));
}

// A placed model: its depth map sheet with a chosen DPI, the trace detail
// sheet in both its modes, and the emboss and engrave section of vectors over it.
TEST_F(NumberFieldsWindow, TheDepthMapAndTraceSheetsAndTheDetailSection) {
    close(sheet());
    std::vector<float> heights;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) heights.push_back(float((x - 20) * (x - 20) + (y - 20) * (y - 20) < 150 ? 1 : 0));
    Project p = m().document().project();
    const PlacedModel model = testing::placeModel(p, 20, 10, 80, 80, HeightMap(40, 40, heights), 10, "Dome.stl");
    const VectorPath square = testing::rectanglePath(40, 30, 20, 20);
    p.paths.push_back(square);
    m().document().install(p);
    settle();

    m().imports().openDepthMapExport(model.id);
    QDialog* depth = sheet();
    ASSERT_NE(depth, nullptr) << "no depth map sheet";
    for (QAbstractButton* b : depth->findChildren<QAbstractButton*>())
        if (b->text() == "Choose DPI") b->click();
    settle();
    expectKeysKept("depth map sheet", depth);
    close(depth);

    for (const bool height : {false, true}) {
        m().editing().setSelection({model.frameID});
        m().toolpaths().traceDetailStartsAtHeight = height;
        m().toolpaths().openTraceDetail();
        QDialog* detail = sheet();
        expectKeysKept(height ? "trace detail sheet, by height" : "trace detail sheet", detail);
        close(detail);
    }

    m().editing().setSelection({square.id});
    settle();
    for (const char* tile : {"detail.emboss", "detail.engrave"}) {
        auto* choice = h.window().findChild<ChoiceTile*>(tile);
        ASSERT_NE(choice, nullptr) << tile;
        QTest::mouseClick(choice, Qt::LeftButton);
        settle();
        expectKeysKept(std::string("Inspector, ") + tile, h.window().findChild<QWidget*>("inspector"));
    }
}

TEST_F(NumberFieldsWindow, TheImageTraceSheet) {
    close(sheet());
    m().imports().traceImageSeed = std::string(QUARN_FIXTURES_DIR) + "/trace/logo.png";
    m().view().setSheetShown(ViewRequests::Sheet::imageTrace, true);
    QDialog* trace = sheet();
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return !testing::numberFieldKeys(trace).isEmpty(); }));
    expectKeysKept("Image to Vectors", trace);
    close(trace);
}

// The jog pads' speed and the laser's frame speed, a window of each machine.
TEST_F(NumberFieldsWindow, TheMachineWindows) {
    close(sheet());
    m().machines().lasers().setSelectedID(m().machines().lasers().add(LaserMachine::generic()).id);
    settle();
    for (const char* id : {"cnc", "laser"}) {
        QWidget* window = h.app->windows().open(id);
        ASSERT_NE(window, nullptr) << id;
        window->resize(900, 780);
        settle(8);
        expectKeysKept(std::string(id) + " machine window", window);
        window->close();
        settle(8);
    }
}

// A post processor of the user's own, as Duplicate makes it.
TEST_F(NumberFieldsWindow, ThePostEditor) {
    close(sheet());
    m().view().setSheetShown(ViewRequests::Sheet::postProcessors, true);
    auto* posts = qobject_cast<PostProcessorsSheet*>(sheet());
    ASSERT_NE(posts, nullptr);
    posts->duplicateButton()->click();
    settle();
    // Its feed on rapids and its own spin-up wait show their number fields.
    for (const char* box : {"post.feedOnRapids", "post.cncWait"})
        if (auto* b = posts->findChild<QCheckBox*>(box)) b->click();
    settle();
    expectKeysKept("post editor", posts);
    // The wait typed at leisure reads and stores what was typed: each key's
    // change set the box again and put its caret after the reformatted text.
    auto* wait = posts->findChild<QDoubleSpinBox*>("post.wait");
    ASSERT_NE(wait, nullptr);
    testing::typeInto(wait, "2.75");
    QTest::keyClick(wait, Qt::Key_Tab);
    settle();
    EXPECT_EQ(wait->text().toStdString(), "2.750");
    ASSERT_TRUE(posts->draft());
    EXPECT_EQ(posts->draft()->spinUpMs, 2750);
    close(posts);
}

} // namespace
} // namespace quarn
