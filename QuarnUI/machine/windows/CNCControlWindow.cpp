#include "QuarnUI/machine/windows/CNCControlWindow.h"

#include "QuarnUI/machine/widgets/WindowGrowth.h"

#include <cmath>

#include <QBoxLayout>
#include <QDoubleValidator>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnUI/machine/widgets/JogPad.h"
#include "QuarnUI/machine/widgets/MachineHeader.h"
#include "QuarnUI/machine/widgets/MachineLayout.h"
#include "QuarnUI/machine/widgets/MachineWidgetParts.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/machine/windows/MachineWindowRules.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

using namespace MachineWindow;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string machineKey(const RouterMachine& r) { return r.toJson().dump(); }

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* machineButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(parent);
    machineButtonLabel(*b, title);
    b->setAutoDefault(false);
    return b;
}

QWidget* fillRow(const QList<QWidget*>& widgets, QWidget* parent) {
    auto* host = new QWidget(parent);
    auto* row = new FillRow(8, host);
    for (auto* w : widgets) row->addWidget(w);
    return host;
}

constexpr std::uint32_t planTopics = std::uint32_t(AppModel::Topic::Project) | std::uint32_t(AppModel::Topic::Results) |
                                     std::uint32_t(AppModel::Topic::Computing) |
                                     std::uint32_t(AppModel::Topic::Recalc) | std::uint32_t(AppModel::Topic::Layers) |
                                     std::uint32_t(AppModel::Topic::Stores);

} // namespace

CNCControlWindow::CNCControlWindow(AppModel& model, QWidget* parent)
    : MachineWindowBase(model, model.machines().cncController(), MachineKind::router,
                        QStringLiteral("Machine"), "machine", cncWideWidth, parent) {
    setObjectName(QStringLiteral("cncWindow"));
    setWindowTitle(QStringLiteral("DAD Odediri"));
    setMinimumSize(580, 600);
    resize(defaultWidth, defaultHeight);
    fitWindowToScreen(*this);
    fitWindowToScreenWhenFramed(*this);
    connect(&model_, &AppModel::changed, this, [this](AppModel::Change change) {
        if (std::uint32_t(change) & planTopics) runs_.reset();
        // Not yet on the screen, the request waits for it rather than going unanswered.
        if (change.testFlag(AppModel::Topic::Windows) && model_.view().cncEditorRequest())
            appearWhenOnScreen(0);
    });
    build();
}

CNCControlWindow::~CNCControlWindow() = default;

RouterMachine CNCControlWindow::router() const {
    return model_.machines().routers().selected().value_or(RouterMachine::generic());
}

const std::vector<MachineRuns::Run>& CNCControlWindow::runs() {
    if (!runs_) {
        const RouterMachine r = router();
        runsKey_ = machineKey(r);
        ++replans_;
        runs_ = model_.routerRuns(r, false);
        readiness_ = model_.toolpathReadiness(MachineKind::router);
    }
    return *runs_;
}

bool CNCControlWindow::canMove() const { return MachineWindow::canMove(Gate::of(controller())); }

const std::set<std::string>& CNCControlWindow::done() const { return model_.project().runSheet->done; }

double CNCControlWindow::setting(const char* key, double fallback) const {
    return model_.settings().number(key).value_or(fallback);
}

void CNCControlWindow::store(const char* key, double value) {
    model_.settings().setValue(key, value);
    keys_->setSettings(jogSettings());
}

std::optional<double> CNCControlWindow::floor() { return clearedFloor(runs(), done()); }

void CNCControlWindow::save(const RouterMachine& machine) {
    model_.machines().routers().update(machine);
    refresh(0);
}

// Machine row and connecting ----------------------------------------------------------

std::vector<std::pair<Uuid, std::string>> CNCControlWindow::machineList() const {
    std::vector<std::pair<Uuid, std::string>> list;
    for (const auto& m : model_.machines().routers().machines())
        list.emplace_back(m.id, m.name);
    return list;
}

Uuid CNCControlWindow::selectionID() const {
    return model_.machines().routers().selectedID().value_or(router().id);
}

void CNCControlWindow::select(const Uuid& id) {
    model_.machines().routers().setSelectedID(id);
    runs_.reset();
    refresh(0);
}

