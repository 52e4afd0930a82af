/*
 * Shows the dialog that picks where in a job to resume, and starts it from there. The choices live
 * in ResumeSheetModel: widgets pass user input to it, and refresh redraws them from it whenever
 * the model or the machine controller reports a change. Showing the sheet opens the model, while
 * closing or destroying it closes the model. The boundary list is a separate item model whose rows
 * carry program line numbers, so a click can be turned back into a line. Lines are counted from 0
 * inside and from 1 on screen.
 */
#include "QuarnUI/machine/resume/ResumeFromSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/JobRun/ResumeText.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

// Makes the sheet's wrapping labels. Plain text is forced because file names and G-code pass
// through here and must not be read as markup. The secondary colour is given as a function of the
// palette, not as a fixed colour.
QLabel* sheetText(const QString& text, ViewStyle::TextStyle style, bool secondary, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ViewStyle::font(style, label->font()));
    if (secondary) {
        ViewStyle::tint(label,
                        [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    }
    return label;
}

// A range of 0 to 0 is how Qt asks for a busy bar with no progress value, which suits work whose
// length is unknown.
QProgressBar* sheetSpinner(QWidget* parent) {
    auto* spinner = new QProgressBar(parent);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 10);
    return spinner;
}

QFrame* sheetDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QString fromText(const std::string& s) { return QString::fromStdString(s); }

} // namespace

BoundaryRowsModel::BoundaryRowsModel(Units units, QObject* parent) : QAbstractListModel(parent), units_(units) {}

// Flattens the grouped marks into one list: a heading row for the toolpath, if the group has one,
// then an indented row per pass. A group with a toolpath and 3 passes gives 4 rows.
std::vector<BoundaryRowsModel::Row> BoundaryRowsModel::rows(const std::vector<ResumeMark>& marks, Units units) {
    std::vector<Row> out;
    for (const auto& group : ResumeSheetModel::groups(marks)) {
        if (group.toolpath)
            out.push_back({group.toolpath->line, fromText(ResumeText::row(*group.toolpath, units)), true, false});
        // A longer group gets a single row saying so in place of its passes. That row has no line,
        // which marks it as not selectable for the font, the click handler and rowOfLine.
        if (static_cast<int>(group.passes.size()) > ResumePoints::maxPassesListed) {
            out.push_back({std::nullopt, QString::fromUtf8(ResumeText::tooManyPasses), false, true});
            continue;
        }
        for (const auto& pass : group.passes)
            out.push_back({pass.line, fromText(ResumeText::row(pass, units)), false, true});
    }
    return out;
}

// A reset makes attached views drop their current row and scroll position, so refresh calls this
// only when the marks differ and sets the current row again afterwards.
void BoundaryRowsModel::setMarks(const std::vector<ResumeMark>& marks) {
    beginResetModel();
    rows_ = rows(marks, units_);
    endResetModel();
}

// A flat list: a valid parent is one of the rows, and rows have no children.
int BoundaryRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Display text, font and, under UserRole, the program line. The line is an invalid variant for a
// row that only carries a message.
QVariant BoundaryRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return (r.indented ? QStringLiteral("    ") : QString()) + r.text;
    case Qt::FontRole: {
        QFont f = ViewStyle::font(ViewStyle::TextStyle::callout, QFont(), r.toolpath);
        if (r.toolpath) f.setWeight(QFont::DemiBold);
        // Comes last so that a row without a line gets the caption font whatever was set before.
        if (!r.line) f = ViewStyle::font(ViewStyle::TextStyle::caption, QFont());
        return f;
    }
    case Qt::UserRole: return r.line ? QVariant(*r.line) : QVariant();
    default: return {};
    }
}

// Finds the first row for a program line, or -1. Rows without a line never match. Should a heading
// and its first pass share a line, the heading wins because it is added first.
int BoundaryRowsModel::rowOfLine(int line) const {
    for (std::size_t k = 0; k < rows_.size(); ++k)
        if (rows_[k].line == line) return static_cast<int>(k);
    return -1;
}

