/*
 * Builds the router window's job card and keeps it current. buildJob() makes the widgets once and
 * wires their buttons to the controller, the model and the resume sheet. refreshJob() then takes
 * the controller's fields and the planned runs, works out which run is done, running or next, and
 * sets texts, visibility and enabling from that. The rows are left to rebuildRows(), which
 * replaces them when what they show has changed. A refresh must call runs() before it reads the
 * readiness, and must enable the row buttons after the rows are rebuilt.
 */
#include "QuarnUI/machine/windows/CNCControlWindow.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/machine/widgets/MachineLayout.h"
#include "QuarnUI/machine/widgets/MachineWidgetParts.h"
#include "QuarnUI/machine/windows/CNCWindowParts.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/machine/windows/MachineWindowRules.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/registry/SheetRegistry.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

using namespace MachineWindow;

// Job ---------------------------------------------------------------------------------

QWidget* CNCControlWindow::buildJob() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(new ResumeOfferCard(
        *object_, [this] { openResume(); },
        [this] {
            // The router is read when the button is pressed, so the answer follows the machine
            // selected at that moment.
            const RouterMachine r = router();
            // The card setting is copied into the action, so a change made while the spindle
            // question is open doesn't alter what was asked for.
            auto again = [this, fromCard = r.runFromCard] { controller().startOver(fromCard, {}); };
            if (r.spindle == RouterMachine::Spindle::manual) confirmStart(again);
            else again();
        },
        body));
    col->addWidget(new BackgroundWarningCard(*object_, body));
    col->addWidget(new MachineStopCard(*object_, body));
    col->addWidget(new TravelPromptCard(*object_, body));
    // The row reads the setting through a function instead of keeping a value. A change is made on
    // a copy of the router and takes effect through save().
    cardChoice_ = new CardChoiceRow(
        *object_, [this] { return router().runFromCard; },
        [this](bool on) {
            RouterMachine m = router();
            m.runFromCard = on;
            save(m);
        },
        body);
    col->addWidget(cardChoice_);

    auto* emptyBody = new QWidget;
    auto* emptyCol = new QVBoxLayout(emptyBody);
    emptyCol->setContentsMargins(0, 0, 0, 0);
    // The notices come from a factory that may not be set. Without it, a fixed sentence stands in,
    // so the empty state still has something to show.
    if (ReadinessNoticesSlot::factory())
        emptyCol->addWidget(ReadinessNoticesSlot::factory()(model_.toolpaths, model_.changes, false, emptyBody));
    else
        emptyCol->addWidget(secondaryCaption(QStringLiteral("No router toolpaths are ready to run."),
                                             ViewStyle::TextStyle::caption, emptyBody));
    emptyState_ = new JobEmptyState(QStringLiteral("square.stack.3d.down.right"), emptyBody, body);
    col->addWidget(emptyState_);
    // Disabled here, and refreshJob() changes its text and visibility but not that. It shows where
    // the run button will be while toolpaths exist but none can be run.
    emptyRun_ = new QPushButton(QStringLiteral("Run"), body);
    emptyRun_->setEnabled(false);
    col->addWidget(emptyRun_);

    // The message is a blank for now. refreshJob() puts in the real one before the card has a
    // warning to show.
    tooDeep_ = new AdviceCard(AdviceTone::danger, QStringLiteral("Deeper than the material"), QStringLiteral(" "),
                              QStringLiteral("arrow.down.to.line"), std::nullopt, nullptr, body);
    col->addWidget(tooDeep_);
    rows_ = new QWidget(body);
    rows_->setObjectName(QStringLiteral("jobRows"));
    // Giving the layout its widget installs it, which is why layout() works on the next line and
    // again in rebuildRows().
    new QVBoxLayout(rows_);
    rows_->layout()->setContentsMargins(0, 0, 0, 0);
    rows_->layout()->setSpacing(4);
    col->addWidget(rows_);
    runNote_ = secondaryCaption({}, ViewStyle::TextStyle::caption, body);
    col->addWidget(runNote_);
    estimate_ = secondaryCaption({}, ViewStyle::TextStyle::callout, body);
    estimate_->setObjectName(QStringLiteral("jobEstimate"));
    col->addWidget(estimate_);
    guidance_ = secondaryCaption({}, ViewStyle::TextStyle::caption, body);
    guidance_->setObjectName(QStringLiteral("jobGuidance"));
    col->addWidget(guidance_);

    jobFirst_ = new QPushButton(body);
    jobFirst_->setObjectName(QStringLiteral("jobPauseResume"));
    stop_ = new QPushButton(QStringLiteral("Stop"), body);
    stop_->setObjectName(QStringLiteral("jobStop"));
    for (auto* b : {jobFirst_, stop_}) {
        // Inside a dialog, Qt makes push buttons auto-default, and Enter could then press one.
        // Pausing or stopping a machine must take a deliberate click.
        b->setAutoDefault(false);
        b->setMinimumHeight(MachineLayout::jobControlHeight);
    }
    // The click goes by the job's state at that moment, not by the button's text. A hold can exist
    // without a job, so resumesHeld() is asked as well; if nothing matches, the click does
    // nothing.
    connect(jobFirst_, &QPushButton::clicked, this, [this] {
        const auto state = controller().fields().jobState;
        if (state == GrblJobState::running) controller().connection().pause();
        else if (state == GrblJobState::paused || state == GrblJobState::heldOnError || controller().resumesHeld())
            controller().connection().resume();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        // cardStop() gets the first chance. Only when it returns false is the stop sent over the
        // connection.
        if (!controller().cardStop()) controller().connection().stop();
    });
    auto* controls = new QWidget(body);
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(8);
    controlRow->addWidget(jobFirst_, 1);
    controlRow->addWidget(stop_, 1);
    col->addWidget(controls);
    // The pause card gets a function, not a value, so its answer follows the export settings in
    // force when it asks.
    col->addWidget(new ProgramPauseCard(*object_, [this] { return JobOutputMachines::moduleCombines(model_.exports.exportContext()); }, body));
    col->addWidget(new JobProgressBlock(*object_, body));
    // make() can return null, and then the card simply has no such line.
    if (auto* whole = WholeJobLineSlot::make(model_.exports, model_.machines, model_.changes, body)) col->addWidget(whole);
    col->addWidget(divider(body));
    runSheet_ = machineButton(QStringLiteral("Run Sheet\u2026"), body);
    runSheet_->setObjectName(QStringLiteral("runSheet"));
    runSheet_->setToolTip(QStringLiteral("What to do at the machine, file by file: tick steps off, add notes, print it"));
    connect(runSheet_, &QPushButton::clicked, this, [this] {
        // Checked again on the click, although refreshJob() disables the button without a sheet:
        // the state may have changed since the last refresh.
        if (SheetRegistry::hasSheet(ViewRequests::Sheet::runSheet))
            model_.view.setSheetShown(ViewRequests::Sheet::runSheet, true);
    });
    resumeFrom_ = machineButton(QStringLiteral("Resume from\u2026"), body);
    resumeFrom_->setObjectName(QStringLiteral("resumeFrom"));
    resumeFrom_->setToolTip(
        QStringLiteral("Start a file partway through: where it stopped, at a toolpath or pass, or from a line"));
    connect(resumeFrom_, &QPushButton::clicked, this, [this] { openResume(); });
    runFile_ = machineButton(QStringLiteral("Run G-code File\u2026"), body);
    runFile_->setObjectName(QStringLiteral("runFile"));
    connect(runFile_, &QPushButton::clicked, this, [this] { chooseAndRunFile(); });
    col->addWidget(fillRow({runSheet_, resumeFrom_, runFile_}, body));
    return body;
}

