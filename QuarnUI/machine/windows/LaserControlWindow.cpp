/*
 * Runs the laser control window: choosing and connecting a laser, jogging and setting the origin,
 * placing the job, framing, starting and resuming it. The selected laser and the placement are
 * read afresh from the model and settings, and summaryProgram() turns them into a plan that is
 * kept until something it depends on changes. Refreshes draw the cards from that plan and the
 * controller's fields. Starting a job renders the program again with its lines on a background
 * thread and comes back to the main thread to send it. Edits to a laser are made on a copy and
 * written back through the library.
 */
#include "QuarnUI/machine/windows/LaserControlWindow.h"

#include "QuarnUI/machine/widgets/WindowGrowth.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "QuarnCore/Export/ExportSnapshot.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Laser/LaserPreset.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/machine/widgets/JogPad.h"
#include "QuarnUI/machine/widgets/MachineHeader.h"
#include "QuarnUI/machine/widgets/MachineLayout.h"
#include "QuarnUI/machine/widgets/MachineWidgetParts.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

using namespace MachineWindow;

namespace {

// Reads the bytes as UTF-8.
QString lq(const std::string& s) { return QString::fromStdString(s); }

QFrame* laserDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* laserButton(const QString& title, const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    machineButtonLabel(*b, title);
    b->setObjectName(QString::fromUtf8(name));
    b->setAutoDefault(false);
    return b;
}

// A change carrying one of these bits makes the kept plan stale. Others, such as the window
// requests, leave it alone. New data that feeds the plan needs its topic here unless it is part of
// the key in summaryProgram().
constexpr std::uint32_t laserPlanTopics =
    std::uint32_t(ModelChanges::Topic::Project) | std::uint32_t(ModelChanges::Topic::Results) |
    std::uint32_t(ModelChanges::Topic::Computing) | std::uint32_t(ModelChanges::Topic::Recalc) |
    std::uint32_t(ModelChanges::Topic::Layers) | std::uint32_t(ModelChanges::Topic::Stores);

} // namespace

LaserControlWindow::LaserControlWindow(Facets model, QWidget* parent)
    : MachineWindowBase(shared(model), model.machines.laserController(), MachineKind::laser,
                        QStringLiteral("Laser"), "laser", laserWideWidth, parent),
      model_(model) {
    setObjectName(QStringLiteral("laserWindow"));
    setWindowTitle(QStringLiteral("Zided Evureru"));
    setMinimumSize(560, 560);
    resize(defaultWidth, defaultHeight);
    fitWindowToScreen(*this);
    fitWindowToScreenWhenFramed(*this);
    // Only marks the plan as stale. The planning itself waits for the next summaryProgram(), so a
    // burst of changes costs one plan.
    connect(&model_.changes, &ModelChanges::changed, this, [this](ModelChanges::Change change) {
        if (std::uint32_t(change) & laserPlanTopics) summaryValid_ = false;
        // Not yet on the screen, the requests wait for it rather than going unanswered.
        if (change.testFlag(ModelChanges::Topic::Windows) &&
            (model_.view.laserEditorRequest() || model_.view.laserMaterialsRequest()))
            appearWhenOnScreen(0);
    });
    // Called from this constructor's body, where virtual calls already reach this class's
    // overrides. From the base constructor they would not.
    build();
}

LaserControlWindow::~LaserControlWindow() = default;

// Returns a copy, so a change to it has no effect until it is written back with save() or the
// library's update(). With no laser selected, a generic one stands in and callers need no empty
// case.
LaserMachine LaserControlWindow::laser() const {
    return model_.machines.lasers().selected().value_or(LaserMachine::generic());
}

// Used for jog steps in mm and speeds in mm per minute. With nothing stored,
// setting("laser.jogStep", 10) gives 10.
double LaserControlWindow::setting(const char* key, double fallback) const {
    return model_.settings.number(key).value_or(fallback);
}

std::string LaserControlWindow::text(const char* key, const char* fallback) const {
    return model_.settings.string(key).value_or(fallback);
}

// The settings hold raw names, not numbers. Until the user picks something, the job starts from
// its own origin with the bottom left anchor.
LaserPlacement LaserControlWindow::placement() const {
    return MachineWindow::placement(text(LaserPlacement::startFromKey, "jobOrigin"),
                                   text(LaserPlacement::anchorKey, "bottomLeft"));
}

// Plans again when the stale mark is set, the key differs or the limits differ, and otherwise
// returns the kept plan. The result refers to the cache, so the next call that plans again
// overwrites what an earlier caller still holds. It is empty when there is nothing to burn.
const std::optional<MachineRuns::LaserProgram>& LaserControlWindow::summaryProgram() {
    const LaserPlacement p = placement();
    const auto head = controller().head();
    // The laser goes in as its whole JSON, so an edit to one of its saved fields leads to a new
    // plan without anyone having to mark the old one stale.
    std::string key = laser().toJson().dump() + "|" + std::string(LaserPlacement::rawValue(p.startFrom)) + "|" +
                      std::string(LaserPlacement::rawValue(p.anchor));
    // The head matters only to a job placed at the head.
    if (p.startFrom == LaserPlacement::StartFrom::currentPosition && head)
        key += "|" + std::to_string(head->x) + "," + std::to_string(head->y);
    // The card's time is the one the run will be estimated with: the controller's limits once it reported them.
    const auto limits = controller().motionLimits();
    if (!summaryValid_ || key != summaryKey_ || limits != summaryLimits_) {
        summaryValid_ = true;
        summaryKey_ = key;
        summaryLimits_ = limits;
        ++replans_;
        // The false asks for a plan without relying on its lines: the card reads bounds, times and
        // counts. The callers that send or resume the program pass true.
        summary_ = MachineRuns::laserProgram(model_.exports.exportContext(), model_.exports.jobTimes(), laser(), p, head, false, limits);
        // Filled together with the plan, because refreshJob() reads it without a test after
        // calling this method.
        readiness_ = model_.toolpaths.toolpathReadiness(MachineKind::laser);
    }
    return summary_;
}

