// The two machine windows offscreen, over the application model's real
// controllers with recording sessions.
#include <gtest/gtest.h>

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/machine/widgets/ConnectionRow.h"
#include "QuarnUI/machine/editors/MachineEditorSheet.h"
#include "QuarnUI/machine/editors/MachineEditors.h"
#include "QuarnUI/machine/widgets/JogPad.h"
#include "QuarnUI/machine/widgets/MachineHeader.h"
#include "QuarnUI/machine/widgets/MachineConsole.h"
#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"
#include "QuarnUI/tests/Machine/WindowRig.h"
#include "QuarnUI/tests/fixtures/ApplicationLook.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/tests/fixtures/OutputViewFacets.h"
#include <QStyleFactory>

namespace quarn {
namespace {

using controllertest::RecordingSession;
using machinetest::WindowRig;
using machinetest::WindowTest;

// A G-code file in `dir` holding `bytes`, for Run G-code File….
QString gcodeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    // The file lives in `dir`, so the QTemporaryDir has to outlive every use of the returned path.
    const QString path = dir.filePath(name);
    QFile f(path);
    // A failed open writes nothing and the path comes back all the same; the test then fails where
    // it reads the file. QFile closes and flushes in its destructor on return, so the bytes are on
    // disk when the caller gets the path.
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}
using Strings = std::vector<std::string>;

using CNCWindowTest = WindowTest<CNCControlWindow>;
using LaserWindowTest = WindowTest<LaserControlWindow>;

// A controller found held at connect, not yet identified: the job's first
// button resumes it where Grbl would take "~", and Stop stays offered.
TEST_F(CNCWindowTest, AHoldFoundAtConnectIsResumedFromTheJobCard) {
    open();
    // Connected alone, with no identity after it: what the job card offers next has to come from
    // the status reports.
    rig.deliver("machine", {GrblEvent::Connected{}});
    auto* resume = window->firstJobButton();
    // isVisibleTo asks whether the button would show if the window did, so the answer doesn't hang
    // on the window being mapped on screen.
    EXPECT_FALSE(resume->isVisibleTo(window.get()));
    GrblStatus status;
    // Grbl puts a substate after the colon. Door:1 is a stopped machine with the door still ajar,
    // which can't be resumed yet, so the button shows but stays disabled.
    status.state = "Door:1";
    rig.deliver("machine", {GrblEvent::Status{status}});
    EXPECT_TRUE(resume->isVisibleTo(window.get()));
    EXPECT_EQ(resume->text(), QString("Resume"));
    EXPECT_FALSE(resume->isEnabled()) << "the door is open";
    EXPECT_TRUE(window->stopButton()->isEnabled());
    // Hold:0 is a completed hold, ready to resume. The same button goes from disabled to enabled
    // with no new connection.
    status.state = "Hold:0";
    rig.deliver("machine", {GrblEvent::Status{status}});
    // Taking empties the record, so the next take holds just what the click sent.
    rig.take("machine");
    click(resume);
    EXPECT_EQ(rig.take("machine"), Strings{"resume"});
    // Idle ends the hold, and Resume goes away again without a job ever having been streamed.
    status.state = "Idle";
    rig.deliver("machine", {GrblEvent::Status{status}});
    EXPECT_FALSE(resume->isVisibleTo(window.get()));
}

// The laser window has no separate resume button here: Start itself changes its label, so both the
// text and the enabled state are checked.
TEST_F(LaserWindowTest, AHoldFoundAtConnectIsResumedFromStart) {
    open();
    rig.deliver("laser", {GrblEvent::Connected{}});
    GrblStatus status;
    status.state = "Hold:0";
    rig.deliver("laser", {GrblEvent::Status{status}});
    EXPECT_EQ(window->startButton()->text(), QString("Resume"));
    rig.take("laser");
    click(window->startButton());
    EXPECT_EQ(rig.take("laser"), Strings{"resume"});
    // Straight from hold to check mode, with no Idle between: the label stays Resume, and the
    // enabled state alone tells the user it can't be used.
    status.state = "Check";
    rig.deliver("laser", {GrblEvent::Status{status}});
    EXPECT_EQ(window->startButton()->text(), QString("Resume"));
    EXPECT_FALSE(window->startButton()->isEnabled()) << "check mode ends with a reset only";
}

// Walks one window through disconnected, connected and alarm. Buttons and keyboard jogging are
// checked side by side because jogKeys has its own enabled setting, which could fall out of step
// with the buttons.
TEST_F(CNCWindowTest, ControlsFollowTheMoveGate) {
    open();
    EXPECT_FALSE(window->zeroButton(MachineWindow::ZeroAxis::x)->isEnabled());
    EXPECT_FALSE(window->homeButton()->isEnabled());
    EXPECT_FALSE(window->stopButton()->isEnabled());
    EXPECT_FALSE(window->jogKeys()->settings().enabled);
    rig.connect("machine");
    EXPECT_TRUE(window->canMove());
    EXPECT_TRUE(window->jogKeys()->settings().enabled);
    EXPECT_TRUE(window->jogKeys()->settings().z);
    EXPECT_TRUE(window->zeroButton(MachineWindow::ZeroAxis::x)->isEnabled());
    EXPECT_TRUE(window->homeButton()->isEnabled()) << "before any settings report homing is not asked";
    EXPECT_TRUE(window->stopButton()->isEnabled());
    EXPECT_EQ(window->homeButton()->toolTip(), "Run the homing cycle ($H)");

    GrblStatus alarm;
    alarm.state = "Alarm";
    rig.deliver("machine", {GrblEvent::Status{alarm}});
    EXPECT_FALSE(window->zeroButton(MachineWindow::ZeroAxis::x)->isEnabled());
    // The first arrow stands for the whole pad.
    EXPECT_FALSE(window->jogPad()->arrows().front()->isEnabled());
    EXPECT_FALSE(window->jogKeys()->settings().enabled) << "no keyboard jogging in alarm";
    EXPECT_TRUE(window->unlockButton()->isEnabled()) << "an alarm leaves Unlock enabled";
    click(window->unlockButton());
    // The whole list is compared, so a stray line sent because of the alarm would fail here as
    // well as a wrong unlock line.
    EXPECT_EQ(rig.take("machine"), Strings{"send $X"});

    GrblSettings off;
    // Settings are keyed by their Grbl number and hold text: $22 is homing, and "0" switches it
    // off. The alarm still stands at this point, so the tooltip is what shows that the setting is
    // given as the reason.
    off.values[22] = "0";
    rig.deliver("machine", {GrblEvent::Settings{off}});
    EXPECT_FALSE(window->homeButton()->isEnabled());
    EXPECT_EQ(window->homeButton()->toolTip(), "Homing is off in this machine's settings ($22)");
}

// Grbl refuses G10 until a jog has stopped: zeroing waits for it, and a refusal
// that comes anyway appears without moving the control under the pointer.
struct ZeroingTest : CNCWindowTest {
    // `height`: the window's, where the column scrolls (the default) or fits with room to spare.
    void zeroAfterAJog(std::optional<int> height);
};

// With no height given the window keeps the size it opened with, and the fitting check is skipped.
TEST_F(ZeroingTest, InAWindowWhoseColumnScrolls) { zeroAfterAJog(std::nullopt); }
// At 1900 pixels the column has spare room, so the message has to find its place without help from
// scrolling.
TEST_F(ZeroingTest, InAWindowTheColumnFits) { zeroAfterAJog(1900); }

// Runs the zeroing story once: buttons wait during a jog, come back on Idle, a refusal shows its
// message, and a second press clears it. The XY button's global position is the measure
// throughout, since its position within its parent would not show a scroll or a shifted parent.
void ZeroingTest::zeroAfterAJog(std::optional<int> height) {
    open();
    if (height) {
        window->resize(window->width(), *height);
        rig.settle();
        // A maximum of 0 means there is nothing to scroll. Were the column still too tall, this
        // case would only repeat the other one, so the test stops here.
        ASSERT_EQ(window->scroll()->verticalScrollBar()->maximum(), 0) << "the column fits";
    }
    rig.connect("machine");
    // Sends a status that carries nothing but the state, so what changes on screen comes from the
    // state alone.
    auto report = [&](const char* state) {
        GrblStatus s;
        s.state = state;
        rig.deliver("machine", {GrblEvent::Status{s}});
    };
    QPushButton* xy = window->zeroButton(MachineWindow::ZeroAxis::xy);
    report("Jog");
    // All four zero buttons send a G10 line, so all four have to wait, Z as much as X and Y.
    for (auto axis : {MachineWindow::ZeroAxis::x, MachineWindow::ZeroAxis::y, MachineWindow::ZeroAxis::xy,
                      MachineWindow::ZeroAxis::z})
        EXPECT_FALSE(window->zeroButton(axis)->isEnabled());
    EXPECT_FALSE(window->probeButton()->isEnabled());
    EXPECT_TRUE(window->jogPad()->arrows().front()->isEnabled()) << "jogging goes on";
    report("Idle");
    EXPECT_TRUE(xy->isEnabled());
    EXPECT_TRUE(window->probeButton()->isEnabled());

    // The pointer rests on XY; the controller still jogging refuses the zero.
    const int wide = window->scroll()->viewport()->width();
    // Taken in screen coordinates before the message appears; the later checks map the button
    // again and compare with this point.
    const QPoint pointer = xy->mapToGlobal(xy->rect().center());
    // Later tests draw hover states from where the pointer is: it goes back where it was.
    struct PointerBack {
        // Read when `back` is constructed, so the struct has to stand before setPos. The
        // destructor also runs when an ASSERT leaves the function early, which a plain call at the
        // end would miss.
        QPoint was = QCursor::pos();
        ~PointerBack() { QCursor::setPos(was); }
    } back;
    QCursor::setPos(pointer);
    // A platform may decline to move the cursor. Without the pointer on the button the rest would
    // prove nothing, so this is an ASSERT.
    ASSERT_EQ(QCursor::pos(), pointer);
    rig.take("machine");
    click(xy);
    // G10 L20 P1 sets the first work coordinate system so that the present position reads as the
    // given values: X0Y0 makes this spot the XY zero without moving the machine.
    EXPECT_EQ(rig.take("machine"), Strings{"send G10L20P1X0Y0"});
    // The Jog report goes ahead of the error. The controller's own text names both an alarm and a
    // jog, and the window's message is expected to speak of the jog.
    report("Jog");
    rig.deliver("machine", {GrblEvent::LineError{"G10L20P1X0Y0", 9,
                                                 "G-code is locked out during an alarm or jog. Unlock or home first."}});
    ASSERT_TRUE(window->problemLine()->isVisible());
    EXPECT_EQ(window->problemLine()->text(),
              "The machine rejected \u201CG10L20P1X0Y0\u201D: It was still finishing a jog. Wait for the jog to "
              "stop, then try again.");
    EXPECT_EQ(xy->mapToGlobal(xy->rect().center()), pointer) << "the button moved under the pointer";
    // The line's rectangle in viewport coordinates. Being visible is not enough for Qt: a widget
    // scrolled out of the viewport still reports isVisible, so its place has to be compared with
    // the viewport's rectangle.
    const QRect seen(window->problemLine()->mapTo(window->scroll()->viewport(), QPoint(0, 0)),
                     window->problemLine()->size());
    EXPECT_TRUE(window->scroll()->viewport()->rect().contains(seen)) << "the message is in view";
    // It takes the space between the connection and the cards: nothing scrolled
    // the machine selector and the status pill out of view to make room.
    EXPECT_EQ(window->scroll()->verticalScrollBar()->value(), 0);
    EXPECT_GE(window->header()->mapTo(window->scroll()->viewport(), QPoint(0, 0)).y(), 0)
        << "the header scrolled out of view";
    // The lower edge of the connection row, in the same viewport coordinates as `seen`. Touching
    // that edge is allowed; lying above it is not.
    EXPECT_GE(seen.top(), window->connectionRow()->mapTo(window->scroll()->viewport(),
                                                          QPoint(0, window->connectionRow()->height())).y())
        << "the message covers the connection";
    EXPECT_EQ(window->scroll()->viewport()->width(), wide);
    testing::saveScreenshot(*window, height ? "cnc-zero-refused-while-jogging-tall"
                                            : "cnc-zero-refused-while-jogging");
    // Pressing again clears the message: the button stays put then too.
    report("Idle");
    // The last state was Jog, under which this button is disabled, so Idle has to be reported
    // before the press can count as a new attempt.
    click(xy);
    EXPECT_FALSE(window->problemLine()->isVisible());
    EXPECT_EQ(xy->mapToGlobal(xy->rect().center()), pointer);
    EXPECT_EQ(window->scroll()->viewport()->width(), wide) << "a scroll bar came or went and narrowed the column";
}

// Right after a jog tap the last report still reads Idle: the zero buttons
// wait from the jog's send until a report shows it over, and a click on one
// meanwhile says why instead of nothing, and sends nothing.
TEST_F(CNCWindowTest, ZeroingWaitsFromTheJogsSendAndAClickSaysWhy) {
    open();
    rig.connect("machine");
    GrblStatus idle;
    idle.state = "Idle";
    // The second value ties the report to the jogs seen over. It is 0 here, before any jog; after
    // the one jog below, a report with 0 is out of date and one with 1 is current.
    rig.deliver("machine", {GrblEvent::Status{idle, 0}});
    QPushButton* xy = window->zeroButton(MachineWindow::ZeroAxis::xy);
    ASSERT_TRUE(xy->isEnabled());
    auto& c = window->controller();
    // Started and ended on the controller with no status delivered between, so the window has
    // nothing but the send itself to tell it of the jog.
    ASSERT_TRUE(c.startJog(JogDirection(1, 0, 0), 1, 500));
    c.endJog(JogDirection(1, 0, 0), JogStopReason::release);
    rig.settle();
    rig.take("machine");
    // Guards the premise: if the stored state had already turned to Jog, the disabled buttons
    // below would show nothing about the time before the first report.
    EXPECT_EQ(c.fields().status->baseState(), "Idle") << "the report from before the jog";
    for (auto axis : {MachineWindow::ZeroAxis::x, MachineWindow::ZeroAxis::y, MachineWindow::ZeroAxis::xy,
                      MachineWindow::ZeroAxis::z})
        EXPECT_FALSE(window->zeroButton(axis)->isEnabled());
    EXPECT_FALSE(window->probeButton()->isEnabled());
    // A disabled Qt button doesn't emit clicked, so the explanation can't come from the button's
    // ordinary handler. The press goes in as a raw mouse event to show that the window still
    // answers it.
    QTest::mouseClick(xy, Qt::LeftButton);
    rig.settle();
    EXPECT_EQ(rig.take("machine"), Strings{});
    ASSERT_TRUE(window->problemLine()->isVisible());
    EXPECT_EQ(window->problemLine()->text(), QString::fromUtf8(MachineWindow::zeroWaitsForJog));
    // A report the session sent before it had seen the jog over changes nothing.
    rig.deliver("machine", {GrblEvent::Status{idle, 0}});
    // State Idle with a count of 0 is the same report as before the jog. Going by the state's name
    // alone would enable the button too early.
    EXPECT_FALSE(xy->isEnabled());
    rig.deliver("machine", {GrblEvent::Status{idle, 1}});
    EXPECT_TRUE(xy->isEnabled());
    // With the wait over, one click both sends the zero and takes the explanation down.
    click(xy);
    EXPECT_EQ(rig.take("machine"), Strings{"send G10L20P1X0Y0"});
    EXPECT_FALSE(window->problemLine()->isVisible());
}

TEST_F(CNCWindowTest, ZeroButtonsAndTheProbeSendTheirLines) {
    // The three probe values are chosen to be told apart in the output: thickness 12.7, distance
    // 25 and feed 100 each turn up in a different place in the alert or the lines.
    RouterMachine r = RouterMachine::generic();
    r.plateThickness = 12.7;
    r.probeDistance = 25;
    r.probeFeed = 100;
    rig.addRouter(r);
    // Project units are set to millimetres so that the alert's lengths come out as 12.70 mm and
    // 25.00 mm.
    rig.m().document().mutate("Units", [](Project& p) { p.job.units = Units::millimeters; });
    open();
    rig.connect("machine");
    rig.take("machine");
    click(window->zeroButton(MachineWindow::ZeroAxis::x));
    click(window->zeroButton(MachineWindow::ZeroAxis::y));
    click(window->zeroButton(MachineWindow::ZeroAxis::xy));
    click(window->zeroButton(MachineWindow::ZeroAxis::z));
    // Compared as one list, so the order of the clicks is checked too, and XY must be a single
    // line rather than an X line and a Y line.
    EXPECT_EQ(rig.take("machine"),
              (Strings{"send G10L20P1X0", "send G10L20P1Y0", "send G10L20P1X0Y0", "send G10L20P1Z0"}));

    // The click just puts up the alert. Its lengths have two decimals, while the G-code sent later
    // has three.
    click(window->probeButton());
    QMessageBox* alert = window->probeAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text().toStdString(),
              "Put the 12.70 mm touch plate under the bit, on top of the material, and clip the lead to the bit. The "
              "bit moves down up to 25.00 mm until it touches.");
    EXPECT_TRUE(rig.take("machine").empty()) << "nothing goes before the user confirms";
    // The button is picked by its label, so the order in which the box lists its buttons doesn't
    // matter.
    for (auto* b : alert->buttons())
        if (b->text() == "Probe") b->click();
    rig.settle();
    // Millimetres, then relative moves, then a probe down by at most 25 at feed 100, stopping on
    // contact. At that point Z is declared to be 12.700, the plate's thickness, which puts zero at
    // the material's top. The 5 mm lift comes after that; lifting first would leave the zero 5 mm
    // off. G90 follows both relative parts, as G91 would otherwise stay in force for later moves.
    EXPECT_EQ(rig.take("machine"), (Strings{"send G21", "send G91", "send G38.2Z-25.000F100.000", "send G90",
                                            "send G10L20P1Z12.700", "send G91", "send G0Z5.000", "send G90"}));
}

