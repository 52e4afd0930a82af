/*
 * Shows the files to run, in order, as a scrolling column of cards, with the user's own steps
 * between them. Edits on the cards go to sheet_, and the model's changed signal comes back to
 * queue a single refresh. That refresh updates the notices and the print button each time, but
 * rebuilds the cards only when the key from cardsKey differs. Cards are never patched in place: a
 * tick, an added step or a move shows up by building the column anew. The code dereferences the
 * project's runSheet, so the project must have one while the dialog is in use.
 */
#include "QuarnUI/export/RunSheetView.h"

#include <memory>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnUI/export/ReadinessNotices.h"
#include "QuarnUI/export/RunSheetCards.h"
#include "QuarnUI/export/RunSheetPrinter.h"
#include "QuarnUI/export/WholeJobLine.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/OutsideTextWidgets.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

QString rq(const std::string& s) { return QString::fromStdString(s); }

// The job's, its material's, its machine's, its fields' and its toolpaths'
// names come with the project, which may have been made elsewhere.
QLabel* outsideLabel(QLabel* label, const std::string& text) {
    // Names are shown as plain text, so markup inside a name appears as typed and is not
    // interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(OutsideText::line(text).text());
    outside::keepToRoom(*label);
    return label;
}

// The structure the cards are built from; typing a note leaves it alone.
std::string cardsKey(const std::vector<RunSheetStep>& steps, const RunSheet& sheet) {
    // Holds the files' ids, titles and times, the added steps' ids and anchors in stored order,
    // and the ticked ids. Moving an added step therefore changes the key. Titles and texts of
    // added steps are left out, as notes are, so a rebuild doesn't take away the field being typed
    // in. A ticked file "a" titled "Rough" starts the key with "a|Rough|" and ends it with "+a".
    std::string key;
    for (const auto& s : steps) key += s.id + "|" + s.title + "|" + std::to_string(s.seconds) + ";";
    for (const auto& e : sheet.extraSteps) key += e.id.string() + "@" + e.afterStepID.value_or("") + ";";
    for (const auto& d : sheet.done) key += "+" + d;
    return key;
}

} // namespace

RunSheetView::RunSheetView(Facets model, QWidget* parent)
    : QDialog(parent), model_(model), sheet_(model.toolpaths, model.exports, model.document) {
    setObjectName("RunSheetView");
    setWindowTitle("Run Sheet");
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 20, 20, 0);
    auto* title = new QLabel("Run Sheet", this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    title->setFont(f);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    print_ = new QPushButton("Print / Save PDF\u2026", this);
    print_->setObjectName("print");
    // Push buttons in a dialog become the default when they get the focus. Switching that off here
    // keeps Enter on Done.
    print_->setAutoDefault(false);
    print_->setIcon(symbolIcon("printer"));
    // The header, steps and stored sheet are read at the click, so the printout matches the state
    // at that moment.
    connect(print_, &QPushButton::clicked, this,
            [this] { RunSheetPrinter::print(header(), sheet_.steps(), *model_.document.project().runSheet, this); });
    titleRow->addWidget(print_);
    column->addLayout(titleRow);

    auto* intro = SheetParts::caption("Run the files in this order. Tick each one off as you go; your notes are written "
                                      "into that file's header too.",
                                      this);
    intro->setContentsMargins(20, 4, 20, 10);
    column->addWidget(intro);

    whole_ = new WholeJobLine(model_.exports, model_.machines, model_.changes, this);
    whole_->setContentsMargins(20, 0, 20, 10);
    column->addWidget(whole_);

    // With waitingOnly set to true, this strip shows only calculating, stale and failed toolpaths
    // and is hidden otherwise.
    notices_ = new ToolpathReadinessNotices(model_.toolpaths, model_.changes, ToolpathReadiness::Place::control, true, this);
    notices_->setContentsMargins(20, 0, 20, 10);
    column->addWidget(notices_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    cards_ = new QVBoxLayout(body);
    cards_->setContentsMargins(20, 0, 20, 16);
    cards_->setSpacing(12);
    scroll->setWidget(body);
    // The dialog's size is fixed, so the stretch gives the scroll area all the height the other
    // rows leave.
    column->addWidget(scroll, 1);

    auto* done = new QPushButton("Done", this);
    done->setObjectName("done");
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(20, 10, 20, 16);
    foot->addStretch(1);
    foot->addWidget(done);
    column->addLayout(foot);

    // Several changes in one turn of the event loop lead to one refresh: three signals in a row
    // queue a single timer. The delay also lets the click or keystroke that caused the change
    // finish before its card may be destroyed.
    connect(&model_.changes, &ModelChanges::changed, this, [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the refresh, which can itself start a recalculation; a change
            // signalled during it then queues another pass.
            refreshQueued_ = false;
            refresh();
        });
    });
    // The first refresh runs directly, so the cards are there before the dialog is shown.
    refresh();
}