// No stale mark is needed: the laser's JSON is part of the plan's key, so the refresh notices the
// edit.
void LaserControlWindow::save(const LaserMachine& machine) {
    model_.machines.lasers().update(machine);
    refresh(0);
}

std::vector<std::pair<Uuid, std::string>> LaserControlWindow::machineList() const {
    std::vector<std::pair<Uuid, std::string>> list;
    for (const auto& m : model_.machines.lasers().machines())
        list.emplace_back(m.id, m.name);
    return list;
}

Uuid LaserControlWindow::selectionID() const {
    return model_.machines.lasers().selectedID().value_or(laser().id);
}

void LaserControlWindow::select(const Uuid& id) {
    model_.machines.lasers().setSelectedID(id);
    summaryValid_ = false;
    refresh(0);
}

QString LaserControlWindow::summary() const { return lq(laserSummary(laser())); }

// Makes the buttons without a parent and hands them over, leaving the caller to place them. The
// editor and material buttons appear only if their dialogs have been registered by now.
QList<QWidget*> LaserControlWindow::headerActions() {
    QList<QWidget*> actions;
    if (hasEditor()) {
        auto* edit = new QPushButton(QStringLiteral("Edit\u2026"));
        edit->setObjectName(QStringLiteral("editLaser"));
        edit->setAutoDefault(false);
        connect(edit, &QPushButton::clicked, this, [this] { openEditor(); });
        actions << edit;
    }
    if (MachineEditors::laserMaterials()) {
        auto* materials = new QPushButton(QStringLiteral("Material Settings\u2026"));
        materials->setObjectName(QStringLiteral("materialSettings"));
        materials->setToolTip(
            QStringLiteral("Power, speed and beam width by material: what laser toolpaths start from"));
        materials->setAutoDefault(false);
        connect(materials, &QPushButton::clicked, this, [this] {
            // Asked again on the click, because calling an empty function would throw.
            if (MachineEditors::laserMaterials()) MachineEditors::laserMaterials()(this);
        });
        actions << materials;
    }
    addMenu_ = new QPushButton(QStringLiteral("Add Laser"));
    addMenu_->setObjectName(QStringLiteral("addLaser"));
    addMenu_->setAutoDefault(false);
    auto* menu = new QMenu(addMenu_);
    menu->addAction(QStringLiteral("GRBL Laser"), this, [this] { addLaser(LaserMachine::generic()); });
    menu->addAction(QStringLiteral("Marlin Laser (MPCNC, LowRider)"), this,
                    [this] { addLaser(LaserMachine::marlinLaser()); });
    menu->addSeparator();
    // Sorted for the menu only. The choice is matched by title, so the order carries no meaning.
    const auto presets = DisplayOrder::sorted(LaserPreset::all(), [](const LaserPreset& p) { return p.title; });
    for (const auto& preset : presets)
        menu->addAction(lq(preset.title), this, [this, title = preset.title] {
            // The action carries just the title and looks the preset up when chosen, since the
            // sorted list made above is gone by then. The preset's tools are merged into the
            // library before the laser is added.
            for (const auto& p : LaserPreset::all())
                if (p.title == title) {
                    model_.stores.toolLibrary().merge(p.tools);
                    addLaser(p.machine(&model_.settings));
                }
        });
    addMenu_->setMenu(menu);
    actions << addMenu_;
    return actions;
}

// Adds the laser, selects it and opens the editor on it if there is one. The selection comes
// before the editor because openEditor() works on the selected laser.
void LaserControlWindow::addLaser(LaserMachine machine) {
    // A new id each time, so two lasers added from the same template stay separate entries.
    machine.id = Uuid::random();
    const LaserMachine added = model_.machines.lasers().add(machine);
    model_.machines.lasers().setSelectedID(added.id);
    summaryValid_ = false;
    refresh(0);
    if (hasEditor()) openEditor();
}

std::optional<std::string> LaserControlWindow::savedPort() const { return laser().port; }

// Stores the port first, then picks the way to connect from the controller model. Marlin and
// Buildbotics have calls of their own and return early; the rest go on to the general connect with
// a function that stores the connection.
void LaserControlWindow::connectMachine() {
    wifiHelp_.connectPressed();
    LaserMachine m = laser();
    auto& c = controller();
    // The saved port is replaced only if the controller has one chosen. Otherwise the laser keeps
    // the port it had.
    if (const auto& port = c.fields().port) m.port = *port;
    model_.machines.lasers().update(m);
    if (m.controllerModel == ControllerModel::marlin) return c.connectMarlin(int(m.baudRate));
    if (m.controllerModel == ControllerModel::buildbotics) return c.connectBuildbotics(NetworkController{});
    // Cleared before the general connect, so units left by an earlier machine don't carry over.
    // The network session may not exist, hence the test.
    c.sessions().local->setPositionUnits(std::nullopt);
    if (c.sessions().network) c.sessions().network->setPositionUnits(std::nullopt);
    // The function below takes the library and the laser's id, not the window. The connection is
    // therefore stored with the laser it was made for, even if another is selected by then.
    Machines* machines = &model_.machines;
    const Uuid id = m.id;
    c.connect(int(m.baudRate), m.controller, m.controllerModel,
              [machines, id](const MachineConnection& connection) {
                  // Works on a copy of each entry and returns right after the update, so the loop
                  // doesn't go on over a list that was just changed. If the laser has been removed
                  // meanwhile, nothing is stored.
                  for (auto machine : machines->lasers().machines())
                      if (machine.id == id) {
                          machine.connection = connection;
                          machines->lasers().update(machine);
                          return;
                      }
              });
}

