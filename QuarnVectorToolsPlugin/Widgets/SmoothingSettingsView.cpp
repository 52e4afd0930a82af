/*
 * Shows the automatic smoothing preferences as a checkbox and a strength picker that edit the
 * settings store directly. A user's change goes from the widget's signal to the store and then
 * through refresh(), which reads the store back into the widgets. The view keeps no copy of the
 * values, so anything that changes the store elsewhere has to call refresh() for this view to show
 * it.
 */
#include "QuarnVectorToolsPlugin/Widgets/SmoothingSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "QuarnVectorToolsPlugin/SmoothingSettings.h"

namespace quarn {

SmoothingSettingsView::SmoothingSettingsView(SettingsStore& settings, bool showsHelp, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    setObjectName("smoothingSettings");
    auto* column = new QVBoxLayout(this);
    automatic_ = new QCheckBox("Smooth freehand drawing automatically", this);
    automatic_->setObjectName("smoothing.auto");
    column->addWidget(automatic_);
    auto* form = new QFormLayout;
    strength_ = new QComboBox(this);
    strength_->setObjectName("freehand.smoothing");
    strength_->addItem("Light", 1);
    strength_->addItem("Medium", 2);
    strength_->addItem("Strong", 3);
    form->addRow("Strength", strength_);
    column->addLayout(form);
    // Without help, help_ keeps its null initialiser, which refresh() tests before setting the
    // text.
    if (showsHelp) {
        help_ = new QLabel(this);
        help_->setObjectName("smoothingHelp");
        help_->setWordWrap(true);
        QFont small = help_->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        help_->setFont(small);
        help_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(help_);
    }
    column->addStretch(1);
    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
        SmoothingSettings::setAutomatic(settings_, on);
        refresh();
    });
    // activated fires only for a choice made by the user, so the setCurrentIndex in refresh()
    // doesn't come back here.
    connect(strength_, &QComboBox::activated, this, [this](int index) {
        SmoothingSettings::setStrength(settings_, strength_->itemData(index).toInt());
        refresh();
    });
    refresh();
}

void SmoothingSettingsView::refresh() {
    const bool on = SmoothingSettings::automatic(settings_);
    {
        // setChecked emits toggled whenever the state changes, even from code. Unblocked, it would
        // write the value just read back to the store and run refresh() inside itself.
        const QSignalBlocker block(automatic_);
        automatic_->setChecked(on);
    }
    // Strengths 1 to 3 sit at indices 0 to 2 in the order they were added, so strength 2 selects
    // index 1, Medium. Reordering the items would break this subtraction.
    strength_->setCurrentIndex(SmoothingSettings::strength(settings_) - 1);
    strength_->setEnabled(on);
    if (help_)
        help_->setText(on ? "Strokes are smoothed when you finish them; right-click one and choose Remove Smoothing to get "
                            "the stroke as drawn."
                          : "Strokes stay as drawn; right-click a vector and choose Smooth to clean it up.");
}

} // namespace quarn
