/*
 * Runs the router window: keeps the selected machine, plans the project's files as runs and takes
 * a run or a resume from the button to streaming. The plan is cached in runs_, dropped when the
 * model, the machine or the motion limits change, and made again when runs() is next called. A
 * press goes through requestRun(), askFieldsThenStart() and startOrConfirm() to start(), and the
 * steps before start() may stop to ask the user something. start() renders the program in the
 * background and comes back to the main thread to stream it. Callbacks that may outlast the window
 * hold a QPointer and test it first.
 */
#include "QuarnUI/machine/windows/CNCControlWindow.h"

#include "QuarnUI/machine/widgets/WindowGrowth.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QDoubleValidator>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "QuarnCore/Export/ExportSnapshot.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/JobRun/ResumeText.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/machine/widgets/JogPad.h"
#include "QuarnUI/machine/widgets/MachineHeader.h"
#include "QuarnUI/machine/widgets/MachineLayout.h"
#include "QuarnUI/machine/widgets/MachineWidgetParts.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/machine/windows/MachineWindowRules.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

using namespace MachineWindow;

namespace {

// The whole machine as JSON text, so an edit to a saved field changes the key even though the id
// stays the same. refreshWindow() uses this to notice that a plan is out of date.
std::string machineKey(const RouterMachine& r) { return r.toJson().dump(); }

// Changes that can alter the planned files or their times. A topic left out here would leave
// runs() returning an old plan.
constexpr std::uint32_t planTopics = std::uint32_t(ModelChanges::Topic::Project) | std::uint32_t(ModelChanges::Topic::Results) |
                                     std::uint32_t(ModelChanges::Topic::Computing) |
                                     std::uint32_t(ModelChanges::Topic::Recalc) | std::uint32_t(ModelChanges::Topic::Layers) |
                                     std::uint32_t(ModelChanges::Topic::Stores);

} // namespace

CNCControlWindow::CNCControlWindow(Facets model, QWidget* parent)
    : MachineWindowBase(shared(model), model.machines.cncController(), MachineKind::router,
                        QStringLiteral("Machine"), "machine", cncWideWidth, parent),
      model_(model) {
    setObjectName(QStringLiteral("cncWindow"));
    setWindowTitle(QStringLiteral("DAD Odediri"));
    setMinimumSize(580, 600);
    resize(defaultWidth, defaultHeight);
    fitWindowToScreen(*this);
    fitWindowToScreenWhenFramed(*this);
    connect(&model_.changes, &ModelChanges::changed, this, [this](ModelChanges::Change change) {
        // The plan is only dropped here. Several changes in a row then cost one new plan, made
        // when runs() is next asked.
        if (std::uint32_t(change) & planTopics) runs_.reset();
        // Not yet on the screen, the request waits for it rather than going unanswered.
        if (change.testFlag(ModelChanges::Topic::Windows) && model_.view.cncEditorRequest())
            appearWhenOnScreen(0);
    });
    // Comes last, when model_ is set. A virtual call made from the base constructor would not
    // reach this class's overrides, so building waits for this body.
    build();
}

CNCControlWindow::~CNCControlWindow() = default;

RouterMachine CNCControlWindow::router() const {
    // With no selection a generic router stands in, so callers need no empty case. The result is a
    // copy: a change to it counts only once it is passed to save() or update().
    return model_.machines.routers().selected().value_or(RouterMachine::generic());
}

// Plans on demand and returns a reference into runs_, which is dead after the next reset. Code
// that keeps the list across other calls takes a copy, as start() and openResume() do.
const std::vector<MachineRuns::Run>& CNCControlWindow::runs() {
    // The runs' times are the ones their streaming will be estimated with: the controller's limits once reported.
    const auto limits = controller().motionLimits();
    // The limits count as part of the plan: when the controller reports new ones, the old times no
    // longer hold and the runs are planned again.
    if (runs_ && limits != runsLimits_) runs_.reset();
    if (!runs_) {
        const RouterMachine r = router();
        // Key and limits are recorded together with the plan they belong to; the later comparisons
        // are only right if all three are set in the same pass.
        runsKey_ = machineKey(r);
        runsLimits_ = limits;
        ++replans_;
        runs_ = MachineRuns::routerRuns(model_.exports.exportContext(), model_.exports.jobTimes(), r, false, limits);
        // Taken in the same pass as the runs, so the readiness and the list describe the same
        // state of the project.
        readiness_ = model_.toolpaths.toolpathReadiness(MachineKind::router);
    }
    return *runs_;
}