QPushButton* CNCControlWindow::runButton(std::size_t index) const {
    // With three rows, index 2 gives the last button and index 3 gives null.
    return index < runButtons_.size() ? runButtons_[index] : nullptr;
}

// Compares a text of the wanted rows with the one on screen and returns early if they match.
// Otherwise it deletes the rows and makes them all again. Leaving unchanged rows alone keeps focus
// and a half-finished click on a button from being lost in a routine refresh.
void CNCControlWindow::rebuildRows(const std::vector<MachineRuns::Run>& runs, const JobList& list) {
    // Whatever a row draws must be part of this key, or the row would go stale on screen. A run
    // not ticked that is next in line ends in "-N", and once it is running and no longer next, in
    // "-R".
    std::string key;
    for (std::size_t i = 0; i < runs.size(); ++i)
        key += runs[i].stepID + runTitle(i, runs[i]) + runDetail(runs[i]) + (list.ticked[i] ? "T" : "-") +
               (list.running == i ? "R" : "") + (list.next == i ? "N" : "") + "\n";
    if (key == shownRows_) return;
    shownRows_ = key;
    auto* layout = rows_->layout();
    // takeAt() hands over the layout item, and deleting an item doesn't delete its widget. Both
    // are deleted here, or the old rows would stay visible under the new ones.
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old buttons died with their rows, so these pointers must go before the new ones are
    // added.
    runButtons_.clear();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto* row = new QWidget(rows_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        // A tick wins over running: a ticked run that is run again keeps its check mark.
        const bool ticked = list.ticked[i];
        const bool running = list.running == i;
        const QString symbol = ticked ? QStringLiteral("checkmark.circle.fill")
                                      : running ? QStringLiteral("play.circle.fill") : QStringLiteral("circle");
        // A run not yet made is drawn in the grey of the scheme in force.
        auto* status = ViewStyle::secondarySymbol(symbol, 16, row, [ticked, running](const QPalette& p) {
            return ticked ? QColor(0x34, 0xA8, 0x53) : running ? QColor(0x1E, 0x78, 0xF0) : ViewStyle::secondary(p);
        });
        status->setAccessibleName(ticked ? QStringLiteral("Ticked off on the run sheet")
                                         : running ? QStringLiteral("Running") : QStringLiteral("Not run yet"));
        if (ticked) status->setToolTip(QStringLiteral("Ticked off on the run sheet"));
        h->addWidget(status, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(qs(runTitle(i, runs[i])), row);
        // Plain text stops Qt from reading a title with angle brackets as markup.
        title->setTextFormat(Qt::PlainText);
        title->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, title->font(), true));
        texts->addWidget(title);
        texts->addWidget(secondaryCaption(qs(runDetail(runs[i])), ViewStyle::TextStyle::caption, row));
        h->addLayout(texts, 1);
        auto* run = new QPushButton(ticked ? QStringLiteral("Run Again") : QStringLiteral("Run"), row);
        // Names count from one, so the run at index 0 has the button "run1".
        run->setObjectName(QStringLiteral("run%1").arg(i + 1));
        run->setAutoDefault(false);
        // The next run stands out only while no run is under way. A running job therefore leaves
        // the list without a default button.
        const bool prominent = list.next == i && !list.running;
        run->setDefault(prominent);
        run->setProperty("prominent", prominent);
        // The position is copied, as the loop variable is gone by the time of the click.
        connect(run, &QPushButton::clicked, this, [this, i] { requestRun(i); });
        h->addWidget(run, 0, Qt::AlignTop);
        runButtons_.push_back(run);
        layout->addWidget(row);
    }
}