MachineConnection LaserControlWindow::savedConnection() const { return laser().connection; }

// Writes to the laser selected now, unlike the function given to connect(), which goes by id.
void LaserControlWindow::storeConnection(const MachineConnection& connection) {
    LaserMachine m = laser();
    m.connection = connection;
    save(m);
}

std::vector<Macro> LaserControlWindow::macros() const { return laser().macros; }
ControllerFamily LaserControlWindow::family() const { return laser().family(); }

void LaserControlWindow::saveMacros(const std::vector<Macro>& macros) {
    LaserMachine m = laser();
    m.macros = macros;
    save(m);
}

bool LaserControlWindow::hasEditor() const { return static_cast<bool>(MachineEditors::laser()); }

void LaserControlWindow::openEditor() {
    if (!hasEditor()) return;
    // The editor may call back after this window has been closed. The guarded pointer turns null
    // then, and both answers do nothing.
    QPointer<LaserControlWindow> self(this);
    MachineEditors::laser()(
        this, laser(),
        [self](const LaserMachine& edited) {
            if (self) self->save(edited);
        },
        [self](const Uuid& id) {
            if (!self) return;
            // Removing the laser may leave none selected. The refresh then works with the generic
            // one from laser().
            self->model_.machines.lasers().remove(id);
            self->refresh(0);
        });
}

bool LaserControlWindow::machineRunsFromCard() const { return laser().runFromCard; }

void LaserControlWindow::useSelected() { controller().use(laser()); }

// The whole laser as text, so a comparison of two keys notices a change in any saved field, not
// just another selection.
std::string LaserControlWindow::selectedKey() const { return laser().toJson().dump(); }

// Answers requests that were waiting for the window to be on screen. If the dialog a request needs
// isn't registered, the request stays pending.
void LaserControlWindow::appeared() {
    if (model_.view.laserEditorRequest() && hasEditor()) {
        // Cleared before the editor opens. An editor that handles events while open could bring us
        // back here and would otherwise open twice.
        model_.view.setLaserEditorRequest(false);
        openEditor();
    }
    if (model_.view.laserMaterialsRequest() && MachineEditors::laserMaterials()) {
        model_.view.setLaserMaterialsRequest(false);
        MachineEditors::laserMaterials()(this);
    }
}

// Settings for jogging from the keyboard, read from the same stored values as the pad.
JogKeys::Settings LaserControlWindow::jogSettings() const {
    JogKeys::Settings s;
    s.enabled = MachineWindow::canMove(Gate::of(controller()));
    // The laser window has no Z jogging, so stepZ below only repeats the XY step.
    s.z = false;
    s.stepXY = s.stepZ = setting("laser.jogStep", 10);
    s.feed = setting("laser.jogFeed", 3000);
    return s;
}

QString LaserControlWindow::safetyNote() const {
    return QStringLiteral("Wear glasses rated for your laser's wavelength, keep a fire extinguisher nearby, and never "
                          "leave a running laser unattended.");
}

// Builds the window's sections in the order they appear. The position and job cards share one box
// whose direction wideChanged() turns.
void LaserControlWindow::addSections(QVBoxLayout* column) {
    sync_ = new LaserSettingsSyncSlot(
        *object_, [this] { controller().acceptLaserSettings(model_.machines.lasers()); });
    column->addWidget(sync_);
    // An empty place held between the settings notice and the cards. refreshWindow() puts the
    // laser-mode notice here and takes it away again.
    modeSlot_ = new QVBoxLayout;
    modeSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(modeSlot_);
    auto* host = new QWidget;
    block_ = new QBoxLayout(QBoxLayout::LeftToRight, host);
    block_->setContentsMargins(0, 0, 0, 0);
    block_->setSpacing(16);
    positionCard_ = buildPosition();
    jobCard_ = new MachineCard(QStringLiteral("Job"), buildJob());
    block_->addWidget(positionCard_, 0, Qt::AlignTop);
    block_->addWidget(jobCard_, 1, Qt::AlignTop);
    column->addWidget(host);
    // The cards exist only now, so the layout for the current width has to be applied by hand
    // once.
    wideChanged();
}

void LaserControlWindow::wideChanged() {
    // A change of width can arrive before the sections are built, when there is nothing to
    // arrange.
    if (!block_) return;
    if (wide_) {
        block_->setDirection(QBoxLayout::LeftToRight);
        // Side by side, the position card keeps 310 pixels and the job card takes the rest. Its
        // buttons are stacked, as the card is narrow.
        positionCard_->setFixedWidth(310);
        buttons_->setDirection(QBoxLayout::TopToBottom);
    } else {
        block_->setDirection(QBoxLayout::TopToBottom);
        // A fixed width sets both the minimum and the maximum, so both must be undone. Otherwise
        // the card would stay 310 pixels wide in the stacked layout.
        positionCard_->setMinimumWidth(0);
        positionCard_->setMaximumWidth(QWIDGETSIZE_MAX);
        buttons_->setDirection(QBoxLayout::LeftToRight);
    }
}