TEST_F(CNCWindowTest, SpindleAndOverridesClearTheProblemAndSend) {
    // The fraction shows how the speed is made whole: 12000.7 is sent as S12000, cut off rather
    // than rounded up to 12001.
    rig.h.settings.setValue("cnc.rpm", 12000.7);
    open();
    rig.connect("machine");
    rig.take("machine");
    // Put straight into the controller, so no machine error is needed to have a message standing
    // before the click.
    rig.m().machines().cncController().setProblem("left over");
    rig.settle();
    EXPECT_TRUE(window->problemLine()->isVisible());
    click(window->spindleOnButton());
    EXPECT_FALSE(window->problemLine()->isVisible());
    // The stored problem has to go as well as the line; a label that was merely hidden could come
    // back on the next refresh.
    EXPECT_FALSE(rig.m().machines().cncController().fields().problem);
    click(window->spindleOffButton());
    EXPECT_EQ(rig.take("machine"), (Strings{"send M3S12000", "send M5"}));

    // First the row for `false`, then the spindle row, three buttons in each. The codes are
    // recorded in that order: 146, 144, 145, then 155, 153, 154. They go out as realtime commands
    // and not as lines.
    for (int spindle = 0; spindle < 2; ++spindle)
        for (int which = 0; which < 3; ++which) click(window->overrideButton(spindle == 1, which));
    EXPECT_EQ(rig.take("machine"), (Strings{"realtime 146", "realtime 144", "realtime 145", "realtime 155",
                                            "realtime 153", "realtime 154"}));
    // No status with override values has been delivered, so a dash stands in place of a
    // percentage.
    EXPECT_EQ(window->overrideValue(false)->text(), "\u2014");

    // A stored speed that is no number sends nothing at all.
    rig.h.settings.setValue("cnc.rpm", std::nan(""));
    // The setting changes while the window is open, and the click has to go by the new value.
    // Converting a NaN to an integer is undefined in C++, so it has to be caught before the line
    // is built.
    click(window->spindleOnButton());
    // A negative speed is turned away too. The one take below covers both clicks.
    rig.h.settings.setValue("cnc.rpm", -3.0);
    click(window->spindleOnButton());
    EXPECT_TRUE(rig.take("machine").empty());
}