RunSheetHeader RunSheetView::header() const { return model_.exports.runSheetHeader(sheet_.steps()); }

// The notices and the print button are brought up to date before the key is compared, since they
// can change while the cards stay the same.
void RunSheetView::refresh() {
    const ToolpathReadiness readiness = model_.toolpaths.toolpathReadiness(std::nullopt);
    notices_->setReadiness(readiness);
    print_->setEnabled(sheet_.printEnabled());
    print_->setToolTip(rq(sheet_.printToolTip()));
    const std::string key = cardsKey(sheet_.steps(), *model_.document.project().runSheet);
    // The property is unset at first and reads as an empty string, which equals the key of a run
    // sheet with no files, added steps or ticks. The count check makes sure the header card is
    // still built in that case.
    if (property("cardsKey").toString().toStdString() == key && cards_->count() > 0) return;
    setProperty("cardsKey", rq(key));
    rebuildCards();
}

// Discards the whole column and builds it again from top to bottom: the header, the added steps
// before the first file, then each file followed by its own added steps. An add button closes each
// of these groups.
void RunSheetView::rebuildCards() {
    SheetParts::clear(cards_);
    QWidget* body = cards_->parentWidget();
    const auto steps = sheet_.steps();
    const RunSheet& stored = *model_.document.project().runSheet;
    // Collected before any card is made, because stepsAfter takes the full list of file ids even
    // for the group before the first file.
    std::vector<std::string> ids;
    double total = 0;
    for (const auto& s : steps) {
        ids.push_back(s.id);
        total += s.seconds;
    }

    const RunSheetHeader h = model_.exports.runSheetHeader(steps);
    auto* headerCard = new RunSheetCard(RunSheetCard::Look::header, body);
    headerCard->setObjectName("headerCard");
    auto* hv = new QVBoxLayout(headerCard);
    hv->setContentsMargins(16, 16, 16, 16);
    hv->setSpacing(6);
    auto* name = outsideLabel(new QLabel(headerCard), h.jobName);
    name->setWordWrap(true);
    QFont nf = name->font();
    nf.setPointSizeF(nf.pointSizeF() * 1.2);
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    hv->addWidget(name);
    auto* material = outsideLabel(new QLabel(headerCard), h.material);
    material->setWordWrap(true);
    material->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, material->font()));
    hv->addWidget(material);
    hv->addWidget(SheetParts::caption(rq(h.zero), headerCard));
    // The machine and the fields get a row only when they have text, so the header leaves no gaps.
    if (!h.machine.empty()) hv->addWidget(outsideLabel(SheetParts::caption({}, headerCard), h.machine));
    if (!h.fields.empty()) {
        auto* fields = new QWidget(headerCard);
        fields->setObjectName("fields");
        auto* fr = new QHBoxLayout(fields);
        fr->setContentsMargins(0, 0, 0, 0);
        fr->setSpacing(6);
        auto* text = outsideLabel(new QLabel(fields), h.fields);
        text->setObjectName("fieldsText");
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, text->font()));
        auto* symbol = ViewStyle::secondarySymbol("curlybraces", text->fontMetrics().height(), fields,
                                                  [](const QPalette& p) { return p.color(QPalette::WindowText); });
        fr->addWidget(symbol, 0, Qt::AlignTop);
        fr->addWidget(text, 1);
        hv->addWidget(fields);
    }
    if (!steps.empty()) {
        auto* summary = SheetParts::caption(rq(RunSheetModel::summary(steps.size(), total)), headerCard);
        summary->setObjectName("summary");
        summary->setContentsMargins(0, 2, 0, 0);
        hv->addWidget(summary);
    }
    cards_->addWidget(headerCard);

    // A null anchor stands for the place before the first file. These steps and their add button
    // show even when there are no files.
    for (const RunStep& e : stored.stepsAfter(std::nullopt, ids)) cards_->addWidget(new ExtraStepCard(sheet_, e, body));
    cards_->addWidget(addButton(std::nullopt));
    if (steps.empty()) {
        auto* empty = new QLabel("No files to run yet: calculate and tick a toolpath for export, and its steps show here.",
                                 body);
        empty->setWordWrap(true);
        empty->setContentsMargins(4, 0, 4, 0);
        cards_->addWidget(empty);
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The index starts at 0 and the shown number at 1, so the first file reads "1.".
        cards_->addWidget(stepCard(steps[i], static_cast<int>(i) + 1));
        // The file's id is the anchor, here and for the add button below, so a new step lands in
        // the same group as the steps shown here.
        for (const RunStep& e : stored.stepsAfter(steps[i].id, ids)) cards_->addWidget(new ExtraStepCard(sheet_, e, body));
        cards_->addWidget(addButton(steps[i].id));
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    cards_->addStretch(1);
}

