/*
 * Shows and moves the position of a list or number field through a get and set binding, without
 * holding the field itself. refresh compares the field's kind and entries with those the controls
 * were built for, calls build when they differ, and then writes the current state into whichever
 * controls exist. Picking, typing and Reset all end in setPosition, which stores the changed field
 * and refreshes if the widget is still there.
 */
#include "QuarnUI/sheets/JobFieldNextValue.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Arrays/JobFieldsDraft.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

namespace {

// Uses the same locale that commitTyped parses with, so a number shown here can be read back
// unchanged.
QString plainInteger(std::int64_t n) { return SheetParts::integerLocale().toString(static_cast<qlonglong>(n)); }

} // namespace

JobFieldNextValue::JobFieldNextValue(Binding field, TextFieldValues values, bool showReset, QWidget* parent)
    : QWidget(parent), field_(std::move(field)), values_(std::move(values)), showReset_(showReset) {
    setObjectName("nextValue");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // built_ is still false, so this first refresh also builds the controls. It needs the column
    // layout set above.
    refresh(values_);
}

void JobFieldNextValue::build() {
    SheetParts::clear(layout());
    // refresh and commitTyped tell from these pointers which controls exist, so none may keep
    // pointing into the cleared layout.
    picker_ = nullptr;
    number_ = nullptr;
    reset_ = nullptr;
    caption_ = nullptr;
    hint_ = nullptr;
    const JobField f = field_.get();
    // Recorded before the early returns below, so a field that gets no controls isn't rebuilt at
    // each refresh.
    builtKind_ = f.kind;
    builtItems_ = JobFieldTexts::nextValueItems(f);
    built_ = true;
    auto* column = static_cast<QVBoxLayout*>(layout());
    setVisible(JobField::hasPosition(f.kind));
    if (!JobField::hasPosition(f.kind)) return;
    // Once the list gains an entry, the item lists differ and refresh replaces this hint with the
    // controls.
    if (f.kind == JobField::Kind::list && builtItems_.empty()) {
        hint_ = SheetParts::caption("Add some values first.", this);
        hint_->setObjectName("nextValueHint");
        column->addWidget(hint_);
        return;
    }
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel("Next value", row));
    line->addStretch(1);
    if (f.kind == JobField::Kind::list) {
        picker_ = new QComboBox(row);
        picker_->setObjectName("nextValuePicker");
        picker_->setAccessibleName("Next value");
        for (std::size_t i = 0; i < builtItems_.size(); ++i) picker_->addItem(qs(builtItems_[i]), qlonglong(i));
        // Items are added in list order, so the row picked is the position itself: the third entry
        // sets position 2.
        connect(picker_, &QComboBox::activated, this, [this](int i) { setPosition(i); });
        line->addWidget(picker_);
    } else {
        number_ = new QLineEdit(row);
        number_->setObjectName("nextValueNumber");
        number_->setAccessibleName("Next value");
        number_->setAlignment(Qt::AlignRight);
        number_->setMaximumWidth(120);
        connect(number_, &QLineEdit::editingFinished, this, [this] { commitTyped(number_->text()); });
        line->addWidget(number_);
    }
    if (showReset_) {
        reset_ = new QPushButton("Reset", row);
        reset_->setObjectName("reset");
        reset_->setToolTip("Start again from the first value");
        connect(reset_, &QPushButton::clicked, this, [this] { setPosition(0); });
        line->addWidget(reset_);
    }
    column->addWidget(row);
    caption_ = SheetParts::caption({}, this);
    caption_->setObjectName("nextValueCaption");
    column->addWidget(caption_);
}

void JobFieldNextValue::refresh(const TextFieldValues& values) {
    values_ = values;
    const JobField f = field_.get();
    // Rebuilding just on a change of kind or entries keeps the controls, and with them the
    // keyboard focus, through ordinary refreshes.
    if (!built_ || f.kind != builtKind_ || JobFieldTexts::nextValueItems(f) != builtItems_) build();
    if (picker_) {
        const QSignalBlocker block(picker_);
        picker_->setCurrentIndex(static_cast<int>(JobFieldTexts::nextValueIndex(f).value_or(0)));
    }
    // A number being typed isn't overwritten. The box catches up at a later refresh, once it has
    // lost the focus.
    if (number_ && !number_->hasFocus()) {
        const auto n = JobFieldTexts::nextNumber(f);
        number_->setText(n ? plainInteger(*n) : QString());
    }
    if (reset_) reset_->setEnabled(f.position != 0);
    if (caption_) caption_->setText(qs(JobFieldTexts::startsAt(f, values_)));
}

// If the next number is 15 and "abc" is typed, parsing fails, the field stays as it was and the
// box shows 15 again. A number that no position gives ends the same way.
void JobFieldNextValue::commitTyped(const QString& text) {
    bool ok = false;
    const qlonglong v = SheetParts::integerLocale().toLongLong(text.trimmed(), &ok);
    const JobField f = field_.get();
    if (ok)
        if (const auto p = f.positionFor(v)) {
            setPosition(*p);
            return;
        }
    // Unreachable or unreadable: the previous next value shows again.
    if (number_) {
        const auto n = JobFieldTexts::nextNumber(f);
        number_->setText(n ? plainInteger(*n) : QString());
    }
}

void JobFieldNextValue::setPosition(std::int64_t position) {
    JobField f = field_.get();
    f.position = position;
    // Storing the field can make its holder rebuild the view and destroy this widget, so its
    // members may be touched again only if the guarded pointer is still set.
    QPointer<JobFieldNextValue> self(this);
    field_.set(f);
    if (self) refresh(values_);
}

} // namespace quarn