QString ResumeFromSheet::previewText(const std::vector<std::string>& lines, int line) {
    if (lines.empty()) return {};
    const int last = static_cast<int>(lines.size()) - 1;
    QStringList out;
    // The marker goes on the chosen line only; the others get spaces in its place. A line far past
    // the end makes the start exceed the limit, so the loop adds nothing.
    for (int k = std::max(line - 2, 0); k <= std::min(line + 2, last); ++k)
        out << (k == line ? QStringLiteral("\u25B8 ") : QStringLiteral("  ")) +
                   fromText(JobTimeText::grouped(k + 1)) + QStringLiteral("  ") + fromText(lines[static_cast<std::size_t>(k)]);
    return out.join(QChar('\n'));
}

// Builds every widget once; later changes only fill, show or hide them. The exception is the
// warning card, which refresh makes anew for each plan. The references to the controller and both
// queues are not owned here and have to outlive the sheet.
ResumeFromSheet::ResumeFromSheet(MachineControllerObject& controller, ResumeSheetModel::Request request, Units units,
                                 ResumeSheetModel::MachineOf machine, ResumeSheetModel::Start start, TaskQueue& main,
                                 TaskQueue& work, QWidget* parent)
    : QDialog(parent), controller_(controller), units_(units) {
    // Created before the widgets because filling the file list and building the checklist already
    // read from it.
    model_ = std::make_unique<ResumeSheetModel>(controller.controller(), std::move(request), std::move(machine),
                                                std::move(start), main, work);
    setWindowTitle(QString::fromUtf8(ResumeText::sheetTitle));
    setMinimumSize(560, 560);
    resize(620, 680);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 20, 20, 10);
    headerLayout->setSpacing(4);
    auto* title = new QLabel(QString::fromUtf8(ResumeText::sheetTitle), header);
    QFont tf = ViewStyle::font(ViewStyle::TextStyle::headline, font(), true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    tf.setBold(true);
    title->setFont(tf);
    headerLayout->addWidget(title);
    name_ = sheetText({}, ViewStyle::TextStyle::callout, true, header);
    headerLayout->addWidget(name_);
    outer->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 0, 20, 12);
    column->setSpacing(16);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    files_ = new QComboBox(body);
    files_->setAccessibleName(QString::fromUtf8(ResumeText::fileLabel));
    files_->setMaximumWidth(460);
    // May leave the list empty and hidden when the sources are not ready yet; refresh then tries
    // again.
    fillFiles();
    column->addWidget(files_, 0, Qt::AlignLeft);
    // The activated signal comes from the user's picks only, so setting the index in refresh does
    // not select a source. The id is read from the item's data because the list is sorted and its
    // positions do not match the request's.
    connect(files_, &QComboBox::activated, this,
            [this](int index) { model_->selectSource(files_->itemData(index).toString().toStdString()); });
    problem_ = sheetText(QString::fromUtf8(ResumeSheetModel::noLongerMatches), ViewStyle::TextStyle::callout, false, body);
    column->addWidget(problem_);
    loading_ = sheetSpinner(body);
    column->addWidget(loading_);

    choices_ = new QWidget(body);
    auto* choiceColumn = new QVBoxLayout(choices_);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    choiceColumn->setSpacing(10);
    // Builds one radio button and, if asked, a detail label under it. Passing null for the detail
    // skips the label. The buttons share choices_ as parent, which is what makes Qt treat them as
    // one exclusive group.
    const auto choiceRow = [&](ResumeSheetModel::Choice choice, const char* text, QLabel** detail) {
        auto* b = new QRadioButton(QString::fromUtf8(text), choices_);
        QFont f = ViewStyle::font(ViewStyle::TextStyle::callout, b->font(), true);
        f.setWeight(QFont::DemiBold);
        b->setFont(f);
        // Uses clicked and not toggled: refresh checks a button from code, which emits toggled but
        // not clicked, so the model is not told about its own choice.
        connect(b, &QRadioButton::clicked, this, [this, choice] { model_->setChoice(choice); });
        choiceColumn->addWidget(b);
        if (detail) {
            *detail = sheetText({}, ViewStyle::TextStyle::callout, true, choices_);
            (*detail)->setContentsMargins(26, 0, 0, 0);
            choiceColumn->addWidget(*detail);
        }
        return b;
    };
    stopped_ = choiceRow(ResumeSheetModel::Choice::stopped, ResumeText::whereItStopped, &stoppedDetail_);
    passStart_ = choiceRow(ResumeSheetModel::Choice::passStart, ResumeText::passItStoppedIn, &passDetail_);
    boundary_ = choiceRow(ResumeSheetModel::Choice::boundary, ResumeText::boundaryChoice, nullptr);
    noBoundaries_ = sheetText(QString::fromUtf8(ResumeText::noBoundaries), ViewStyle::TextStyle::callout, true, choices_);
    noBoundaries_->setContentsMargins(26, 0, 0, 0);
    choiceColumn->addWidget(noBoundaries_);
    boundaries_ = new QListView(choices_);
    rows_ = new BoundaryRowsModel(units_, this);
    boundaries_->setModel(rows_);
    boundaries_->setMaximumHeight(220);
    // Rows are one line each: uniform sizes spare the view measuring every row of a long list.
    boundaries_->setUniformItemSizes(true);
    boundaries_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* listBox = new QHBoxLayout;
    listBox->setContentsMargins(26, 0, 0, 0);
    listBox->addWidget(boundaries_);
    choiceColumn->addLayout(listBox);
    // The row saying there are too many passes has no line, so clicking it picks nothing.
    connect(boundaries_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const QVariant line = index.data(Qt::UserRole);
        if (line.isValid()) model_->pickMark(line.toInt());
    });
    line_ = choiceRow(ResumeSheetModel::Choice::line, ResumeText::lineChoice, nullptr);
    lineBox_ = new QWidget(choices_);
    auto* lineColumn = new QVBoxLayout(lineBox_);
    lineColumn->setContentsMargins(26, 0, 0, 0);
    lineColumn->setSpacing(6);
    lineField_ = new QLineEdit(lineBox_);
    lineField_->setObjectName(QStringLiteral("resumeLine"));
    lineField_->setPlaceholderText(QString::fromUtf8(ResumeText::lineChoice));
    lineField_->setFixedWidth(120);
    lineColumn->addWidget(lineField_);
    // The textEdited signal is not sent for setText, so refresh can write the model's text back
    // without causing another change.
    connect(lineField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setLineText(text.toStdString()); });
    lineColumn->addWidget(sheetText(QString::fromUtf8(ResumeText::lineCaption), ViewStyle::TextStyle::caption, true, lineBox_));
    lineMessage_ = sheetText({}, ViewStyle::TextStyle::caption, false, lineBox_);
    ViewStyle::tint(lineMessage_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
    lineColumn->addWidget(lineMessage_);
    preview_ = sheetText({}, ViewStyle::TextStyle::caption, false, lineBox_);
    // Kept as a local because the G-code box below uses the same font; the style hint lets Qt fall
    // back to another fixed-width font where this family is missing.
    QFont mono = preview_->font();
    mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    preview_->setFont(mono);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lineColumn->addWidget(preview_);
    choiceColumn->addWidget(lineBox_);
    column->addWidget(choices_);

    column->addWidget(sheetDivider(body));
    auto* preambleWidget = new QWidget(body);
    preambleBox_ = new QVBoxLayout(preambleWidget);
    preambleBox_->setContentsMargins(0, 0, 0, 0);
    preambleBox_->setSpacing(8);
    auto* preambleHeading = sheetText(QString::fromUtf8(ResumeText::preambleHeading), ViewStyle::TextStyle::callout, false,
                                      preambleWidget);
    QFont semibold = preambleHeading->font();
    semibold.setWeight(QFont::DemiBold);
    preambleHeading->setFont(semibold);
    preambleBox_->addWidget(preambleHeading);
    planSpinner_ = sheetSpinner(preambleWidget);
    preambleBox_->addWidget(planSpinner_);
    preamble_ = sheetText({}, ViewStyle::TextStyle::callout, true, preambleWidget);
    preamble_->setObjectName(QStringLiteral("resumePreamble"));
    preambleBox_->addWidget(preamble_);
    gcodeToggle_ = new QToolButton(preambleWidget);
    gcodeToggle_->setText(QString::fromUtf8(ResumeText::gcodeDisclosure));
    gcodeToggle_->setCheckable(true);
    gcodeToggle_->setArrowType(Qt::RightArrow);
    gcodeToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    gcodeToggle_->setAutoRaise(true);
    preambleBox_->addWidget(gcodeToggle_);
    gcode_ = new QPlainTextEdit(preambleWidget);
    gcode_->setReadOnly(true);
    gcode_->setFont(mono);
    gcode_->setMaximumHeight(140);
    gcode_->hide();
    preambleBox_->addWidget(gcode_);
    // Sets the arrow and shows the box at once, without waiting for a refresh. The box stays
    // hidden while the model has no plan to show.
    connect(gcodeToggle_, &QToolButton::toggled, this, [this](bool open) {
        gcodeToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        gcode_->setVisible(open && model_->plan());
    });
    column->addWidget(preambleWidget);

    column->addWidget(sheetDivider(body));
    auto* checklist = new QWidget(body);
    auto* checkColumn = new QVBoxLayout(checklist);
    checkColumn->setContentsMargins(0, 0, 0, 0);
    checkColumn->setSpacing(6);
    auto* checkHeading = sheetText(QString::fromUtf8(ResumeText::checklistHeading), ViewStyle::TextStyle::callout, false,
                                   checklist);
    checkHeading->setFont(semibold);
    checkColumn->addWidget(checkHeading);
    // Each box captures its own index by value, and checks_ is filled in the same order, so box k
    // always stands for entry k of the model's checklist.
    for (std::size_t k = 0; k < model_->checklist().size(); ++k) {
        auto* box = new QCheckBox(fromText(model_->checklist()[k]), checklist);
        connect(box, &QCheckBox::toggled, this, [this, k](bool on) { model_->setCheck(k, on); });
        checks_.push_back(box);
        checkColumn->addWidget(box);
    }
    column->addWidget(checklist);
    column->addStretch(1);

    outer->addWidget(sheetDivider(this));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 20, 20, 20);
    connectFirst_ = sheetText(fromText(ResumeText::connectFirst(controller.controller().noun())),
                              ViewStyle::TextStyle::caption, true, this);
    connectFirst_->setWordWrap(false);
    bar->addWidget(connectFirst_);
    bar->addStretch(1);
    auto* cancel = new QPushButton(QString::fromUtf8(ResumeText::cancel), this);
    start_ = new QPushButton(QString::fromUtf8(ResumeText::start), this);
    start_->setObjectName(QStringLiteral("resumeStart"));
    // Enter presses Start, though only while refresh has left the button enabled.
    start_->setDefault(true);
    bar->addWidget(cancel);
    bar->addWidget(start_);
    outer->addLayout(bar);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(start_, &QPushButton::clicked, this, [this] {
        // The sheet closes first; the window then starts the job.
        model_->start([this] { accept(); });
    });
    // Connected last, because refresh touches nearly every widget and all of them must exist
    // before the first call. This callback is a plain function and is not dropped by Qt with the
    // sheet, which is why the destructor clears it.
    model_->onChange = [this] { refresh(); };
    // The change flags are ignored: any controller change redraws the sheet, since its connection
    // state affects what is shown. Having this as context ends the connection with the sheet.
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t) { refresh(); });
}