// Sets the whole card from one reading of the controller. The notes are costlier and are kept
// between calls, see the outside test below.
void CNCControlWindow::refreshJob(bool outside) {
    const auto& c = controller();
    const auto& f = c.fields();
    // Comes before the readiness is read: planning the runs is what fills it.
    const auto& all = runs();
    const auto& readiness = *readiness_;
    const bool busy = f.jobState != GrblJobState::none || c.cardBusy();
    // The job's first step id tells which run is under way. Without step ids there is no running
    // row, even if the machine is busy.
    const auto list = jobList(all, done(), busy, f.stepIDs.empty() ? std::nullopt : std::optional(f.stepIDs.front()));
    const bool empty = all.empty();
    emptyState_->setVisible(empty);
    // Counts toolpaths that exist in whatever state. The disabled Run button appears when there
    // are some but no runs came out of them; with no toolpaths at all, the notices stand alone.
    const auto counted = readiness.ready.size() + readiness.computing.size() + readiness.stale.size() +
                         readiness.failed.size();
    emptyRun_->setVisible(empty && counted > 0);
    emptyRun_->setText(readiness.computing.empty() ? QStringLiteral("Run")
                                                   : qs(ToolpathReadiness::waiting(std::int64_t(readiness.computing.size()))));
    if (outside || !notesRead_) {
        notesRead_ = true;
        deep_.reset();
        runNoteText_.reset();
        if (!empty) {
            runNoteText_ = JobOutputMachines::routerRunNote(model_.exports.exportContext(), router());
        const auto& results = model_.generation.results();
            // Warnings are looked up by toolpath id. A toolpath without a result counts as having
            // none.
            deep_ = ToolpathReadiness::tooDeepMessage(readiness.tooDeepNames(model_.document.project(), [&](const Uuid& id) {
                auto it = results.find(id);
                return it == results.end() ? std::vector<std::string>{} : it->second.warnings;
            }));
        }
    }
    const auto& deep = deep_;
    tooDeep_->setVisible(deep.has_value());
    if (deep && qs(*deep) != shownTooDeep_) {
        shownTooDeep_ = qs(*deep);
        tooDeep_->setMessage(shownTooDeep_);
    }
    rows_->setVisible(!empty);
    rebuildRows(all, list);
    const bool move = canMove();
    // Follows rebuildRows(), since freshly made buttons start out enabled.
    for (auto* b : runButtons_) b->setEnabled(move);
    const auto& note = runNoteText_;
    runNote_->setVisible(note.has_value());
    if (note) runNote_->setText(qs(*note));
    const bool estimate = !empty && showsEstimate(list);
    estimate_->setVisible(estimate);
    if (estimate) {
        // Adds up all runs, the ticked ones too: runs of 60 and 90 seconds give 150, whichever of
        // them is done.
        double total = 0;
        for (const auto& r : all) total += r.seconds;
        estimate_->setText(qs(JobTimeText::estimated(total)));
    }
    const auto g = empty ? std::nullopt : guidance(all, list, model_.document.project().job.units);
    guidance_->setVisible(g.has_value());
    if (g) {
        guidance_->setText(qs(g->text));
        guidance_->setToolTip(qs(g->tooltip));
        // A hint about the order is drawn in the quiet secondary colour, other guidance in the
        // warning colour.
        const bool hint = g->orderHint;
        ViewStyle::tint(guidance_, [hint](QPalette& p) {
            p.setColor(QPalette::WindowText, hint ? ViewStyle::secondary(p) : ViewStyle::warningText(p));
        });
    }
    switch (f.jobState) {
    case GrblJobState::none:
        // A hold from before the connection is resumed here too.
        jobFirst_->setVisible(c.heldBeforeIdentity().has_value());
        // The button can show while disabled: a hold is known, but it can't be resumed yet.
        jobFirst_->setText(QStringLiteral("Resume"));
        jobFirst_->setEnabled(c.resumesHeld());
        break;
    case GrblJobState::running:
        jobFirst_->setVisible(true);
        jobFirst_->setText(QStringLiteral("Pause"));
        jobFirst_->setEnabled(true);
        break;
    case GrblJobState::paused:
    case GrblJobState::heldOnError:
        jobFirst_->setVisible(true);
        jobFirst_->setText(QStringLiteral("Resume"));
        jobFirst_->setEnabled(true);
        break;
    case GrblJobState::stopping:
        jobFirst_->setVisible(true);
        jobFirst_->setText(QStringLiteral("Stopping\u2026"));
        // A stop is already on its way, so there is nothing left to pause or resume.
        jobFirst_->setEnabled(false);
        break;
    }
    // Depends on the connection alone, so Stop also works when no job is known to this window.
    stop_->setEnabled(f.connected);
    stop_->setToolTip(qs(stopHelp(router())));
    runSheet_->setEnabled(SheetRegistry::hasSheet(ViewRequests::Sheet::runSheet));
    // Needs an idle machine and something to resume: a run of this project, or the program
    // remembered from an earlier job, which is enough even when the project has no runs.
    resumeFrom_->setEnabled(f.jobState == GrblJobState::none && !c.cardBusy() &&
                            (!empty || f.resumeProgram.has_value()));
    runFile_->setEnabled(move);
}

} // namespace quarn
