#include "QuarnUI/machine/editors/EditorForm.h"

#include <cmath>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

OptionalNumberField::OptionalNumberField(Get get, Set set, int maxDecimals, const QString& prompt, QWidget* parent)
    : QLineEdit(parent), get_(std::move(get)), set_(std::move(set)), maxDecimals_(maxDecimals) {
    setPlaceholderText(prompt);
    setAlignment(Qt::AlignRight);
    connect(this, &QLineEdit::editingFinished, this, &OptionalNumberField::commit);
    refresh();
}

void OptionalNumberField::commit() {
    const QString typed = text().trimmed();
    if (typed.isEmpty()) {
        set_(std::nullopt);
    } else {
        bool ok = false;
        const double value = QLocale().toDouble(typed, &ok);
        // Text that is not a number leaves the value as it was.
        if (ok && std::isfinite(value)) set_(value);
    }
    refresh();
}

void OptionalNumberField::refresh() {
    const auto value = get_();
    if (!value) {
        setText({});
        return;
    }
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString shown = locale.toString(*value, 'f', maxDecimals_);
    if (maxDecimals_ > 0 && shown.contains(locale.decimalPoint())) {
        while (shown.endsWith('0')) shown.chop(1);
        if (shown.endsWith(locale.decimalPoint())) shown.chop(1);
    }
    setText(shown);
}

void OptionalNumberField::hideEvent(QHideEvent* event) {
    if (isModified()) commit();
    setModified(false);
    QLineEdit::hideEvent(event);
}

void EditorForm::clear() {
    while (QLayoutItem* item = sections_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            dropped_.emplace_back(w);
            SheetParts::retire(w);
        }
        delete item;
    }
    std::erase_if(dropped_, [](const QPointer<QWidget>& w) { return w.isNull(); });
}

void EditorForm::destroyAll() {
    clear();
    for (QPointer<QWidget>& w : dropped_) delete w.data();
    dropped_.clear();
}

QFormLayout* EditorForm::section(const QString& title) {
    QFormLayout* form = nullptr;
    QGroupBox* box = SheetParts::formSection(title, form, body_);
    if (title.isEmpty()) box->setFlat(true);
    sections_->addWidget(box);
    return form;
}

QLabel* EditorForm::note(QFormLayout* form, const QString& text) {
    QLabel* label = SheetParts::caption(text, form->parentWidget());
    label->setTextFormat(Qt::PlainText);
    form->addRow(label);
    return label;
}

QLabel* EditorForm::fixedRow(QFormLayout* form, const QString& label, const QString& value) {
    auto* shown = new QLabel(value, form->parentWidget());
    shown->setTextFormat(Qt::PlainText);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, shown);
    return shown;
}

QComboBox* EditorForm::makeCombo(QFormLayout* form, const QString& label, const QString& name) {
    auto* combo = new QComboBox(form->parentWidget());
    combo->setObjectName(name);
    combo->setAccessibleName(label);
    form->addRow(label, combo);
    return combo;
}

QCheckBox* EditorForm::toggle(QFormLayout* form, const QString& title, const QString& name, std::function<bool()> get,
                              std::function<void(bool)> set) {
    auto* box = new QCheckBox(title, form->parentWidget());
    box->setObjectName(name);
    box->setChecked(get());
    QObject::connect(box, &QAbstractButton::clicked, box, [set = std::move(set)](bool on) { set(on); });
    form->addRow(box);
    return box;
}

QLineEdit* EditorForm::textRow(QFormLayout* form, const QString& label, const QString& name,
                               std::function<std::string()> get, std::function<void(std::string)> set,
                               const QString& placeholder, bool secret, QWidget* trailing) {
    auto* field = new QLineEdit(QString::fromStdString(get()), form->parentWidget());
    field->setObjectName(name);
    field->setAccessibleName(label);
    field->setPlaceholderText(placeholder);
    if (secret) field->setEchoMode(QLineEdit::Password);
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [set = std::move(set)](const QString& text) { set(text.toStdString()); });
    if (!trailing) {
        form->addRow(label, field);
        return field;
    }
    auto* row = new QWidget(form->parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(field, 1);
    trailing->setParent(row);
    line->addWidget(trailing);
    form->addRow(label, row);
    return field;
}

QWidget* EditorForm::numberRow(QFormLayout* form, const QString& label, const QString& name, RealBinding value,
                               int decimals, const QString& unit) {
    auto* row = new QWidget(form->parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* field = new CommittingNumberField(label, std::move(value), decimals, false, row);
    field->setObjectName(name);
    field->setAccessibleName(label);
    field->setFixedWidth(CommittingNumberField::fieldWidth);
    line->addWidget(field);
    if (!unit.isEmpty()) line->addWidget(makeUnitText(unit, 0, row));
    line->addStretch(1);
    form->addRow(label, row);
    return field;
}

QWidget* EditorForm::optionalNumberRow(QFormLayout* form, const QString& label, const QString& name,
                                       OptionalNumberField::Get get, OptionalNumberField::Set set, int decimals,
                                       const QString& unit, int unitWidth, int minimumWidth) {
    auto* row = new QWidget(form->parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* field = new OptionalNumberField(std::move(get), std::move(set), decimals, "Unknown", row);
    field->setObjectName(name);
    field->setAccessibleName(label);
    field->setMinimumWidth(minimumWidth);
    field->setMaximumWidth(std::max(minimumWidth, 100));
    line->addWidget(field);
    if (!unit.isEmpty()) line->addWidget(makeUnitText(unit, unitWidth, row));
    line->addStretch(1);
    form->addRow(label, row);
    return field;
}

QPushButton* EditorForm::button(QFormLayout* form, const QString& title, const QString& name,
                                std::function<void()> pressed) {
    auto* b = new QPushButton(title, form->parentWidget());
    b->setObjectName(name);
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, b, std::move(pressed));
    form->addRow(b);
    return b;
}

QStringList EditorForm::shownTexts(const QWidget* root) {
    QStringList out;
    const auto walk = [&](const auto& self, const QObject* parent) -> void {
        for (const QObject* child : parent->children()) {
            if (const auto* w = qobject_cast<const QWidget*>(child)) {
                if (w->isHidden()) continue;
                if (const auto* box = qobject_cast<const QGroupBox*>(w); box && !box->title().isEmpty())
                    out << box->title();
                else if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty())
                    out << label->text();
                else if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
                    out << button->text();
            }
            self(self, child);
        }
    };
    walk(walk, root);
    return out;
}

} // namespace quarn
