#include "QuarnKit/Widgets/ParameterFormWidget.h"

#include "QuarnCore/Project/ParameterValues.h"
#include "QuarnKit/Forms/FormCategory.h"
#include "QuarnKit/Forms/NumberText.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormCategoryChip.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/QtStrings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>
#include <set>
#include <variant>

namespace quarn {

namespace {

QWidget* infoButton(const std::string& detail, QWidget* parent) { return new InfoButton(qs(detail), parent); }

} // namespace

ParameterRowWidget::ParameterRowWidget(ParameterDescriptor descriptor, ParameterValues& values, Units units,
                                       std::optional<double> zeroValue, QWidget* parent)
    : QWidget(parent), model_(std::move(descriptor), values, zeroValue), units_(units) {
    lines_ = new QVBoxLayout(this);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(2);
    const ParameterDescriptor& d = model_.descriptor();
    if (!d.zero) {
        QWidget* first = makeControl(qs(d.label));
        control_ = first;
        if (d.detail) {
            auto* line = new QWidget(this);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            first->setParent(line);
            h->addWidget(first, 1);
            h->addWidget(infoButton(*d.detail, line));
            first = line;
        }
        lines_->addWidget(first);
    } else {
        auto* line = new QWidget(this);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        if (const auto* off = std::get_if<ParameterDescriptor::ZeroOff>(&*d.zero)) {
            auto* sw = new QCheckBox(qs(off->switchLabel), line);
            zeroSwitch_ = sw;
            h->addWidget(sw, 1);
        } else {
            const auto& automatic = std::get<ParameterDescriptor::ZeroAuto>(*d.zero);
            h->addWidget(new QLabel(qs(d.label), line));
            auto* autoButton = new QPushButton(qs(automatic.autoLabel), line);
            auto* setButton = new QPushButton(QStringLiteral("Set"), line);
            autoButton->setCheckable(true);
            setButton->setCheckable(true);
            markSegment(autoButton);
            markSegment(setButton);
            auto* group = new QButtonGroup(line);
            group->addButton(autoButton);
            group->addButton(setButton);
            group->setExclusive(true);
            h->addWidget(autoButton);
            h->addWidget(setButton);
            connect(autoButton, &QPushButton::toggled, this, [setButton](bool on) {
                if (on && setButton->isChecked()) setButton->setChecked(false);
            });
            zeroSwitch_ = setButton;
        }
        if (d.detail) h->addWidget(infoButton(*d.detail, line));
        zeroSwitch_->setChecked(model_.isOn());
        lines_->addWidget(line);
        connect(zeroSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
            if (on == model_.isOn()) return;
            if (on) model_.switchOn();
            else model_.switchOff();
            rebuildControl();
        });
        rebuildControl();
    }
    if (d.help) {
        lines_->addWidget(makeFormCaption(qs(*d.help), std::nullopt, this));
    }
}

void ParameterRowWidget::rebuildControl() {
    if (control_) {
        lines_->removeWidget(control_);
        control_->hide();
        control_->deleteLater();
        control_ = nullptr;
    }
    if (!model_.isOn()) return;
    const ParameterDescriptor& d = model_.descriptor();
    const auto* automatic = std::get_if<ParameterDescriptor::ZeroAuto>(&*d.zero);
    control_ = makeControl(qs(automatic ? automatic->valueLabel : d.label));
    lines_->insertWidget(1, control_);
}

