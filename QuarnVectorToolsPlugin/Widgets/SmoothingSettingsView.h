#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace quarn {

class SettingsStore;

// The automatic freehand smoothing preferences: on or off and the strength,
// written to the settings as they change. The help line says what happens to
// strokes in the current state.
class SmoothingSettingsView : public QWidget {
    Q_OBJECT
public:
    SmoothingSettingsView(SettingsStore& settings, bool showsHelp, QWidget* parent = nullptr);

    QCheckBox* automaticToggle() const { return automatic_; }
    QComboBox* strengthPicker() const { return strength_; }
    // None without help.
    QLabel* helpLine() const { return help_; }
    void refresh();

private:
    SettingsStore& settings_;
    QCheckBox* automatic_;
    QComboBox* strength_;
    QLabel* help_ = nullptr;
};

} // namespace quarn