QString CNCControlWindow::summary() const { return qs(cncSummary(router(), model_.project().job.units)); }

QList<QWidget*> CNCControlWindow::headerActions() {
    QList<QWidget*> actions;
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
    machine.id = Uuid::random();
    const RouterMachine added = model_.machines().routers().add(machine);
    model_.machines().routers().setSelectedID(added.id);
    runs_.reset();
    refresh(0);
    if (hasEditor()) openEditor();
}

std::optional<std::string> CNCControlWindow::savedPort() const { return router().port; }

void CNCControlWindow::connectMachine() {
    wifiHelp_.connectPressed();
    RouterMachine m = router();
    if (const auto& port = controller().fields().port) m.port = *port;
    model_.machines().routers().update(m);
    const Uuid id = m.id;
    QPointer<CNCControlWindow> self(this);
    AppModel* model = &model_;
    controller().connect(m, [model, id](const MachineConnection& connection) {
        for (auto machine : model->machines().routers().machines())
            if (machine.id == id) {
                machine.connection = connection;
                model->machines().routers().update(machine);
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
    QPointer<CNCControlWindow> self(this);
    MachineEditors::router()(
        this, machine,
        [self](const RouterMachine& edited) {
            if (self) self->save(edited);
        },
        [self](const Uuid& id) {
            if (!self) return;
            self->model_.machines().routers().remove(id);
            self->refresh(0);
        });
}

bool CNCControlWindow::machineRunsFromCard() const { return router().runFromCard; }

void CNCControlWindow::useSelected() { controller().use(router()); }

std::string CNCControlWindow::selectedKey() const { return machineKey(router()); }

void CNCControlWindow::appeared() {
    if (model_.cncRunsDoneHook > 0) {
        std::vector<std::string> ticked;
        for (const MachineRuns::Run& run : runs()) {
            if (static_cast<std::int64_t>(ticked.size()) >= model_.cncRunsDoneHook) break;
            ticked.push_back(run.stepID);
        }
        model_.cncRunsDoneHook = 0;
        model_.tickRunSheetSteps(ticked);
    }
    if (model_.view().cncEditorRequest() && hasEditor()) {
        model_.view().setCncEditorRequest(false);
        openEditor();
    }
}

JogKeys::Settings CNCControlWindow::jogSettings() const {
    JogKeys::Settings s;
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
    wideChanged();
}

void CNCControlWindow::wideChanged() {
    if (!block_) return;
    // Stacked, the card has the window's width and the five buttons fit one row.
    auto* zeroCol = static_cast<QVBoxLayout*>(zeroRow_->layout());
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
        positionCard_->setMinimumWidth(0);
        positionCard_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// Position ----------------------------------------------------------------------------

QWidget* CNCControlWindow::buildPosition() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const Units units = model_.project().job.units;
    pad_ = new JogPad(*object_, setting("cnc.jogStep", 1.0), setting("cnc.zStep", 1.0), setting("cnc.jogFeed", 1000.0),
                      canMove(), qs(centerHelp(units)),
                      [this] { controller().send({"G91", "G0Z5", "G90", "G0X0Y0"}); });
    col->addWidget(pad_);
    xyStep_ = new JogStepPicker(QStringLiteral("XY step"), setting("cnc.jogStep", 1.0), units);
    zStep_ = new JogStepPicker(QStringLiteral("Z step"), setting("cnc.zStep", 1.0), units);
    feed_ = new JogFeedRow(QStringLiteral("Jog speed"), setting("cnc.jogFeed", 1000.0), units);
    connect(xyStep_, &JogStepPicker::mmChanged, this, [this](double mm) {
        store("cnc.jogStep", mm);
        pad_->setStep(mm, setting("cnc.zStep", 1.0));
    });
    connect(zStep_, &JogStepPicker::mmChanged, this, [this](double mm) {
        store("cnc.zStep", mm);
        pad_->setStep(setting("cnc.jogStep", 1.0), mm);
    });
    connect(feed_, &JogFeedRow::mmPerMinChanged, this, [this](double v) {
        store("cnc.jogFeed", v);
        pad_->setFeed(v);
    });
    col->addWidget(machineFormRow(QStringLiteral("XY step"), xyStep_));
    col->addWidget(machineFormRow(QStringLiteral("Z step"), zStep_));
    col->addWidget(machineFormRow(QStringLiteral("Jog speed"), feed_));
    const RouterMachine r = router();
    hint_ = new HoldJogHint(r.controller == GrblFlavor::grbl11, true,
                            capabilities(r.controllerModel).reason(MachineFeature::jogHold)
                                ? std::optional<QString>(qs(*capabilities(r.controllerModel).reason(MachineFeature::jogHold)))
                                : std::nullopt);
    col->addWidget(hint_);
    col->addWidget(divider(body));
    auto* heading = new QLabel(QStringLiteral("Work zero"), body);
    heading->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, heading->font(), true));
    col->addWidget(heading);
    const std::pair<ZeroAxis, const char*> axes[] = {
        {ZeroAxis::x, "X"}, {ZeroAxis::y, "Y"}, {ZeroAxis::xy, "XY"}, {ZeroAxis::z, "Z"}};
    QList<QWidget*> zeroes;
    for (const auto& [axis, title] : axes) {
        auto* b = machineButton(QString::fromUtf8(title), body);
        b->setObjectName(QStringLiteral("zero") + QString::fromUtf8(title));
        connect(b, &QPushButton::clicked, this, [this, axis = axis] { zero(axis); });
        zeroButtons_.push_back(b);
        zeroes << b;
    }
    probe_ = machineButton(QStringLiteral("Probe Z\u2026"), body);
    probe_->setObjectName(QStringLiteral("probeZ"));
    connect(probe_, &QPushButton::clicked, this, [this] {
        const RouterMachine r = router();
        const auto& job = model_.project().job;
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Probe Z"),
                                    qs(probeMessage(r, job.zOrigin, floor(), job.units)), QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("probeAlert"));
        box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        auto* go = box->addButton(QStringLiteral("Probe"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::buttonClicked, this, [this, go](QAbstractButton* pressed) {
            if (pressed != go) return;
            try {
                controller().send(router().probeZLines(5, floor()));
            } catch (const std::exception& error) {
                controller().setProblem(error.what());
            }
        });
        confirmProbe_ = box;
        box->open();
    });
    // "Probe Z…" joins the row when the card is wide enough, else it goes below.
    zeroRow_ = new QWidget(body);
    auto* zeroCol = new QVBoxLayout(zeroRow_);
    zeroCol->setContentsMargins(0, 0, 0, 0);
    zeroCol->setSpacing(8);
    auto* axesHost = new QWidget(zeroRow_);
    zeroFill_ = new QHBoxLayout(axesHost);
    zeroFill_->setContentsMargins(0, 0, 0, 0);
    zeroFill_->setSpacing(8);
    // The buttons share the card's width equally however narrow it is.
    for (auto* w : zeroes) {
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        zeroFill_->addWidget(w, 1);
    }
    zeroCol->addWidget(axesHost);
    zeroCol->addWidget(probe_, 0, Qt::AlignHCenter);
    col->addWidget(zeroRow_);
    zeroNote_ = secondaryCaption({}, ViewStyle::TextStyle::caption, body);
    col->addWidget(zeroNote_);
    col->addWidget(divider(body));
    home_ = machineButton(QStringLiteral("Home"), body);
    home_->setObjectName(QStringLiteral("home"));
    unlock_ = machineButton(QStringLiteral("Unlock"), body);
    unlock_->setObjectName(QStringLiteral("unlock"));
    connect(home_, &QPushButton::clicked, this, [this] { sendCommand(homeCommand(router().controllerModel)); });
    connect(unlock_, &QPushButton::clicked, this, [this] { sendCommand(unlockCommand(router().controllerModel)); });
    col->addWidget(fillRow({home_, unlock_}, body));
    notes_ = new QVBoxLayout;
    notes_->setSpacing(4);
    col->addLayout(notes_);
    return new MachineCard(QStringLiteral("Position"), body, new MachinePositionReadout(*object_, true));
}

void CNCControlWindow::zero(ZeroAxis axis) { sendCommand(zeroCommand(axis, router().controllerModel, floor())); }

QPushButton* CNCControlWindow::zeroButton(ZeroAxis axis) const { return zeroButtons_[std::size_t(axis)]; }

void CNCControlWindow::refreshPosition() {
    const auto& c = controller();
    const auto& f = c.fields();
    const RouterMachine r = router();
    const bool move = canMove();
    pad_->setJogEnabled(move);
    zeroRow_->setEnabled(move);
    const auto& caps = capabilities(r.controllerModel);
    probe_->setEnabled(move && caps.has(MachineFeature::probe));
    probe_->setToolTip(qs(probeHelp(caps)));
    const auto& job = model_.project().job;
    const auto depth = floor();
    for (auto axis : {ZeroAxis::x, ZeroAxis::y, ZeroAxis::xy, ZeroAxis::z})
        zeroButton(axis)->setToolTip(qs(zeroHelp(axis, depth, job.units)));
    const QString note = qs(MachineWindow::zeroNote(job.xyOrigin, job.zOrigin, depth, job.units));
    if (zeroNote_->text() != note) zeroNote_->setText(note);
    HomeInputs in{f.connected, f.jobState == GrblJobState::none, c.cardBusy(),
                  f.settings ? f.settings->number(22) : std::nullopt, f.settings.has_value()};
    const ButtonRule home = routerHome(in, r), unlock = routerUnlock(in, r);
    home_->setEnabled(home.enabled);
    home_->setToolTip(qs(home.help));
    unlock_->setEnabled(unlock.enabled);
    unlock_->setToolTip(qs(unlock.help));
    std::string notes;
    for (auto feature : {MachineFeature::home, MachineFeature::probe})
        if (auto reason = caps.reason(feature)) notes += *reason + "\n";
    if (notes != shownNotes_) {
        shownNotes_ = notes;
        while (auto* item = notes_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (auto feature : {MachineFeature::home, MachineFeature::probe})
            if (auto reason = caps.reason(feature))
                notes_->addWidget(secondaryCaption(qs(*reason), ViewStyle::TextStyle::caption, positionCard_));
    }
}

// Spindle -----------------------------------------------------------------------------

QWidget* CNCControlWindow::buildSpindle() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    spindleLine_ = secondaryCaption({}, ViewStyle::TextStyle::caption, body);
    spindleLine_->setObjectName(QStringLiteral("spindleLine"));
    col->addWidget(spindleLine_);
    spindleControls_ = new QWidget(body);
    auto* row = new QHBoxLayout(spindleControls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    spindleOn_ = new QPushButton(QStringLiteral("Spindle On"), spindleControls_);
    spindleOn_->setObjectName(QStringLiteral("spindleOn"));
    spindleOff_ = new QPushButton(QStringLiteral("Off"), spindleControls_);
    spindleOff_->setObjectName(QStringLiteral("spindleOff"));
    rpm_ = new QLineEdit(spindleControls_);
    rpm_->setObjectName(QStringLiteral("rpm"));
    rpm_->setAccessibleName(QStringLiteral("rpm"));
    rpm_->setFixedWidth(84);
    rpm_->setAlignment(Qt::AlignRight);
    rpm_->setText(QLocale().toString(setting("cnc.rpm", 10000.0), 'f', QLocale::FloatingPointShortest));
    connect(rpm_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double v = QLocale().toDouble(rpm_->text(), &ok);
        if (ok) store("cnc.rpm", v);
    });
    connect(spindleOn_, &QPushButton::clicked, this, [this] {
        clearProblem();
        if (auto line = spindleOnLine(setting("cnc.rpm", 10000.0))) controller().connection().send(*line);
    });
    connect(spindleOff_, &QPushButton::clicked, this, [this] {
        clearProblem();
        controller().connection().send("M5");
    });
    for (auto* b : {spindleOn_, spindleOff_}) b->setAutoDefault(false);
    row->addWidget(spindleOn_);
    row->addWidget(spindleOff_);
    row->addStretch(1);
    row->addWidget(rpm_);
    row->addWidget(new QLabel(QStringLiteral("rpm"), spindleControls_));
    col->addWidget(spindleControls_);

    overrideLine_ = secondaryCaption({}, ViewStyle::TextStyle::caption, body);
    overrideLine_->setObjectName(QStringLiteral("overrideLine"));
    col->addWidget(overrideLine_);
    auto makeRow = [&](const OverrideRow& o, QLabel*& value) {
        auto* w = new QWidget(body);
        w->setToolTip(qs(overrideHelp(o.title)));
        auto* r = new QHBoxLayout(w);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(8);
        auto* title = secondaryCaption(qs(o.title), ViewStyle::TextStyle::body, w);
        title->setFixedWidth(60);
        r->addWidget(title);
        const std::pair<QString, Grbl::Realtime> buttons[] = {
            {QStringLiteral("\u221210%"), o.minus}, {QStringLiteral("100%"), o.reset}, {QStringLiteral("+10%"), o.plus}};
        for (const auto& [label, byte] : buttons) {
            auto* b = new QPushButton(label, w);
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, [this, byte = byte] { controller().connection().realtime(byte); });
            overrideButtons_.push_back(b);
            r->addWidget(b);
        }
        r->addStretch(1);
        value = new QLabel(w);
        value->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, value->font()));
        r->addWidget(value);
        return w;
    };
    feedRow_ = makeRow(feedOverride(), feedValue_);
    spindleRow_ = makeRow(spindleOverride(), spindleValue_);
    col->addWidget(feedRow_);
    col->addWidget(spindleRow_);
    return body;
}