// Builds one file's card from the state at this moment. A tick changes the list of done ids, and
// with it the key, so the strike-through and the fading come with a new card, not by changing this
// one.
QWidget* RunSheetView::stepCard(const RunSheetStep& step, int number) {
    auto* card = new RunSheetCard(RunSheetCard::Look::file, cards_->parentWidget());
    card->setObjectName("stepCard");
    const bool on = sheet_.ticked(step.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 18);
    row->setSpacing(12);
    auto* tick = new TickBox(on, card);
    tick->setContentsMargins(0, 1, 0, 0);
    // The handlers below outlive the step, which belongs to a local list in rebuildCards, so they
    // capture this copy of its id.
    const std::string key = step.id;
    connect(tick, &QToolButton::clicked, this, [this, key] { sheet_.toggle(key); });
    row->addWidget(tick, 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    const QFont headline = ViewStyle::font(ViewStyle::TextStyle::headline, card->font(), true);
    auto* numberLabel = new QLabel(QString("%1.").arg(number), card);
    numberLabel->setFont(headline);
    const auto dim = [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); };
    ViewStyle::tint(numberLabel, dim);
    titleRow->addWidget(numberLabel, 0, Qt::AlignTop);
    auto* title = outsideLabel(new QLabel(card), step.title);
    title->setObjectName("stepTitle");
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont tf = headline;
    tf.setStrikeOut(on);
    title->setFont(tf);
    // A finished title is grey as well as struck through, like its number.
    if (on)
        ViewStyle::tint(title, dim);
    titleRow->addWidget(title, 1);
    titleRow->addSpacing(8);
    // A file without a time gets no time label, not a zero.
    if (step.seconds > 0) {
        auto* time = SheetParts::caption(rq(RunSheetModel::timeText(step.seconds)), card);
        time->setObjectName("stepTime");
        time->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, time->font()));
        titleRow->addWidget(time, 0, Qt::AlignTop);
    }
    v->addLayout(titleRow);
    auto* toolsRow = new QHBoxLayout;
    toolsRow->setSpacing(8);
    for (const Tool& t : step.tools) toolsRow->addWidget(new BitChip(t, card), 0, Qt::AlignTop);
    std::string names;
    // The comma goes in front of every name but the first: "Rough" and "Finish" become "Rough,
    // Finish".
    for (const auto& n : step.toolpathNames) names += (names.empty() ? "" : ", ") + n;
    auto* namesLabel = outsideLabel(SheetParts::caption({}, card), names);
    namesLabel->setObjectName("toolpathNames");
    namesLabel->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, namesLabel->font()));
    // The chips keep their fixed size, and the names take what is left of the row.
    toolsRow->addWidget(namesLabel, 1);
    v->addLayout(toolsRow);
    if (!step.lines.empty()) {
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        for (const auto& line : step.lines) {
            auto* l = outsideLabel(SheetParts::caption({}, card), line);
            l->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, l->font()));
            lines->addWidget(l);
        }
        v->addLayout(lines);
    }
    auto* note = new GrowingTextEdit("Your notes…", card);
    note->setObjectName("note");
    // The text is set before the connection is made, so loading a stored note doesn't write it
    // back to the model.
    note->setPlainText(rq(model_.document.project().runSheet->note(key)));
    connect(note, &QPlainTextEdit::textChanged, this,
            [this, key, note] { sheet_.setNote(key, note->toPlainText().toStdString()); });
    v->addWidget(note);
    row->addLayout(v, 1);
    if (on) {
        // The effect covers the whole card, including the tick and the note, but both still work.
        // The card takes ownership of it.
        auto* fade = new QGraphicsOpacityEffect(card);
        fade->setOpacity(RunSheetModel::tickedOpacity);
        card->setGraphicsEffect(fade);
    }
    return card;
}

// The anchor is the id of the file the new step follows, or null for the place before the first
// file. It also picks the tooltip.
QWidget* RunSheetView::addButton(const std::optional<std::string>& anchor) {
    auto* holder = new QWidget(cards_->parentWidget());
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(4, 0, 0, 0);
    auto* b = new QToolButton(holder);
    b->setObjectName("addStep");
    b->setText("Add a step");
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QColor accent = ViewStyle::accent(palette());
    b->setIcon(tintedSymbolIcon("plus.circle", accent));
    b->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, b->font()));
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, accent);
    b->setPalette(p);
    b->setToolTip(anchor ? "Add a step of your own after this one" : "Add a step of your own before the first file");
    // The handler holds its own copy of the anchor, since the caller's may be gone by the time of
    // the click. The new step changes the key, and its card appears with the next refresh.
    connect(b, &QToolButton::clicked, this, [this, anchor] { sheet_.addStep(anchor); });
    h->addWidget(b);
    h->addStretch(1);
    return holder;
}

} // namespace quarn
