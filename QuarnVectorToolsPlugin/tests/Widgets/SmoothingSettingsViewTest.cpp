/*
 * Checks the smoothing settings widget against an in-memory store in both directions: stored
 * values decide what the controls show, and using the controls writes back to the store. One test
 * starts from a stored strength with the help line on, the other from an empty store without it.
 * Both call widgetsTestApp() first, because Qt needs a QApplication before a widget is made.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "QuarnVectorToolsPlugin/tests/Widgets/WidgetsTestApp.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnVectorToolsPlugin/SmoothingSettings.h"
#include "QuarnVectorToolsPlugin/Widgets/SmoothingSettingsView.h"

namespace quarn {
namespace {

const char* const helpWhenOn =
    "Strokes are smoothed when you finish them; right-click one and choose Remove Smoothing to get the stroke as drawn.";
const char* const helpWhenOff = "Strokes stay as drawn; right-click a vector and choose Smooth to clean it up.";

TEST(SmoothingSettingsView, ShowsAndWritesTheTwoPreferences) {
    widgetsTestApp();
    MemorySettingsStore settings;
    settings.setValue(SmoothingSettings::strengthKey, SettingValue(std::int64_t(0)));
    SmoothingSettingsView view(settings, true);
    view.show();
    // A stored strength of 0 turns automatic smoothing off and reads as Light.
    EXPECT_FALSE(view.automaticToggle()->isChecked());
    EXPECT_EQ(view.strengthPicker()->currentText(), "Light");
    EXPECT_FALSE(view.strengthPicker()->isEnabled());
    ASSERT_TRUE(view.helpLine());
    EXPECT_EQ(view.helpLine()->text(), helpWhenOff);
    EXPECT_TRUE(view.helpLine()->wordWrap());

    view.automaticToggle()->click();
    EXPECT_EQ(settings.value(SmoothingSettings::automaticKey), SettingValue(true));
    EXPECT_TRUE(view.strengthPicker()->isEnabled());
    EXPECT_EQ(view.helpLine()->text(), helpWhenOn);

    // Emitting activated does not move the picker by itself, so the "Strong" below proves that the
    // view selects the entry as well as storing 3 for index 2.
    view.strengthPicker()->activated(2);
    EXPECT_EQ(settings.value(SmoothingSettings::strengthKey), SettingValue(std::int64_t(3)));
    EXPECT_EQ(view.strengthPicker()->currentText(), "Strong");
}

TEST(SmoothingSettingsView, WithoutHelpThereIsNoLine) {
    widgetsTestApp();
    MemorySettingsStore settings;
    SmoothingSettingsView view(settings, false);
    EXPECT_EQ(view.helpLine(), nullptr);
    // Nothing is stored here, so these are the defaults.
    EXPECT_TRUE(view.automaticToggle()->isChecked());
    EXPECT_EQ(view.strengthPicker()->currentText(), "Medium");
}

} // namespace
} // namespace quarn