TEST_F(CNCWindowTest, HandSwitchedAndMarlinRoutersExplainInsteadOfOffering) {
    // addRouter comes before open, so the window appears with this router as its current machine.
    RouterMachine manual = RouterMachine::generic();
    manual.spindle = RouterMachine::Spindle::manual;
    rig.addRouter(manual);
    open();
    EXPECT_TRUE(window->spindleLine()->isVisible());
    EXPECT_EQ(window->spindleLine()->text(),
              "The router is switched by hand; Tavren asks you to turn it on before each run.");
    EXPECT_TRUE(window->overrideRow(false)->isVisible());
    // With no spindle control there is no spindle speed to override, so that row goes while the
    // other one stays.
    EXPECT_FALSE(window->overrideRow(true)->isVisible());
    EXPECT_EQ(window->stopButton()->toolTip(), "Stop the machine");

    rig.addRouter(RouterMachine::marlinMachine());
    // The window is already open on the hand-switched router; this makes it take up the newly
    // added one in place.
    window->machinesChanged();
    rig.settle();
    EXPECT_FALSE(window->probeButton()->isEnabled());
    // Compared with the text the capabilities give, so the wording has one home and can change
    // there without touching this test. The dereference counts on Marlin having a reason for this
    // feature.
    EXPECT_EQ(window->spindleLine()->text().toStdString(),
              *MachineCapabilities::marlin().reason(MachineFeature::spindleControl));
    EXPECT_EQ(window->overrideLine()->text().toStdString(),
              *MachineCapabilities::marlin().reason(MachineFeature::overrides));
    EXPECT_FALSE(window->overrideRow(false)->isVisible());
}

