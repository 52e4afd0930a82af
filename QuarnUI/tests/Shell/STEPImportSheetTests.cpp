#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/importexport/STEPImportSheet.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/Shell/BoxMesh.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

std::string stepFile(const std::string& name) { return std::string(QUARN_FIXTURES_DIR) + "/step/" + name; }

PathCurve squareCurve(double x, double y, double side) {
    return PathCurve::polyline({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}, true);
}

// Answers when told to, from another thread, as the cloud session does.
class ScriptedConverter : public STEPMeshConverter {
public:
    struct Task : ConversionTask {
        std::atomic<bool> cancelled{false};
        void cancel() override { cancelled = true; }
    };
    ConversionProgress progress;
    ConversionDone done;
    std::string filename;
    std::shared_ptr<Task> task;
    std::shared_ptr<ConversionTask> convertSTEP(std::string, const std::string& name, ConversionProgress p,
                                                ConversionDone d) override {
        filename = name;
        progress = std::move(p);
        done = std::move(d);
        task = std::make_shared<Task>();
        return task;
    }
    void answer(std::optional<std::string> stl, std::exception_ptr error = nullptr) {
        std::thread([&] {
            if (stl)
                done(ConvertedFile{*stl, {}}, nullptr);
            else
                done(std::nullopt, error);
        }).join();
    }
};

struct STEPImportSheetTest : ::testing::Test {
    bool app = (guiTestApp(), true);
    ModelHarness h;
    AppModel& m = h.m();

    void SetUp() override {
        m.document().mutate("Material", [](Project& p) {
            p.job.units = Units::millimeters;
            p.job.width = 600;
            p.job.height = 400;
            p.job.thickness = 18;
        });
    }
    STEPImport made(std::vector<STEPOutlines::Face> faces, std::vector<PathCurve> outline) {
        STEPImport s;
        s.url = "/parts/bracket.step";
        s.analysis.faces = std::move(faces);
        s.analysis.outline = std::move(outline);
        s.analysis.sizeMM = {80, 40, 10};
        s.analysis.solids = 1;
        return s;
    }
};

TEST_F(STEPImportSheetTest, TheOutlineLinesSayWhatComesIn) {
    STEPOutlines::Face plate{squareCurve(0, 0, 80), {squareCurve(10, 10, 5), squareCurve(30, 10, 5)}, 0, 0};
    struct Case {
        const char* name;
        std::vector<STEPOutlines::Face> faces;
        std::vector<PathCurve> outline;
        std::string title, caption;
        bool outlinesOn;
    };
    const Case cases[] = {
        {"nothing looks this way", {}, {}, "No outlines", "No flat faces look this way; try another side or the 3D model.",
         false},
        {"only the silhouette", {}, {squareCurve(0, 0, 80)}, "1 outline of the part",
         "No flat faces look this way; the part's outline is imported for an outside Profile.", true},
        {"one face with two holes", {plate}, {squareCurve(0, 0, 80)}, "3 outlines from 1 flat face",
         "At 1 depth, as exact vectors. Read on this computer, nothing is sent.", true},
    };
    for (const Case& c : cases) {
        STEPImportSheet sheet(m.settings(), m.imports(), m.document(), m.messages(), made(c.faces, c.outline));
        EXPECT_EQ(sheet.label("stepImport.outlinesTitle")->text().toStdString(), c.title) << c.name;
        EXPECT_EQ(sheet.label("stepImport.outlinesCaption")->text().toStdString(), c.caption) << c.name;
        EXPECT_EQ(sheet.outlinesBox()->isChecked(), c.outlinesOn) << c.name;
        EXPECT_EQ(sheet.outlinesBox()->isEnabled(), c.outlinesOn) << c.name;
        EXPECT_EQ(sheet.importButton()->isEnabled(), c.outlinesOn) << c.name << ": signed out, only outlines import";
    }
    STEPImportSheet sheet(m.settings(), m.imports(), m.document(), m.messages(), made({plate}, {}));
    sheet.outlinesBox()->click();
    EXPECT_EQ(sheet.label("stepImport.toolpathsTitle")->text(), "Suggested toolpaths (0)");
    EXPECT_FALSE(sheet.toolpathsBox()->isEnabled());
    EXPECT_TRUE(sheet.toolpathsBox()->isChecked()) << "its own state waits for outlines to come back";
}

