/*
 * Shows the picture adjustments of a laser image toolpath as rows of controls and writes each edit
 * into the spec's parameters. build() creates the rows from the parameter descriptors, while
 * refresh() only updates the label weights and the Reset button. The slider, field, checkbox and
 * choice handlers store the value, call changed_ and then refresh(), so the widget being used
 * survives its own signal. A slider and its number field show the same stored value, and each
 * updates the other.
 */
#include "QuarnUI/toolpaths/editor/LaserImageAdjustSection.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/ParameterFormWidget.h"
#include "QuarnUI/inspector/InspectorStyle.h"

namespace quarn {

namespace {

// Slider positions per stored unit: whole steps where there is a step, else fine.
constexpr int adjustTicks = 1000;

// A descriptor without a range counts as 0 to 1. The slider ends and held() both come from here,
// so they agree on the limits.
std::pair<double, double> adjustRange(const ParameterDescriptor& d) {
    return d.range ? std::pair{d.range->lower, d.range->upper} : std::pair{0.0, 1.0};
}

} // namespace

std::vector<ParameterDescriptor> LaserImageAdjustSection::descriptors(const ToolpathSpec& spec) {
    const std::set<std::string> hidden = LaserImageStrategy().hiddenParameters(spec);
    std::vector<ParameterDescriptor> shown;
    for (const ParameterDescriptor& d : LaserImageStrategy::adjustParameters())
        if (!hidden.contains(d.key)) shown.push_back(d);
    return shown;
}

// Goes through the hidden parameters as well, just as reset() does, so Reset can be enabled by a
// changed value that has no row at the moment.
bool LaserImageAdjustSection::anyChanged(const ParameterValues& values) {
    for (const ParameterDescriptor& d : LaserImageStrategy::adjustParameters())
        if (values.value(d) != d.defaultValue) return true;
    return false;
}

void LaserImageAdjustSection::reset(ParameterValues& values) {
    for (const ParameterDescriptor& d : LaserImageStrategy::adjustParameters()) values.set(d.key, d.defaultValue);
}

// NaN compares false with both ends, so clamp alone would let it through; it becomes the lower
// end. With a range of 0 to 1, 1.4 gives 1 and NaN gives 0.
double LaserImageAdjustSection::held(const ParameterDescriptor& d, double value) {
    const auto [lower, upper] = adjustRange(d);
    return std::isnan(value) ? lower : std::clamp(value, lower, upper);
}

LaserImageAdjustSection::LaserImageAdjustSection(ToolpathSpec& spec, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), spec_(spec), changed_(std::move(changed)) {
    setObjectName("adjustSection");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeSectionChipHeader("Adjust", this));
    rows_ = new QWidget(this);
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    column->addWidget(rows_);
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    reset_ = new QPushButton("Reset adjustments", this);
    reset_->setObjectName("adjust.reset");
    // Inside a dialog, an auto-default button could be pressed by Enter while a number is being
    // typed.
    reset_->setAutoDefault(false);
    reset_->setToolTip("Put every adjustment back to its default: the picture as placed");
    // The rows still show the old values after the reset, so they are built anew. Deleting them
    // from this handler works because the button is a child of the section, not of rows_.
    connect(reset_, &QPushButton::clicked, this, [this] {
        reset(spec_.parameters);
        changed_();
        build();
    });
    line->addWidget(reset_);
    column->addLayout(line);
    QLabel* order = InspectorStyle::secondaryText(
        "Applied in this order: blur, levels, exposure, brightness and contrast, gamma, shadows and highlights, burn "
        "compensation, sharpen, invert. The preview shows the result as you go.",
        true, this);
    order->setWordWrap(true);
    column->addWidget(order);
    // Comes last because build() needs rows_ and, through refresh(), reset_.
    build();
}

// Only slider rows carry an "adjust.label", so checkbox and choice labels keep their weight. The
// set of visible rows is settled in build(), not here.
void LaserImageAdjustSection::refresh() {
    reset_->setEnabled(anyChanged(spec_.parameters));
    for (QLabel* label : rows_->findChildren<QLabel*>("adjust.label")) {
        const std::string key = label->property("key").toString().toStdString();
        for (const ParameterDescriptor& d : LaserImageStrategy::adjustParameters())
            if (d.key == key) {
                QFont f = label->font();
                f.setWeight(spec_.parameters.value(d) == d.defaultValue ? QFont::Normal : QFont::DemiBold);
                label->setFont(f);
            }
    }
}