// 700 is the smallest wide width and 699 the largest narrow one, so both sides of the limit are
// pinned. Side by side is read from x positions, stacked from y positions.
TEST_F(CNCWindowTest, WidthSwitchesBetweenSideBySideAndStacked) {
    open();
    window->resize(700, 800);
    rig.settle();
    EXPECT_TRUE(window->wide());
    EXPECT_GT(window->spindleColumn()->x(), window->positionCard()->x());
    window->resize(699, 800);
    rig.settle();
    EXPECT_FALSE(window->wide());
    EXPECT_GT(window->spindleColumn()->y(), window->positionCard()->y());
}

TEST_F(CNCWindowTest, EditorRequestOpensTheEditorWhenTheWindowAppears) {
    std::vector<std::string> opened;
    MachineEditors::router() = [&](QWidget*, const RouterMachine& m, auto, auto) { opened.push_back(m.name); };
    // Raised before there is a window, so the window has to look for a standing request when it
    // appears and can't rely on a change signal.
    rig.m().view().setCncEditorRequest(true);
    open();
    EXPECT_EQ(opened, Strings{RouterMachine::generic().name});
    EXPECT_FALSE(rig.m().view().cncEditorRequest());
    // The first request was cleared when it was served, so this is a fresh change, this time to a
    // window that is already open.
    rig.m().view().setCncEditorRequest(true);
    rig.settle();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_FALSE(rig.m().view().cncEditorRequest());
    // The hook holds a reference to the local `opened`, so it has to be emptied before the test
    // returns.
    MachineEditors::router() = {};
}

// "Use Machine's Settings" in the editor the window opens takes the travel the
// connected controller reports into the editor's fields, the saved machine and
// the window's header, whether pressed with the pointer or from the keys.
TEST_F(CNCWindowTest, UseMachinesSettingsTakesTheControllersTravelIntoTheSavedMachine) {
    rig.m().document().mutate("Units", [](Project& p) { p.job.units = Units::millimeters; });
    // Kept for putting the machine back at the start of each pass.
    const RouterMachine stored = rig.addRouter(RouterMachine::generic()); // 300 x 180 x 45
    // Opens the real editor over the model's own settings and machines, so that Save reaches the
    // same library the window's header reads.
    MachineEditors::router() = [this](QWidget* over, const RouterMachine& m, auto, auto) {
        openRouterEditor(over, rig.m().settings(), rig.m().editing(), rig.m().machines(), m);
    };
    open();
    rig.connect("machine");
    // In Grbl $130, $131 and $132 are the maximum travel in X, Y and Z. All three differ from the
    // stored 300, 180 and 45, so a field that isn't taken over shows up.
    rig.deliver("machine", {GrblEvent::Settings{GrblSettings{{{130, "250"}, {131, "150"}, {132, "60"}}}}});
    // Joins the text of every label in the header, so the test doesn't depend on which label
    // carries the size.
    const auto headerTexts = [this] {
        QStringList texts;
        for (auto* label : window->findChild<MachineHeader*>()->findChildren<QLabel*>()) texts << label->text();
        return texts.join("\n");
    };
    ASSERT_TRUE(headerTexts().contains("300 \u00d7 180 \u00d7 45 mm")) << headerTexts().toStdString();
    for (const bool byKeys : {false, true}) {
        SCOPED_TRACE(byKeys ? "by keys" : "by pointer");
        // The first pass saves 250 x 150 x 60. Without putting the old size back, the second pass
        // would find the expected numbers already there, even if the keys did nothing.
        rig.m().machines().routers().update(stored);
        rig.settle();
        click(window->findChild<QPushButton*>("editMachine"));
        RouterMachineEditor* editor = nullptr;
        // findChildren also returns hidden widgets, and an editor from the first pass may still be
        // among them, so the visible one is taken.
        for (auto* e : window->findChildren<RouterMachineEditor*>())
            if (e->isVisible()) editor = e;
        ASSERT_TRUE(editor);
        editor->activateWindow();
        // Qt hands out keyboard focus only within the active window, and focusWidget below would
        // not follow the Tab presses without it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        auto* adopt = editor->findChild<QPushButton*>("adoptSettings");
        ASSERT_TRUE(adopt);
        if (byKeys) {
            // From the X field, as after typing there, to the button by Tab.
            QLineEdit* x = nullptr;
            for (auto* field : editor->findChildren<QLineEdit*>())
                if (field->accessibleName() == "X") x = field;
            ASSERT_TRUE(x);
            x->setFocus(Qt::TabFocusReason);
            // The limit of 60 ends the walk if Tab never reaches the button; the ASSERT below then
            // reports it instead of the test hanging.
            for (int i = 0; i < 60 && QApplication::focusWidget() != adopt; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), adopt);
            // Space is what presses a focused push button in Qt.
            QTest::keyClick(adopt, Qt::Key_Space);
        } else {
            adopt->ensurePolished();
            QTest::mouseClick(adopt, Qt::LeftButton);
        }
        rig.settle();
        // The editor's own machine is checked before Save, so a failure here points to taking the
        // values over and not to storing them.
        EXPECT_EQ(editor->machine().width, 250);
        EXPECT_EQ(editor->machine().height, 150);
        EXPECT_EQ(editor->machine().travelZ, 60);
        QStringList shown;
        // The outer loop goes by axis, so the texts come out as X, Y, Z whatever order the fields
        // have as children.
        for (const char* axis : {"X", "Y", "Z"})
            for (auto* field : editor->findChildren<QLineEdit*>())
                if (field->accessibleName() == axis && field->isVisible()) shown << field->text();
        EXPECT_EQ(shown, (QStringList{"250", "150", "60"}));
        QTest::mouseClick(editor->findChild<QPushButton*>("machineEditor.save"), Qt::LeftButton);
        rig.settle();
        // Read back from the library and not from the editor, to show that the values were really
        // stored.
        const RouterMachine saved = *rig.m().machines().routers().selected();
        EXPECT_EQ(saved.width, 250);
        EXPECT_EQ(saved.height, 150);
        EXPECT_EQ(saved.travelZ, 60);
        EXPECT_TRUE(headerTexts().contains("250 \u00d7 150 \u00d7 60 mm")) << headerTexts().toStdString();
    }
    MachineEditors::router() = {};
}