// A part of 2,000,000 mm: the sheet says before the import that what lies past
// 1,000 m is left out, and the import sizes no job from what did not come in.
TEST_F(STEPImportSheetTest, APartPastWhatAProjectHoldsIsSaidAndSizesNoJob) {
    STEPImport far = made({}, {PathCurve::polyline({{0, 0}, {2'000'000, 0}, {2'000'000, 50}, {0, 50}}, true)});
    far.analysis.sizeMM = {2'000'000, 50, 10};
    far.analysis.bounds = {0, 0, 2'000'000, 50};
    STEPImportSheet sheet(m.settings(), m.imports(), m.document(), m.messages(), far);
    EXPECT_EQ(sheet.label("stepImport.outlinesCaption")->text().toStdString(),
              "No flat faces look this way; the part's outline is imported for an outside Profile. The part is more "
              "than 1,000 m across, beyond what a project can hold: outlines past that are left out, and the job is "
              "sized from what is imported.");
    STEPImportSheet small(m.settings(), m.imports(), m.document(), m.messages(), made({}, {squareCurve(0, 0, 80)}));
    EXPECT_EQ(small.label("stepImport.outlinesCaption")->text().toStdString(),
              "No flat faces look this way; the part's outline is imported for an outside Profile.");

    const auto before = m.document().project().job;
    ASSERT_TRUE(sheet.importButton()->isEnabled());
    sheet.importButton()->click();
    ASSERT_TRUE(waitUntil(m, [&] { return m.messages().alert().has_value(); }));
    EXPECT_EQ(m.messages().alert()->title, "Nothing imported");
    EXPECT_EQ(m.document().project().job.width, before.width);
    EXPECT_EQ(m.document().project().job.height, before.height);
    EXPECT_EQ(m.document().project().job.thickness, before.thickness);
    EXPECT_TRUE(m.document().project().paths.empty());
}

TEST_F(STEPImportSheetTest, SizeFollowsTheJobsUnitsAndSignedOutTheModelWaits) {
    m.document().mutate("Inches", [](Project& p) { p.job.units = Units::inches; });
    STEPImportSheet sheet(m.settings(), m.imports(), m.document(), m.messages(), made({}, {}));
    EXPECT_EQ(sheet.label("stepImport.size")->text(), "3.1496 × 1.5748 × 0.3937 in");
    EXPECT_EQ(sheet.label("stepImport.solids")->text(),
              "1 solid, drawn in millimeters. The thickness is along the side you look at.");
    EXPECT_FALSE(sheet.modelBox()->isEnabled());
    EXPECT_EQ(sheet.label("stepImport.modelCaption")->text(),
              "Sign in to convert 3D shapes (Account in the toolbar). Or export STL or 3MF from your CAD program "
              "and import that as a 3D model.");

    m.imports().stepConverterOverride = std::make_shared<ScriptedConverter>();
    STEPImportSheet stub(m.settings(), m.imports(), m.document(), m.messages(), made({}, {}));
    ASSERT_TRUE(stub.modelBox()->isEnabled());
    stub.modelBox()->click();
    EXPECT_TRUE(stub.findChild<QWidget*>("stepImport.notice")->isVisibleTo(&stub));
    EXPECT_FALSE(stub.importButton()->isEnabled());
    stub.findChild<QPushButton*>("stepImport.continue")->click();
    EXPECT_TRUE(stub.importButton()->isEnabled());
    EXPECT_EQ(h.settings.boolean(STEPImportSheetModel::noticeKey), true);
}