bool CNCControlWindow::canMove() const { return MachineWindow::canMove(Gate::of(controller())); }

const std::set<std::string>& CNCControlWindow::done() const { return model_.document.project().runSheet->done; }

double CNCControlWindow::setting(const char* key, double fallback) const {
    return model_.settings.number(key).value_or(fallback);
}

// The jog keys hold their own copy of the steps and feed, so they are given the new values at once
// and the next key press uses them.
void CNCControlWindow::store(const char* key, double value) {
    model_.settings.setValue(key, value);
    keys_->setSettings(jogSettings());
}

// The depth depends on the planned runs and on which of them are ticked as done. As it calls
// runs(), asking for the floor can set off a new plan.
std::optional<double> CNCControlWindow::floor() { return clearedFloor(runs(), done()); }

// Topic 0 marks a change from outside the controller. refreshWindow() then compares the machine's
// key and drops the plan if the edit altered it.
void CNCControlWindow::save(const RouterMachine& machine) {
    model_.machines.routers().update(machine);
    refresh(0);
}

// Machine row and connecting ----------------------------------------------------------

std::vector<std::pair<Uuid, std::string>> CNCControlWindow::machineList() const {
    std::vector<std::pair<Uuid, std::string>> list;
    for (const auto& m : model_.machines.routers().machines())
        list.emplace_back(m.id, m.name);
    return list;
}

Uuid CNCControlWindow::selectionID() const {
    return model_.machines.routers().selectedID().value_or(router().id);
}

void CNCControlWindow::select(const Uuid& id) {
    model_.machines.routers().setSelectedID(id);
    // Dropped before the refresh, so that the rows are drawn from a plan for the newly selected
    // machine.
    runs_.reset();
    refresh(0);
}

QString CNCControlWindow::summary() const { return qs(cncSummary(router(), model_.document.project().job.units)); }

QList<QWidget*> CNCControlWindow::headerActions() {
    QList<QWidget*> actions;
    // Without a registered editor no Edit button is made, and addMachine() skips opening one for
    // the same reason.
    if (hasEditor()) {
        edit_ = new QPushButton(QStringLiteral("Edit\u2026"));
        edit_->setObjectName(QStringLiteral("editMachine"));
        edit_->setAutoDefault(false);
        connect(edit_, &QPushButton::clicked, this, [this] { openEditor(); });
        actions << edit_;
    }
    addMenu_ = new QPushButton(QStringLiteral("Add Machine"));
    addMenu_->setObjectName(QStringLiteral("addMachine"));
    addMenu_->setAutoDefault(false);
    auto* menu = new QMenu(addMenu_);
    // The presets are held as functions and called on the click, so each choice adds a newly made
    // machine.
    const std::pair<const char*, RouterMachine (*)()> entries[] = {
        {"GRBL Machine", &RouterMachine::generic},
        {"Marlin Machine (MPCNC, LowRider)", &RouterMachine::marlinMachine},
        {"Next Wave Shark", &RouterMachine::nextWaveShark},
        {"Onefinity / Buildbotics", &RouterMachine::onefinityMachine},
    };
    for (const auto& [title, make] : entries)
        menu->addAction(QString::fromUtf8(title), this, [this, make = make] { addMachine(make()); });
    addMenu_->setMenu(menu);
    actions << addMenu_;
    return actions;
}

void CNCControlWindow::addMachine(RouterMachine machine) {
    // A fresh id for each addition: choosing the same preset twice gives two separate machines,
    // not two entries that share one id.
    machine.id = Uuid::random();
    const RouterMachine added = model_.machines.routers().add(machine);
    // Selects the id of the machine as add() returned it. This has to precede openEditor(), which
    // edits whatever router is selected.
    model_.machines.routers().setSelectedID(added.id);
    runs_.reset();
    refresh(0);
    if (hasEditor()) openEditor();
}

std::optional<std::string> CNCControlWindow::savedPort() const { return router().port; }

