#include <gtest/gtest.h>

#include "FormWidgetsApp.h"

#include "QuarnKit/Widgets/SmallFields.h"

#include <QApplication>
#include <QSpinBox>

using namespace quarn;

namespace {


TEST(WrappingField, StoresOneLine) {
    testing_support::formWidgetsApp();
    for (const char* pasted : {"a\nb", "a\r\nb"}) {
        std::string stored = "start";
        WrappingField field("Name", {[&] { return stored; }, [&](std::string t) { stored = std::move(t); }}, "Prompt", 1, 3);
        EXPECT_EQ(field.toPlainText(), "start");
        field.selectAll();
        field.insertPlainText(QString::fromUtf8(pasted));
        EXPECT_EQ(stored, "a b") << pasted;
        EXPECT_EQ(field.toPlainText(), "a b");
    }
    std::string plain;
    auto binding = WrappingField::oneLine({[&] { return plain; }, [&](std::string t) { plain = std::move(t); }});
    binding.set("x\xE2\x80\xA9y");
    EXPECT_EQ(plain, "x y");
}

TEST(StepperRow, ShowsTheValueOrItsText) {
    testing_support::formWidgetsApp();
    int value = 3;
    StepperRow plain("Count", [&] { return value; }, [&](int v) { value = v; }, 1, 10, 1);
    EXPECT_EQ(plain.shownText(), "3");
    plain.stepper()->stepUp();
    EXPECT_EQ(value, 4);
    EXPECT_EQ(plain.shownText(), "4");
    plain.stepper()->setValue(40);
    EXPECT_EQ(value, 10) << "held to the range";
    StepperRow named("Count", [&] { return value; }, [&](int v) { value = v; }, 1, 10, 1, QString("Auto"));
    named.stepper()->stepDown();
    EXPECT_EQ(named.shownText(), "Auto");
    EXPECT_EQ(value, 9);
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
    button.popover()->hide(); // closed from outside
    EXPECT_FALSE(button.showing());
}

} // namespace