TEST_F(STEPImportSheetTest, ANewSideReExtractsOnAWorkerAndClosingDropsIt) {
    const STEPImport plate = Imports::readSTEPImport(stepFile("plate.step"), STEPOutlines::View::top);
    {
        STEPImportSheet sheet(m.settings(), m.imports(), m.document(), m.messages(), plate);
        sheet.show();
        const int front = sheet.sidePicker()->findText("Front (−Y up)");
        Q_EMIT sheet.sidePicker()->activated(front);
        EXPECT_TRUE(sheet.state().rereading());
        EXPECT_FALSE(sheet.sidePicker()->isEnabled());
        EXPECT_FALSE(sheet.importButton()->isEnabled());
        ASSERT_TRUE(waitUntil(m, [&] { return !sheet.state().rereading(); }));
        EXPECT_EQ(sheet.state().pending().view, STEPOutlines::View::front);
        EXPECT_EQ(sheet.sidePicker()->currentText(), "Front (−Y up)");
        EXPECT_TRUE(sheet.sidePicker()->isEnabled());
        EXPECT_EQ(sheet.state().pending().analysis.faces, STEPOutlines::extract(*plate.file, STEPOutlines::View::front).faces);
    }
    // Closed while extracting: the answer that comes later changes nothing.
    auto* sheet = new STEPImportSheet(m.settings(), m.imports(), m.document(), m.messages(), plate);
    bool applied = false;
    sheet->state().changed = [&] { applied = true; };
    Q_EMIT sheet->sidePicker()->activated(sheet->sidePicker()->findText("Left (−X up)"));
    delete sheet;
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(applied);
}

TEST_F(STEPImportSheetTest, TheModelRoadConvertsPlacesAndSaysWhenItFails) {
    auto converter = std::make_shared<ScriptedConverter>();
    m.imports().stepConverterOverride = converter;
    const STEPImport plate = Imports::readSTEPImport(stepFile("plate.step"), STEPOutlines::View::top);
    m.imports().runSTEPImport(plate, true, false, true);
    ASSERT_TRUE(m.imports().stepBusy());
    EXPECT_EQ(*m.imports().stepBusy(), "Converting plate.step on Quarn Cloud…");
    EXPECT_EQ(converter->filename, "plate.step");
    STEPBusyStrip strip(m.imports(), m);
    strip.refresh();
    EXPECT_TRUE(strip.isVisibleTo(nullptr) || !strip.isHidden());
    converter->progress("Starting the conversion…");
    ASSERT_TRUE(waitUntil(m, [&] { return m.imports().stepBusy() == std::optional<std::string>("Starting the conversion…"); }));
    converter->answer(boxSTLText(plate.analysis.sizeMM.x, plate.analysis.sizeMM.y, plate.analysis.sizeMM.z));
    ASSERT_TRUE(waitUntil(m, [&] { return !m.document().project().models->empty(); }));
    EXPECT_FALSE(m.imports().stepBusy());
    EXPECT_TRUE(m.imports().lastCloudConversionEnd());
    const PlacedModel& placed = m.document().project().models->front();
    EXPECT_EQ(placed.name, "plate.step");
    // Over the outlines: at most as deep as the material the import suggested.
    EXPECT_NEAR(placed.depth, std::min(m.document().project().job.thickness, plate.analysis.sizeMM.z), 1e-6);

    // A failure after the outlines came in says both.
    m.imports().runSTEPImport(plate, true, false, true);
    m.messages().setAlert(std::nullopt); // the outlines' import report
    converter->answer(std::nullopt, std::make_exception_ptr(Error("The service is down.")));
    ASSERT_TRUE(waitUntil(m, [&] { return m.messages().alert().has_value(); }));
    EXPECT_EQ(m.messages().alert()->title, "Couldn't convert the 3D shape");
    EXPECT_EQ(m.messages().alert()->message,
              "The service is down.\n\nThe outlines were imported. Or export STL or 3MF from your "
              "CAD program and import that as a 3D model.");
    EXPECT_FALSE(m.imports().stepBusy());
    m.messages().setAlert(std::nullopt);

    // Stop clears at once; a late answer and a late progress text change nothing.
    const std::size_t models = m.document().project().models->size();
    m.imports().runSTEPImport(plate, false, false, true);
    ASSERT_TRUE(m.imports().stepBusy());
    m.imports().stopSTEPConversion();
    EXPECT_FALSE(m.imports().stepBusy());
    EXPECT_TRUE(converter->task->cancelled);
    converter->progress("Converting…");
    converter->answer(boxSTLText(10, 10, 10));
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(m.imports().stepBusy());
    EXPECT_EQ(m.document().project().models->size(), models);
    EXPECT_FALSE(m.messages().alert());
}

} // namespace
