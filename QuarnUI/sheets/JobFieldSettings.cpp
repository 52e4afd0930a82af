/*
 * Edits one job field through a get and set binding, with the field's holder keeping the real
 * value. Each control goes through edit, which reads the field afresh, changes one part and stores
 * the whole; the holder is then expected to call refresh with the new name problem and values. The
 * name, type, asking and preview parts stay for the life of the view, while the middle section
 * belongs to one kind and is replaced when refresh sees another. Signals are blocked where refresh
 * writes into controls that would otherwise report the change as an edit.
 */
#include "QuarnUI/sheets/JobFieldSettings.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/JobFieldsDraft.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/sheets/JobFieldNextValue.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/look/Icons.h"

namespace quarn {

namespace {

const QColor problemOrange{255, 149, 0};

// A text box of a few lines that grows between its bounds.
class ValuesBox : public QPlainTextEdit {
public:
    ValuesBox(int minLines, int maxLines, QWidget* parent) : QPlainTextEdit(parent), min_(minLines), max_(maxLines) {
        // Tab moves on to the next control instead of putting a tab character into the values.
        setTabChangesFocus(true);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
        fit();
    }

private:
    // The height follows the line count within the bounds. With bounds 2 and 6, line spacing 16
    // and a frame of 1, a single line still gets 2 * 16 + 2 + 8 = 42 pixels, and nine lines get 6
    // * 16 + 10 = 106 and scroll.
    void fit() {
        const int lines = std::clamp(document()->lineCount(), min_, max_);
        setFixedHeight(fontMetrics().lineSpacing() * lines + 2 * frameWidth() + 8);
    }
    int min_, max_;
};

} // namespace

IntRow::IntRow(const QString& title, std::function<std::int64_t()> get, std::function<void(std::int64_t)> set,
               QWidget* parent)
    : QWidget(parent), get_(std::move(get)), set_(std::move(set)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(title, this));
    line->addStretch(1);
    field_ = new QLineEdit(this);
    field_->setObjectName(title);
    field_->setAccessibleName(title);
    field_->setAlignment(Qt::AlignRight);
    field_->setMaximumWidth(120);
    // Text that isn't a whole number never reaches set_, and refresh puts the stored value back
    // once the focus has gone. Pressing Return also lands here with the focus still in the box,
    // and then the text stays as typed.
    connect(field_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const qlonglong v = SheetParts::integerLocale().toLongLong(field_->text().trimmed(), &ok);
        if (ok) set_(v);
        refresh();
    });
    line->addWidget(field_);
    refresh();
}

// Edits elsewhere in the view can refresh this row while someone types in it, so a focused box is
// left alone.
void IntRow::refresh() {
    if (!field_->hasFocus()) field_->setText(SheetParts::integerLocale().toString(static_cast<qlonglong>(get_())));
}