QPushButton* CNCControlWindow::overrideButton(bool spindle, int which) const {
    return overrideButtons_[std::size_t((spindle ? 3 : 0) + which)];
}

void CNCControlWindow::refreshSpindle() {
    const auto& f = controller().fields();
    const RouterMachine r = router();
    const auto& caps = capabilities(r.controllerModel);
    const bool manual = r.spindle == RouterMachine::Spindle::manual;
    std::optional<std::string> line;
    if (auto reason = caps.reason(MachineFeature::spindleControl)) line = *reason;
    else if (manual) line = "The router is switched by hand; Tavren asks you to turn it on before each run.";
    spindleLine_->setVisible(line.has_value());
    if (line) spindleLine_->setText(qs(*line));
    spindleControls_->setVisible(!line);
    spindleControls_->setEnabled(canMove());

    std::optional<std::string> overrides;
    if (auto reason = caps.reason(MachineFeature::overrides)) overrides = *reason;
    else if (r.controller == GrblFlavor::nextWave)
        overrides = "This controller has no feed or spindle overrides, and no jog cancel: a held jog travels a moment "
                    "further after you let go.";
    overrideLine_->setVisible(overrides.has_value());
    if (overrides) overrideLine_->setText(qs(*overrides));
    feedRow_->setVisible(!overrides);
    spindleRow_->setVisible(!overrides && !manual);
    feedRow_->setEnabled(f.connected);
    spindleRow_->setEnabled(f.connected);
    const auto percents = f.status ? f.status->overrides : std::nullopt;
    feedValue_->setText(qs(MachineWindow::overrideValue(percents ? std::optional<int>((*percents)[0]) : std::optional<int>())));
    spindleValue_->setText(qs(MachineWindow::overrideValue(percents ? std::optional<int>((*percents)[2]) : std::optional<int>())));
}