void CNCControlWindow::connectMachine() {
    wifiHelp_.connectPressed();
    RouterMachine m = router();
    // The port the controller has in use replaces the saved one and is stored before connecting.
    // If the controller has none, the saved port stays.
    if (const auto& port = controller().fields().port) m.port = *port;
    model_.machines.routers().update(m);
    const Uuid id = m.id;
    QPointer<CNCControlWindow> self(this);
    Machines* machines = &model_.machines;
    // The callback holds the machine store and an id instead of the window, so its work doesn't
    // depend on the window still being open. The store has to outlive it.
    controller().connect(m, [machines, id](const MachineConnection& connection) {
        // The machine is looked up again and only its connection changes; saving m here would undo
        // edits made since the press. If the machine has been removed, nothing is stored.
        // Returning straight after the update also avoids walking on through a list that was just
        // changed.
        for (auto machine : machines->routers().machines())
            if (machine.id == id) {
                machine.connection = connection;
                machines->routers().update(machine);
                return;
            }
    });
}

MachineConnection CNCControlWindow::savedConnection() const { return router().connection; }

void CNCControlWindow::storeConnection(const MachineConnection& connection) {
    RouterMachine m = router();
    m.connection = connection;
    save(m);
}

std::vector<Macro> CNCControlWindow::macros() const { return router().macros; }
ControllerFamily CNCControlWindow::family() const { return router().family(); }

void CNCControlWindow::saveMacros(const std::vector<Macro>& macros) {
    RouterMachine m = router();
    m.macros = macros;
    save(m);
}

bool CNCControlWindow::hasEditor() const { return static_cast<bool>(MachineEditors::router()); }

void CNCControlWindow::openEditor() {
    if (!hasEditor()) return;
    const RouterMachine machine = router();
    // The editor's answers may come after this window has closed, so both callbacks test the
    // pointer before they use it.
    QPointer<CNCControlWindow> self(this);
    MachineEditors::router()(
        this, machine,
        [self](const RouterMachine& edited) {
            if (self) self->save(edited);
        },
        [self](const Uuid& id) {
            if (!self) return;
            // Needs no reset of the runs: if the selected machine was removed, router() now gives
            // another one and refreshWindow() sees that the key differs. If a different machine
            // was removed, the plan still holds.
            self->model_.machines.routers().remove(id);
            self->refresh(0);
        });
}

bool CNCControlWindow::machineRunsFromCard() const { return router().runFromCard; }

void CNCControlWindow::useSelected() { controller().use(router()); }

std::string CNCControlWindow::selectedKey() const { return machineKey(router()); }

void CNCControlWindow::appeared() {
    // A positive hook ticks that many runs from the top. With a hook of 2 and three runs, the
    // first two step ids are ticked; a hook larger than the list ticks them all.
    if (model_.cncRunsDoneHook > 0) {
        std::vector<std::string> ticked;
        for (const MachineRuns::Run& run : runs()) {
            if (static_cast<std::int64_t>(ticked.size()) >= model_.cncRunsDoneHook) break;
            ticked.push_back(run.stepID);
        }
        // Cleared before the ticking, so the project change that follows cannot lead to a second
        // round.
        model_.cncRunsDoneHook = 0;
        model_.exports.tickRunSheetSteps(ticked);
    }
    if (model_.view.cncEditorRequest() && hasEditor()) {
        // Cleared before the editor opens, because the change handler in the constructor acts for
        // as long as a request stands. With no editor registered the request is left as it is.
        model_.view.setCncEditorRequest(false);
        openEditor();
    }
}

JogKeys::Settings CNCControlWindow::jogSettings() const {
    JogKeys::Settings s;
    // The keys obey the same test as the pad in refreshPosition(), so neither can jog while the
    // other is blocked.
    s.enabled = canMove();
    s.z = true;
    s.stepXY = setting("cnc.jogStep", 1.0);
    s.stepZ = setting("cnc.zStep", 1.0);
    s.feed = setting("cnc.jogFeed", 1000.0);
    return s;
}

QString CNCControlWindow::safetyNote() const {
    return QStringLiteral("Wear eye and hearing protection, clamp the work down, keep hands clear of the bit, and stay "
                          "with the machine while it runs. Stop cuts power to the spindle only if the controller "
                          "switches it; know where your router's switch is.");
}

// Layout ------------------------------------------------------------------------------

