/*
 * Exercises parameter forms as a user would: find a row by its key, work its control, then read
 * the result from the ParameterValues the form writes to. Keys are sent straight to the widgets,
 * so every effect is complete when the call returns. The rows covered are percent, switchable
 * zero, choice and a length in inches, along with titles, sections and category chips.
 */
#include <gtest/gtest.h>

#include "FormWidgetsApp.h"

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormCategoryChip.h"
#include "QuarnKit/Widgets/ParameterFormWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>

using namespace quarn;
using PD = ParameterDescriptor;

namespace {


// Sends one key press per character with key code 0, since the field inserts the event's text.
// Existing text stays unless it is selected first, which is why callers use selectAll.
void type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Return is what commits the typed number.
void pressReturn(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

TEST(ParameterFormWidget, PercentRowStoresTheFraction) {
    testing_support::formWidgetsApp();
    ParameterValues values;
    // The stored fraction 0.125 is shown as 12.5, and typing 50 stores 0.5.
    values.set("stepover", 0.125);
    ParameterFormWidget form({PD::percent("stepover", "Stepover", 0.4)}, values, Units::millimeters);
    form.show();
    auto* field = form.row("stepover")->findChild<CommittingNumberField*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "12.5");
    field->setFocus();
    field->selectAll();
    type(field, "50");
    pressReturn(field);
    EXPECT_EQ(values.get("stepover"), ParameterValue::ofDouble(0.5));
    EXPECT_EQ(field->text(), "50");
}

// A setting's name is drawn in the text colour in both schemes; grey is for
// what is disabled or a placeholder.
TEST(ParameterFormWidget, RowTitlesReadAsTextInBothSchemes) {
    testing_support::formWidgetsApp();
    ParameterValues values;
    ParameterFormWidget form({PD::percent("stepover", "Stepover", 0.4)}, values, Units::millimeters);
    form.show();
    QLabel* title = nullptr;
    for (QLabel* l : form.row("stepover")->findChildren<QLabel*>())
        if (l->text() == "Stepover") title = l;
    ASSERT_TRUE(title);
    // The palette role is checked rather than a colour, because the role resolves to whatever
    // scheme is in force.
    EXPECT_EQ(title->foregroundRole(), QPalette::WindowText);
    EXPECT_TRUE(title->isEnabled());
}

TEST(ParameterFormWidget, ZeroRowRemembersItsLastValue) {
    testing_support::formWidgetsApp();
    ParameterValues values;
    values.set("cleanup", 0.0);
    // A value of 0 means off. The 3 is what the first switch-on stores when there is no earlier
    // value to go back to.
    const PD d = PD::length("cleanup", "Cleanup", 0, PD::Range{0, 10}).withZero(PD::ZeroOff{"Cleanup pass", 3});
    ParameterFormWidget form({d}, values, Units::millimeters);
    form.show();
    ParameterRowWidget* row = form.row("cleanup");
    ASSERT_TRUE(row->zeroSwitch());
    EXPECT_FALSE(row->control()) << "off: no value control";
    row->zeroSwitch()->click();
    EXPECT_EQ(values.get("cleanup"), ParameterValue::ofDouble(3));
    // The value control exists only while the row is on, so it has to be fetched after the click.
    ASSERT_TRUE(row->control());
    auto* field = row->control()->findChild<CommittingNumberField*>();
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    type(field, "5");
    pressReturn(field);
    EXPECT_EQ(values.get("cleanup"), ParameterValue::ofDouble(5));
    // Off stores 0 but the row remembers the 5, so the next click brings back 5 and not the
    // initial 3.
    row->zeroSwitch()->click();
    EXPECT_EQ(values.get("cleanup"), ParameterValue::ofDouble(0));
    row->zeroSwitch()->click();
    EXPECT_EQ(values.get("cleanup"), ParameterValue::ofDouble(5));
}

TEST(ParameterFormWidget, ChoicesInDisplayOrderAndSectionsWithChips) {
    testing_support::formWidgetsApp();
    ParameterValues values;
    const PD choice = PD::choice("bit", "Bit", {{"ten", "10 mm"}, {"two", "2 mm"}, {"custom", "Custom"}, {"none", "None"}},
                                 "two", std::nullopt, std::nullopt, "Bit");
    ParameterFormWidget form({choice, PD::boolean("flag", "Flag", false)}, values, Units::millimeters,
                             {{"Tabs", [] { return new QLabel("tabs view"); }}});
    form.show();
    auto* combo = form.row("bit")->findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    QStringList labels;
    for (int i = 0; i < combo->count(); ++i) labels << combo->itemText(i);
    // The choices were given as 10, 2, Custom, None. The list puts None first, then the sizes by
    // number, so 2 comes before 10, and Custom last.
    EXPECT_EQ(labels, (QStringList{"None", "2 mm", "10 mm", "Custom"}));
    EXPECT_EQ(combo->currentText(), "2 mm");
    // Emits the signal of a user's pick. Index 2 counts in display order and means "ten"; in the
    // order given it would be "custom".
    combo->activated(2);
    EXPECT_EQ(values.get("bit"), ParameterValue::ofString("ten"));
    const auto chips = form.findChildren<FormCategoryChip*>();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->category(), FormCategory::bit);
    EXPECT_EQ(chips[1]->category(), FormCategory::bottom);
    bool tabsShown = false;
    for (auto* l : form.findChildren<QLabel*>()) tabsShown |= l->text() == "tabs view";
    EXPECT_TRUE(tabsShown);

    QImage image(FormCategoryChip::headerSize, FormCategoryChip::headerSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    chips[0]->render(&image);
    const SRGBColor fill = FormCategories::chipFillSRGB(FormCategory::bit, chips[0]->appearance());
    // A point near the left edge is sampled for the chip's fill. The tolerance of 0.02 is about
    // five steps out of 255.
    const QColor centreLeft = image.pixelColor(2, 9);
    EXPECT_NEAR(centreLeft.redF(), fill.red, 0.02);
    EXPECT_NEAR(centreLeft.blueF(), fill.blue, 0.02);
}

TEST(CommittingNumberField, LengthFieldInInches) {
    testing_support::formWidgetsApp();
    double mm = 25.4;
    // The binding works in millimetres while the field shows inches: 25.4 appears as 1, and typing
    // 2 stores 50.8. The callbacks refer to the local mm, so the row must not be used after it is
    // gone.
    QWidget* row = makeLengthField("Depth", {[&] { return mm; }, [&](double v) { mm = v; }}, Units::inches);
    row->show();
    auto* field = row->findChild<CommittingNumberField*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "1");
    field->setFocus();
    field->selectAll();
    type(field, "2");
    pressReturn(field);
    EXPECT_NEAR(mm, 50.8, 1e-12);
    bool unitShown = false;
    for (auto* l : row->findChildren<QLabel*>()) unitShown |= l->text() == "in";
    EXPECT_TRUE(unitShown);
    // The row was made without a parent, so the test has to delete it.
    delete row;
}

} // namespace
