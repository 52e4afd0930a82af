/*
 * Builds a form from a ToolOptions description and keeps its controls in step with the tool's
 * values. User edits go out through a row's setValue; refresh reads the values back into the
 * widgets on construction, after a slider move and when the source emits optionsChanged. rows_
 * runs parallel to options_.rows, so one index serves both.
 */
#include "QuarnKit/Widgets/ToolOptionsView.h"

#include <cmath>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

namespace quarn {

ToolOptionsView::ToolOptionsView(ToolOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < options_.rows.size(); ++i) {
        const ToolOptions::Row& row = options_.rows[i];
        RowWidgets w;
        const QString title = QString::fromStdString(row.title);
        if (row.kind == ToolOptions::Row::Kind::stepper) {
            w.spin = new QSpinBox(this);
            w.spin->setRange(static_cast<int>(row.minimum), static_cast<int>(row.maximum));
            // A fractional step such as 0.5 truncates to 0, so 1 is the floor.
            w.spin->setSingleStep(std::max(1, static_cast<int>(row.step)));
            // Connected after setRange, whose clamping could otherwise reach the tool as an edit.
            connect(w.spin, &QSpinBox::valueChanged, this, [this, i](int v) {
                if (!refreshing_) options_.rows[i].setValue(v);
            });
            form->addRow(title, w.spin);
        } else {
            auto* line = new QHBoxLayout;
            w.slider = new QSlider(Qt::Horizontal, this);
            w.slider->setRange(0, sliderSteps);
            w.caption = new QLabel(this);
            w.caption->setFixedWidth(static_cast<int>(row.captionWidth));
            connect(w.slider, &QSlider::valueChanged, this, [this, i](int v) {
                if (refreshing_) return;
                const ToolOptions::Row& r = options_.rows[i];
                // With a range of 2 to 10, position 250 gives 2 + 8 * 250 / 1000 = 4.
                r.setValue(r.minimum + (r.maximum - r.minimum) * v / sliderSteps);
                refresh();
            });
            line->addWidget(w.slider);
            line->addWidget(w.caption);
            form->addRow(title, line);
        }
        rows_.push_back(w);
    }
    if (options_.panel)
        if (QWidget* panel = options_.panel(this)) form->addRow(panel);
    if (options_.source) connect(options_.source, SIGNAL(optionsChanged()), this, SLOT(refresh()));
    refresh();
}

void ToolOptionsView::refresh() {
    // Setting a widget emits valueChanged; the flag keeps the rounded or clamped values from being
    // written back to the tool.
    refreshing_ = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ToolOptions::Row& row = options_.rows[i];
        const double v = row.value();
        if (rows_[i].spin) rows_[i].spin->setValue(static_cast<int>(std::lround(v)));
        if (rows_[i].slider) {
            const double span = row.maximum - row.minimum;
            // An empty range puts the slider at 0 instead of dividing by zero.
            const double share = span > 0 ? (v - row.minimum) / span : 0;
            rows_[i].slider->setValue(static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * sliderSteps)));
        }
        if (rows_[i].caption && row.caption) rows_[i].caption->setText(QString::fromStdString(row.caption(v)));
    }
    refreshing_ = false;
}

} // namespace quarn