void CNCControlWindow::addSections(QVBoxLayout* column) {
    blockHost_ = new QWidget;
    block_ = new QBoxLayout(QBoxLayout::LeftToRight, blockHost_);
    block_->setContentsMargins(0, 0, 0, 0);
    block_->setSpacing(16);
    positionCard_ = buildPosition();
    rightColumn_ = new QWidget;
    auto* right = new QVBoxLayout(rightColumn_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(16);
    right->addWidget(new MachineCard(QStringLiteral("Spindle and speed"), buildSpindle()));
    right->addWidget(new MachineCard(QStringLiteral("Job"), buildJob()));
    right->addStretch(1);
    block_->addWidget(positionCard_, 0, Qt::AlignTop);
    block_->addWidget(rightColumn_, 1);
    column->addWidget(blockHost_);
    // Applies the current wide_ to the widgets just made. It has to come after both cards exist,
    // as wideChanged() uses the zero row, the probe button and the position card.
    wideChanged();
}

void CNCControlWindow::wideChanged() {
    // Before addSections() has run there is nothing to arrange.
    if (!block_) return;
    // Stacked, the card has the window's width and the five buttons fit one row.
    auto* zeroCol = static_cast<QVBoxLayout*>(zeroRow_->layout());
    // indexOf() is -1 when the button is not in the row, so the two tests move it only when the
    // layout really changes and a repeated call does nothing. The button leaves one layout before
    // it joins the other.
    if (wide_ && zeroFill_->indexOf(probe_) >= 0) {
        zeroFill_->removeWidget(probe_);
        zeroCol->addWidget(probe_, 0, Qt::AlignHCenter);
    } else if (!wide_ && zeroFill_->indexOf(probe_) < 0) {
        zeroCol->removeWidget(probe_);
        zeroFill_->addWidget(probe_, 1);
    }
    if (wide_) {
        block_->setDirection(QBoxLayout::LeftToRight);
        positionCard_->setFixedWidth(330);
    } else {
        block_->setDirection(QBoxLayout::TopToBottom);
        // setFixedWidth(330) sets both the minimum and the maximum, so both are undone here;
        // otherwise the stacked card would stay 330 wide.
        positionCard_->setMinimumWidth(0);
        positionCard_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}


void CNCControlWindow::refreshWindow(std::uint32_t topics) {
    // A refresh can come before the cards are built, and pad_ is then still null.
    if (!pad_) return;
    // 0 and all bits set both mean that more than the controller may have changed. Only then is
    // the machine's key compared, as that means turning the whole machine into text.
    const bool outside = topics == 0 || topics == ~0u;
    if (outside && runs_ && machineKey(router()) != runsKey_) runs_.reset();
    // Whether jogging is allowed changes with the controller's state, so the keys are updated on
    // each refresh and not only when a step is stored.
    keys_->setSettings(jogSettings());
    refreshPosition();
    refreshSpindle();
    // The project's notes and the too-deep check change only with the model.
    if (outside || topics & (LaserController::Topic::job | LaserController::Topic::connection |
                             LaserController::Topic::resume))
        refreshJob(outside);
}

// Runs --------------------------------------------------------------------------------

void CNCControlWindow::confirmStart(std::function<void()> run) {
    // A question still open from an earlier press is closed first, so two of them can't both start
    // a run.
    if (confirmStart_) confirmStart_->close();
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Switch the router on"),
                                QStringLiteral("This machine's spindle is switched by hand. Turn the router on and let "
                                               "it reach speed, then start."),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("switchOnAlert"));
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto* go = box->addButton(QStringLiteral("It's On \u2014 Start"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Tied to this window as the receiver: once the window is destroyed the handler is
    // disconnected, which matters because run may hold a plain pointer to it.
    connect(box, &QMessageBox::buttonClicked, this, [go, run = std::move(run)](QAbstractButton* pressed) {
        if (pressed == go) run();
    });
    confirmStart_ = box;
    box->open();
}

void CNCControlWindow::requestRun(std::size_t index) {
    const auto& all = runs();
    // The machine keeps one resume record: another file's run replaces it, so it asks first.
    const auto offer = controller().resumeOffer();
    // Asks only if there is something to resume and this run is not one of its steps; running the
    // same file again goes straight on. An index past the end also skips the question, and start()
    // turns it away.
    if (index < all.size() && offer &&
        std::find(offer->steps.begin(), offer->steps.end(), all[index].stepID) == offer->steps.end()) {
        // With a recorded stop, its line plus one is passed, so 41 becomes 42. Without one, the
        // count of acknowledged lines is used.
        const auto& stop = controller().fields().resumeStop;
        if (confirmReplace_) confirmReplace_->close();
        auto* box = new QMessageBox(
            QMessageBox::Warning, QString::fromUtf8(ResumeText::replaceTitle),
            qs(ResumeText::replaceMessage(offer->job, stop ? stop->line + 1LL : offer->acknowledged, offer->lineCount,
                                          runTitle(index, all[index]))),
            QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("replaceResumeAlert"));
        box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        auto* go = box->addButton(QString::fromUtf8(ResumeText::replaceRun), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        QPointer<CNCControlWindow> self(this);
        // Copied because all refers into runs_, which may be dropped before the user answers.
        const std::string step = all[index].stepID;
        connect(box, &QMessageBox::buttonClicked, this, [self, go, step](QAbstractButton* pressed) {
            if (pressed != go || !self) return;
            self->controller().acceptReplacingResume();
            // The rows may have been planned again meanwhile: the run is found by its step.
            const auto& now = self->runs();
            // If the file is no longer among the runs, the loop ends and nothing is started.
            for (std::size_t i = 0; i < now.size(); ++i)
                if (now[i].stepID == step) return self->askFieldsThenStart(i);
        });
        confirmReplace_ = box;
        box->open();
        return;
    }
    askFieldsThenStart(index);
}

void CNCControlWindow::askFieldsThenStart(std::size_t index) {
    const auto& all = runs();
    // One ticked file means the job is already under way, so its remaining files go on without the
    // field questions.
    for (const auto& r : all)
        if (done().contains(r.stepID)) return startOrConfirm(index);
    QPointer<CNCControlWindow> self(this);
    auto request = model_.fields.fieldAskRequest(MachineKind::router, [self, index] {
        if (self) self->startOrConfirm(index);
    });
    // No request means there is nothing to ask, so the run continues at once. Otherwise it goes on
    // only through the callback given above.
    if (!request) return startOrConfirm(index);
    model_.fields.setFieldAsk(std::move(request));
}

void CNCControlWindow::startOrConfirm(std::size_t index) {
    // This is the last question before start(), so the user is asked to switch the router on only
    // after the others have been answered.
    if (router().spindle == RouterMachine::Spindle::manual) confirmStart([this, index] { start(index); });
    else start(index);
}

void CNCControlWindow::start(std::size_t index) {
    const auto all = runs();
    // Returns quietly if the run has gone from the plan or an earlier one is still being prepared.
    if (index >= all.size() || preparing_) return;
    const RouterMachine r = router();
    std::function<void()> onStarted;
    // Only a run for which completesJob() holds gets this step, so earlier files of the same job
    // leave the text counter where it is. It holds the fields and not the window.
    if (completesJob(all, index, done())) onStarted = [fields = &model_.fields] { fields->advanceTextCounter(); };
    const std::string name = runName(model_.document.project().job.name, all[index]);
    const std::vector<std::string> steps{all[index].stepID};
    // The program grows with the file's moves: it is rendered from a snapshot
    // of the job off the main thread, and a second Run meanwhile does nothing.
    preparing_ = true;
    QPointer<CNCControlWindow> self(this);
    // Snapshot, machine, names and checks are all gathered here on the main thread, so the worker
    // does not read the live document. It only carries self along; the pointer is tested back on
    // the main thread.
    backgroundPool().start(
        [self, snapshot = model_.exports.exportSnapshot(), r, name, steps, onStarted, check = checksLater()] {
            std::optional<MachineRuns::StepProgram> step;
            RunChecks checks;
            try {
                step = MachineRuns::routerRunProgram(snapshot->context(), r, steps.front());
                if (step) checks = check(step->program);
            } catch (const std::exception&) {
                // The program may already exist when check() throws. It is thrown away too, so
                // that nothing is streamed without its checks.
                step.reset();
            }
            // Posted to the application object because the window may be gone by now, and calling
            // into it from the worker could reach a destroyed object.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, step = std::move(step), checks = std::move(checks), name, steps, onStarted] {
                    if (!self) return;
                    // Cleared before the result is looked at, so a failed render doesn't block
                    // later runs. In that case nothing starts.
                    self->preparing_ = false;
                    if (step) self->runProgram(step->program, name, steps, onStarted, {}, checks);
                },
                Qt::QueuedConnection);
        });
}

void CNCControlWindow::openResume() {
    const auto all = runs();
    const auto& f = controller().fields();
    const RouterMachine r = router();
    // Both the record and its program are needed; a record alone has no lines to resume from.
    const bool stopped = f.resumeRecord && f.resumeProgram;
    if (all.empty() && !stopped) return;
    // The programs grow with the job: they are made from a snapshot on the
    // sheet's work queue, and the sheet shows its loading state meanwhile.
    const auto snapshot = model_.exports.exportSnapshot();
    // Holds the snapshot and the router by value, so it can run on the sheet's queue whatever
    // happens to the document or this window.
    const auto program = [snapshot, r](const std::string& step) -> std::optional<ResumeSheetModel::Program> {
        auto p = MachineRuns::routerRunProgram(snapshot->context(), r, step);
        if (!p) return std::nullopt;
        return ResumeSheetModel::Program{p->program, p->safeZ, p->plungeRate};
    };
    ResumeSheetModel::Request request{Uuid::random(), {}, {}};
    // Each source gets only a way to load its program. Just the steps that are asked for are
    // rendered, not all files up front.
    for (std::size_t i = 0; i < all.size(); ++i)
        request.sources.push_back({all[i].stepID, runTitle(i, all[i]),
                                   runName(model_.document.project().job.name, all[i]), {all[i].stepID},
                                   [program, step = all[i].stepID] { return program(step); }});
    if (!stopped) {
        // Offers the first file not yet ticked: with A, B and C planned and A done, that is B. If
        // all are ticked it falls back to the first, which exists because the empty case has
        // returned above.
        for (const auto& run : all)
            if (!done().contains(run.stepID)) {
                request.initial = run.stepID;
                break;
            }
        if (request.initial.empty()) request.initial = request.sources.front().id;
        presentResume(std::move(request));
        return;
    }
    // Whether the stopped job is one of this project's files decides what is offered.
    request.complete = [program, record = *f.resumeRecord,
                        stoppedProgram = std::make_shared<const StreamProgram>(*f.resumeProgram)](
                           ResumeSheetModel::Request& r) {
        for (auto& source : r.sources) {
            if (std::find(record.steps.begin(), record.steps.end(), source.id) == record.steps.end()) continue;
            // The file counts as the stopped job only if its line count and its fingerprint both
            // match. Had the project changed since, the recorded line would point to a different
            // move. The count comes first, as it spares the fingerprint when it differs.
            if (auto made = program(source.id);
                made && std::int64_t(made->program.lines.size()) == std::int64_t(record.lineCount) &&
                StreamProgram::fingerprint(made->program.lines) == record.fingerprint) {
                // Keeps the program just made for the comparison, so loading this source doesn't
                // render it again.
                source.load = [made = std::make_shared<const ResumeSheetModel::Program>(std::move(*made))] {
                    return std::optional(*made);
                };
                r.initial = source.id;
                return;
            }
            // The first source listed in the record settles the matter; if its program differs,
            // the stopped one is offered instead.
            break;
        }
        // Falls back to the program kept from the stopped job itself. Its safe height and plunge
        // rate are not known here, so both are left empty and resumeMachine() has to accept that.
        r.sources.push_back({"record", "The job that stopped: " + record.job, record.job, record.steps,
                             [stoppedProgram] {
                                 return std::optional(
                                     ResumeSheetModel::Program{*stoppedProgram, std::nullopt, std::nullopt});
                             }});
        r.initial = "record";
    };
    presentResume(std::move(request));
}

ResumeMachine CNCControlWindow::resumeMachine(std::optional<double> safeZ, std::optional<double> plungeRate) const {
    const RouterMachine r = router();
    ResumeMachine m;
    m.kind = ResumeMachine::Kind::router;
    m.flavor = r.controller;
    // A hand-switched router gets no delay, because resumeStart() has the user confirm that it is
    // up to speed before the plan starts.
    m.spindleDelay = r.spindle == RouterMachine::Spindle::manual ? 0 : r.spindleDelay;
    m.plungeRate = plungeRate;
    m.safeZ = safeZ;
    return m;
}

void CNCControlWindow::resumeStart(const ResumePlan& plan, const StreamProgram& program,
                                   const ResumeSheetModel::Source& source) {
    QPointer<CNCControlWindow> self(this);
    // The plan, program and source are copied because the call runs after this function has
    // returned and its references may be gone.
    auto go = [self, plan, program, source] {
        if (self) self->startPlan(plan, program, source);
    };
    // The sheet closes first; a hand-switched router is asked about after it.
    model_.clock.after(0.4, [self, go] {
        if (!self) return;
        if (self->router().spindle == RouterMachine::Spindle::manual) self->confirmStart(go);
        else go();
    });
}


} // namespace quarn