QWidget* LaserControlWindow::buildPosition() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const Units units = model_.document.project().job.units;
    // The empty optional stands for the missing Z step. The function at the end is the pad's way
    // back to the job origin.
    pad_ = new JogPad(*object_, setting("laser.jogStep", 10), std::nullopt, setting("laser.jogFeed", 3000), false,
                      QStringLiteral("Go to the job origin"), [this] {
                          clearProblem();
                          // G90 must go first. If the controller were in relative mode, G0X0Y0
                          // would mean a move by nothing and the head would stay where it is.
                          controller().connection().send("G90");
                          clearProblem();
                          controller().connection().send("G0X0Y0");
                      });
    col->addWidget(pad_);
    step_ = new JogStepPicker(QStringLiteral("Step"), setting("laser.jogStep", 10), units);
    feed_ = new JogFeedRow(QStringLiteral("Jog speed"), setting("laser.jogFeed", 3000), units);
    connect(step_, &JogStepPicker::mmChanged, this, [this](double mm) {
        // Stored first, because jogSettings() reads the value back from the settings. In the other
        // order the keys would keep the old step while the pad had the new one.
        model_.settings.setValue("laser.jogStep", mm);
        pad_->setStep(mm, std::nullopt);
        keys_->setSettings(jogSettings());
    });
    connect(feed_, &JogFeedRow::mmPerMinChanged, this, [this](double v) {
        // The same order as for the step: store, then tell the pad, then let the keys read it
        // back.
        model_.settings.setValue("laser.jogFeed", v);
        pad_->setFeed(v);
        keys_->setSettings(jogSettings());
    });
    col->addWidget(machineFormRow(QStringLiteral("Step"), step_));
    col->addWidget(machineFormRow(QStringLiteral("Jog speed"), feed_));
    const auto& caps = capabilities(laser().controllerModel);
    // Holds a text only if this controller can't jog while a button is held. The hint then
    // explains that jogging goes step by step.
    const auto stepOnly = caps.reason(MachineFeature::jogHold);
    col->addWidget(new HoldJogHint(true, false, stepOnly ? std::optional<QString>(lq(*stepOnly)) : std::nullopt));
    col->addWidget(laserDivider(body));
    setOrigin_ = laserButton(QStringLiteral("Set Origin Here"), "setOrigin", body);
    home_ = laserButton(QStringLiteral("Home"), "home", body);
    unlock_ = laserButton(QStringLiteral("Unlock"), "unlock", body);
    sayWhyWhileJogging(setOrigin_);
    connect(setOrigin_, &QPushButton::clicked, this, [this] {
        // Nothing is sent while this says to wait: a zero taken during a jog would land somewhere
        // along the move.
        if (zeroWaitsForJog()) return;
        const auto model = laser().controllerModel;
        // G10 L20 P1 makes the present position read X0 Y0 in the first work coordinate system.
        // With the head at machine position 120, 80, that point becomes the origin. Other
        // controllers get the same request as a typed command. Z is left alone in both.
        sendCommand(grblLike(model) ? Command(std::vector<std::string>{"G10L20P1X0Y0"})
                                    : Command(SetWorkPosition{0.0, 0.0, std::nullopt}));
    });
    connect(home_, &QPushButton::clicked, this, [this] { sendCommand(homeCommand(laser().controllerModel)); });
    connect(unlock_, &QPushButton::clicked, this, [this] { sendCommand(unlockCommand(laser().controllerModel)); });
    // Kept as a member because wideChanged() switches it between a column and a row.
    buttons_ = new QBoxLayout(QBoxLayout::TopToBottom);
    buttons_->setSpacing(8);
    buttons_->addWidget(setOrigin_);
    homeRow_ = new QWidget(body);
    auto* fill = new FillRow(8, homeRow_);
    fill->addWidget(home_);
    fill->addWidget(unlock_);
    buttons_->addWidget(homeRow_);
    col->addLayout(buttons_);
    originNote_ = secondaryCaption({}, ViewStyle::TextStyle::caption, body);
    col->addWidget(originNote_);
    homeNote_ = secondaryCaption({}, ViewStyle::TextStyle::caption, body);
    col->addWidget(homeNote_);
    return new MachineCard(QStringLiteral("Position"), body, new MachinePositionReadout(*object_, false));
}

// Sets the origin, home and unlock controls from the controller's state. The rules for home and
// unlock give the help text along with the answer, so a disabled button can say why.
void LaserControlWindow::refreshPosition() {
    const auto& c = controller();
    const auto& f = c.fields();
    const LaserMachine m = laser();
    const bool jog = MachineWindow::canMove(Gate::of(c));
    pad_->setJogEnabled(jog);
    setOrigin_->setEnabled(MachineWindow::canZero(c));
    const std::string corner = cornerWord(model_.document.project().job.xyOrigin);
    setOrigin_->setToolTip(lq("Make the head's current position the job's " + corner + " corner"));
    originNote_->setText(
        lq("Move the head to the material's " + corner + " corner (the job's XY zero), then Set Origin Here."));
    // Setting 22 is GRBL's homing setting. Whether settings were read at all is passed separately,
    // as a missing number can mean not read yet or read without that entry.
    HomeInputs in{f.connected, f.jobState == GrblJobState::none, c.cardBusy(),
                  f.settings ? f.settings->number(22) : std::nullopt, f.settings.has_value(), f.awaitsReset};
    const ButtonRule home = laserHome(in, m), unlock = laserUnlock(in, m);
    home_->setEnabled(home.enabled);
    home_->setToolTip(lq(home.help));
    unlock_->setEnabled(unlock.enabled);
    unlock_->setToolTip(lq(unlock.help));
    // A reason exists only for controllers that can't home. For the others the note is hidden.
    const auto reason = capabilities(m.controllerModel).reason(MachineFeature::home);
    homeNote_->setVisible(reason.has_value());
    if (reason) homeNote_->setText(lq(*reason));
}

