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

#include "QuarnCore/Tools/ToolNaming.h"
#include "QuarnUI/export/ReadinessNotices.h"
#include "QuarnUI/export/RunSheetPrinter.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/shell/ViewStyle.h"

namespace quarn {

namespace {

QString rq(const std::string& s) { return QString::fromStdString(s); }

QFrame* runCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setFrameShape(QFrame::StyledPanel);
    card->setAutoFillBackground(true);
    QPalette p = card->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    card->setPalette(p);
    return card;
}

// The structure the cards are built from; typing a note leaves it alone.
std::string cardsKey(const std::vector<RunSheetStep>& steps, const RunSheet& sheet) {
    std::string key;
    for (const auto& s : steps) key += s.id + "|" + s.title + "|" + std::to_string(s.seconds) + ";";
    for (const auto& e : sheet.extraSteps) key += e.id.string() + "@" + e.afterStepID.value_or("") + ";";
    for (const auto& d : sheet.done) key += "+" + d;
    return key;
}

} // namespace

RunSheetView::RunSheetView(AppModel& model, QWidget* parent) : QDialog(parent), model_(model), sheet_(model) {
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
    print_->setAutoDefault(false);
    connect(print_, &QPushButton::clicked, this,
            [this] { RunSheetPrinter::print(header(), sheet_.steps(), *model_.project().runSheet, this); });
    titleRow->addWidget(print_);
    column->addLayout(titleRow);

    auto* intro = SheetParts::caption("Run the files in this order. Tick each one off as you go; your notes are written "
                                      "into that file's header too.",
                                      this);
    intro->setContentsMargins(20, 4, 20, 10);
    column->addWidget(intro);

    notices_ = new ToolpathReadinessNotices(model_, ToolpathReadiness::Place::control, true, this);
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

    connect(&model_, &AppModel::changed, this, [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshQueued_ = false;
            refresh();
        });
    });
    refresh();
}

RunSheetHeader RunSheetView::header() const {
    const auto router = model_.jobRouterChoice().machine;
    const auto laser = model_.jobLaserChoice().machine;
    return RunSheetHeader::make(model_.project().job, router ? std::optional(router->name) : std::nullopt,
                                laser ? std::optional(laser->name) : std::nullopt, "");
}

void RunSheetView::refresh() {
    const ToolpathReadiness readiness = model_.toolpathReadiness(std::nullopt);
    notices_->setReadiness(readiness);
    print_->setEnabled(sheet_.printEnabled());
    print_->setToolTip(rq(sheet_.printToolTip()));
    const std::string key = cardsKey(sheet_.steps(), *model_.project().runSheet);
    if (property("cardsKey").toString().toStdString() == key && cards_->count() > 0) return;
    setProperty("cardsKey", rq(key));
    rebuildCards();
}

void RunSheetView::rebuildCards() {
    SheetParts::clear(cards_);
    QWidget* body = cards_->parentWidget();
    const auto steps = sheet_.steps();
    const RunSheet& stored = *model_.project().runSheet;
    std::vector<std::string> ids;
    double total = 0;
    for (const auto& s : steps) {
        ids.push_back(s.id);
        total += s.seconds;
    }

    const RunSheetHeader h = header();
    auto* headerCard = runCard(body);
    headerCard->setObjectName("headerCard");
    auto* hv = new QVBoxLayout(headerCard);
    hv->setContentsMargins(16, 16, 16, 16);
    hv->setSpacing(6);
    auto* name = new QLabel(rq(h.jobName), headerCard);
    QFont nf = name->font();
    nf.setPointSizeF(nf.pointSizeF() * 1.2);
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    hv->addWidget(name);
    hv->addWidget(new QLabel(rq(h.material), headerCard));
    hv->addWidget(SheetParts::caption(rq(h.zero), headerCard));
    if (!h.machine.empty()) hv->addWidget(SheetParts::caption(rq(h.machine), headerCard));
    if (!steps.empty()) {
        auto* summary = SheetParts::caption(rq(RunSheetModel::summary(steps.size(), total)), headerCard);
        summary->setObjectName("summary");
        hv->addWidget(summary);
    }
    cards_->addWidget(headerCard);

    for (const RunStep& e : stored.stepsAfter(std::nullopt, ids)) cards_->addWidget(extraCard(e));
    cards_->addWidget(addButton(std::nullopt));
    if (steps.empty()) {
        auto* empty = new QLabel("No files to run yet: calculate and tick a toolpath for export, and its steps show here.",
                                 body);
        empty->setWordWrap(true);
        cards_->addWidget(empty);
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        cards_->addWidget(stepCard(steps[i], static_cast<int>(i) + 1));
        for (const RunStep& e : stored.stepsAfter(steps[i].id, ids)) cards_->addWidget(extraCard(e));
        cards_->addWidget(addButton(steps[i].id));
    }
    cards_->addStretch(1);
}

