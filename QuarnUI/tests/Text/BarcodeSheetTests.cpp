/*
 * Checks barcodes on the way from the remembered form to bars in the project. The form tests need
 * no window: they load a form from a settings store, resolve it against fixed field values, and
 * read back sizes, summary text or an error. The sheet tests share a fixture with a 300 × 200 mm
 * job named "ASH 2", open the sheet with a prepared form, and then look at its widgets, the
 * project and the stored record. The last test drives the field insert row through two callbacks
 * on a local string.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "QuarnCore/Arrays/Barcode.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnCore/tests/Arrays/ScanSupport.h"
#include "QuarnUI/sheets/BarcodeForm.h"
#include "QuarnUI/sheets/BarcodeSheet.h"
#include "QuarnUI/sheets/FieldInsertRow.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::TextHarness;

// Fixed values keep the results independent of the real clock and of any project. No file name is
// set here, which the error test relies on to make {file} come out empty.
TextFieldValues noonValues() {
    TextFieldValues v;
    v.year = 2026;
    v.month = 1;
    v.day = 1;
    v.hour = 12;
    v.job = "ASH 2";
    return v;
}

BarcodeForm formOf(BarcodeKind kind, std::string content) {
    BarcodeForm f;
    f.settings.kind = kind;
    f.settings.content = std::move(content);
    return f;
}

TEST(BarcodeForm, FirstUseDefaultsAndSummaries) {
    MemorySettingsStore settings;
    const BarcodeForm first = BarcodeForm::load(settings);
    EXPECT_EQ(first.settings.kind, BarcodeKind::qr);
    EXPECT_EQ(first.settings.content, "https://tavren.app/");
    EXPECT_EQ(first.settings.ecc, QRErrorCorrection::M);
    EXPECT_EQ(first.settings.moduleSize, 0.5);
    EXPECT_EQ(first.settings.barHeight, 15);
    EXPECT_TRUE(first.settings.quietZone);
    EXPECT_TRUE(first.settings.humanReadable);
    EXPECT_FALSE(first.settings.invert);
    EXPECT_FALSE(first.sizeByWidth);
    EXPECT_EQ(first.width, 25);

    // The printed size includes the quiet zone, while the module count does not: 25 modules plus 4
    // on each side is 33, and 33 × 0.5 mm gives 16.50 mm.
    EXPECT_EQ(first.preview(noonValues()).summary(Units::millimeters),
              "Version 2, 25 × 25 modules, 16.50 × 16.50 mm, module 0.50 mm.");
    // Code 128 spends 11 modules each on the start, the four letters and the check character, and
    // 13 on the stop: 6 × 11 + 13 = 79. Ten quiet modules on each side make 99, and 99 × 0.5 mm is
    // 49.50 mm.
    EXPECT_EQ(formOf(BarcodeKind::code128, "ABCD").preview(noonValues()).summary(Units::millimeters),
              "79 modules wide, 49.50 × 15.00 mm, module 0.50 mm.");
    EXPECT_EQ(formOf(BarcodeKind::code128, "ABCD").preview(noonValues()).summary(Units::inches),
              "79 modules wide, 1.9488 × 0.5906 in, module 0.0197 in.");

    // The record is valid JSON but has only some of the keys. The width of 3 and the sizeByWidth
    // flag must be dropped with the rest, so a partial record never mixes with the defaults.
    settings.setValue(BarcodeForm::settingsKey, std::string(R"({"settings":{"kind":"qr"},"sizeByWidth":true,"width":3})"));
    EXPECT_EQ(BarcodeForm::load(settings), BarcodeForm{}) << "a record missing keys reads as the default";
}

TEST(BarcodeForm, SizesAndLimits) {
    struct Row {
        const char* what;
        BarcodeForm form;
        double module;
        double barHeight;
    };
    // With a width given, the module is that width divided by the modules across, counting the
    // quiet zone if it is on. For 58 mm that is 58 / (21 + 8) = 2 mm with the zone and 58 / 21 mm
    // without it.
    auto byWidth = [](double width, bool quiet) {
        BarcodeForm f = formOf(BarcodeKind::qr, "A"); // version 1: 21 modules
        f.sizeByWidth = true;
        f.width = width;
        f.settings.quietZone = quiet;
        return f;
    };
    BarcodeForm tiny = formOf(BarcodeKind::code128, "A");
    tiny.settings.moduleSize = 0.01;
    tiny.settings.barHeight = 1000;
    // Copies the out-of-range form, so the bar height of 1000 is still expected to come back as
    // 500 while only the module size is not a number.
    BarcodeForm nan = tiny;
    nan.settings.moduleSize = std::nan("");
    // A typed module size is raised to at least 0.05 mm, and NaN ends at that same value. A module
    // derived from a width may be smaller: the 0.2 mm width is first raised to 1 mm, and 1 / 29 is
    // about 0.034 mm. At the other end the huge width stops at a module of 50 mm.
    const Row rows[] = {
        {"QR 21 at 58 mm with a quiet zone", byWidth(58, true), 2, 15},
        {"QR 21 at 58 mm without", byWidth(58, false), 58.0 / 21, 15},
        {"a width of 0.2 mm counts as 1", byWidth(0.2, true), 1.0 / 29, 15},
        {"a huge width is held", byWidth(1e9, true), 50, 15},
        {"typed limits", tiny, 0.05, 500},
        {"not a number", nan, 0.05, 500},
    };
    for (const Row& r : rows) {
        const BarcodeSettings s = r.form.resolved(noonValues());
        EXPECT_DOUBLE_EQ(s.moduleSize, r.module) << r.what;
        EXPECT_DOUBLE_EQ(s.barHeight, r.barHeight) << r.what;
    }
}

TEST(BarcodeForm, Errors) {
    // Code 39 uses the asterisk as its start and stop mark, so it cannot be part of the content.
    // The message has to name the offending character.
    const auto star = formOf(BarcodeKind::code39, "a*b").preview(noonValues());
    ASSERT_TRUE(star.error.has_value());
    EXPECT_NE(star.error->find("*"), std::string::npos) << *star.error;
    EXPECT_FALSE(formOf(BarcodeKind::code39, "ab-1").preview(noonValues()).error.has_value()) << "lower case is fine";
    // The check is made on the filled-in content: the typed text is not empty, but {file} has no
    // value here and leaves nothing to encode.
    EXPECT_EQ(formOf(BarcodeKind::qr, "{file}").preview(noonValues()).error, "Type what the code should hold.");
}

// The reference is initialised from the harness, so the harness must stay declared before it. The
// job name set here is what {job} turns into in the tests below.
struct BarcodeSheetTest : ::testing::Test {
    TextHarness h;
    AppModel& m = h.m();
    BarcodeSheetTest() {
        m.document().mutate("Job", [](Project& p) {
            p.job.name = "ASH 2";
            p.job.width = 300;
            p.job.height = 200;
            p.job.units = Units::millimeters;
        });
    }
};

TEST_F(BarcodeSheetTest, AnEmptyPlaceholderDisablesAddAndKindsShowTheirRows) {
    m.document().mutate("Fields", [](Project& p) {
        JobField note;
        note.name = "Note"; // a text field left empty
        p.jobFields = std::vector<JobField>{note};
    });
    // The form already holds the placeholder when the sheet opens, so the disabled button comes
    // from the empty field value and not from an empty input.
    BarcodeSheet sheet({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing(), .changes = m}, formOf(BarcodeKind::qr, "{Note}"));
    sheet.show();
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    EXPECT_EQ(sheet.summaryText(), "Type what the code should hold.");
    auto* human = sheet.findChild<QCheckBox*>("humanReadable");
    // A QR code has no caption under its bars, so the option is hidden until the kind changes to
    // Code 128.
    EXPECT_FALSE(human->isVisibleTo(&sheet));
    sheet.edit([](BarcodeForm& f) {
        f.settings.kind = BarcodeKind::code128;
        f.settings.content = "X1";
    });
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    EXPECT_TRUE(human->isVisibleTo(&sheet));
}

TEST_F(BarcodeSheetTest, TheFormIsRememberedOnlyAfterAddAndTheCodeReadsBack) {
    {
        // The inner block destroys the rejected sheet before the store is read, so a write on
        // closing would show up as well.
        BarcodeSheet cancelled({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing(), .changes = m}, formOf(BarcodeKind::code39, "NOPE"));
        cancelled.reject();
    }
    EXPECT_EQ(BarcodeForm::load(h.settings), BarcodeForm{});

    BarcodeForm form = formOf(BarcodeKind::code39, "{job}");
    form.sizeByWidth = true;
    form.width = 60;
    BarcodeSheet sheet({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing(), .changes = m}, form);
    // Adding must store the form as typed, with {job} still in it, while the bars carry the value
    // "ASH 2".
    sheet.add();
    EXPECT_EQ(BarcodeForm::load(h.settings), form);
    ASSERT_EQ(m.document().project().barcodes().size(), 1u);
    EXPECT_EQ(m.document().undoStack().back().label, "Add Code 39");
    std::vector<Rect2> rects;
    for (const VectorPath& p : m.document().project().paths) rects.push_back(p.bounds());
    // The form sets a width of 60 mm, so the module is derived. The scan therefore takes it from
    // the stored barcode; the form's own module size need not match the drawn bars.
    EXPECT_EQ(testing::scan(rects, m.document().project().barcodes().front().settings.moduleSize),
              std::vector<std::string>{"ASH 2"});
}

TEST_F(BarcodeSheetTest, FieldRowMenuInsertsAndShows) {
    std::string text = "Lot ";
    FieldInsertRow row(m.fields(), m.document(), m, [&] { return text; }, [&](std::string t) { text = std::move(t); });
    FieldInsertRow::Menu menu = row.menuNow();
    EXPECT_TRUE(menu.jobFields.empty());
    ASSERT_EQ(menu.builtIn.size(), TextFields::menu.size());
    std::vector<std::string> titles;
    // Titles have the form "name: current value". Only the part before the colon is compared,
    // since the values would disturb the order.
    for (const auto& e : menu.builtIn) titles.push_back(e.title.substr(0, e.title.find(": ")));
    EXPECT_TRUE(DisplayOrder::isSorted(titles));
    for (const auto& e : menu.builtIn) {
        if (e.token == "{job}") {
            EXPECT_EQ(e.title, "Job name: ASH 2");
        }
    }
    EXPECT_TRUE(row.shows().isEmpty());

    QMenu* popup = row.menuButton()->menu();
    // Emitting the signal stands in for opening the menu, so the actions can be looked up without
    // a popup on screen. Each action carries its token as data.
    Q_EMIT popup->aboutToShow();
    QAction* job = nullptr;
    for (QAction* a : popup->actions())
        if (a->data().toString() == "{job}") job = a;
    ASSERT_NE(job, nullptr);
    // Each trigger reads the text through the getter and passes the longer text to the setter, so
    // a second trigger appends to the first: "Lot " becomes "Lot {job}{job}".
    job->trigger();
    job->trigger();
    EXPECT_EQ(text, "Lot {job}{job}");
    EXPECT_EQ(row.shows(), "Shows: Lot ASH 2ASH 2");
    text = "{nothing}";
    EXPECT_TRUE(row.shows().isEmpty()) << "a placeholder that names no field";

    m.document().mutate("Fields", [](Project& p) {
        JobField f;
        f.name = "Batch";
        p.jobFields = std::vector<JobField>{f};
    });
    menu = row.menuNow();
    ASSERT_EQ(menu.jobFields.size(), 1u);
    EXPECT_EQ(menu.jobFields.front().token, "{Batch}");
}

} // namespace
} // namespace quarn
