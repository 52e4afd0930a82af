/*
 * Asks for field values just before a run, working on a private copy so that nothing reaches the
 * shared fields until Continue. The constructor copies the requested fields into drafts_ and
 * builds one card per draft, whose controls write back by index. Rows whose display depends on
 * outside values also register a closure in refreshers_, and a batched refresh runs these when the
 * model changes. proceed hands the drafts to Fields, passes on the run and closes the dialog,
 * while Cancel simply rejects it and drops the drafts with the sheet.
 */
#include "QuarnUI/sheets/FieldAskSheet.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "QuarnCore/Arrays/JobFieldsDraft.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/sheets/JobFieldNextValue.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

// A rounded card tinted with the accent colour, stronger on dark backgrounds.
class AskCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The theme is judged from the window colour of the palette at each paint, so a switch between
    // light and dark shows at the next repaint. A window lightness of 0.2 gives an 18% tint, one
    // of 0.9 gives 6%.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
        QColor fill = LayersStyle::actionBlue;
        fill.setAlphaF(dark ? 0.18 : 0.06);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, fill);
    }
};

} // namespace

// request_ is declared before drafts_, so it has already taken over the request when drafts_
// copies its fields. Swapping the two members in the header would make drafts_ read a request that
// isn't built yet.
FieldAskSheet::FieldAskSheet(Fields& fields, const Document& document, const Arrays& arrays, ModelChanges& changes,
                             Fields::FieldAskRequest request, QWidget* parent)
    : QDialog(parent), fields_(fields), document_(document), arrays_(arrays), request_(std::move(request)),
      drafts_(request_.fields) {
    setObjectName("FieldAskSheet");
    setWindowTitle("Check the fields");
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(tintedSymbolIcon("curlybraces.square", LayersStyle::actionBlue).pixmap(28, 28));
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel("Check the fields", this);
    QFont bold = title->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    titles->addWidget(title);
    titles->addWidget(SheetParts::caption("This run uses these values.", this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    // One snapshot of the values serves all rows, so they agree with each other while the sheet is
    // built.
    const TextFieldValues values = fields_.fieldValues(document_.project());
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("fields");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rowsBody_ = new QWidget(scroll_);
    auto* rows = new QVBoxLayout(rowsBody_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    // Each row gets an index instead of a reference. The handlers keep using it for the life of
    // the sheet, so drafts_ must not be reordered or resized after this loop.
    for (std::size_t i = 0; i < drafts_.size(); ++i) rows->addWidget(row(i, values));
    // The rows are already in the layout here, so the size hint read next covers them. With a
    // limit of 420, rows that need 300 pixels get 300, and rows that need 900 get 420 and a scroll
    // bar.
    scroll_->setWidget(rowsBody_);
    // As tall as the rows, up to the limit; beyond it the list scrolls.
    scroll_->setFixedHeight(std::min(rowsBody_->sizeHint().height(), maxListHeight));
    column->addWidget(scroll_);

    // The notes are read once, when the sheet is built; refresh leaves them as they are. No notes
    // means no extra lines.
    for (const std::string& note : arrays_.arrayShortRunNotes()) {
        auto* line = new QHBoxLayout;
        auto* icon = new QLabel(this);
        icon->setPixmap(symbolIcon("square.grid.3x3").pixmap(14, 14));
        line->addWidget(icon);
        QLabel* text = SheetParts::caption(qs(note), this);
        text->setObjectName("shortRunNote");
        line->addWidget(text, 1);
        column->addLayout(line);
    }

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    continue_ = new QPushButton("Continue", this);
    continue_->setObjectName("continue");
    // As the default button, Continue also answers the Return key.
    continue_->setDefault(true);
    connect(continue_, &QPushButton::clicked, this, &FieldAskSheet::proceed);
    footer->addWidget(cancel_);
    footer->addWidget(continue_);
    column->addLayout(footer);
    // Dates follow the moment the sheet shows.
    (new RefreshBatcher([this] { refresh(); }, this))->watch(&changes, &ModelChanges::changed);
}

// Builds the card for one draft and wires its controls to drafts_[index]. The kind picks the
// control, and the caller adds the returned card to the list.
QWidget* FieldAskSheet::row(std::size_t index, const TextFieldValues& values) {
    auto* card = new AskCard(rowsBody_);
    card->setObjectName(qs("ask-" + std::to_string(index)));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 14, 14, 14);
    col->setSpacing(8);
    const JobField& f = drafts_[index];
    // A field's name and choices come with the project, which may be from elsewhere.
    const OutsideText fieldName = OutsideText::name(f.name);
    auto* name = new QLabel(fieldName.text(), card);
    // QLabel guesses the format by default and would render a name that holds HTML tags as rich
    // text. Plain text shows it character by character.
    name->setTextFormat(Qt::PlainText);
    QFont semibold = name->font();
    semibold.setWeight(QFont::DemiBold);
    name->setFont(semibold);
    col->addWidget(name);
    switch (f.kind) {
    case JobField::Kind::text: {
        // Shown bounded; the value stays whole unless typed over.
        auto* text = new QLineEdit(OutsideText::line(f.text).text(), card);
        text->setObjectName("text");
        text->setPlaceholderText(fieldName.text());
        text->setAccessibleName(fieldName.text());
        // textEdited fires for typing but not for setText, so the shortened display text never
        // replaces the full value by itself. The first keystroke does store what the box then
        // holds.
        connect(text, &QLineEdit::textEdited, this, [this, index](const QString& t) { drafts_[index].text = t.toStdString(); });
        col->addWidget(text);
        break;
    }
    case JobField::Kind::choice: {
        auto* picker = new QComboBox(card);
        picker->setObjectName("choice");
        picker->setAccessibleName(fieldName.text());
        outside::holdToRoom(*picker);
        // Each item carries the full option as its data beside the display form. Selection and
        // storing go through that data, so two options that look alike once shortened still stay
        // distinct.
        for (const std::string& o : JobFieldTexts::choiceOptions(f)) outside::addItem(*picker, OutsideText::name(o), qs(o));
        // findData gives -1 when nothing matches, which leaves the picker without a selection.
        picker->setCurrentIndex(picker->findData(qs(f.chosenOption())));
        // activated reports a pick by the user and not setCurrentIndex, so filling the picker
        // leaves the draft untouched.
        connect(picker, &QComboBox::activated, this,
                [this, index, picker](int i) { drafts_[index].chosen = picker->itemData(i).toString().toStdString(); });
        col->addWidget(picker);
        break;
    }
    case JobField::Kind::date: {
        auto* date = new QLabel(qs(f.value(0, values)), card);
        date->setObjectName("date");
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        date->setFont(mono);
        col->addWidget(date);
        QLabel* shift = SheetParts::caption(qs(JobFieldTexts::shiftLabel(f.shiftDays)), card);
        shift->setObjectName("shift");
        col->addWidget(shift);
        // The date has no input here, but its text depends on the current values, so it is worked
        // out again from the draft at each refresh. The label belongs to the card and lives as
        // long as the sheet that holds this closure.
        refreshers_.push_back([this, index, date](const TextFieldValues& v) { date->setText(qs(drafts_[index].value(0, v))); });
        break;
    }
    case JobField::Kind::list:
    case JobField::Kind::number: {
        // The binding hands out a copy of the draft and replaces the whole draft on a change, so
        // moving the position stays within this sheet until Continue. The false leaves out the
        // Reset button.
        auto* next = new JobFieldNextValue({[this, index] { return drafts_[index]; },
                                            [this, index](JobField g) { drafts_[index] = std::move(g); }},
                                           values, false, card);
        nextValues_.push_back(next);
        refreshers_.push_back([next](const TextFieldValues& v) { next->refresh(v); });
        col->addWidget(next);
        break;
    }
    }
    return card;
}

// Text and choice rows register no refresher, so a model change can't disturb what was typed or
// picked there.
void FieldAskSheet::refresh() {
    const TextFieldValues values = fields_.fieldValues(document_.project());
    for (const auto& r : refreshers_) r(values);
}

// The order matters: the drafts are applied before the run is handed on, so the run finds the
// changed values in place. accept comes last and ends the dialog.
void FieldAskSheet::proceed() {
    fields_.applyAskedFieldValues(drafts_);
    fields_.runWhenReady(request_.machine, request_.run);
    accept();
}

} // namespace quarn