// Job ---------------------------------------------------------------------------------

QWidget* CNCControlWindow::buildJob() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(new ResumeOfferCard(
        *object_, [this] { openResume(); },
        [this] {
            const RouterMachine r = router();
            auto again = [this, fromCard = r.runFromCard] { controller().startOver(fromCard, {}); };
            if (r.spindle == RouterMachine::Spindle::manual) confirmStart(again);
            else again();
        },
        body));
    col->addWidget(new BackgroundWarningCard(*object_, body));
    col->addWidget(new MachineStopCard(*object_, body));
    col->addWidget(new TravelPromptCard(*object_, body));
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
    if (ReadinessNoticesSlot::factory())
        emptyCol->addWidget(ReadinessNoticesSlot::factory()(model_, false, emptyBody));
    else
        emptyCol->addWidget(secondaryCaption(QStringLiteral("No router toolpaths are ready to run."),
                                             ViewStyle::TextStyle::caption, emptyBody));
    emptyState_ = new JobEmptyState(QStringLiteral("square.stack.3d.down.right"), emptyBody, body);
    col->addWidget(emptyState_);
    emptyRun_ = new QPushButton(QStringLiteral("Run"), body);
    emptyRun_->setEnabled(false);
    col->addWidget(emptyRun_);

    tooDeep_ = new AdviceCard(AdviceTone::danger, QStringLiteral("Deeper than the material"), QStringLiteral(" "),
                              QStringLiteral("arrow.down.to.line"), std::nullopt, nullptr, body);
    col->addWidget(tooDeep_);
    rows_ = new QWidget(body);
    rows_->setObjectName(QStringLiteral("jobRows"));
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
        b->setAutoDefault(false);
        b->setMinimumHeight(MachineLayout::jobControlHeight);
    }
    connect(jobFirst_, &QPushButton::clicked, this, [this] {
        const auto state = controller().fields().jobState;
        if (state == GrblJobState::running) controller().connection().pause();
        else if (state == GrblJobState::paused || state == GrblJobState::heldOnError) controller().connection().resume();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (!controller().cardStop()) controller().connection().stop();
    });
    auto* controls = new QWidget(body);
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(8);
    controlRow->addWidget(jobFirst_, 1);
    controlRow->addWidget(stop_, 1);
    col->addWidget(controls);
    col->addWidget(new ProgramPauseCard(*object_, [this] { return JobOutputMachines::moduleCombines(model_.exportContext()); }, body));
    col->addWidget(new JobProgressBlock(*object_, body));
    if (auto* whole = WholeJobLineSlot::make(model_, body)) col->addWidget(whole);
    col->addWidget(divider(body));
    runSheet_ = machineButton(QStringLiteral("Run Sheet\u2026"), body);
    runSheet_->setObjectName(QStringLiteral("runSheet"));
    runSheet_->setToolTip(QStringLiteral("What to do at the machine, file by file: tick steps off, add notes, print it"));
    connect(runSheet_, &QPushButton::clicked, this, [this] {
        if (DocumentPresentations::hasSheet(ViewRequests::Sheet::runSheet))
            model_.view().setSheetShown(ViewRequests::Sheet::runSheet, true);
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
    return index < runButtons_.size() ? runButtons_[index] : nullptr;
}

void CNCControlWindow::rebuildRows(const std::vector<MachineRuns::Run>& runs, const JobList& list) {
    std::string key;
    for (std::size_t i = 0; i < runs.size(); ++i)
        key += runs[i].stepID + runTitle(i, runs[i]) + runDetail(runs[i]) + (list.ticked[i] ? "T" : "-") +
               (list.running == i ? "R" : "") + (list.next == i ? "N" : "") + "\n";
    if (key == shownRows_) return;
    shownRows_ = key;
    auto* layout = rows_->layout();
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    runButtons_.clear();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto* row = new QWidget(rows_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        const bool ticked = list.ticked[i];
        const bool running = list.running == i;
        auto* status = new QLabel(row);
        const QString symbol = ticked ? QStringLiteral("checkmark.circle.fill")
                                      : running ? QStringLiteral("play.circle.fill") : QStringLiteral("circle");
        const QColor tint = ticked ? QColor(0x34, 0xA8, 0x53) : running ? QColor(0x1E, 0x78, 0xF0)
                                                                        : ViewStyle::secondary(palette());
        status->setPixmap(ViewStyle::symbol(symbol, tint).pixmap(16, 16));
        status->setAccessibleName(ticked ? QStringLiteral("Ticked off on the run sheet")
                                         : running ? QStringLiteral("Running") : QStringLiteral("Not run yet"));
        if (ticked) status->setToolTip(QStringLiteral("Ticked off on the run sheet"));
        h->addWidget(status, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(qs(runTitle(i, runs[i])), row);
        title->setTextFormat(Qt::PlainText);
        title->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, title->font(), true));
        texts->addWidget(title);
        texts->addWidget(secondaryCaption(qs(runDetail(runs[i])), ViewStyle::TextStyle::caption, row));
        h->addLayout(texts, 1);
        auto* run = new QPushButton(ticked ? QStringLiteral("Run Again") : QStringLiteral("Run"), row);
        run->setObjectName(QStringLiteral("run%1").arg(i + 1));
        run->setAutoDefault(false);
        const bool prominent = list.next == i && !list.running;
        run->setDefault(prominent);
        run->setProperty("prominent", prominent);
        connect(run, &QPushButton::clicked, this, [this, i] { requestRun(i); });
        h->addWidget(run, 0, Qt::AlignTop);
        runButtons_.push_back(run);
        layout->addWidget(row);
    }
}