QWidget* RunSheetView::stepCard(const RunSheetStep& step, int number) {
    auto* card = runCard(cards_->parentWidget());
    card->setObjectName("stepCard");
    const bool on = sheet_.ticked(step.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* tick = new QToolButton(card);
    tick->setObjectName("tick");
    tick->setCheckable(true);
    tick->setChecked(on);
    tick->setText(on ? "\u2714" : "\u25CB");
    tick->setToolTip(on ? "Done; click to untick" : "Tick off when this file has run");
    tick->setAccessibleName(on ? "Done" : "Not done");
    const std::string key = step.id;
    connect(tick, &QToolButton::clicked, this, [this, key] { sheet_.toggle(key); });
    row->addWidget(tick, 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QString("%1. ").arg(number) + rq(step.title), card);
    title->setObjectName("stepTitle");
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setStrikeOut(on);
    title->setFont(tf);
    titleRow->addWidget(title, 1);
    if (step.seconds > 0) titleRow->addWidget(SheetParts::caption(rq(RunSheetModel::timeText(step.seconds)), card));
    v->addLayout(titleRow);
    std::string tools;
    for (const Tool& t : step.tools) tools += (tools.empty() ? "" : "  ") + ToolNaming::shortName(t);
    std::string names;
    for (const auto& n : step.toolpathNames) names += (names.empty() ? "" : ", ") + n;
    v->addWidget(SheetParts::caption(rq(tools + "  \u00B7  " + names), card));
    for (const auto& line : step.lines) v->addWidget(SheetParts::caption(rq(line), card));
    auto* note = new QPlainTextEdit(card);
    note->setObjectName("note");
    note->setPlaceholderText("Your notes\u2026");
    note->setPlainText(rq(model_.project().runSheet->note(key)));
    note->setFixedHeight(note->fontMetrics().lineSpacing() * 2 + 12);
    connect(note, &QPlainTextEdit::textChanged, this,
            [this, key, note] { sheet_.setNote(key, note->toPlainText().toStdString()); });
    v->addWidget(note);
    row->addLayout(v, 1);
    if (on) {
        auto* fade = new QGraphicsOpacityEffect(card);
        fade->setOpacity(RunSheetModel::tickedOpacity);
        card->setGraphicsEffect(fade);
    }
    return card;
}

QWidget* RunSheetView::extraCard(const RunStep& step) {
    auto* card = runCard(cards_->parentWidget());
    card->setObjectName("extraCard");
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(14, 10, 14, 10);
    v->setSpacing(6);
    auto* top = new QHBoxLayout;
    auto* title = new QLineEdit(rq(step.title), card);
    title->setObjectName("extraTitle");
    title->setPlaceholderText("Step");
    const Uuid id = step.id;
    connect(title, &QLineEdit::textEdited, this, [this, id](const QString& t) {
        RunSheet copy = *model_.project().runSheet;
        copy.updateStep(id, [&](RunStep& s) { s.title = t.toStdString(); });
        if (copy == *model_.project().runSheet) return;
        Project next = model_.project();
        next.runSheet = std::move(copy);
        model_.setProject(std::move(next));
    });
    top->addWidget(title, 1);
    for (const auto& [label, up] : {std::pair{"\u2191", true}, std::pair{"\u2193", false}}) {
        auto* b = new QToolButton(card);
        b->setText(label);
        b->setToolTip(up ? "Move Up" : "Move Down");
        connect(b, &QToolButton::clicked, this, [this, id, up = up] { sheet_.nudge(id, up); });
        top->addWidget(b);
    }
    auto* remove = new QToolButton(card);
    remove->setText("\u2715");
    remove->setToolTip("Delete this step");
    connect(remove, &QToolButton::clicked, this, [this, id] { sheet_.removeStep(id); });
    top->addWidget(remove);
    v->addLayout(top);
    return card;
}

QWidget* RunSheetView::addButton(const std::optional<std::string>& anchor) {
    auto* b = new QPushButton("\u002B Add a step", cards_->parentWidget());
    b->setObjectName("addStep");
    b->setFlat(true);
    b->setToolTip(anchor ? "Add a step of your own after this one" : "Add a step of your own before the first file");
    connect(b, &QPushButton::clicked, this, [this, anchor] { sheet_.addStep(anchor); });
    auto* holder = new QWidget(cards_->parentWidget());
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(4, 0, 0, 0);
    b->setParent(holder);
    h->addWidget(b);
    h->addStretch(1);
    return holder;
}

} // namespace quarn
