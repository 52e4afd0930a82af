/*
 * Builds the position and spindle cards of the router window and keeps them in step with the
 * machine. The build functions create the widgets once and keep pointers to those that change
 * later; the refresh functions read the controller's fields, the selected router's capabilities
 * and the project's job, and set visibility, enabled states, tooltips and texts from them. The
 * refreshes use those pointers without a test, so building has to come first. Step sizes, jog feed
 * and rpm live in the shared settings, and button handlers read the router again when pressed, so
 * they follow a change of machine.
 */
#include "QuarnUI/machine/windows/CNCControlWindow.h"

#include <cmath>

#include <QBoxLayout>
#include <QDoubleValidator>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/machine/widgets/JogPad.h"
#include "QuarnUI/machine/widgets/MachineHeader.h"
#include "QuarnUI/machine/widgets/MachineLayout.h"
#include "QuarnUI/machine/widgets/MachineWidgetParts.h"
#include "QuarnUI/machine/windows/CNCWindowParts.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/machine/windows/MachineWindowRules.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/MachineControllerObject.h"

namespace quarn {

using namespace MachineWindow;

// Position ----------------------------------------------------------------------------

QWidget* CNCControlWindow::buildPosition() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const Units units = model_.document.project().job.units;
    // The pad, the pickers below and jogSettings() read the same settings with the same fallbacks
    // (1, 1 and 1000); if one differed, a jog would travel a distance the card doesn't show. The
    // callback's lines lift Z by 5 relative to where it is, return to absolute mode and only then
    // travel to work zero. The lift keeps the bit from being dragged across the work, and without
    // the G90 the last line would be a relative move of nothing.
    pad_ = new JogPad(*object_, setting("cnc.jogStep", 1.0), setting("cnc.zStep", 1.0), setting("cnc.jogFeed", 1000.0),
                      canMove(), qs(centerHelp(units)),
                      [this] { controller().send({"G91", "G0Z5", "G90", "G0X0Y0"}); });
    col->addWidget(pad_);
    xyStep_ = new JogStepPicker(QStringLiteral("XY step"), setting("cnc.jogStep", 1.0), units);
    zStep_ = new JogStepPicker(QStringLiteral("Z step"), setting("cnc.zStep", 1.0), units);
    feed_ = new JogFeedRow(QStringLiteral("Jog speed"), setting("cnc.jogFeed", 1000.0), units);
    // store() saves the step and passes it to the jog keys, but the pad holds its own copy and has
    // to be told as well.
    connect(xyStep_, &JogStepPicker::mmChanged, this, [this](double mm) {
        store("cnc.jogStep", mm);
        // setStep() takes both steps at once, so the one that did not change is read back from the
        // settings.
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
    // zeroButton() finds a button by the number of its ZeroAxis value, so the order here has to
    // follow that enum. With two entries swapped, refreshPosition() would put X's tooltip on the Y
    // button.
    const std::pair<ZeroAxis, const char*> axes[] = {
        {ZeroAxis::x, "X"}, {ZeroAxis::y, "Y"}, {ZeroAxis::xy, "XY"}, {ZeroAxis::z, "Z"}};
    QList<QWidget*> zeroes;
    for (const auto& [axis, title] : axes) {
        auto* b = machineButton(QString::fromUtf8(title), body);
        b->setObjectName(QStringLiteral("zero") + QString::fromUtf8(title));
        // The click comes long after the loop has ended, so the handler keeps its own copy of the
        // axis.
        connect(b, &QPushButton::clicked, this, [this, axis = axis] { zero(axis); });
        sayWhyWhileJogging(b);
        zeroButtons_.push_back(b);
        zeroes << b;
    }
    probe_ = machineButton(QStringLiteral("Probe Z\u2026"), body);
    probe_->setObjectName(QStringLiteral("probeZ"));
    connect(probe_, &QPushButton::clicked, this, [this] {
        // The question describes the machine, depth and units as they are at this press.
        const RouterMachine r = router();
        const auto& job = model_.document.project().job;
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Probe Z"),
                                    qs(probeMessage(r, job.zOrigin, floor(), job.units)), QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("probeAlert"));
        box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        auto* go = box->addButton(QStringLiteral("Probe"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // open() returns at once, so the answer arrives here and not as a return value. Cancel
        // sends nothing.
        connect(box, &QMessageBox::buttonClicked, this, [this, go](QAbstractButton* pressed) {
            if (pressed != go) return;
            try {
                // The router and the cleared depth are read again at the moment of the answer, so
                // the lines match the current machine even if something changed while the question
                // was open.
                controller().send(router().probeZLines(5, floor()));
            } catch (const std::exception& error) {
                // Qt does not support exceptions leaving a signal handler, so a failure becomes
                // the controller's problem text instead.
                controller().setProblem(error.what());
            }
        });
        confirmProbe_ = box;
        box->open();
    });
    // "Probe Z…" joins the row when the card is wide enough, else it goes below.
    zeroRow_ = new QWidget(body);
    // wideChanged() casts this layout back to QVBoxLayout without a check, so its type has to stay
    // as it is. It also moves the probe button between this column and zeroFill_.
    auto* zeroCol = new QVBoxLayout(zeroRow_);
    zeroCol->setContentsMargins(0, 0, 0, 0);
    zeroCol->setSpacing(8);
    auto* axesHost = new QWidget(zeroRow_);
    zeroFill_ = new QHBoxLayout(axesHost);
    zeroFill_->setContentsMargins(0, 0, 0, 0);
    zeroFill_->setSpacing(8);
    // The buttons share the card's width equally however narrow it is.
    for (auto* w : zeroes) {
        // Ignored drops the button's own width hint, so the equal stretch alone decides. In a row
        // 264 wide, three gaps of 8 leave 240, which gives each of the four buttons 60.
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        zeroFill_->addWidget(w, 1);
    }
    zeroCol->addWidget(axesHost);
    zeroCol->addWidget(probe_, 0, Qt::AlignHCenter);
    col->addWidget(zeroRow_);
    // Stays empty until refreshPosition() writes the text, which depends on the job's origins and
    // the cleared depth.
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
    // Starts with no rows; refreshPosition() fills it with the reasons why homing or probing is
    // missing on this controller.
    notes_ = new QVBoxLayout;
    notes_->setSpacing(4);
    col->addLayout(notes_);
    return new MachineCard(QStringLiteral("Position"), body, new MachinePositionReadout(*object_, true));
}

// While zeroWaitsForJog() holds, no command is sent from here. Otherwise the command is chosen by
// axis, controller model and the depth the finished files have cleared.
void CNCControlWindow::zero(ZeroAxis axis) {
    if (zeroWaitsForJog()) return;
    sendCommand(zeroCommand(axis, router().controllerModel, floor()));
}

// No range check: the axis must be one of the four that buildPosition() made a button for.
QPushButton* CNCControlWindow::zeroButton(ZeroAxis axis) const { return zeroButtons_[std::size_t(axis)]; }

void CNCControlWindow::refreshPosition() {
    const auto& c = controller();
    const auto& f = c.fields();
    const RouterMachine r = router();
    const bool move = canMove();
    pad_->setJogEnabled(move);
    zeroRow_->setEnabled(move);
    // In Qt a child works only while its parents are enabled too, so a zero button needs both
    // canMove() for the row and canZero() for itself.
    for (auto* b : zeroButtons_) b->setEnabled(MachineWindow::canZero(c));
    const auto& caps = capabilities(r.controllerModel);
    probe_->setEnabled(MachineWindow::canZero(c) && caps.has(MachineFeature::probe));
    probe_->setToolTip(qs(probeHelp(caps)));
    const auto& job = model_.document.project().job;
    const auto depth = floor();
    for (auto axis : {ZeroAxis::x, ZeroAxis::y, ZeroAxis::xy, ZeroAxis::z})
        zeroButton(axis)->setToolTip(qs(zeroHelp(axis, depth, job.units)));
    const QString note = qs(MachineWindow::zeroNote(job.xyOrigin, job.zOrigin, depth, job.units));
    if (zeroNote_->text() != note) zeroNote_->setText(note);
    // number(22) is empty both when no settings have been read and when they lack that entry. The
    // separate has_value() flag lets the rules tell the two apart.
    HomeInputs in{f.connected, f.jobState == GrblJobState::none, c.cardBusy(),
                  f.settings ? f.settings->number(22) : std::nullopt, f.settings.has_value(), f.awaitsReset};
    const ButtonRule home = routerHome(in, r), unlock = routerUnlock(in, r);
    home_->setEnabled(home.enabled);
    home_->setToolTip(qs(home.help));
    unlock_->setEnabled(unlock.enabled);
    unlock_->setToolTip(qs(unlock.help));
    // The joined text serves as a key for what the notes show. Reasons "A" and "B" give "A\nB\n";
    // as long as that equals shownNotes_, the labels are left alone and frequent refreshes don't
    // recreate them.
    std::string notes;
    for (auto feature : {MachineFeature::home, MachineFeature::probe})
        if (auto reason = caps.reason(feature)) notes += *reason + "\n";
    if (notes != shownNotes_) {
        shownNotes_ = notes;
        // takeAt() hands over the layout item but leaves its widget alive, so both are deleted. It
        // returns null once the layout is empty, which ends the loop.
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
    // This line and spindleControls_ take turns: refreshSpindle() shows the text when the spindle
    // can't be controlled from here, and the buttons otherwise.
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
    // Written and read back with the same locale, so grouping survives the round trip: in US
    // English 10000 appears as "10,000" and parses to 10000 again.
    rpm_->setText(QLocale().toString(setting("cnc.rpm", 10000.0), 'f', QLocale::FloatingPointShortest));
    connect(rpm_, &QLineEdit::editingFinished, this, [this] {
        // Text that is not a number stays in the field but is not stored, so the last good speed
        // remains the one in use.
        bool ok = false;
        const double v = QLocale().toDouble(rpm_->text(), &ok);
        if (ok) store("cnc.rpm", v);
    });
    connect(spindleOn_, &QPushButton::clicked, this, [this] {
        clearProblem();
        // The speed comes from the setting, not from the field's text. If spindleOnLine() gives no
        // line for it, nothing is sent.
        if (auto line = spindleOnLine(setting("cnc.rpm", 10000.0))) controller().connection().send(*line);
    });
    connect(spindleOff_, &QPushButton::clicked, this, [this] {
        clearProblem();
        // M5 is the G-code for spindle stop and needs no speed, so it doesn't depend on the rpm
        // setting.
        controller().connection().send("M5");
    });
    // In a QDialog, Enter in a field can press an auto-default button. With that off, ending the
    // rpm entry with Enter does not press Spindle On.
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
    // Makes one override row and returns its value label through the reference, so that
    // refreshSpindle() can update it. Each call appends three buttons to overrideButtons_ in the
    // order minus, reset, plus, which overrideButton() counts on.
    auto makeRow = [&](const OverrideRow& o, QLabel*& value) {
        auto* w = new QWidget(body);
        w->setToolTip(qs(overrideHelp(o.title)));
        auto* r = new QHBoxLayout(w);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(8);
        auto* title = new QLabel(qs(o.title), w);
        title->setObjectName(QStringLiteral("overrideTitle"));
        title->setFixedWidth(60);
        r->addWidget(title);
        const std::pair<QString, Grbl::Realtime> buttons[] = {
            {QStringLiteral("\u221210%"), o.minus}, {QStringLiteral("100%"), o.reset}, {QStringLiteral("+10%"), o.plus}};
        for (const auto& [label, byte] : buttons) {
            auto* b = new QPushButton(label, w);
            b->setAutoDefault(false);
            // GRBL acts on a realtime byte as it arrives, without waiting for the lines queued
            // before it, so an override takes effect in the middle of a job.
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
    // Feed has to come first: it takes indexes 0 to 2 of overrideButtons_, and the spindle row
    // then takes 3 to 5.
    feedRow_ = makeRow(feedOverride(), feedValue_);
    spindleRow_ = makeRow(spindleOverride(), spindleValue_);
    col->addWidget(feedRow_);
    col->addWidget(spindleRow_);
    return body;
}

QPushButton* CNCControlWindow::overrideButton(bool spindle, int which) const {
    // which runs from 0 to 2 for minus, reset and plus. The spindle's plus is 3 + 2 = 5; a which
    // of 3 on the feed row would land on the spindle's minus.
    return overrideButtons_[std::size_t((spindle ? 3 : 0) + which)];
}

void CNCControlWindow::refreshSpindle() {
    const auto& f = controller().fields();
    const RouterMachine r = router();
    const auto& caps = capabilities(r.controllerModel);
    const bool manual = r.spindle == RouterMachine::Spindle::manual;
    // A reason from the controller's capabilities takes precedence over the note about a
    // hand-switched router. With neither, the line stays empty and the controls appear.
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
    // A hand-switched router does not take its speed from the controller, so a spindle override
    // would have no effect there.
    spindleRow_->setVisible(!overrides && !manual);
    feedRow_->setEnabled(f.connected);
    spindleRow_->setEnabled(f.connected);
    // Empty before the first status report, and also when the report carries no overrides; the
    // value labels are then given no number.
    const auto percents = f.status ? f.status->overrides : std::nullopt;
    // GRBL reports overrides as feed, rapid, spindle. For 110, 100, 90 the labels get 110 from
    // index 0 and 90 from index 2; the rapid value has no row.
    feedValue_->setText(qs(MachineWindow::overrideValue(percents ? std::optional<int>((*percents)[0]) : std::optional<int>())));
    spindleValue_->setText(qs(MachineWindow::overrideValue(percents ? std::optional<int>((*percents)[2]) : std::optional<int>())));
}


} // namespace quarn
