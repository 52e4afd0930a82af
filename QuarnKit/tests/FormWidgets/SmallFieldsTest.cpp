/*
 * Tests the small form controls: a wrapping text field that holds one line, a stepper row and an
 * info button with a popover. The fields read and write local variables through getter and setter
 * callbacks, so each test can compare what is shown with what was stored. Focus and visibility
 * matter in several places, which is why some widgets are shown before they are checked.
 */
#include <gtest/gtest.h>

#include "FormWidgetsApp.h"

#include "QuarnKit/Widgets/SmallFields.h"

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QLineEdit>
#include <QSpinBox>
#include <QKeyEvent>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace quarn;

namespace {


TEST(WrappingField, StoresOneLine) {
    testing_support::formWidgetsApp();
    // A carriage return and line feed count as one break, so both inputs give a single space.
    for (const char* pasted : {"a\nb", "a\r\nb"}) {
        std::string stored = "start";
        WrappingField field("Name", {[&] { return stored; }, [&](std::string t) { stored = std::move(t); }}, "Prompt", 1, 3);
        EXPECT_EQ(field.toPlainText(), "start");
        field.selectAll();
        field.insertPlainText(QString::fromUtf8(pasted));
        // The stored text and the shown text must both be cleaned; if only one were, they would
        // drift apart.
        EXPECT_EQ(stored, "a b") << pasted;
        EXPECT_EQ(field.toPlainText(), "a b");
    }
    std::string plain;
    auto binding = WrappingField::oneLine({[&] { return plain; }, [&](std::string t) { plain = std::move(t); }});
    // The same cleaning can wrap any text binding without a widget. These bytes are U+2029, the
    // paragraph separator, which also becomes one space.
    binding.set("x\xE2\x80\xA9y");
    EXPECT_EQ(plain, "x y");
}

// Tab in a form moves to the next field, as in a one-line field; the name keeps no tab.
TEST(WrappingField, TabMovesToTheNextFieldAndTypesNothing) {
    testing_support::formWidgetsApp();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    std::string stored = "Sign";
    auto* field = new WrappingField("Name", {[&] { return stored; }, [&](std::string t) { stored = std::move(t); }},
                                    "Prompt", 1, 3);
    auto* next = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(next);
    form.show();
    // Keyboard focus is held only within the active window, so this comes before setFocus.
    QApplication::setActiveWindow(&form);
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    const auto press = [](QWidget* to, int key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(to, &up);
    };
    press(field, Qt::Key_Tab, "\t");
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The 3 goes to whichever widget has focus now. Had Tab been typed into the first field, both
    // the tab and the 3 would end up in stored.
    press(QApplication::focusWidget(), Qt::Key_3, "3");
    EXPECT_EQ(stored, "Sign");
    EXPECT_EQ(next->text(), "3");
}

TEST(StepperRow, ShowsTheValueOrItsText) {
    testing_support::formWidgetsApp();
    int value = 3;
    StepperRow plain("Count", [&] { return value; }, [&](int v) { value = v; }, 1, 10, 1);
    EXPECT_EQ(plain.shownText(), "3");
    plain.stepper()->stepUp();
    EXPECT_EQ(value, 4);
    EXPECT_EQ(plain.shownText(), "4");
    // 40 is beyond the maximum, so the spin box clamps it and the setter receives 10.
    plain.stepper()->setValue(40);
    EXPECT_EQ(value, 10) << "held to the range";
    StepperRow named("Count", [&] { return value; }, [&](int v) { value = v; }, 1, 10, 1, QString("Auto"));
    // This row starts from the shared value 10, so one step down stores 9 even though the text
    // shown stays "Auto".
    named.stepper()->stepDown();
    EXPECT_EQ(named.shownText(), "Auto");
    EXPECT_EQ(value, 9);

    // The value stands once: in the spin box, or as the replacement beside it.
    plain.show();
    named.show();
    const auto shownTexts = [](const StepperRow& row) {
        QStringList texts;
        // isVisible is true only when the parents are shown too, hence the show calls above. The
        // plain row's number is in the spin box and so is no label.
        for (const QLabel* l : row.findChildren<QLabel*>())
            if (l->isVisible()) texts << l->text();
        return texts;
    };
    EXPECT_EQ(shownTexts(plain), QStringList{"Count"});
    EXPECT_EQ(shownTexts(named), (QStringList{"Count", "Auto"}));
}

} // namespace

#include "QuarnKit/Widgets/FormStyling.h"

#include <QFrame>

namespace {

TEST(InfoButton, ClickTogglesThePopover) {
    testing_support::formWidgetsApp();
    InfoButton button("Longer words about the setting.");
    button.show();
    EXPECT_EQ(button.accessibleName(), "More about this setting");
    EXPECT_EQ(button.toolTip(), "Longer words about the setting.");
    EXPECT_FALSE(button.showing());
    button.click();
    EXPECT_TRUE(button.showing());
    ASSERT_TRUE(button.popover());
    EXPECT_TRUE(button.popover()->isVisible());
    button.click();
    EXPECT_FALSE(button.showing());
    EXPECT_FALSE(button.popover()->isVisible());
    button.click();
    // The button must notice a popover that was hidden without a click; counting clicks alone
    // would still report it as showing.
    button.popover()->hide(); // closed from outside
    EXPECT_FALSE(button.showing());
}

} // namespace