// Builds both faces of the card, the empty state and the summary, once. refreshJob() shows one or
// the other, depending on whether there is a program.
QWidget* LaserControlWindow::buildJob() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* emptyBody = new QWidget;
    auto* emptyCol = new QVBoxLayout(emptyBody);
    emptyCol->setContentsMargins(0, 0, 0, 0);
    if (ReadinessNoticesSlot::factory())
        emptyCol->addWidget(ReadinessNoticesSlot::factory()(model_.toolpaths, model_.changes, true, emptyBody));
    else
        emptyCol->addWidget(secondaryCaption(QStringLiteral("No laser toolpaths are ready to burn."),
                                             ViewStyle::TextStyle::caption, emptyBody));
    emptyState_ = new JobEmptyState(QStringLiteral("rays"), emptyBody, body);
    col->addWidget(emptyState_);

    summaryBox_ = new QWidget(body);
    auto* s = new QVBoxLayout(summaryBox_);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(12);
    auto* head = new QVBoxLayout;
    head->setSpacing(4);
    header_ = new QLabel(summaryBox_);
    header_->setObjectName(QStringLiteral("laserJobHeader"));
    // The header contains the job's name, which the user typed. As plain text, a name such as
    // "<b>" is shown as written.
    header_->setTextFormat(Qt::PlainText);
    header_->setWordWrap(true);
    header_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, header_->font(), true));
    burns_ = secondaryCaption({}, ViewStyle::TextStyle::caption, summaryBox_);
    estimate_ = secondaryCaption({}, ViewStyle::TextStyle::callout, summaryBox_);
    runNote_ = secondaryCaption({}, ViewStyle::TextStyle::caption, summaryBox_);
    head->addWidget(header_);
    head->addWidget(burns_);
    head->addWidget(estimate_);
    head->addWidget(runNote_);
    s->addLayout(head);

    auto* placementRow = new QHBoxLayout;
    placementRow->setSpacing(12);
    auto* placeCol = new QVBoxLayout;
    placeCol->setSpacing(4);
    startFrom_ = new QComboBox(summaryBox_);
    startFrom_->setObjectName(QStringLiteral("startFrom"));
    // Pairs of label and raw name. The raw name goes along as the item's data, so the stored
    // choice depends neither on the sorting nor on the wording.
    std::vector<std::pair<std::string, std::string>> froms;
    for (auto from : LaserPlacement::allStartFroms)
        froms.emplace_back(std::string(LaserPlacement::label(from)), std::string(LaserPlacement::rawValue(from)));
    for (const auto& [label, raw] : DisplayOrder::sorted(froms, [](const auto& p) { return p.first; }))
        startFrom_->addItem(lq(label), lq(raw));
    // activated is sent for a choice by the user, not when refreshJob() sets the index. Listening
    // to index changes instead would write the setting and refresh again from inside a refresh.
    connect(startFrom_, &QComboBox::activated, this, [this](int index) {
        model_.settings.setValue(LaserPlacement::startFromKey, startFrom_->itemData(index).toString().toStdString());
        refresh(0);
    });
    placeCol->addWidget(machineFormRow(QStringLiteral("Start from"), startFrom_));
    placementNote_ = secondaryCaption({}, ViewStyle::TextStyle::caption, summaryBox_);
    placeCol->addWidget(placementNote_);
    placementRow->addLayout(placeCol, 1);
    anchors_ = new QFrame(summaryBox_);
    anchors_->setObjectName(QStringLiteral("anchorGrid"));
    anchors_->setToolTip(QStringLiteral("Which point of the job sits at the start position"));
    static_cast<QFrame*>(anchors_)->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(anchors_);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(2);
    // Cells follow the order of allAnchors, three to a row: index 5 goes to row 1, column 2.
    // refreshJob() matches cells to anchors by the same index, so cells_ must keep this order.
    for (std::size_t i = 0; i < LaserPlacement::allAnchors.size(); ++i) {
        auto* cell = new QToolButton(anchors_);
        cell->setAutoRaise(true);
        cell->setFixedSize(16, 16);
        const std::string raw(LaserPlacement::rawValue(LaserPlacement::allAnchors[i]));
        cell->setObjectName(lq("anchor-" + raw));
        // The raw name is copied into the function, as the local string ends with this pass of the
        // loop.
        connect(cell, &QToolButton::clicked, this, [this, raw] {
            model_.settings.setValue(LaserPlacement::anchorKey, raw);
            refresh(0);
        });
        grid->addWidget(cell, int(i / 3), int(i % 3));
        cells_.push_back(cell);
    }
    placementRow->addWidget(anchors_, 0, Qt::AlignTop);
    s->addLayout(placementRow);
    jobNote_ = secondaryCaption({}, ViewStyle::TextStyle::caption, summaryBox_);
    jobNote_->setObjectName(QStringLiteral("laserJobNote"));
    s->addWidget(jobNote_);
    col->addWidget(summaryBox_);

    // Starting over goes ahead without a question here and uses the selected laser's card setting
    // at the time of the press.
    col->addWidget(new ResumeOfferCard(
        *object_, [this] { openResume(); }, [this] { controller().startOver(laser().runFromCard, {}); }, body));
    col->addWidget(new BackgroundWarningCard(*object_, body));
    col->addWidget(new MachineStopCard(*object_, body));
    col->addWidget(new TravelPromptCard(*object_, body));
    col->addWidget(new CardChoiceRow(
        *object_, [this] { return laser().runFromCard; },
        [this](bool on) {
            LaserMachine m = laser();
            m.runFromCard = on;
            save(m);
        },
        body));

    frame_ = new QPushButton(QStringLiteral("Frame"), body);
    frame_->setObjectName(QStringLiteral("frame"));
    frame_->setToolTip(QStringLiteral("Trace the job's outline with the laser off, then come back"));
    start_ = new QPushButton(QStringLiteral("Start"), body);
    start_->setObjectName(QStringLiteral("start"));
    stop_ = new QPushButton(QStringLiteral("Stop"), body);
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->setToolTip(QStringLiteral("Stop the machine and switch the laser off"));
    for (auto* b : {frame_, start_, stop_}) {
        b->setAutoDefault(false);
        b->setMinimumHeight(MachineLayout::jobControlHeight);
    }
    connect(frame_, &QPushButton::clicked, this, [this] {
        // Takes the outline from the current plan, and the speed and head position at the time of
        // the press. Without a program the click does nothing.
        if (const auto& program = summaryProgram())
            controller().frame(program->bounds, setting("laser.frameFeed", 3000), controller().head());
    });
    // One button starts, pauses and resumes. It goes by the job's state at the click, so a label
    // that is a moment behind can't trigger the wrong action.
    connect(start_, &QPushButton::clicked, this, [this] {
        switch (controller().fields().jobState) {
        case GrblJobState::none:
            // A hold without a job comes first. Otherwise a press on Resume would start a new job
            // on a machine that is still holding.
            if (controller().resumesHeld()) return controller().connection().resume();
            return startJob();
        case GrblJobState::running: return controller().connection().pause();
        case GrblJobState::paused:
        case GrblJobState::heldOnError: return controller().connection().resume();
        case GrblJobState::stopping: return;
        }
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        // The connection's stop is sent only if cardStop() returns false.
        if (!controller().cardStop()) controller().connection().stop();
    });
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (auto* b : {frame_, start_, stop_}) row->addWidget(b, 1);
    col->addLayout(row);
    col->addWidget(new JobProgressBlock(*object_, body));
    if (auto* whole = WholeJobLineSlot::make(model_.exports, model_.machines, model_.changes, body)) col->addWidget(whole);
    col->addWidget(laserDivider(body));
    resumeFrom_ = laserButton(QStringLiteral("Resume from\u2026"), "resumeFrom", body);
    resumeFrom_->setToolTip(
        QStringLiteral("Start the job partway through: where it stopped, at a toolpath or pass, or from a line"));
    connect(resumeFrom_, &QPushButton::clicked, this, [this] { openResume(); });
    runFile_ = laserButton(QStringLiteral("Run G-code File\u2026"), "runFile", body);
    connect(runFile_, &QPushButton::clicked, this, [this] { chooseAndRunFile(); });
    auto* files = new QWidget(body);
    auto* fill = new FillRow(8, files);
    fill->addWidget(resumeFrom_);
    fill->addWidget(runFile_);
    col->addWidget(files);
    // Needs no link to the Frame button, which reads the stored speed when pressed.
    auto* frameFeed = new JogFeedRow(QStringLiteral("Frame speed"), setting("laser.frameFeed", 3000),
                                     model_.document.project().job.units, body);
    connect(frameFeed, &JogFeedRow::mmPerMinChanged, this,
            [this](double v) { model_.settings.setValue("laser.frameFeed", v); });
    col->addWidget(machineFormRow(QStringLiteral("Frame speed"), frameFeed));
    return body;
}

