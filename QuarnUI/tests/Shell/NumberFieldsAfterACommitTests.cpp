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

} // namespace
} // namespace quarn