// Builds the lasting parts from top to bottom, then the section for the current kind, and lets
// refresh fill in what depends on the field's state.
JobFieldSettings::JobFieldSettings(Binding field, std::optional<std::string> problem, TextFieldValues values,
                                   std::function<void()> remove, QWidget* parent)
    : QWidget(parent), field_(std::move(field)), problem_(std::move(problem)), values_(std::move(values)),
      remove_(std::move(remove)) {
    setObjectName("JobFieldSettings");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // Name and kind.
    QFormLayout* form = nullptr;
    QGroupBox* nameBox = SheetParts::formSection({}, form, this);
    name_ = new WrappingField("Name", WrappingField::oneLine({[this] { return field_.get().name; }, [this](std::string n) {
                                  edit([&](JobField& f) { f.name = std::move(n); });
                              }}),
                              {}, 1, 4, nameBox);
    name_->setObjectName("name");
    form->addRow("Name", name_);
    auto* nameRow = new QWidget(nameBox);
    auto* nameRowLine = new QHBoxLayout(nameRow);
    nameRowLine->setContentsMargins(0, 0, 0, 0);
    nameRowLine->setSpacing(4);
    problemIcon_ = new QLabel(nameRow);
    problemIcon_->setPixmap(tintedSymbolIcon("exclamationmark.circle", problemOrange).pixmap(14, 14));
    nameRowLine->addWidget(problemIcon_, 0, Qt::AlignTop);
    nameLine_ = new QLabel(nameRow);
    nameLine_->setObjectName("nameLine");
    nameLine_->setWordWrap(true);
    // A problem with the name is said in the warning orange, the field's token in the secondary grey.
    ViewStyle::tint(nameLine_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
    nameRowLine->addWidget(nameLine_, 1);
    form->addRow(nameRow);
    // The labels follow the order of allKinds, so a segment's index is also the index of its kind,
    // both here and when refresh checks the matching button.
    std::vector<QString> labels;
    for (JobField::Kind k : JobField::allKinds) labels.push_back(qs(std::string(JobField::label(k))));
    form->addRow("Type", SheetParts::segmented(labels, kinds_, [this](std::size_t i) {
                     edit([&](JobField& f) { f.kind = JobField::allKinds[i]; });
                 }, nameBox));
    column->addWidget(nameBox);

    // The kind's settings, rebuilt when the kind changes.
    kindSlot_ = new QVBoxLayout;
    column->addLayout(kindSlot_);

    // Asking, preview and deletion.
    QFormLayout* askForm = nullptr;
    QGroupBox* askBox = SheetParts::formSection({}, askForm, this);
    ask_ = new QCheckBox("Ask before running", askBox);
    ask_->setObjectName("askBeforeRunning");
    // toggled also fires when code changes the box, which is why refresh blocks its signals before
    // setting it.
    connect(ask_, &QCheckBox::toggled, this, [this](bool on) { edit([&](JobField& f) { f.askBeforeRunning = on; }); });
    askForm->addRow(ask_);
    askForm->addRow(SheetParts::caption("Shows a short card before Save G-code, Send and Start, to check or change it.",
                                        askBox));
    previewTitle_ = new QLabel(askBox);
    preview_ = new QLabel(askBox);
    preview_->setObjectName("preview");
    preview_->setForegroundRole(QPalette::PlaceholderText);
    preview_->setWordWrap(true);
    // Room for two lines: at a line spacing of 16 the limit is 34 pixels, and a longer preview is
    // cut off there.
    preview_->setMaximumHeight(preview_->fontMetrics().lineSpacing() * 2 + 2);
    askForm->addRow(previewTitle_, preview_);
    auto* del = new QPushButton("Delete Field", askBox);
    del->setObjectName("deleteField");
    ViewStyle::tint(del, [](QPalette& p) { p.setColor(QPalette::ButtonText, ViewStyle::problemText(p)); });
    connect(del, &QPushButton::clicked, this, [this] {
        // The callback may be empty, in which case the button does nothing.
        if (remove_) remove_();
    });
    askForm->addRow(del);
    column->addWidget(askBox);

    // builtKind_ has to match the section built here; otherwise the refresh below would see a new
    // kind and build it a second time.
    builtKind_ = field_.get().kind;
    buildKindSection();
    refresh(problem_, values_);
}

// Works on a fresh copy, so a change keeps what other controls have stored since. The change runs
// before this returns, which lets callers capture their locals by reference.
void JobFieldSettings::edit(const std::function<void(JobField&)>& change) {
    JobField f = field_.get();
    change(f);
    // The holder redraws this view with the field's new name problem.
    field_.set(f);
}

// Replaces the middle section with one for the field's present kind. The pointers are cleared
// first because refreshKindSection goes by them: one left over from the former kind would lead to
// a control that is no longer part of the view.
void JobFieldSettings::buildKindSection() {
    if (kindSection_) SheetParts::retire(kindSection_);
    nextValue_ = nullptr;
    intRows_.clear();
    digits_ = nullptr;
    chosen_ = nullptr;
    chosenLabel_ = nullptr;
    format_ = nullptr;
    shift_ = nullptr;
    shiftTitle_ = nullptr;
    QFormLayout* form = nullptr;
    QGroupBox* box = SheetParts::formSection({}, form, this);
    box->setObjectName("kindSettings");
    kindSection_ = box;
    // This copy only supplies starting values and the kind; the handlers below read the field
    // again when they run.
    const JobField f = field_.get();
    // Shared by the list and number kinds. Only the position is taken from the field handed back,
    // so the rest of that copy can't overwrite newer settings.
    auto nextValue = [this, box, form] {
        nextValue_ = new JobFieldNextValue({field_.get, [this](JobField g) { edit([&](JobField& f) { f.position = g.position; }); }},
                                           values_, true, box);
        form->addRow(nextValue_);
    };
    switch (f.kind) {
    case JobField::Kind::text: {
        // The text is put in once, when the section is built, and refreshKindSection doesn't touch
        // it, so the cursor stays put while each keystroke is stored.
        auto* text = new QLineEdit(qs(f.text), box);
        text->setObjectName("text");
        text->setPlaceholderText("Happy birthday");
        connect(text, &QLineEdit::textEdited, this,
                [this](const QString& t) { edit([&](JobField& g) { g.text = t.toStdString(); }); });
        form->addRow("Text", text);
        break;
    }
    case JobField::Kind::list: {
        auto* values = new ValuesBox(2, 6, box);
        values->setObjectName("values");
        values->setPlainText(qs(f.values));
        values->setPlaceholderText("Oak, Walnut, Cherry");
        // Connected after the text is set, since textChanged fires for setPlainText too and would
        // store the field in the middle of building.
        connect(values, &QPlainTextEdit::textChanged, this, [this, values] {
            edit([&](JobField& g) { g.values = values->toPlainText().toStdString(); });
        });
        form->addRow("Values", values);
        form->addRow(SheetParts::caption("Separate with commas. Quotes keep a comma in a value: \"Walnut, oiled\".", box));
        nextValue();
        break;
    }
    case JobField::Kind::number: {
        // The rows fetch their number at each refresh, so they also follow changes made outside
        // this view.
        intRows_.push_back(new IntRow("Start", [this] { return field_.get().start; },
                                      [this](std::int64_t v) { edit([&](JobField& g) { g.start = v; }); }, box));
        intRows_.push_back(new IntRow("Step", [this] { return field_.get().step; },
                                      [this](std::int64_t v) { edit([&](JobField& g) { g.step = v; }); }, box));
        for (IntRow* r : intRows_) form->addRow(r);
        digits_ = new QSpinBox(box);
        digits_->setObjectName("digits");
        digits_->setRange(0, 12);
        // Qt shows this text in place of the lowest value, so 0 digits reads "as needed".
        digits_->setSpecialValueText("as needed");
        digits_->setMaximumWidth(120);
        // Clamped while still 64 bits wide, then narrowed, so a stored 40 shows as 12. The handler
        // is connected afterwards, so showing the clamped number doesn't change the field.
        digits_->setValue(static_cast<int>(std::clamp<std::int64_t>(f.digits, 0, 12)));
        connect(digits_, &QSpinBox::valueChanged, this, [this](int d) { edit([&](JobField& g) { g.digits = d; }); });
        form->addRow("Digits", digits_);
        nextValue();
        break;
    }
    case JobField::Kind::choice: {
        // Options are kept in the same member as the values of a list, so switching between the
        // two kinds carries the entries over.
        auto* options = new WrappingField("Options", WrappingField::oneLine({[this] { return field_.get().values; },
                                                                             [this](std::string v) {
                                                                                 edit([&](JobField& g) { g.values = std::move(v); });
                                                                             }}),
                                          "Oak, Walnut, Cherry", 1, 4, box);
        options->setObjectName("options");
        form->addRow("Options", options);
        chosenLabel_ = new QLabel("Chosen", box);
        chosen_ = new QComboBox(box);
        chosen_->setObjectName("chosen");
        // The picker is filled by refreshKindSection. activated answers only to the user, so
        // refilling it doesn't store a choice.
        connect(chosen_, &QComboBox::activated, this, [this](int i) {
            const std::string picked = chosen_->itemData(i).toString().toStdString();
            edit([&](JobField& g) { g.chosen = picked; });
        });
        form->addRow(chosenLabel_, chosen_);
        break;
    }
    case JobField::Kind::date: {
        // Stays empty until refreshKindSection adds the patterns, which needs the current values
        // to show what each one looks like.
        format_ = new QComboBox(box);
        format_->setObjectName("format");
        connect(format_, &QComboBox::activated, this, [this](int i) {
            const std::string pattern = format_->itemData(i).toString().toStdString();
            edit([&](JobField& g) { g.datePattern = pattern; });
        });
        form->addRow("Format", format_);
        shiftTitle_ = new QLabel(box);
        shiftTitle_->setObjectName("shiftTitle");
        shift_ = new QSpinBox(box);
        shift_->setObjectName("shift");
        // The range has to come before the value: a spin box starts with 0 to 99, so a stored
        // shift of -7 would be raised to 0.
        shift_->setRange(-static_cast<int>(JobField::maxShiftDays), static_cast<int>(JobField::maxShiftDays));
        shift_->setValue(static_cast<int>(f.shiftDays));
        shift_->setMaximumWidth(120);
        connect(shift_, &QSpinBox::valueChanged, this, [this](int d) { edit([&](JobField& g) { g.shiftDays = d; }); });
        form->addRow(shiftTitle_, shift_);
        break;
    }
    }
    kindSlot_->addWidget(box);
}

// Brings the existing section up to date without rebuilding it. A null pointer means that the
// current kind has no such control.
void JobFieldSettings::refreshKindSection() {
    const JobField f = field_.get();
    if (nextValue_) nextValue_->refresh(values_);
    for (IntRow* r : intRows_) r->refresh();
    if (chosen_) {
        const std::vector<std::string> options = JobFieldTexts::choiceOptions(f);
        const QSignalBlocker block(chosen_);
        // The options may have just been edited, so the list is filled again and the selection
        // found by its value, not its row. With no options, the picker and its label both
        // disappear.
        chosen_->clear();
        for (const std::string& o : options) chosen_->addItem(qs(o), qs(o));
        chosen_->setCurrentIndex(chosen_->findData(qs(f.chosenOption())));
        chosen_->setVisible(!options.empty());
        chosenLabel_->setVisible(!options.empty());
    }
    if (format_) {
        const QSignalBlocker block(format_);
        // Each entry shows its pattern applied to the present values, so the texts go stale as the
        // values move on and are made again. The pattern itself travels as item data, which is
        // what gets matched and stored.
        format_->clear();
        for (const std::string& p : JobFieldTexts::datePatternChoices(values_))
            format_->addItem(qs(TextFields::format(values_, p)), qs(p));
        // A pattern not offered keeps its value with no visible choice.
        format_->setCurrentIndex(format_->findData(qs(f.datePattern)));
    }
    if (shiftTitle_) shiftTitle_->setText(qs(JobFieldTexts::shiftLabel(f.shiftDays)));
}

// The problem arrives by value, so the constructor can pass problem_ itself. Call this after each
// change to the field, as edit stores the field without updating the view.
void JobFieldSettings::refresh(std::optional<std::string> problem, const TextFieldValues& values) {
    problem_ = std::move(problem);
    values_ = values;
    const JobField f = field_.get();
    // Comes before the controls are filled, so that refreshKindSection at the end works on the
    // section for the new kind.
    if (f.kind != builtKind_) {
        builtKind_ = f.kind;
        buildKindSection();
    }
    problemIcon_->setVisible(problem_.has_value());
    // Both branches set text, font, colour role and interaction, so nothing lingers from the other
    // state. The token can be selected for copying, the problem can't.
    if (problem_) {
        nameLine_->setText(qs(*problem_));
        nameLine_->setForegroundRole(QPalette::WindowText);
        nameLine_->setFont(font());
        nameLine_->setTextInteractionFlags(Qt::NoTextInteraction);
    } else {
        nameLine_->setText("In text: " + qs(f.token()));
        nameLine_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        nameLine_->setForegroundRole(QPalette::PlaceholderText);
        nameLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        // Checking a button from code must not pass for a click, or the refresh would store the
        // kind again through edit.
        const QSignalBlocker block(kinds_[i]);
        kinds_[i]->setChecked(JobField::allKinds[i] == f.kind);
    }
    {
        // Without the blocker, a changed state would run the toggled handler and store the field
        // again from inside a refresh.
        const QSignalBlocker block(ask_);
        ask_->setChecked(f.askBeforeRunning);
    }
    // Kinds with a position preview the value that comes next; the others have a single value to
    // show.
    previewTitle_->setText(JobField::hasPosition(f.kind) ? "Next" : "Shows");
    preview_->setText(qs(JobFieldTexts::previewText(f, values_)));
    refreshKindSection();
}

} // namespace quarn
