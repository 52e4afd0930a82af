#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/sheets/BarcodeSheet.h"
#include "QuarnUI/sheets/JobSetupSheet.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// The real window presents the sheet for its trigger, window-modal.
TEST(BarcodeSheetWindow, TheTriggerOpensTheSheet) {
    registerJobSheets(true); // another test may have left its stand-in
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    settle();
    h.m().view().setSheetShown(ViewRequests::Sheet::barcode, true);
    settle();
    QDialog* sheet = h.window().presentations().currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "BarcodeSheet");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->findChild<QPushButton*>("cancel")->click();
    settle();
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::barcode));
}

// Pictures for people to look at, in both appearances.
TEST(BarcodeSheet, Screenshots) {
    shellApp();
    ModelHarness h;
    h.m().document().mutate("Job", [](Project& p) { p.job.units = Units::millimeters; });
    const QPalette before = QApplication::palette();
    for (auto [palette, name] : {std::pair{lightPalette(), "light"}, std::pair{darkPalette(), "dark"}}) {
        QApplication::setPalette(palette);
        BarcodeForm form;
        form.settings.kind = name == std::string("light") ? BarcodeKind::qr : BarcodeKind::code128;
        form.settings.content = "Lot {job}";
        BarcodeSheet sheet({.settings = h.m().settings(), .document = h.m().document(), .fields = h.m().fields(), .texts = h.m().texts(), .editing = h.m().editing(), .changes = h.m()}, form);
        sheet.show();
        settle();
        EXPECT_TRUE(sheet.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/barcode-" + name + ".png"));
    }
    QApplication::setPalette(before);
}

} // namespace