// The count is taken once when the window appears; a job without runs ticks nothing.
TEST_F(CNCWindowTest, RunsDoneFromTheLaunchAreTakenOnceOnAppearing) {
    // Set before the window exists; going back to 0 is what shows the count was taken, and keeps a
    // later window from taking it again.
    rig.m().cncRunsDoneHook = 2;
    open();
    EXPECT_EQ(rig.m().cncRunsDoneHook, 0);
    EXPECT_TRUE(rig.m().document().project().runSheet->done.empty());
}

TEST_F(CNCWindowTest, ControllerEventsDoNotPlanTheJobAgain) {
    open();
    rig.connect("machine");
    // Counted after connecting, so any planning done on the way there is left out.
    const int before = window->replans();
    for (int i = 0; i < 20; ++i) {
        GrblStatus s;
        s.state = "Idle";
        // The position differs in every report. With equal reports the count could hold still just
        // because nothing had changed.
        s.workPosition = Vec3{double(i), 0, 0};
        rig.deliver("machine", {GrblEvent::Status{s}});
    }
    EXPECT_EQ(window->replans(), before);
}

// A burst of model changes in one turn (a material test's toolpaths queued
// one by one) refreshes the window once, after the burst.
TEST_F(LaserWindowTest, ABurstOfModelChangesIsOneRefresh) {
    open();
    // Lets any refresh left over from opening run first; it would otherwise be counted with the
    // burst.
    testing::settle();
    const int before = window->refreshes();
    for (int i = 0; i < 20; ++i) rig.m().publish(ModelChanges::Topic::Results);
    // Still in the same turn, after 20 changes: none of them may refresh the window directly.
    EXPECT_EQ(window->refreshes(), before);
    testing::settle();
    EXPECT_EQ(window->refreshes(), before + 1);
}

TEST_F(CNCWindowTest, RunFileReadsLatin1AndRefusesFilesWithoutGcode) {
    open();
    rig.connect("machine");
    QTemporaryDir dir;
    // The byte E9 is an accented e in Latin-1, but followed by ")" it is not valid UTF-8. A reader
    // that accepts just UTF-8 would lose the file. The job's name showing up means the content was
    // accepted.
    window->runFile(gcodeFile(dir, "caf\u00e9.nc", "(caf\xe9)\nG0 X1\nG1 X2 F100\n"));
    rig.settle();
    EXPECT_EQ(rig.m().machines().cncController().fields().jobName, std::string("caf\u00e9.nc"));

    const QString comments = gcodeFile(dir, "notes.nc", "(only a comment)\n; and another\n");
    // A rig and window of their own, so the job begun in the first window can't be what stops the
    // next file.
    WindowRig other;
    CNCControlWindow second(testing::cncWindowFacets(other.m()));
    second.show();
    other.settle();
    other.connect("machine");
    second.runFile(comments);
    other.settle();
    EXPECT_EQ(other.m().machines().cncController().fields().problem,
              std::string("notes.nc has no G-code in it."));
    // A file that can't be opened gets its own message, which replaces the one about missing
    // G-code.
    second.runFile(dir.filePath("missing.nc"));
    EXPECT_EQ(other.m().machines().cncController().fields().problem,
              std::string("Couldn't read missing.nc."));
}


// Run G-code File… holds the file to what a job may carry before a byte is sent.
TEST_F(CNCWindowTest, RunFileRefusesADollarLineAJobMayNotCarry) {
    open();
    rig.connect("machine");
    QTemporaryDir dir;
    rig.take("machine");
    window->runFile(gcodeFile(dir, "query.nc", "G21\nG0 X1\n$Q\nG1 X2 F100\n"));
    rig.settle();
    const auto& fields = rig.m().machines().cncController().fields();
    // The refusal comes through the travel prompt, not through the problem line. The ASSERT
    // protects the dereferences that follow.
    ASSERT_TRUE(fields.travelPrompt);
    EXPECT_EQ(fields.travelPrompt->title, "This job can't be sent as it is");
    // rfind with position 0 gives 0 just when the text begins with this phrase, so the rest of the
    // message is free to change.
    EXPECT_EQ(fields.travelPrompt->message.rfind("Line 3 \u201C$Q\u201D is a \u201C$\u201D command GRBL 1.1 doesn't know", 0),
              0u)
        << fields.travelPrompt->message;
    // With no proceed action the prompt offers no way to send the file regardless.
    EXPECT_FALSE(fields.travelPrompt->proceed);
    // Other recorded calls are allowed; what must not be among them is one that starts a job.
    for (const auto& call : rig.take("machine")) EXPECT_NE(call.rfind("start ", 0), 0u) << call;
}

