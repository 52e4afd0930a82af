// Every error and alarm a controller can send while a job runs, in both
// machine windows, both schemes, at the column's top and scrolled to its end,
// at the smallest window and the one a 1280 x 800 screen gives: once the
// window has taken the message it settles (no layout request, no paint), and
// Stop is answered at the first click.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "QuarnCore/Buildbotics/Buildbotics.h"
#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Marlin/Marlin.h"
#include "QuarnUI/machine/widgets/ConnectionRow.h"
#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"
#include "QuarnUI/tests/Machine/WindowRig.h"
#include "QuarnUI/tests/fixtures/ApplicationLook.h"

namespace quarn {
namespace {

using machinetest::WindowRig;

// Layout requests and paints anywhere in the application.
struct LayoutTraffic : QObject {
    // Only grows and is never reset, so readers take two readings and compare them, as settles()
    // and walk() do.
    int events = 0;
    // A filter on the application object sees the events of every widget, so a layout request in a
    // nested child counts as much as one for the window itself.
    LayoutTraffic() { qApp->installEventFilter(this); }
    ~LayoutTraffic() override { qApp->removeEventFilter(this); }
    // Returning false hands each event on to its receiver; swallowing a LayoutRequest here would
    // stop the very loop the test looks for.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Paint) ++events;
        return false;
    }
};

// What a controller sends when a job it runs goes wrong.
struct Upset {
    // Goes into the fault text and picks the round that is photographed, so renaming "error:11" or
    // "error:34" also ends their screenshots.
    std::string name;
    // Sent in this order, with no turn of the event loop between them.
    std::vector<GrblEvent> events;
};

const std::string arcLine = "G2 X10 Y0 R4";
// A line Grbl's buffer cannot hold, with no space to wrap the message at.
const std::string longLine = std::string(90, 'X');

// Builds a job event for any state despite its default: walk() passes running and none as well.
// The two numbers stay the same, so between these events only the state changes.
GrblEvent held(GrblJobState state = GrblJobState::heldOnError) { return {GrblEvent::Job{state, 4, 7}}; }

GrblEvent pauseStatusOf(const char* state) {
    GrblStatus s;
    s.state = state;
    return {GrblEvent::Status{s}};
}

// Gives 47 upsets. The 38 errors leave a job held on its line, while the 9 alarms take the job
// away altogether. Error 11 alone carries the 90 character line, so one round has text that can't
// be wrapped at a space.
std::vector<Upset> grblUpsets() {
    std::vector<Upset> out;
    for (int code = 1; code <= 38; ++code)
        out.push_back({"error:" + std::to_string(code),
                       {{GrblEvent::LineError{code == 11 ? longLine : arcLine, code, Grbl::errorText(code), 5}},
                        held()}});
    // An alarm comes as four events: the alarm, the status that names it, the end of the job with
    // the alarm's text, and a job state of none.
    for (int code = 1; code <= 9; ++code)
        out.push_back({"ALARM:" + std::to_string(code),
                       {{GrblEvent::Alarm{code}},
                        pauseStatusOf("Alarm"),
                        {GrblEvent::JobEnded{"Alarm: " + Grbl::alarmText(code)}},
                        held(GrblJobState::none)}});
    return out;
}

// Every code here is 0, so the text alone tells these apart. The first two hold the job; "stopped"
// ends it.
std::vector<Upset> marlinUpsets() {
    return {{"unknown command",
             {{GrblEvent::LineError{arcLine, 0, "Marlin doesn't know \u201C" + arcLine + "\u201D, so the job is paused."}},
              held()}},
            {"resend failed", {{GrblEvent::LineError{arcLine, 0, MarlinText::resendFailed}}, held()}},
            {"stopped",
             {{GrblEvent::Alarm{0}},
              {GrblEvent::JobEnded{"Marlin stopped: Error:Printer stopped due to errors."}},
              held(GrblJobState::none)}}};
}

// "message" and "refused" send a problem and no job event, so the job that walk() started is not
// ended by them. "refused" wraps the 90 character line in a JSON body, to bring unbroken text
// through the refusal's wording as well.
std::vector<Upset> buildboticsUpsets() {
    return {{"message", {{GrblEvent::Problem{"Soft limit exceeded on the X axis: the move to 900 mm is past 812 mm."}}}},
            {"refused",
             {{GrblEvent::Problem{BuildboticsText::refused("the job", 400, "{\"error\":\"" + longLine + "\"}")}}}},
            {"estop", {{GrblEvent::JobEnded{BuildboticsText::estop}}, held(GrblJobState::none)}},
            {"lost", {{GrblEvent::JobEnded{BuildboticsText::lostJob}}, held(GrblJobState::none)}}};
}

// The remote laser goes through all 47 Grbl upsets and then two of the relay's own: a problem
// without a job event, and an ended job.
std::vector<Upset> remoteLaserUpsets() {
    std::vector<Upset> out = grblUpsets();
    out.push_back({"relay problem", {{GrblEvent::Problem{"The laser server lost the USB link to the laser."}}}});
    out.push_back({"relay ended", {{GrblEvent::JobEnded{"The laser server ended the job."}}, held(GrblJobState::none)}});
    return out;
}

// A controller of one kind behind one of the two windows.
struct Controller {
    // Appears in fault lines, screenshot names and the test's name, so it must differ from the
    // other controllers'.
    const char* name;
    // Chooses the window class, the noun the rig is addressed with and which upset is
    // photographed.
    bool laser;
    int session; // the rig's: local, network, Marlin, Buildbotics
    // Called afresh for each size and scroll position, so a round can't alter the events of a
    // later one.
    std::function<std::vector<Upset>()> upsets;
    // The machine picked before the window opens; the port picked in it.
    std::function<void(WindowRig&)> machine = {};
    // Without a value walk() leaves the window's port choice alone.
    std::optional<std::string> port = {};
};

// GoogleTest finds this by its name and prints the controller's name for a failing parameter,
// instead of the raw bytes of the struct.
void PrintTo(const Controller& c, std::ostream* os) { *os << c.name; }

std::vector<Controller> controllers() {
    return {
        {"cnc-grbl", false, 0, grblUpsets},
        {"cnc-marlin", false, 2, marlinUpsets,
         [](WindowRig& rig) { rig.addRouter(RouterMachine::marlinMachine()); }},
        {"cnc-buildbotics", false, 3, buildboticsUpsets,
         [](WindowRig& rig) {
             RouterMachine onefinity = RouterMachine::onefinityMachine();
             // The controller has to exist before the next line can write its address through the
             // arrow.
             onefinity.networkController = NetworkController{};
             onefinity.networkController->address = "onefinity.local";
             rig.addRouter(onefinity);
         }},
        {"laser-grbl", true, 0, grblUpsets},
        {"laser-remote", true, 1, remoteLaserUpsets, {}, "tcp:pi.local"},
    };
}

// Holds nothing itself. Its parameter pairs one of five controllers with one of two schemes, which
// makes ten tests.
class ErrorMidJob : public ::testing::TestWithParam<std::tuple<Controller, const char*>> {};

// Turns the event loop until three turns in a row lay nothing out and paint
// nothing; false when that never comes.
bool settles(WindowRig& rig, LayoutTraffic& traffic) {
    // The limit of 400 turns is what makes an endless layout loop end in false. A busy turn sets
    // the count back: quiet, quiet, busy, quiet, quiet, quiet counts 1, 2, 0, 1, 2, 3 and returns
    // true on the sixth turn.
    for (int turn = 0, quiet = 0; turn < 400; ++turn) {
        const int before = traffic.events;
        rig.settle();
        quiet = traffic.events == before ? quiet + 1 : 0;
        if (quiet == 3) return true;
    }
    return false;
}

// One window is carried through every size, scroll position and upset, 188 rounds for Grbl (2 × 2
// × 47), so each round must leave it idle for the next. Faults are gathered in the caller's list
// instead of asserted, so one bad upset doesn't hide the others.
template <class W> void walk(const Controller& c, const char* scheme, std::vector<std::string>& faults) {
    // Declared before the window, so the look is set when the window is built and outlives it.
    const testing::ApplicationLook look(scheme);
    WindowRig rig;
    if (c.machine) c.machine(rig);
    auto window = std::make_unique<W>(testing::windowFacets<W>(rig.m()));
    window->show();
    rig.settle();
    if (c.port) window->controller().selectPort(c.port);
    window->connectionRow()->connectButton()->click();
    rig.settle();
    const std::string noun = c.laser ? "laser" : "machine";
    rig.connect(noun, c.session);
    // Each round moves the real pointer onto Stop. The destructor puts it back on every way out,
    // the early return included.
    struct PointerBack {
        QPoint was = QCursor::pos();
        ~PointerBack() { QCursor::setPos(was); }
    } back;
    // Installed after connecting, so opening the window isn't counted. As the last of these locals
    // it is destroyed first, and the filter is gone before the window is torn down.
    LayoutTraffic traffic;
    // The smallest window, and the one the window manager leaves of the default on a 1280 x 800 screen.
    for (const QSize size : {window->minimumSize(), QSize(920, 760)})
        for (const bool scrolled : {false, true})
            for (const Upset& upset : c.upsets()) {
                // Tells one round from another in the report, as in "cnc-grbl light 920x760
                // scrolled error:11: ".
                const std::string where = std::string(c.name) + " " + scheme + " " + std::to_string(size.width()) +
                                          "x" + std::to_string(size.height()) + (scrolled ? " scrolled" : " top") +
                                          " " + upset.name + ": ";
                window->resize(size);
                // The upset has to meet a running machine with a running job, so both are
                // delivered before it.
                rig.deliver(noun, pauseStatusOf("Run"), c.session);
                rig.deliver(noun, held(GrblJobState::running), c.session);
                QScrollBar* bar = window->scroll()->verticalScrollBar();
                // Scrolled before the message comes, so the message has to find its place in a
                // column that already stands at its end.
                bar->setValue(scrolled ? bar->maximum() : 0);
                rig.settle();
                // The pointer rests on Stop, as after a click on the job's controls.
                QPushButton* stop = window->stopButton();
                QCursor::setPos(stop->mapToGlobal(stop->rect().center()));
                // Work left over from the resize, the scrolling or the pointer would otherwise be
                // charged to the message.
                if (!settles(rig, traffic)) faults.push_back(where + "never settled before the message");
                // Emitted back to back; the window gets its first turn to settle after the last of
                // them.
                for (const GrblEvent& e : upset.events) rig.session(noun, c.session).emit(e);
                if (!settles(rig, traffic)) {
                    faults.push_back(where + "the window lays itself out without end");
                    // A loop like this would use up the 400 turns in every later round too, so the
                    // walk ends here.
                    return;
                }
                const int after = traffic.events;
                // Three quiet turns can still come before a late request, so twenty more must pass
                // without one.
                for (int turn = 0; turn < 20; ++turn) rig.settle();
                if (traffic.events != after)
                    faults.push_back(where + std::to_string(traffic.events - after) +
                                     " layout requests and paints after it had settled");
                SymbolLine* message = window->problemLine();
                // geometry() is relative to the parent, so the connection row is mapped into the
                // message's parent; otherwise the two rectangles could not be compared.
                const QRect connection(window->connectionRow()->mapTo(message->parentWidget(), QPoint(0, 0)),
                                       window->connectionRow()->size());
                // A hidden line is a fault only while the controller holds a problem. A widget
                // that is scrolled out of sight still counts as visible to Qt, so this holds in
                // the scrolled rounds too.
                if (!message->isVisible() && window->controller().fields().problem)
                    faults.push_back(where + "the message is not shown");
                else if (message->isVisible() && message->geometry().intersects(connection))
                    faults.push_back(where + "the message covers the connection");
                // The result is dropped on purpose: a "stop" found below must come from the click
                // and not from earlier calls.
                rig.take(noun, c.session);
                // A Stop that the ended job has left disabled has nothing to answer, so only an
                // enabled one is clicked.
                if (stop->isEnabled()) {
                    QTest::mouseClick(stop, Qt::LeftButton);
                    rig.settle();
                    const auto calls = rig.take(noun, c.session);
                    if (std::find(calls.begin(), calls.end(), "stop") == calls.end())
                        faults.push_back(where + "the first click on Stop was not answered");
                }
                // For the laser this is the round with the 90 character line. The Marlin and
                // Buildbotics upsets have neither name, so those controllers save no picture.
                if (upset.name == (c.laser ? "error:11" : "error:34"))
                    testing::saveScreenshot(*window, std::string("error-mid-job-") + c.name + "-" + scheme + "-" +
                                                         std::to_string(size.width()) + (scrolled ? "-scrolled" : "-top"));
                // Back to an idle machine with no message for the next one.
                rig.deliver(noun, {GrblEvent::JobEnded{"Stopped."}}, c.session);
                rig.deliver(noun, held(GrblJobState::none), c.session);
                rig.deliver(noun, pauseStatusOf("Idle"), c.session);
                // Comes after the three events, so a message that one of them raised is cleared as
                // well.
                window->controller().setProblem(std::nullopt);
                rig.settle();
            }
}

TEST_P(ErrorMidJob, TheWindowSettlesAndStopAnswersAtOnce) {
    const auto& [controller, scheme] = GetParam();
    std::vector<std::string> faults;
    // The window is a template argument, so the flag has to be turned into a type here.
    if (controller.laser) walk<LaserControlWindow>(controller, scheme, faults);
    else walk<CNCControlWindow>(controller, scheme, faults);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    // Joined into one text, so a single failure lists every round that went wrong.
    EXPECT_TRUE(faults.empty()) << all;
}

INSTANTIATE_TEST_SUITE_P(ControllersAndSchemes, ErrorMidJob,
                         ::testing::Combine(::testing::ValuesIn(controllers()), ::testing::Values("light", "dark")),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "cnc-grbl" with "light" becomes "cnc_grbl_light".
                             std::string name = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace quarn
