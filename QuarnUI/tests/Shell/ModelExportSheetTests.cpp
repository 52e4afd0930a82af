#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/importexport/ModelExportSheet.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/tests/fixtures/OutputViewFacets.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// Never answers; only a stop ends it.
class SilentExporter : public STEPDesignExporter {
public:
    // Cancelling does nothing and reports nothing back, so a stop that shows as finished was
    // cleared by the caller and not by the exporter.
    struct Task : ConversionTask {
        void cancel() override {}
    };
    int sent = 0;
    // Both callbacks are dropped, so neither progress nor an end is ever reported. The task
    // returned is a real one, which gives a later stop something to cancel.
    std::shared_ptr<ConversionTask> exportSTEP(std::string, ConversionProgress, ConversionDone) override {
        ++sent;
        return std::make_shared<Task>();
    }
};

struct ModelExportSheetTest : ::testing::Test {
    // Members are built in the order they are declared, so the comma expression has the Qt
    // application running before the harness below it is made. Keep it first.
    bool app = (guiTestApp(), true);
    ModelHarness h;
    AppModel& m = h.m();

    void SetUp() override {
        // The tests' cut depths are measured against this stock: 6 stays inside the 18 mm
        // thickness, while 18 goes right through it.
        m.document().mutate("Material", [](Project& p) {
            p.job.units = Units::millimeters;
            p.job.width = 600;
            p.job.height = 400;
            p.job.thickness = 18;
        });
    }
    // A toolpath of `kind` on a 100 mm square, `depth` deep, calculated.
    ToolpathSpec calculated(const std::string& kind, const std::string& name, double depth,
                            ProfileSide side = ProfileSide::outside) {
        VectorPath square(Uuid::random(), {{100, 100}, {200, 100}, {200, 200}, {100, 200}}, true);
        m.editing().addPaths({square}, false);
        ToolpathSpec spec;
        spec.id = Uuid::random();
        spec.kind = kind;
        spec.name = name;
        spec.pathIDs = {square.id};
        spec.side = side;
        spec.cutDepth = depth;
        spec.tool.diameter = 6;
        // The spec joins the project before the result is published, because publish is handed the
        // project as it then stands.
        m.document().mutate("Add " + name, [&](Project& p) { p.toolpaths.mutate().push_back(spec); });
        // No moves are worked out: the result carries just the spec's ID. Publishing it is enough
        // for the sheet to offer a finished piece.
        ToolpathResult r;
        r.specID = spec.id;
        m.generation().publish(r, spec, m.document().project());
        return spec;
    }
    // A missing label gives an empty string instead of a crash, so comparing with the expected
    // wording fails cleanly. Comparing with an empty string would not tell a missing label from a
    // blank one.
    QString text(ModelExportSheet& sheet, const char* name) {
        auto* l = sheet.findChild<QLabel*>(name);
        return l ? l->text() : QString();
    }
};

TEST_F(ModelExportSheetTest, WithNothingToExportBothNotesShowAndExportWaits) {
    ModelExportSheet sheet(modelExportSheetFacets(m));
    sheet.show();
    EXPECT_EQ(sheet.width(), 480);
    EXPECT_EQ(sheet.titleLabel()->text(), "Export 3D Model");
    EXPECT_EQ(sheet.state().kind, ModelExportKind::model);
    EXPECT_EQ(sheet.state().contentNotes(),
              (std::vector<std::string>{"Finished piece: no router toolpath to show yet; add one and calculate it.",
                                        "3D model only: no 3D model is placed (File ▸ Import 3D Model…)."}));
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    // Choosing the other kind by hand must not open a way round the missing content: export stays
    // disabled and there is no estimate.
    sheet.findChild<QRadioButton*>("modelExport.piece")->click();
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    EXPECT_TRUE(sheet.state().estimateLine().empty());
}