TEST_F(LaserWindowTest, LaserModeNoticeTurnsOnWithBothLines) {
    open();
    rig.connect("laser");
    // Until the settings have been reported there is nothing to warn about, so unknown is not
    // treated as off.
    EXPECT_FALSE(window->laserModeNotice());
    GrblSettings off;
    // $32 is Grbl's laser mode, and "0" means off.
    off.values[32] = "0";
    rig.deliver("laser", {GrblEvent::Settings{off}});
    ASSERT_TRUE(window->laserModeNotice());
    EXPECT_EQ(window->laserModeNotice()->headlineLabel()->text(), "Laser mode is off ($32=0)");
    rig.take("laser");
    click(window->turnOnButton());
    // The second line asks for the settings again, so the window can learn the new value from the
    // machine's own report.
    EXPECT_EQ(rig.take("laser"), (Strings{"send $32=1", "send $$"}));

    ControllerIdentity fluid;
    fluid.firmware = ControllerFirmware::fluidNC;
    // The reported $32 is still 0, so the notice stays. What changes is the advice: for FluidNC
    // the button goes and a text takes its place.
    rig.deliver("laser", {GrblEvent::Identified{fluid}});
    ASSERT_TRUE(window->laserModeNotice());
    EXPECT_FALSE(window->turnOnButton());
    EXPECT_TRUE(window->laserModeNotice()->messageLabel()->text().contains("FluidNC turns laser mode on"));

    GrblSettings on;
    on.values[32] = "1";
    // A report of $32=1 is what removes the notice, also for a controller identified as FluidNC.
    rig.deliver("laser", {GrblEvent::Settings{on}});
    EXPECT_FALSE(window->laserModeNotice());
}

TEST_F(LaserWindowTest, PositionButtonsSendTheirLines) {
    open();
    rig.connect("laser");
    rig.take("laser");
    // The centre button sends two lines. G90 has to go first: under relative positioning G0X0Y0
    // would be a move of no length rather than a return to zero.
    window->jogPad()->centerButton()->click();
    click(window->setOriginButton());
    click(window->homeButton());
    click(window->unlockButton());
    EXPECT_EQ(rig.take("laser"), (Strings{"send G90", "send G0X0Y0", "send G10L20P1X0Y0", "send $H", "send $X"}));
    EXPECT_EQ(window->originNote()->text(),
              "Move the head to the material's bottom left corner (the job's XY zero), then Set Origin Here.");
}

// Grbl refuses G10 while the head still jogs: Set Origin Here waits for it.
TEST_F(LaserWindowTest, SetOriginWaitsForTheJogToStop) {
    open();
    rig.connect("laser");
    // Jog comes first so that the Idle pass shows the button being enabled again, and not merely
    // left alone. The arrows have to work in both states.
    for (const auto& [state, enabled] : {std::pair{"Jog", false}, std::pair{"Idle", true}}) {
        GrblStatus s;
        s.state = state;
        rig.deliver("laser", {GrblEvent::Status{s}});
        EXPECT_EQ(window->setOriginButton()->isEnabled(), enabled) << state;
        EXPECT_TRUE(window->jogPad()->arrows().front()->isEnabled()) << state;
    }
}

TEST_F(LaserWindowTest, NarrowWindowStacksThePositionCard) {
    open();
    // At 800 the position card keeps its fixed 310 pixels beside the rest. At 600 the layout
    // stacks, and the card grows with the column.
    window->resize(800, 700);
    rig.settle();
    EXPECT_TRUE(window->wide());
    EXPECT_EQ(window->positionCard()->width(), 310);
    window->resize(600, 700);
    rig.settle();
    EXPECT_FALSE(window->wide());
    EXPECT_GT(window->positionCard()->width(), 310);
}

// Card runs over the controller rig with its fake card board.
struct CardWindow : machinetest::MachineHost {
    // The default capacity is 4 shifted left by 30 bits, 4294967296, ample for these jobs. A test
    // that wants a full card passes a small number instead.
    CardWindow(std::optional<std::int64_t> capacity = 4LL << 30) : MachineHost("laser") {
        // The board is put in place before connecting, so the controller meets the card as soon as
        // it looks for one.
        rig.cardBoard = fake::FakeCardBoard({fake::FakeCardBoard::Shape::fluidNC, capacity, "SD card detected", true});
        auto laser = LaserMachine::generic();
        laser.connection = MachineConnection::myNetwork("10.0.0.7", 23);
        controller().use(laser);
        controller().connect(115200, GrblFlavor::grbl11, std::nullopt, {});
        // Connected goes before Identified, as on a real connection: the identity belongs to a
        // link that is already up.
        rig.deliver({GrblEvent::Connected{}});
        ControllerIdentity id;
        id.firmware = ControllerFirmware::fluidNC;
        rig.deliver({GrblEvent::Identified{id}});
        // Work queued by connecting is finished before the widgets are built, so they start from a
        // card that is already known.
        runCard();
        // Both widgets get the window as parent, and Qt deletes them with it; the raw pointers
        // here own nothing.
        block = new JobProgressBlock(*object, window.get());
        // The row reads and writes `on` through these two lambdas. They hold `this`, so a
        // CardWindow must stay where it was constructed while the row exists.
        choice = new CardChoiceRow(
            *object, [this] { return on; }, [this](bool v) { on = v; }, window.get());
        layout->addWidget(choice);
        layout->addWidget(block);
        layout->addStretch(1);
        window->show();
        MachineHost::settle();
    }
    // The card queue runs first, so that anything it posts to the main queue is carried out in the
    // same call. The other way round, results would wait for the next one.
    void runCard() {
        rig.card.runPending();
        rig.main.runPending();
    }
    // Named like the base's settle, but it moves the card work on first. Calling
    // MachineHost::settle by its full name updates the widgets and leaves the card queue waiting.
    void settle() {
        runCard();
        MachineHost::settle();
    }
    // Empty when there is no phase view or the block is hidden, so a view left over in a hidden
    // block doesn't count as a phase on show.
    QString phaseName() const {
        auto* view = block->cardBlock()->phaseView();
        return view && block->cardBlock()->isVisible() ? view->objectName() : QString();
    }
    // Stands in for the stored choice to run from the card; it starts switched on.
    bool on = true;
    JobProgressBlock* block = nullptr;
    CardChoiceRow* choice = nullptr;
};

