/*
 * Builds a machine editor's form as group boxes of rows, and the number field that may be empty. A
 * row reads its value through a getter and hands edits back through a setter, so rows can be
 * thrown away and built again from the working copy. A rebuild runs clear, then section, then the
 * row methods with the layout that section returned. Cleared widgets stay listed until they are
 * gone, so destroyAll can still delete them before the data behind their callbacks goes.
 */
#include "QuarnUI/machine/editors/EditorForm.h"

#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

// The closing refresh calls the getter, so what it reads must be ready before the field is made.
OptionalNumberField::OptionalNumberField(Get get, Set set, int maxDecimals, const QString& prompt, QWidget* parent)
    : QLineEdit(parent), get_(std::move(get)), set_(std::move(set)), maxDecimals_(maxDecimals) {
    setPlaceholderText(prompt);
    setAlignment(Qt::AlignRight);
    hideOwnPrompt();
    connect(this, &QLineEdit::editingFinished, this, &OptionalNumberField::commit);
    refresh();
}

// Reads the text by the default locale, so "12,5" is 12.5 where the comma is the decimal sign.
// Whatever happened to the text, refresh then replaces it with what the getter now returns, so a
// refused entry or a value the setter adjusted shows at once.
void OptionalNumberField::commit() {
    const QString typed = text().trimmed();
    if (typed.isEmpty()) {
        set_(std::nullopt);
    } else {
        bool ok = false;
        // The locale also parses "inf" and "nan" successfully, which is why the value is tested
        // for being finite as well.
        const double value = QLocale().toDouble(typed, &ok);
        // Text that is not a number leaves the value as it was.
        if (ok && std::isfinite(value)) set_(value);
    }
    refresh();
}

// Writes through setText, which also clears the modified flag; hideEvent relies on that to tell
// typed text from text put here.
void OptionalNumberField::refresh() {
    const auto value = get_();
    if (!value) {
        setText({});
        return;
    }
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString shown = locale.toString(*value, 'f', maxDecimals_);
    // With three decimals 12.5 comes as "12.500" and ends as "12.5", and 12 comes as "12.000",
    // shrinks to "12." and then loses the point. Requiring a decimal point keeps a whole number
    // such as 100 from losing its own zeros.
    if (maxDecimals_ > 0 && shown.contains(locale.decimalPoint())) {
        while (shown.endsWith('0')) shown.chop(1);
        if (shown.endsWith(locale.decimalPoint())) shown.chop(1);
    }
    setText(shown);
}

// Hiding need not end the edit, so typed text is stored here; an untouched field does not call the
// setter.
void OptionalNumberField::hideEvent(QHideEvent* event) {
    if (isModified()) commit();
    setModified(false);
    QLineEdit::hideEvent(event);
}

// Qt draws a right-aligned prompt flush with the edge where the focused text
// cursor stands, so the cursor covers its last letter ("Unknown" reads
// "Unknowr"). The line edit's own prompt is drawn clear, and this one keeps the
// cursor's room free; the prompt text stays set for accessibility.
void OptionalNumberField::hideOwnPrompt() {
    QPalette p = palette();
    // setPalette raises a PaletteChange, and changeEvent calls this method again. Stopping once
    // the role is already clear ends that loop.
    if (p.color(QPalette::PlaceholderText) == Qt::transparent) return;
    p.setColor(QPalette::PlaceholderText, Qt::transparent);
    setPalette(p);
}

void OptionalNumberField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) hideOwnPrompt();
}

void OptionalNumberField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!text().isEmpty() || placeholderText().isEmpty()) return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    // As the line edit lays out its line: the contents less the text margins and
    // its fixed 2-pixel side margin.
    constexpr int sideMargin = 2;
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins())
                               .adjusted(sideMargin, 0, -sideMargin, 0);
    const QFontMetrics fm = fontMetrics();
    // With a 1-pixel cursor and a last letter that reaches 1 pixel past its advance (a right
    // bearing of -1), the room is 1 + 2 + 1 = 4 pixels. A positive bearing adds nothing.
    const int cursorRoom = style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, this) + 2 +
                           std::max(0, -fm.rightBearing(placeholderText().back()));
    const QRect line = contents.adjusted(0, 0, -cursorRoom, 0);
    // The field's own placeholder colour has been made transparent, so the visible one comes from
    // the parent, or from the application when there is none.
    const QWidget* above = parentWidget();
    const QColor ink = (above ? above->palette() : QApplication::palette(this)).color(QPalette::PlaceholderText);
    QPainter painter(this);
    painter.setClipRect(contents);
    painter.setPen(ink);
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(placeholderText(), Qt::ElideRight, line.width()));
}

// takeAt hands over the layout item but not the widget in it, so the item is deleted here and the
// widget is retired separately. The last step forgets widgets that have since been destroyed,
// which keeps the list from growing with each rebuild.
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

// Clearing first moves the rows still shown into the dropped list, so one loop covers both kinds.
// A widget already destroyed reads as null and deleting it does nothing. Because deletion is
// immediate, a row's own signal handler must not call this.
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

// Plain text keeps characters such as < in the note from being taken for markup.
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

// The setter hangs on clicked, which a later setChecked from code does not emit, so only a press
// writes the value. The box is also the connection's context, so the callback goes with it.
QCheckBox* EditorForm::toggle(QFormLayout* form, const QString& title, const QString& name, std::function<bool()> get,
                              std::function<void(bool)> set) {
    auto* box = new QCheckBox(title, form->parentWidget());
    box->setObjectName(name);
    box->setChecked(get());
    QObject::connect(box, &QAbstractButton::clicked, box, [set = std::move(set)](bool on) { set(on); });
    form->addRow(box);
    return box;
}

// The setter runs at each edit by the user, not at the end of editing; setText from code does not
// call it. With a trailing widget, both share a holder row that becomes its parent, so it is
// destroyed with the row. The field itself is returned in either case.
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

// Returns the field, not the row around it, so hiding the result leaves the label and unit in
// place.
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
    // A minimum of 80 lets the field grow to 100; a minimum of 120 fixes it at 120, since the
    // maximum may not fall below the minimum.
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
    // Inside a dialog a push button is otherwise an auto-default one, and Return in a field could
    // press it.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, b, std::move(pressed));
    form->addRow(b);
    return b;
}

// Walks the object tree depth first, in the order of each parent's child list rather than by
// position on screen. The lambda receives itself as an argument because it cannot name itself.
QStringList EditorForm::shownTexts(const QWidget* root) {
    QStringList out;
    const auto walk = [&](const auto& self, const QObject* parent) -> void {
        for (const QObject* child : parent->children()) {
            if (const auto* w = qobject_cast<const QWidget*>(child)) {
                // isHidden is true only for a widget hidden itself, so the texts can be read
                // before the window is shown. Skipping here also leaves out everything below the
                // hidden widget.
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