void CNCControlWindow::refreshJob(bool outside) {
    const auto& c = controller();
    const auto& f = c.fields();
    const auto& all = runs();
    const auto& readiness = *readiness_;
    const bool busy = f.jobState != GrblJobState::none || c.cardBusy();
    const auto list = jobList(all, done(), busy, f.stepIDs.empty() ? std::nullopt : std::optional(f.stepIDs.front()));
    const bool empty = all.empty();
    emptyState_->setVisible(empty);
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
            runNoteText_ = JobOutputMachines::routerRunNote(model_.exportContext(), router());
        const auto& results = model_.results();
            deep_ = ToolpathReadiness::tooDeepMessage(readiness.tooDeepNames(model_.project(), [&](const Uuid& id) {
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
    for (auto* b : runButtons_) b->setEnabled(move);
    const auto& note = runNoteText_;
    runNote_->setVisible(note.has_value());
    if (note) runNote_->setText(qs(*note));
    const bool estimate = !empty && showsEstimate(list);
    estimate_->setVisible(estimate);
    if (estimate) {
        double total = 0;
        for (const auto& r : all) total += r.seconds;
        estimate_->setText(qs(JobTimeText::estimated(total)));
    }
    const auto g = empty ? std::nullopt : guidance(all, list, model_.project().job.units);
    guidance_->setVisible(g.has_value());
    if (g) {
        guidance_->setText(qs(g->text));
        guidance_->setToolTip(qs(g->tooltip));
        QPalette p = guidance_->palette();
        p.setColor(QPalette::WindowText, g->orderHint ? ViewStyle::secondary(palette()) : QColor(0xE8, 0x7A, 0x00));
        guidance_->setPalette(p);
    }
    switch (f.jobState) {
    case GrblJobState::none: jobFirst_->setVisible(false); break;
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
        jobFirst_->setEnabled(false);
        break;
    }
    stop_->setEnabled(f.connected);
    stop_->setToolTip(qs(stopHelp(router())));
    runSheet_->setEnabled(DocumentPresentations::hasSheet(ViewRequests::Sheet::runSheet));
    resumeFrom_->setEnabled(f.jobState == GrblJobState::none && !c.cardBusy() &&
                            (!empty || f.resumeProgram.has_value()));
    runFile_->setEnabled(move);
}

void CNCControlWindow::refreshWindow(std::uint32_t topics) {
    if (!pad_) return;
    const bool outside = topics == 0 || topics == ~0u;
    if (outside && runs_ && machineKey(router()) != runsKey_) runs_.reset();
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
    connect(box, &QMessageBox::buttonClicked, this, [go, run = std::move(run)](QAbstractButton* pressed) {
        if (pressed == go) run();
    });
    confirmStart_ = box;
    box->open();
}

void CNCControlWindow::requestRun(std::size_t index) {
    const auto& all = runs();
    for (const auto& r : all)
        if (done().contains(r.stepID)) return startOrConfirm(index);
    QPointer<CNCControlWindow> self(this);
    auto request = model_.fieldAskRequest(MachineKind::router, [self, index] {
        if (self) self->startOrConfirm(index);
    });
    if (!request) return startOrConfirm(index);
    model_.setFieldAsk(std::move(request));
}

void CNCControlWindow::startOrConfirm(std::size_t index) {
    if (router().spindle == RouterMachine::Spindle::manual) confirmStart([this, index] { start(index); });
    else start(index);
}

void CNCControlWindow::start(std::size_t index) {
    const auto all = runs();
    if (index >= all.size()) return;
    const RouterMachine r = router();
    const auto step = model_.routerRunProgram(r, all[index].stepID);
    if (!step) return;
    std::function<void()> onStarted;
    if (completesJob(all, index, done())) onStarted = [model = &model_] { model->advanceTextCounter(); };
    const std::string name = runName(model_.project().job.name, all[index]);
    const std::vector<std::string> steps{all[index].stepID};
    auto& c = controller();
    if (r.runFromCard && c.cardChoice() == LaserController::CardChoice::useCard) {
        c.runFromCard(step->program.lines, name, steps, true, onStarted);
        return;
    }
    LaserController::StreamJob job;
    job.lines = step->program.lines;
    job.program = step->program;
    job.name = name;
    job.steps = steps;
    job.learn = true;
    job.resumable = true;
    job.onStarted = onStarted;
    c.stream(job);
}

void CNCControlWindow::openResume() {
    const auto all = runs();
    const auto& f = controller().fields();
    const RouterMachine r = router();
    const bool stopped = f.resumeRecord && f.resumeProgram;
    struct Match {
        std::string step;
        MachineRuns::StepProgram program;
    };
    std::optional<Match> match;
    if (stopped) {
        const auto& steps = f.resumeRecord->steps;
        for (const auto& run : all) {
            if (std::find(steps.begin(), steps.end(), run.stepID) == steps.end()) continue;
            if (auto program = model_.routerRunProgram(r, run.stepID);
                program && std::int64_t(program->program.lines.size()) == std::int64_t(f.resumeRecord->lineCount) &&
                StreamProgram::fingerprint(program->program.lines) == f.resumeRecord->fingerprint)
                match = Match{run.stepID, *program};
            break;
        }
    }
    ResumeSheetModel::Request request{Uuid::random(), {}, {}};
    AppModel* model = &model_;
    for (std::size_t i = 0; i < all.size(); ++i) {
        ResumeSheetModel::Source source{all[i].stepID, runTitle(i, all[i]),
                                        runName(model_.project().job.name, all[i]), {all[i].stepID}, {}};
        if (match && match->step == all[i].stepID) {
            source.load = [program = match->program] {
                return std::optional(ResumeSheetModel::Program{program.program, program.safeZ, program.plungeRate});
            };
        } else {
            source.load = [model, r, step = all[i].stepID]() -> std::optional<ResumeSheetModel::Program> {
                auto p = model->routerRunProgram(r, step);
                if (!p) return std::nullopt;
                return ResumeSheetModel::Program{p->program, p->safeZ, p->plungeRate};
            };
        }
        request.sources.push_back(std::move(source));
    }
    if (stopped && !match) {
        request.sources.push_back({"record", "The job that stopped: " + f.resumeRecord->job, f.resumeRecord->job,
                                   f.resumeRecord->steps, [program = *f.resumeProgram] {
                                       return std::optional(ResumeSheetModel::Program{program, std::nullopt, std::nullopt});
                                   }});
        request.initial = "record";
    } else if (match) {
        request.initial = match->step;
    } else {
        for (const auto& run : all)
            if (!done().contains(run.stepID)) {
                request.initial = run.stepID;
                break;
            }
    }
    if (request.sources.empty()) return;
    if (request.initial.empty()) request.initial = request.sources.front().id;
    presentResume(std::move(request));
}

ResumeMachine CNCControlWindow::resumeMachine(std::optional<double> safeZ, std::optional<double> plungeRate) const {
    const RouterMachine r = router();
    ResumeMachine m;
    m.kind = ResumeMachine::Kind::router;
    m.flavor = r.controller;
    m.spindleDelay = r.spindle == RouterMachine::Spindle::manual ? 0 : r.spindleDelay;
    m.plungeRate = plungeRate;
    m.safeZ = safeZ;
    return m;
}

void CNCControlWindow::resumeStart(const ResumePlan& plan, const StreamProgram& program,
                                   const ResumeSheetModel::Source& source) {
    QPointer<CNCControlWindow> self(this);
    auto go = [self, plan, program, source] {
        if (self) self->startPlan(plan, program, source);
    };
    // The sheet closes first; a hand-switched router is asked about after it.
    model_.clock().after(0.4, [self, go] {
        if (!self) return;
        if (self->router().spindle == RouterMachine::Spindle::manual) self->confirmStart(go);
        else go();
    });
}

} // namespace quarn