TEST(MachineWindowCardRun, EachPhaseHasItsCard) {
    CardWindow w;
    EXPECT_TRUE(w.choice->toggle()->isVisible());
    EXPECT_TRUE(w.choice->toggle()->isEnabled());
    ASSERT_TRUE(w.controller().runFromCard({"G0 X1", "G0 X2"}, "Sign", {"s"}, true, {}));
    // The base's settle on purpose: with the card work still queued, the upload phase holds still
    // long enough to be seen.
    w.MachineHost::settle();
    EXPECT_EQ(w.phaseName(), "cardUploading");
    EXPECT_FALSE(w.choice->toggle()->isEnabled()) << "the switch waits while the card is busy";
    // The full settle now lets the upload finish, and the block moves on to checking.
    w.settle();
    EXPECT_EQ(w.phaseName(), "cardChecking");
    GrblStatus run;
    run.state = "Run";
    run.workPosition = Vec3{0, 0, 0};
    // The file being on the card isn't enough for the last phase; the machine has to report that
    // it runs.
    w.rig.deliver({GrblEvent::Status{run}});
    w.settle();
    EXPECT_EQ(w.phaseName(), "cardSent");
}

TEST(MachineWindowCardRun, AFullCardOffersOnlyStreaming) {
    // Four lines of five characters come to 20 even before line ends, more than the 16 this card
    // holds, so the upload must fail.
    CardWindow w(16);
    ASSERT_TRUE(w.controller().runFromCard({"G0 X1", "G0 X2", "G0 X3", "G0 X4"}, "Sign", {"s"}, true, {}));
    w.settle();
    ASSERT_EQ(w.phaseName(), "cardFailed");
    auto* view = w.block->cardBlock()->phaseView();
    // Trying again would meet the same full card, so that button must not exist at all. Streaming
    // needs no room on the card and stays enabled.
    EXPECT_FALSE(view->findChild<QPushButton*>("cardTryAgain"));
    auto* stream = view->findChild<QPushButton*>("cardStreamInstead");
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->isEnabled());
}