// Shows the plan and the job's state. Everything inside the summary is set only when there is a
// program, since the box is hidden without one. The buttons are set in both cases.
void LaserControlWindow::refreshJob() {
    const auto& c = controller();
    const auto& f = c.fields();
    // Must come before the readiness is read, because it fills it.
    const auto& program = summaryProgram();
    const auto& readiness = *readiness_;
    const LaserMachine m = laser();
    const LaserPlacement p = placement();
    emptyState_->setVisible(!program);
    summaryBox_->setVisible(program.has_value());
    const bool canRun = MachineWindow::canRun(Gate::of(c));
    // A plan that needs the head can't be placed until the controller has reported a position, so
    // Frame and Start stay disabled until then.
    const bool runnable = canRun && program && !program->needsHead;
    if (program) {
        header_->setText(lq(laserHeader(program->toolpaths,
                                         OutsideText::name(model_.document.project().job.name).isolated().toStdString())));
        burns_->setText(lq(burnsText(program->bounds)));
        // The estimate is for a job yet to start, so it is hidden while one is running or the card
        // is in use.
        const bool idle = f.jobState == GrblJobState::none && !c.cardBusy();
        estimate_->setVisible(idle);
        if (idle) estimate_->setText(lq(JobTimeText::estimated(program->seconds)));
        const auto note = JobOutputMachines::laserRunNote(model_.exports.exportContext(), m);
        runNote_->setVisible(note.has_value());
        if (note) runNote_->setText(lq(*note));
        const int index = startFrom_->findData(lq(std::string(LaserPlacement::rawValue(p.startFrom))));
        // Set only when it differs, which leaves the box alone during the frequent refreshes.
        if (startFrom_->currentIndex() != index) startFrom_->setCurrentIndex(index);
        placementNote_->setText(lq(MachineWindow::placementNote(p.startFrom, model_.document.project().job.xyOrigin)));
        // The grid is hidden when the job starts from its own origin, as no point of the job has
        // to be chosen for that.
        anchors_->setVisible(p.startFrom != LaserPlacement::StartFrom::jobOrigin);
        const std::string stored = text(LaserPlacement::anchorKey, "bottomLeft");
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            // Compares raw names, the same ones the cells write to the settings.
            const bool on = LaserPlacement::rawValue(LaserPlacement::allAnchors[i]) == stored;
            cells_[i]->setIcon(ViewStyle::symbol(on ? QStringLiteral("circle.fill") : QStringLiteral("circle"),
                                                 ViewStyle::secondary(palette())));
            cells_[i]->setProperty("filled", on);
        }
        std::optional<std::string> note2;
        QColor tint = ViewStyle::secondary(palette());
        // The missing head comes first. The work area is checked for the other placements only: a
        // start at the current position is left out, and no warning is given for it.
        if (program->needsHead) {
            note2 = "Connect to the laser so Tavren knows where the head is.";
        } else if (p.startFrom != LaserPlacement::StartFrom::currentPosition &&
                   outsideWorkArea(program->extent, m.width, m.height)) {
            note2 = outsideWarning(m.width, m.height);
            tint = QColor(0xE8, 0x7A, 0x00);
        }
        jobNote_->setVisible(note2.has_value());
        if (note2) {
            jobNote_->setText(lq(*note2));
            QPalette pal = jobNote_->palette();
            // The colour is set on each pass, so the orange of a warning doesn't stay behind on a
            // later, ordinary note.
            pal.setColor(QPalette::WindowText, tint);
            jobNote_->setPalette(pal);
        }
    }
    frame_->setEnabled(runnable);
    switch (f.jobState) {
    case GrblJobState::none: {
        const auto& pending = model_.fields.pendingFieldRun();
        // The order of the tests matters. A hold takes over the button entirely. After that, a run
        // waiting on its fields goes before the count of toolpaths still being computed, and plain
        // Start is what remains.
        if (c.heldBeforeIdentity()) {
            // A hold from before the connection is resumed here.
            start_->setText(QStringLiteral("Resume"));
            start_->setEnabled(c.resumesHeld());
            break;
        }
        if (pending && pending->machine == MachineKind::laser)
            start_->setText(QStringLiteral("Starting when ready…"));
        else if (!readiness.computing.empty())
            start_->setText(lq(ToolpathReadiness::waiting(std::int64_t(readiness.computing.size()))));
        else
            start_->setText(QStringLiteral("Start"));
        // The texts above describe the wait but don't decide it: enabling rests on runnable alone.
        start_->setEnabled(runnable);
        break;
    }
    case GrblJobState::running:
        start_->setText(QStringLiteral("Pause"));
        start_->setEnabled(true);
        break;
    case GrblJobState::paused:
    case GrblJobState::heldOnError:
        start_->setText(QStringLiteral("Resume"));
        start_->setEnabled(true);
        break;
    case GrblJobState::stopping:
        start_->setText(QStringLiteral("Stopping\u2026"));
        start_->setEnabled(false);
        break;
    }
    stop_->setEnabled(f.connected);
    // Needs an idle machine, and then either a job that can be placed or a program kept from an
    // earlier job. The second is enough when the project has nothing to burn.
    resumeFrom_->setEnabled(f.jobState == GrblJobState::none && !c.cardBusy() &&
                            ((program && !program->needsHead) || f.resumeProgram.has_value()));
    runFile_->setEnabled(canRun);
}