// The callback is cleared before closing, so that nothing the model does while closing can call
// refresh on a sheet being destroyed.
ResumeFromSheet::~ResumeFromSheet() {
    model_->onChange = nullptr;
    model_->close();
}

// Covers the four choices; null is returned only for a value outside them. Refresh uses the result
// without a test, so a new choice needs a button here.
QRadioButton* ResumeFromSheet::choiceButton(ResumeSheetModel::Choice choice) const {
    switch (choice) {
    case ResumeSheetModel::Choice::stopped: return stopped_;
    case ResumeSheetModel::Choice::passStart: return passStart_;
    case ResumeSheetModel::Choice::boundary: return boundary_;
    case ResumeSheetModel::Choice::line: return line_;
    }
    return nullptr;
}

// The model is opened on showing and not on construction. The direct refresh fills the widgets
// even if opening reports no change by itself.
void ResumeFromSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    model_->open();
    refresh();
}

// The destructor closes the model as well, for a sheet that ends without a close event, so close
// may be called twice.
void ResumeFromSheet::closeEvent(QCloseEvent* event) {
    model_->close();
    QDialog::closeEvent(event);
}

// Fills the file list once, when the sources are final. While the model is preparing, or the
// request still has its complete member set, the list stays hidden and unfilled. Refresh tests
// filesFilled_ before calling, since a call after filling would hide the list.
void ResumeFromSheet::fillFiles() {
    if (filesFilled_ || model_->preparing() || model_->request().complete) {
        files_->setVisible(false);
        return;
    }
    // Set even when there are no sources, so the empty case in refresh is handled once and not on
    // each later change.
    filesFilled_ = true;
    // Sorted for display only; the model's own order is left alone.
    const auto sorted = DisplayOrder::sorted(model_->request().sources,
                                             [](const ResumeSheetModel::Source& s) { return s.title; });
    for (const auto& s : sorted) files_->addItem(fromText(s.title), fromText(s.id));
    // With a single file there is nothing to choose, so the list shows from two files up.
    files_->setVisible(sorted.size() >= 2);
}