TEST(MachineWindowProgress, LineBarCountsFromTheResumeLine) {
    machinetest::MachineHost host("machine");
    host.connectIdentified();
    auto* block = new JobProgressBlock(*host.object, host.window.get());
    host.layout->addWidget(block);
    host.window->show();
    std::vector<std::string> lines(2005, "G0 X1");
    auto job = controllertest::streamJob(lines, "");
    job.startLine = 1200;
    job.preamble = 5;
    ASSERT_TRUE(host.controller().stream(job));
    // Of the 300 lines sent, 5 were preamble: 300 - 5 = 295, and 1200 + 295 = 1,495. Without
    // taking the preamble off, the bar would read 1,500.
    host.rig.deliver({GrblEvent::Job{GrblJobState::running, 300, 2005}});
    host.settle();
    EXPECT_TRUE(block->lineProgress()->isVisible());
    EXPECT_TRUE(block->lineProgress()->text().startsWith("Sent 1,495 of 3,200 lines"))
        << block->lineProgress()->text().toStdString();
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Both windows in the states people look at, light and dark.
TEST(MachineWindowScreenshots, LightAndDark) {
    for (const std::string suffix : {"light", "dark"}) {
        // Declared ahead of the rigs and windows of this pass, so it is in force while they are
        // built and drawn and is destroyed after them.
        const testing::ApplicationLook look(suffix);
        const std::string tail = "-" + suffix;
        {
            // Each picture group has its own rig in its own block, so no job or connection carries
            // over. The rig stands before the window, which therefore goes first when the block
            // ends.
            WindowRig rig;
            RouterMachine shop = RouterMachine::generic();
            shop.name = "Shop router";
            rig.addRouter(shop);
            CNCControlWindow window(testing::cncWindowFacets(rig.m()));
            window.resize(CNCControlWindow::defaultWidth, CNCControlWindow::defaultHeight);
            window.show();
            rig.settle();
            rig.connect("machine");
            GrblStatus s;
            s.state = "Idle";
            s.workPosition = Vec3{12.5, 40, 3};
            s.overrides = std::array<int, 3>{100, 100, 100};
            rig.deliver("machine", {GrblEvent::Status{s}});
            testing::saveScreenshot(window, "cnc-window-connected" + tail);

            auto job = controllertest::streamJob(std::vector<std::string>(400, "G1 X1 F500"), "Sign \u00b7 1/4 in end mill");
            ASSERT_TRUE(rig.m().machines().cncController().stream(job));
            rig.deliver("machine", {GrblEvent::Job{GrblJobState::running, 120, 400}});
            // The same status is reused, so the position stays as in the first picture while the
            // state and overrides change.
            s.state = "Run";
            s.overrides = std::array<int, 3>{120, 100, 90};
            rig.deliver("machine", {GrblEvent::Status{s}});
            testing::saveScreenshot(window, "cnc-window-running" + tail);
        }
        {
            WindowRig rig;
            LaserControlWindow window(testing::laserWindowFacets(rig.m()));
            window.resize(LaserControlWindow::defaultWidth, LaserControlWindow::defaultHeight);
            window.show();
            rig.settle();
            rig.connect("laser");
            // Laser mode off brings up its notice, so the paused picture shows the notice and the
            // job together.
            GrblSettings off;
            off.values[32] = "0";
            rig.deliver("laser", {GrblEvent::Settings{off}});
            auto job = controllertest::streamJob(std::vector<std::string>(300, "G1 X1 S500 F900"), "Coaster");
            ASSERT_TRUE(rig.m().machines().laserController().stream(job));
            rig.deliver("laser", {GrblEvent::Job{GrblJobState::paused, 90, 300}});
            testing::saveScreenshot(window, "laser-window-paused" + tail);

            // The job is ended before the controller turns out to be unidentified, so the
            // read-only picture isn't drawn over a paused job.
            rig.deliver("laser", {GrblEvent::Job{GrblJobState::none, 90, 300}});
            rig.deliver("laser", {GrblEvent::Unidentified{ControllerNotice("laser", std::string("Hello?"),
                                                                            std::string("$H"))}});
            testing::saveScreenshot(window, "laser-window-read-only" + tail);
        }
        {
            // The small capacity makes the upload fail without any further setup.
            CardWindow w(16);
            w.window->resize(520, 320);
            ASSERT_TRUE(w.controller().runFromCard({"G0 X1", "G0 X2", "G0 X3", "G0 X4"}, "Coaster", {"s"}, true, {}));
            w.settle();
            testing::saveScreenshot(*w.window, "card-upload-failed" + tail);
        }
    }
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST_F(LaserWindowTest, SettingsThatDifferAreOfferedUntilNotNow) {
    LaserMachine shop = LaserMachine::generic();
    shop.id = Uuid::random();
    shop.name = "Shop laser";
    shop.width = 400;
    // add returns the machine as the library holds it, and that copy's id is the one to select.
    shop = rig.m().machines().lasers().add(shop);
    rig.m().machines().lasers().setSelectedID(shop.id);
    open();
    rig.connect("laser");
    GrblSettings report;
    // One more than the stored 400, while the height is sent back exactly as stored, so width is
    // the one difference to offer.
    report.values[130] = "401";
    report.values[131] = std::to_string(shop.height);
    rig.deliver("laser", {GrblEvent::Settings{report}});
    QWidget* card = window->settingsSync()->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->objectName(), "laserSettingsSync");
    QStringList texts;
    for (auto* l : card->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Work area width"));
    EXPECT_TRUE(texts.contains("400 mm \u2192 401 mm"));
    EXPECT_TRUE(texts.contains("Tavren will update its settings for \u201cShop laser\u201d to match the laser."));
    auto* notNow = card->findChild<QPushButton*>("notNow");
    ASSERT_TRUE(notNow);
    // Declining has to take the card down without touching the stored machine.
    notNow->click();
    rig.settle();
    EXPECT_FALSE(window->settingsSync()->card());
    // The stored width is still 400, so the difference remains; the card stays away because this
    // same report was already declined.
    rig.deliver("laser", {GrblEvent::Settings{report}});
    EXPECT_FALSE(window->settingsSync()->card()) << "the same report is not offered again";
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST_F(CNCWindowTest, AHandSwitchedRouterAsksBeforeStarting) {
    RouterMachine manual = RouterMachine::generic();
    manual.spindle = RouterMachine::Spindle::manual;
    rig.addRouter(manual);
    open();
    // Asked to start with nothing connected: the question about the router comes before anything
    // is sent.
    window->startOrConfirm(0);
    rig.settle();
    QMessageBox* alert = window->switchOnAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Switch the router on");
    EXPECT_EQ(alert->text(), "This machine's spindle is switched by hand. Turn the router on and let it reach speed, "
                             "then start.");
    QStringList titles;
    for (auto* b : alert->buttons()) titles << b->text();
    EXPECT_TRUE(titles.contains("Cancel"));
    EXPECT_TRUE(titles.contains("It's On \u2014 Start"));
    // Cancel is chosen by its label. After it the alert must be gone, not just hidden, and the
    // record of sent calls empty.
    for (auto* b : alert->buttons())
        if (b->text() == "Cancel") b->click();
    rig.settle();
    EXPECT_FALSE(window->switchOnAlert());
    EXPECT_TRUE(rig.take("machine").empty());
}

TEST_F(CNCWindowTest, EditIsOfferedOnlyWithAnEditor) {
    open();
    // Without an editor the button isn't created at all, hence a null check and not a visibility
    // check. This relies on other tests having emptied the shared hook.
    EXPECT_FALSE(window->findChild<QPushButton*>("editMachine"));
    // The old window goes before the hook is set, so the second one meets the editor when it is
    // built.
    window.reset();
    // An empty body will do: the window asks whether there is an editor, and the test never opens
    // it.
    MachineEditors::router() = [](QWidget*, const RouterMachine&, auto, auto) {};
    open();
    auto* edit = window->findChild<QPushButton*>("editMachine");
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isVisibleTo(window.get()));
    MachineEditors::router() = {};
}

// A machine window made light and switched live to dark and back draws as one
// made in the scheme it was switched to: the notes, the console and its
// controller line, the job card and its hints, the position readout.
struct SchemeRig {
    WindowRig rig{true};
    SchemeRig() {
        rig.job->addLaserWork();
        rig.m().machines().cncController();
        rig.m().machines().laserController();
        rig.connect("machine");
        rig.connect("laser");
        GrblStatus idle;
        idle.state = "Idle";
        // Gives the position readout numbers to draw instead of its empty state.
        idle.workPosition = Vec3{12.5, 40, 3};
        rig.deliver("machine", {GrblEvent::Status{idle}});
        // Placed at a head the laser has not reported yet: the anchor grid and the note asking for it.
        rig.h.settings.setValue(LaserPlacement::startFromKey, std::string("currentPosition"));
        rig.m().machines().laserController().sendTyped("$$");
        rig.m().machines().cncController().sendTyped("$$");
    }
    // Gives liveSwitchFaults a way to build the window and a way to let it settle. Every window it
    // builds stands on this one rig, so the model is the same for all of them and a difference in
    // drawing comes from the scheme.
    template <class W> QStringList faults(const std::string& name, int width, int height) {
        return testing::liveSwitchFaults(
            [&] {
                auto window = std::make_unique<W>(testing::windowFacets<W>(rig.m()));
                window->resize(width, height);
                window->show();
                rig.settle();
                // Opened up so that the consoles' contents are drawn and compared too. The
                // `template` keyword is needed because W is a template parameter, and the compiler
                // can't otherwise tell that findChildren is a template.
                for (MachineConsole* console : window->template findChildren<MachineConsole*>())
                    console->setExpanded(true);
                rig.settle();
                // Handed over as a plain QWidget. Deleting it through that type is correct because
                // QWidget's destructor is virtual.
                return std::unique_ptr<QWidget>(std::move(window));
            },
            [&] { rig.settle(); }, name);
    }
};

TEST(MachineWindowScheme, TheCNCWindowFollowsALiveSwitch) {
    SchemeRig s;
    const QStringList faults =
        s.faults<CNCControlWindow>("cnc-window", CNCControlWindow::defaultWidth, CNCControlWindow::defaultHeight);
    // An empty list passes; otherwise every fault is printed, one to a line, so one run shows all
    // the places that kept the old scheme.
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

TEST(MachineWindowScheme, TheLaserWindowFollowsALiveSwitch) {
    // A rig of its own, so nothing left by the other window's switching can reach this comparison.
    SchemeRig s;
    const QStringList faults =
        s.faults<LaserControlWindow>("laser-window", LaserControlWindow::defaultWidth, LaserControlWindow::defaultHeight);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

} // namespace
} // namespace quarn