void LaserControlWindow::refreshWindow(std::uint32_t topics) {
    (void)topics;
    // A refresh can come before the sections are built. The pad is made with them, so it tells
    // whether there is anything to update.
    if (!pad_) return;
    keys_->setSettings(jogSettings());
    const auto& c = controller();
    const auto& f = c.fields();
    // The laser-mode notice.
    const bool off = laserModeOff(f.settings);
    const bool fluid = f.identity && f.identity->firmware == ControllerFirmware::fluidNC;
    // The notice is replaced only when it no longer applies or the kind of firmware has changed.
    // In other refreshes the same widget stays, and so does a press on its button.
    if (!off || shownFluid_ != fluid) {
        delete laserMode_;
        laserMode_ = nullptr;
        // The button went with the notice, and it is tested further down, so the pointer must not
        // be left behind.
        turnOn_ = nullptr;
        shownFluid_.reset();
    }
    if (off && !laserMode_) {
        QWidget* actions = nullptr;
        // On FluidNC the notice has words but no button. Only the other controllers get the
        // command that switches the mode on.
        if (!fluid) {
            turnOn_ = new QPushButton(QStringLiteral("Turn On"));
            turnOn_->setObjectName(QStringLiteral("laserModeTurnOn"));
            turnOn_->setAutoDefault(false);
            connect(turnOn_, &QPushButton::clicked, this, [this] {
                clearProblem();
                // $32=1 switches laser mode on, and $$ asks for the settings again. Without the
                // second, the window would go on seeing the old value and the notice would stay.
                controller().connection().send("$32=1");
                clearProblem();
                controller().connection().send("$$");
            });
            actions = new QWidget;
            auto* row = new QHBoxLayout(actions);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(turnOn_);
            row->addStretch(1);
        }
        laserMode_ = new AdviceCard(AdviceTone::tip, QStringLiteral("Laser mode is off ($32=0)"),
                                    lq(laserModeMessage(fluid)), QStringLiteral("info.circle"), std::nullopt, actions);
        laserMode_->setObjectName(QStringLiteral("laserModeNotice"));
        modeSlot_->addWidget(laserMode_);
        shownFluid_ = fluid;
    }
    // Settings are changed only on an idle machine whose controller is known.
    if (turnOn_) turnOn_->setEnabled(f.jobState == GrblJobState::none && !c.cardBusy() && !c.controllerUnknown());
    refreshPosition();
    refreshJob();
}

void LaserControlWindow::startJob() { runWith(placement()); }