TEST_F(ModelExportSheetTest, AFinishedPieceOpensOnItWithTheEstimateOfEachFormat) {
    // Calculated before the sheet is built, which is why the sheet opens on the piece and not on
    // the model as in the test above.
    calculated("profile", "Outline", 6);
    ModelExportSheet sheet(modelExportSheetFacets(m));
    sheet.show();
    EXPECT_EQ(sheet.state().kind, ModelExportKind::piece);
    EXPECT_TRUE(sheet.findChild<QRadioButton*>("modelExport.piece")->isChecked());
    EXPECT_EQ(text(sheet, "modelExport.estimate"), "About 3,011,828 triangles, ~25 MB.");
    sheet.formatButtons()[1]->click();
    QCoreApplication::processEvents();
    // Changing the format leaves the triangle count alone and alters just the size, from 25 MB to
    // 107 MB.
    EXPECT_EQ(text(sheet, "modelExport.estimate"), "About 3,011,828 triangles, ~107 MB.");
    EXPECT_EQ(h.settings.string(ModelExportSheetModel::formatKey), "obj");
    EXPECT_TRUE(sheet.exportButton()->isEnabled());
}

TEST_F(ModelExportSheetTest, STEPListsWhatItCanShowAndWaitsForTheCloud) {
    // A v-carve counts as a finished piece for the mesh formats but has no exact surface, so the
    // one toolpath lands under Skipped and Included stays at 0.
    calculated("v-carve", "Letters", 3);
    ModelExportSheet sheet(modelExportSheetFacets(m));
    sheet.show();
    sheet.formatButtons()[2]->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.titleLabel()->text(), "Save as STEP");
    EXPECT_EQ(text(sheet, "step.includedHeading"), "Included (0)");
    EXPECT_EQ(text(sheet, "step.skippedHeading"), "Skipped (1)");
    EXPECT_EQ(text(sheet, "step.reason"), "no exact surface (export 3MF or OBJ for it)");
    EXPECT_EQ(text(sheet, "step.cloudReason"),
              "Sign in to save as STEP (Account in the toolbar). Or export 3MF or OBJ instead.");
    EXPECT_FALSE(sheet.findChild<QWidget*>("step.notice")) << "the reason replaces the notice";
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
}

TEST_F(ModelExportSheetTest, AThroughOutsideProfileStartsPartsOnlyAndStopClearsAtOnce) {
    // A depth of 18 equals the stock thickness, and the side defaults to outside, so the cut frees
    // a part. That is what turns parts only on.
    calculated("profile", "Cut out", 18);
    auto exporter = std::make_shared<SilentExporter>();
    // With an exporter set here the sheet gets as far as the notice, where the test above stops at
    // the sign-in reason.
    m.imports().stepExporterOverride = exporter;
    // Asked for before the sheet exists, so it opens on STEP with no format button clicked.
    m.imports().showSTEPExport();
    ModelExportSheet sheet(modelExportSheetFacets(m));
    sheet.show();
    EXPECT_EQ(sheet.titleLabel()->text(), "Save as STEP");
    EXPECT_TRUE(sheet.step().effectivePartsOnly());
    EXPECT_TRUE(sheet.findChild<QCheckBox*>("step.partsOnly")->isChecked());
    EXPECT_TRUE(sheet.findChild<QLabel*>("step.through"));
    EXPECT_FALSE(sheet.exportButton()->isEnabled()) << "the notice is not accepted yet";
    sheet.findChild<QPushButton*>("step.continue")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.settings.boolean(STEPExportSectionModel::noticeKey), true);
    EXPECT_FALSE(sheet.findChild<QWidget*>("step.notice"));
    // An assertion that ends the test, because clicking a disabled button does nothing and the
    // checks below would then fail for the wrong reason.
    ASSERT_TRUE(sheet.exportButton()->isEnabled());
    sheet.exportButton()->click();
    EXPECT_EQ(exporter->sent, 1);
    ASSERT_TRUE(m.imports().stepExportBusy());
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet.formatButtons()[0]->parentWidget()->isEnabled()) << "the format is locked while it runs";
    sheet.findChild<QPushButton*>("modelExport.stop")->click();
    // Checked before events run again: the click itself has to clear the state, as the silent
    // exporter will never report an end. The format buttons are unlocked afterwards, once events
    // are processed.
    EXPECT_FALSE(m.imports().stepExportBusy());
    EXPECT_FALSE(m.imports().stepExportRunning());
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet.formatButtons()[0]->parentWidget()->isEnabled());

    // A later sheet remembers the notice.
    ModelExportSheet again(modelExportSheetFacets(m));
    EXPECT_FALSE(again.findChild<QWidget*>("step.notice"));
}

} // namespace