// Brings every widget in line with the model and controller. It can run often, so costly or
// disruptive updates, such as the boundary rows, the typed text and the plan, are made only when
// their content changed.
void ResumeFromSheet::refresh() {
    const auto& m = *model_;
    // Repeats the conditions of fillFiles so that the test for empty sources runs only after a
    // real fill. Closing is put off to the event loop, letting this call finish first.
    if (!filesFilled_ && !m.preparing() && !m.request().complete) {
        fillFiles();
        // Completed with nothing to resume from: the sheet has nothing to show.
        if (m.request().sources.empty()) QTimer::singleShot(0, this, &QDialog::reject);
    }
    const auto* source = m.source();
    // No source may be selected yet, in which case the name label is emptied and hidden.
    name_->setText(source ? fromText(source->name) : QString());
    name_->setVisible(source != nullptr);
    {
        const QSignalBlocker block(files_);
        // An id that is not in the list gives -1, which leaves the combo box without a selection.
        files_->setCurrentIndex(files_->findData(fromText(m.sourceID())));
    }
    const auto& loaded = m.loaded();
    problem_->setVisible(m.loadProblem().has_value());
    // Covers both waiting states: nothing loaded yet, and loaded but not ready. The next line
    // takes the spinner away when loading failed, as there is nothing more to wait for.
    loading_->setVisible(!loaded || !loaded->ready);
    if (!loaded && m.loadProblem()) loading_->hide();
    choices_->setVisible(loaded && loaded->ready);
    // Everything inside reads the loaded program, so it is skipped, and the choices hidden, until
    // that is ready.
    if (loaded && loaded->ready) {
        const bool hasStop = loaded->stop.has_value();
        stopped_->setVisible(hasStop);
        stoppedDetail_->setVisible(hasStop);
        if (hasStop)
            stoppedDetail_->setText(fromText(ResumeText::stoppedDetail(loaded->stop->line + 1, loaded->stop->matchedPosition,
                                                                       controller_.controller().noun())));
        passStart_->setVisible(loaded->passStart.has_value());
        passDetail_->setVisible(loaded->passStart.has_value());
        if (loaded->passStart) passDetail_->setText(fromText(ResumeText::markDetail(*loaded->passStart)));
        choiceButton(m.choice())->setChecked(true);
        const bool boundaryShown = m.choice() == ResumeSheetModel::Choice::boundary;
        // The marks last shown are kept for comparison. Without it every controller update would
        // reset the list and lose the user's scroll position.
        if (!shownMarks_ || *shownMarks_ != loaded->marks) {
            shownMarks_ = loaded->marks;
            rows_->setMarks(loaded->marks);
        }
        noBoundaries_->setVisible(boundaryShown && loaded->marks.empty());
        boundaries_->setVisible(boundaryShown && !loaded->marks.empty());
        if (m.markLine()) {
            // A picked line may have no row of its own, for instance when its group was too long
            // to list; the current row is then left as it is.
            const int row = rows_->rowOfLine(*m.markLine());
            if (row >= 0) boundaries_->setCurrentIndex(rows_->index(row));
        }
        lineBox_->setVisible(m.choice() == ResumeSheetModel::Choice::line);
        // Writing the same text again would move the cursor to the end while the user is typing,
        // so only a real difference is written.
        if (lineField_->text().toStdString() != m.lineText()) lineField_->setText(fromText(m.lineText()));
        // Without a valid line the message giving the allowed range shows; with one, the preview
        // takes its place.
        const auto chosen = m.chosenLine();
        const auto& lines = loaded->program.program.lines;
        lineMessage_->setVisible(!chosen);
        lineMessage_->setText(fromText(ResumeText::lineRange(static_cast<long long>(lines.size()))));
        preview_->setVisible(chosen.has_value());
        if (chosen) preview_->setText(previewText(lines, *chosen));
    }
    // The plan shown must be the chosen start's; until it is, the spinner shows.
    const bool current = m.planIsCurrent();
    // Spinner and plan widgets are opposites, so the steps of an earlier choice are never on view
    // while a new plan is being worked out.
    planSpinner_->setVisible(!current);
    preamble_->setVisible(current);
    gcodeToggle_->setVisible(current);
    gcode_->setVisible(current && gcodeToggle_->isChecked());
    // The text, card and G-code are rebuilt only for a plan other than the last one shown. The
    // plan is read only when it is current.
    if (current && shownPlan_ != m.plan()) {
        shownPlan_ = m.plan();
        const auto& plan = *m.plan();
        preamble_->setText(fromText(ResumeText::describe(plan, units_)));
        // Deleting a widget also removes it from its layout and parent. The pointer is cleared
        // because the new plan may have no warnings, and the visibility call below tests it.
        delete checkCard_;
        checkCard_ = nullptr;
        if (!plan.warnings().empty()) {
            checkCard_ = new AdviceCard(AdviceTone::warning, QString::fromUtf8(ResumeText::checkTitle),
                                        fromText(ResumeText::checkMessage(plan.warnings())), QString(), std::nullopt,
                                        nullptr, this);
            // Placed by the toggle's present position, so the card always lands between the
            // description and the G-code toggle.
            preambleBox_->insertWidget(preambleBox_->indexOf(gcodeToggle_), checkCard_);
        }
        QStringList text;
        for (const auto& line : plan.preamble) text << fromText(line);
        // Adds the program line that follows the preamble, to show where the job picks up. With a
        // preamble count of 6 that is plan.lines[6], the seventh entry; a count at or past the end
        // adds an empty line instead.
        const auto next = static_cast<std::size_t>(plan.preambleCount());
        text << (next < plan.lines.size() ? fromText(plan.lines[next]) : QString());
        gcode_->setPlainText(text.join(QChar('\n')));
    }
    // The card outlives a change of choice until the next plan arrives, so it is hidden meanwhile
    // with the rest of the old plan.
    if (checkCard_) checkCard_->setVisible(current);
    for (std::size_t k = 0; k < checks_.size(); ++k) {
        // The boxes report through toggled, which setChecked does emit, so without the blocker
        // each refresh would send the model's own state back to it as a user change.
        const QSignalBlocker block(checks_[k]);
        // A box beyond the end of the model's list shows as unchecked.
        checks_[k]->setChecked(k < m.checks().size() && m.checks()[k]);
    }
    connectFirst_->setVisible(!controller_.controller().fields().connected);
    // The model alone decides whether the job may start; the checks and the connection are not
    // tested again here.
    start_->setEnabled(m.canStart());
}

} // namespace quarn