// Starts the job in steps: ask for field values if there are any to ask for, render the program in
// the background, then send it from the main thread. Returns before the job has started.
void LaserControlWindow::runWith(const LaserPlacement& placement) {
    QPointer<LaserControlWindow> self(this);
    auto routine = [self, placement] {
        // The window may have closed while the fields were being asked, and a rendering may
        // already be under way. In both cases nothing more happens.
        if (!self || self->preparing_) return;
        // The program grows with the job's moves: it is rendered from a
        // snapshot of the job off the main thread, and a second Start
        // meanwhile does nothing.
        self->preparing_ = true;
        // The snapshot, laser, head and checks are taken here, before the work is handed over, so
        // later edits don't reach this run. The worker only carries the pointer to the window
        // along and doesn't look through it.
        backgroundPool().start([self, snapshot = self->model_.exports.exportSnapshot(),
                                              m = self->laser(), placement, head = self->controller().head(),
                                              check = self->checksLater()] {
            std::optional<MachineRuns::LaserProgram> program;
            std::optional<StreamProgram> stream;
            RunChecks checks;
            try {
                // The run takes only the lines: the estimate the cache would
                // keep is the card's, made on the main thread.
                JobTimeCache scratch([](JobTimeCache::Task) {}, [](JobTimeCache::Task) {});
                // True, because this time the lines themselves are needed.
                program = MachineRuns::laserProgram(snapshot->context(), scratch, m, placement, head, true);
                if (program) {
                    stream = StreamProgram(program->lines, program->toolpathStarts, std::nullopt);
                    // Made on the finished stream while still in the background, so the main
                    // thread gets program and checks together.
                    checks = check(*stream);
                }
            } catch (const std::exception&) {
                program.reset();
            }
            // Posted to the application object, which outlives the window, and queued so that it
            // runs on the main thread. The window is tested there, where it can't vanish between
            // the test and the use.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, stream = std::move(stream), checks = std::move(checks), m] {
                    if (!self) return;
                    // Cleared even if no program came out, or Start would stay without effect for
                    // as long as the window lives.
                    self->preparing_ = false;
                    if (stream) self->startProgram(*stream, m, checks);
                },
                Qt::QueuedConnection);
        });
    };
    // The routine goes into the request, to be run once the fields are answered. No request means
    // nothing to ask, and the routine runs at once.
    auto request = model_.fields.fieldAskRequest(MachineKind::laser, routine);
    if (!request) return routine();
    model_.fields.setFieldAsk(std::move(request));
}

void LaserControlWindow::startProgram(const StreamProgram& program, const LaserMachine& m, const RunChecks& checks) {
    // The function given to runProgram() holds the fields and not the window, so it doesn't depend
    // on the window still being there.
    Fields* fields = &model_.fields;
    runProgram(program, model_.document.project().job.name, model_.exports.laserStepIDs(m),
               [fields] { fields->advanceTextCounter(); }, {}, checks);
}

// Collects what could be resumed and hands it to the resume sheet. Up to two sources are offered:
// the job that stopped, and this project's job as it is now.
void LaserControlWindow::openResume() {
    const auto& f = controller().fields();
    // Both are needed: the record says which job it was, and the program holds its lines.
    const bool stopped = f.resumeRecord && f.resumeProgram;
    ResumeSheetModel::Request request{Uuid::random(), {}, {}};
    // The job's program grows with its moves: it is made from a snapshot on
    // the sheet's work queue, and the sheet shows its loading state meanwhile.
    request.complete = [snapshot = model_.exports.exportSnapshot(), m = laser(), placement = placement(),
                        head = controller().head(), name = model_.document.project().job.name,
                        steps = model_.exports.laserStepIDs(laser()),
                        record = stopped ? f.resumeRecord : std::nullopt,
                        stoppedProgram = stopped ? std::make_shared<const StreamProgram>(*f.resumeProgram) : nullptr](
                           ResumeSheetModel::Request& r) {
        // A throwaway cache whose task functions do nothing, so planning here sets off no further
        // work and leaves the window's own times alone.
        JobTimeCache scratch([](JobTimeCache::Task) {}, [](JobTimeCache::Task) {});
        std::optional<MachineRuns::LaserProgram> program;
        try {
            program = MachineRuns::laserProgram(snapshot->context(), scratch, m, placement, head, true);
        } catch (const std::exception&) {
            program.reset();
        }
        std::shared_ptr<const StreamProgram> current;
        // A program still waiting for the head's position has no settled place and is not offered.
        if (program && !program->needsHead)
            current = std::make_shared<const StreamProgram>(program->lines, program->toolpathStarts, std::nullopt);
        // The stopped job gets its own entry unless the project still gives the same program. The
        // line counts are compared first, which is cheap, and then the fingerprints. If both
        // programs have 1200 lines and equal fingerprints, only the project's entry is listed.
        if (record && !(current && (long long)current->lines.size() == record->lineCount &&
                        StreamProgram::fingerprint(current->lines) == record->fingerprint)) {
            // The function shares ownership of the stopped program, so it stays available after
            // the controller has moved on to another.
            r.sources.push_back({"record", "The job that stopped: " + record->job, record->job, record->steps,
                                 [stoppedProgram] {
                                     return std::optional(
                                         ResumeSheetModel::Program{*stoppedProgram, std::nullopt, std::nullopt});
                                 }});
        }
        // Added second, so a differing stopped job stays at the head of the list.
        if (current)
            r.sources.push_back({"current", "This project's job", name, steps, [current] {
                                     return std::optional(ResumeSheetModel::Program{*current, std::nullopt, std::nullopt});
                                 }});
        // The first entry is preselected: the stopped job if it is listed, else the project's.
        // With no sources there is nothing to select.
        if (!r.sources.empty()) r.initial = r.sources.front().id;
    };
    presentResume(std::move(request));
}

// A laser has no spindle to bring up to speed, so the delay is zero. The second argument is left
// unnamed because it isn't used here.
ResumeMachine LaserControlWindow::resumeMachine(std::optional<double> safeZ, std::optional<double>) const {
    ResumeMachine m;
    m.kind = ResumeMachine::Kind::laser;
    m.flavor = laser().controller;
    m.spindleDelay = 0;
    m.safeZ = safeZ;
    return m;
}

void LaserControlWindow::resumeStart(const ResumePlan& plan, const StreamProgram& program,
                                     const ResumeSheetModel::Source& source) {
    // Goes straight to the start. The window adds no question of its own at this point.
    startPlan(plan, program, source);
}

} // namespace quarn