QWidget* ParameterRowWidget::makeControl(const QString& label) {
    using Control = ParameterFormModel::Control;
    const ParameterDescriptor& d = model_.descriptor();
    const auto spec = ParameterFormModel::control(d);
    ParameterRowModel* m = &model_;
    const RealBinding real{[m] { return m->real(); }, [m](double v) { m->setReal(v); }};
    auto numberRow = [&](RealBinding binding) {
        auto* field = new CommittingNumberField(label, std::move(binding), spec.decimals);
        field->setFixedWidth(CommittingNumberField::fieldWidth);
        auto* box = new QWidget;
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(field);
        if (spec.unitText) h->addWidget(makeUnitText(qs(*spec.unitText), 0, box));
        return makeLabelledRow(label, box, this);
    };
    switch (spec.control) {
    case Control::number:
    case Control::angle: return numberRow(real);
    case Control::percent: return numberRow({[m] { return m->percentShown(); }, [m](double v) { m->setPercentTyped(v); }});
    case Control::integerField:
        return numberRow({[m] { return static_cast<double>(m->integer()); },
                          [m](double v) {
                              if (const auto i = roundedInteger(v)) m->setInteger(*i);
                          }});
    case Control::length: return makeLabelledRow(label, makeLengthField(label, real, units_), this);
    case Control::feed: return makeLabelledRow(label, makeFeedField(label, real, units_), this);
    case Control::stepper: {
        auto* spin = new QSpinBox;
        const auto clampInt = [](std::int64_t v) {
            return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        };
        spin->setRange(clampInt(spec.stepperLower), clampInt(spec.stepperUpper));
        spin->setSingleStep(1);
        spin->setValue(clampInt(m->integer()));
        spin->setAccessibleName(label);
        connect(spin, &QSpinBox::valueChanged, this, [m](int v) { m->setInteger(v); });
        return makeLabelledRow(label, spin, this);
    }
    case Control::toggle: {
        auto* box = new QCheckBox(label, this);
        box->setChecked(m->boolean());
        connect(box, &QCheckBox::toggled, this, [m](bool on) { m->setBoolean(on); });
        return box;
    }
    case Control::choice: {
        auto* combo = new QComboBox;
        combo->setAccessibleName(label);
        const std::string current = m->text();
        int selected = -1;
        for (const auto& c : spec.choices) {
            if (c.value == current) selected = combo->count();
            combo->addItem(qs(c.label), qs(c.value));
        }
        combo->setCurrentIndex(selected); // a value no entry offers selects nothing
        connect(combo, &QComboBox::activated, this,
                [m, combo](int i) { m->setText(combo->itemData(i).toString().toStdString()); });
        return makeLabelledRow(label, combo, this);
    }
    }
    return new QWidget(this);
}

ParameterFormWidget::ParameterFormWidget(std::vector<ParameterDescriptor> descriptors, ParameterValues& values,
                                         Units units, std::map<std::string, ViewFactory> extraRows,
                                         std::map<std::string, ViewFactory> trailingRows,
                                         std::map<std::string, double> zeroValues, ParameterFormModel::Rank rank,
                                         QWidget* parent)
    : QWidget(parent) {
    std::set<std::string> callerKeys;
    for (const auto& [k, _] : extraRows) callerKeys.insert(k);
    for (const auto& [k, _] : trailingRows) callerKeys.insert(k);
    auto* layout = new QVBoxLayout(this);
    for (const auto& section : ParameterFormModel::sections(descriptors, callerKeys, rank)) {
        if (section.title) layout->addWidget(makeSectionChipHeader(qs(*section.title), this));
        if (section.title)
            if (auto it = extraRows.find(*section.title); it != extraRows.end() && it->second) layout->addWidget(it->second());
        for (const auto& d : section.items) {
            std::optional<double> zero;
            if (auto z = zeroValues.find(d.key); z != zeroValues.end()) zero = z->second;
            auto* row = new ParameterRowWidget(d, values, units, zero, this);
            rows_.push_back(row);
            layout->addWidget(row);
        }
        if (section.title)
            if (auto it = trailingRows.find(*section.title); it != trailingRows.end() && it->second)
                layout->addWidget(it->second());
    }
    layout->addStretch(1);
}

ParameterRowWidget* ParameterFormWidget::row(const std::string& key) const {
    for (auto* r : rows_)
        if (r->model().descriptor().key == key) return r;
    return nullptr;
}

} // namespace quarn