void LaserImageAdjustSection::build() {
    // Fields write as they leave: they go before the values are read again.
    for (auto* field : rows_->findChildren<CommittingNumberField*>())
        if (!field->state().focused()) {
            const QSignalBlocker quiet(field);
            field->refresh();
        }
    // Direct children only: each row deletes its own descendants, which a recursive list would
    // still point to. The delete is immediate, so build() must not be called from a signal of a
    // widget inside rows_.
    for (QWidget* old : rows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    ParameterValues& values = spec_.parameters;
    // One width for the slider labels: the widest in the bold a changed value gets.
    QFont bold = rows_->font();
    bold.setWeight(QFont::DemiBold);
    int labelWidth = 110;
    for (const ParameterDescriptor& d : descriptors(spec_))
        labelWidth = std::max(labelWidth, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(d.label)) + 2);
    for (const ParameterDescriptor& d : descriptors(spec_)) {
        auto* row = new QWidget(rows_);
        row->setObjectName(QString::fromStdString("adjust-" + d.key));
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        const QString label = QString::fromStdString(d.label);
        const ParameterDescriptor::Kind::Tag tag = d.kind.tag;
        if (tag == ParameterDescriptor::Kind::number || tag == ParameterDescriptor::Kind::percent) {
            const bool percent = tag == ParameterDescriptor::Kind::percent;
            const double scale = percent ? 100 : 1;
            const QString unit = percent ? QString("%") : QString::fromStdString(d.kind.unit.value_or(""));
            const std::optional<double> step = LaserImageStrategy::sliderStep(d);
            const auto [lower, upper] = adjustRange(d);
            auto* line = new QWidget(row);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            auto* title = new QLabel(label, line);
            title->setObjectName("adjust.label");
            title->setProperty("key", QString::fromStdString(d.key));
            title->setFixedWidth(labelWidth);
            h->addWidget(title);
            auto* slider = new QSlider(Qt::Horizontal, line);
            slider->setAccessibleName(label);
            // The step must be above zero and the range not empty, as both end up in divisions. A
            // range of -1 to 1 with step 0.05 gives positions 0 to 40, and a stored 0 sits at 20;
            // without a step the range is split into 1000 parts.
            const double perTick = step ? *step : (upper - lower) / adjustTicks;
            slider->setRange(0, int(std::lround((upper - lower) / perTick)));
            const auto knob = [lower = lower, perTick](double stored) { return int(std::lround((stored - lower) / perTick)); };
            // Set after the range, which would otherwise clamp it, and before valueChanged is
            // connected, so a stored value between two positions is not rounded just by being
            // shown.
            slider->setValue(knob(values.doubleValue(d)));
            h->addWidget(slider, 1);
            auto* field = new CommittingNumberField(
                label,
                {[this, d, scale] { return spec_.parameters.doubleValue(d) * scale; },
                 [this, d, scale, slider, knob](double typed) {
                     // Typed numbers are in display units: for a percent with range 0 to 1, 35 is
                     // stored as 0.35, and 250 becomes 2.5 and is held at 1.
                     spec_.parameters.set(d.key, held(d, typed / scale));
                     // The knob follows the typed value without writing its own rounding back.
                     const QSignalBlocker quiet(slider);
                     slider->setValue(knob(spec_.parameters.doubleValue(d)));
                     changed_();
                     refresh();
                 }},
                percent ? 0 : 2, false, line);
            field->setFixedWidth(64);
            h->addWidget(field);
            auto* unitText = makeUnitText(unit, 24, line);
            h->addWidget(unitText);
            connect(slider, &QSlider::valueChanged, this, [this, d, lower = lower, perTick, field](int position) {
                // Rounding the number of positions can put the last one past the end: 0 to 1 with
                // step 0.35 has positions 0 to 3, and 3 gives 1.05, which is held at 1.
                spec_.parameters.set(d.key, held(d, lower + position * perTick));
                field->refresh();
                changed_();
                refresh();
            });
            // The owner holds its rebuild while the knob is down; the release lets it run.
            connect(slider, &QSlider::sliderReleased, this, [this] { changed_(); });
            v->addWidget(line);
        } else if (tag == ParameterDescriptor::Kind::boolean) {
            auto* box = new QCheckBox(label, row);
            box->setChecked(values.boolValue(d));
            connect(box, &QCheckBox::toggled, this, [this, key = d.key](bool on) {
                spec_.parameters.set(key, on);
                changed_();
                refresh();
            });
            v->addWidget(box);
        } else if (tag == ParameterDescriptor::Kind::choice) {
            auto* combo = new QComboBox(row);
            combo->setAccessibleName(label);
            const auto choices =
                DisplayOrder::sorted(d.kind.choices, [](const ParameterDescriptor::Choice& c) { return c.label; });
            for (const auto& c : choices) {
                // The list is sorted by label, so an index says nothing about the place in
                // d.kind.choices; the stored value travels as item data instead.
                combo->addItem(QString::fromStdString(c.label), QString::fromStdString(c.value));
                if (c.value == values.stringValue(d)) combo->setCurrentIndex(combo->count() - 1);
            }
            // activated comes only from the user, so selecting the current entry in code writes
            // nothing.
            connect(combo, &QComboBox::activated, this, [this, combo, key = d.key](int i) {
                spec_.parameters.set(key, combo->itemData(i).toString().toStdString());
                changed_();
                refresh();
            });
            auto* line = new QWidget(row);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(new QLabel(label, line));
            h->addStretch(1);
            h->addWidget(combo);
            v->addWidget(line);
        } else {
            v->addWidget(new ParameterRowWidget(d, values, Units::millimeters, std::nullopt, row));
        }
        // Detail appears only along with help; a descriptor with detail alone gets no caption.
        if (d.help)
            v->addWidget(makeFormCaption(QString::fromStdString(*d.help),
                                         d.detail ? std::optional<QString>(QString::fromStdString(*d.detail))
                                                  : std::nullopt,
                                         row));
        rows_->layout()->addWidget(row);
    }
    // New labels start in the normal weight, so changed values get their bold here.
    refresh();
}

} // namespace quarn
