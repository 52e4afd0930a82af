// The line check before a job, over every way a job reaches a controller.
#include "ControllerTestSupport.h"
#include "QuarnCore/Machine/LaserMachine.h"

namespace quarn {
namespace {

using controllertest::ControllerRig;
using controllertest::RecordingSession;

// The way a job's lines reach the controller in a test. The value picks the connection that
// RouteRig sets up, the call that run makes and the place where received looks, so a new value
// needs a decision in each of them. The session lookup falls through to the local session for
// whatever is neither marlin nor relay.
enum class Route { grbl, marlin, relay, card };

// Names the route in the trace of a failed expectation, since the tests loop over routes and a
// bare failure wouldn't say which one it came from. The switch has no default, so a compiler that
// warns about unhandled enumerators can point out a route added without a name.
const char* routeName(Route r) {
    switch (r) {
    case Route::grbl:
        return "Grbl";
    case Route::marlin:
        return "Marlin";
    case Route::relay:
        return "relay";
    case Route::card:
        return "card";
    }
    return "";
}

// A controller connected the way the route needs, with what reached it.
struct RouteRig {
    // The lambda captures the constructor's parameter by reference, and that ends with the
    // constructor, so the callback is good for use during construction only. The switch then runs
    // on a rig that is already built.
    explicit RouteRig(Route route)
        : route(route), rig("laser", [&](MemorySettingsStore& s) {
              if (route == Route::relay)
                  s.setValue("laser.piAddress", std::string("10.0.0.9"));
          }) {
        switch (route) {
        case Route::grbl: {
            // The connection is reported before the identity, as in the other branches. The
            // default identity is enough for the controller to hold jobs to Grbl 1.1's dialect,
            // which the refusals on this route rely on.
            rig.deliver({GrblEvent::Connected{}});
            rig.deliver({GrblEvent::Identified{ControllerIdentity{}}});
            break;
        }
        case Route::marlin: {
            // The device has to be in the list before the ports are refreshed, and the machine
            // chosen before connecting. The events then go to the Marlin session by name, because
            // deliver without a session doesn't address that one.
            rig.devices = {"/dev/ttyACM0"};
            rig.controller->refreshPorts(false);
            rig.controller->use(LaserMachine::marlinLaser());
            rig.controller->connectMarlin(115200);
            ControllerIdentity marlin;
            marlin.firmware = ControllerFirmware::marlin;
            rig.deliver(*rig.marlin, {GrblEvent::Connected{}});
            rig.deliver(*rig.marlin, {GrblEvent::Identified{marlin}});
            break;
        }
        case Route::relay:
            controllertest::connectRelay(rig);
            break;
        case Route::card: {
            // The board is in place before the controller connects, so whatever the connection
            // asks of it finds this one. 4LL << 30 is 4,294,967,296, which a 32-bit int can't
            // hold, hence the LL.
            rig.cardBoard =
                fake::FakeCardBoard({fake::FakeCardBoard::Shape::mks, 4LL << 30, "SD card detected", true});
            auto laser = LaserMachine::generic();
            laser.connection = MachineConnection::myNetwork("10.0.0.7", 23);
            rig.controller->use(laser);
            rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
            rig.deliver({GrblEvent::Connected{}});
            rig.deliver({GrblEvent::Identified{ControllerIdentity{}}});
            // Runs what connecting and identifying may have queued, so that a test starts its job
            // with that work behind it.
            settle();
            break;
        }
        }
    }
    // Runs the card's queue first and the main queue second, so what the card's work hands to the
    // main queue is run in the same call. Each queue gets one turn: card work queued by the main
    // queue's turn waits for the next settle.
    void settle() {
        rig.card.runPending();
        rig.main.runPending();
    }
    // Starts the lines as a file run does: the program keeps the file's line numbers.
    bool run(const std::vector<std::string>& lines, const std::vector<int>& numbers,
             std::shared_ptr<const LaserController::JobChecks> checks = nullptr) {
        // The result is taken before settling, so it says whether the start was accepted, not how
        // the queued work ended. Settling before the return lets received see the file on the
        // board straight away.
        if (route == Route::card) {
            const bool ok = rig.controller->runFromCard(lines, "part.nc", {}, true, {}, numbers, checks);
            settle();
            return ok;
        }
        LaserController::StreamJob job;
        job.program = StreamProgram(lines, {}, std::nullopt);
        job.program.textLines = numbers;
        job.lines = lines;
        job.name = "part.nc";
        job.learn = true;
        // Null when the test gave no checks, which leaves the controller to check the lines
        // itself.
        job.checks = std::move(checks);
        return rig.controller->stream(job);
    }
    // The card route would get the local session here, but received answers for that route from
    // the board's files before it gets this far.
    RecordingSession& session() {
        return route == Route::marlin ? *rig.marlin : route == Route::relay ? *rig.network : *rig.local;
    }
    // The bytes the controller got, as a stream or as the card's file.
    std::optional<std::string> received() {
        // Returns the first file found, so it suits a rig whose board holds one job. No file gives
        // nullopt, the same answer as a stream that never started.
        if (route == Route::card) {
            for (const auto& [name, bytes] : rig.cardBoard.files)
                return bytes;
            return std::nullopt;
        }
        const auto& calls = session().calls;
        // Tells a job that never started (nullopt) from one that started with no lines (an empty
        // string). rfind with position 0 is a prefix test: it matches "start " at the beginning of
        // a recorded call and nowhere else.
        if (std::none_of(calls.begin(), calls.end(),
                         [](const std::string& c) { return c.rfind("start ", 0) == 0; }))
            return std::nullopt;
        std::string bytes;
        // The session keeps lines without their line ends, so one is added to each to compare with
        // bytesOf.
        for (const auto& line : session().lastJob)
            bytes += line + "\n";
        return bytes;
    }
    // A reference into the controller's live state, not a copy: what it refers to changes as soon
    // as the controller sets or clears its prompt.
    const std::optional<LaserController::TravelPrompt>& prompt() const {
        return rig.controller->fields().travelPrompt;
    }

    Route route;
    ControllerRig rig;
};

// As the card's button does: the action is kept, since it clears the prompt that holds it.
void accept(const std::optional<LaserController::TravelPrompt>& prompt) {
    // There must be a prompt here, since dereferencing an empty optional is undefined. Each caller
    // asserts it first.
    const auto proceed = prompt->proceed;
    proceed();
}

// The expected form of received: {"G21", "G0X1"} becomes "G21\nG0X1\n", with a line end after the
// last line too.
std::string bytesOf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// Runs each case on each route and expects one of three outcomes: refused outright, held back by a
// question, or started with the bytes unchanged. The refused list is looked at first, so a route
// named in both lists counts as refused.
TEST(ControllerJobLines, RefusedJobsSendNothingAndAllowedOnesGoByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // A route in neither this list nor asksOn is expected to start the job without a prompt,
        // so leaving one out is a claim in itself.
        std::vector<Route> refusedOn;
        std::string refusal;       // the start of the text of the refusal
        std::vector<Route> asksOn = {}; // Grbl refuses Marlin's codes: asked, then left out
        // Where Grbl refuses the job for other reasons than Marlin does.
        std::string grblRefusal = {};
    };
    const std::vector<Route> grblRoutes = {Route::grbl, Route::relay, Route::card};
    // The lines of each case are numbered from 11, so the texts name the second line as 12 and the
    // third as 13. Four numbers are passed, so a case with more than four lines would need a
    // longer list.
    const Case cases[] = {
        {"soft limits off",
         {"G21", "$20=0", "G0X1"},
         {Route::grbl, Route::marlin, Route::relay, Route::card},
         "Line 12 \u201C$20=0\u201D is a GRBL command, which Marlin doesn't run",
         {},
         "Line 12 changes the controller's settings ($20=0, soft limits). Change settings from the console, "
         "not from a "
         "job."},
        {"a start-up block",
         {"G21", "$N0=G0X200", "G0X1"},
         {Route::grbl, Route::marlin, Route::relay, Route::card},
         "Line 12 \u201C$N0=G0X200\u201D is a GRBL command",
         {},
         "Line 12 changes the controller's start-up blocks ($N0=G0X200"},
        {"steps and travel",
         {"G21", "$100=80", "$130=200"},
         {Route::grbl, Route::marlin, Route::relay, Route::card},
         "Line 12 \u201C$100=80\u201D is a GRBL command",
         {},
         "Line 12 changes the controller's settings ($100=80, X steps per mm)"},
        {"a reset",
         {"G21", "$RST=*", "G0X1"},
         {Route::grbl, Route::marlin, Route::relay, Route::card},
         "Line 12 \u201C$RST=*\u201D is a GRBL command",
         {},
         "Line 12 resets the controller ($RST=*"},
        {"sleep",
         {"G21", "$SLP", "G0X1"},
         {Route::grbl, Route::marlin, Route::relay, Route::card},
         "Line 12 \u201C$SLP\u201D is a GRBL command",
         {},
         "Line 12 puts the controller to sleep ($SLP)"},
        // Without its M92, "X100" would move the machine on Grbl.
        {"Marlin's store",
         {"G21", "M92X100", "M500"},
         {Route::marlin, Route::grbl, Route::relay, Route::card},
         "Line 12 changes the controller's settings (M92X100, steps per mm) and line 13 stores them (M500).",
         {},
         "Line 12 \u201CM92X100\u201D holds what GRBL 1.1 refuses: a code GRBL 1.1 doesn't run (M92); axis "
         "words that would move once it goes (M92)."},
        {"Marlin's factory reset",
         {"G21", "M502", "G0X1"},
         {Route::marlin},
         "Line 12 resets the controller's settings to its factory defaults (M502).",
         grblRoutes},
        {"a feed move before any feed rate",
         {"G21", "G1X10", "G1X20F300"},
         grblRoutes,
         "Line 12 \u201CG1X10\u201D is a feed move before any feed rate is set, which the controller refuses "
         "(error:22)."},
        {"a canned cycle",
         {"G21", "G81X1Y1Z-1R1F100", "G80"},
         grblRoutes,
         "Line 12 \u201CG81X1Y1Z-1R1F100\u201D holds what GRBL 1.1 refuses: a canned cycle (G81)."},
        {"a plain job", {"G21", "G0X1Y1", "G1X5F300", "M5"}, {}, ""},
        // A job carries no "$" line but homing and unlocking, on every route.
        {"reading settings",
         {"G21", "$$", "$#", "G0X1"},
         {Route::grbl, Route::marlin, Route::relay, Route::card},
         "Line 12 \u201C$$\u201D is a GRBL command, which Marlin doesn't run",
         {},
         "Line 12 \u201C$$\u201D asks the controller for its settings, which a job has no use for."},
        {"a $ command GRBL doesn't know",
         {"G21", "G0X1", "$Q", "G0X2"},
         {Route::grbl, Route::marlin, Route::relay, Route::card},
         "Line 13 \u201C$Q\u201D is a GRBL command, which Marlin doesn't run",
         {},
         "Line 13 \u201C$Q\u201D is a \u201C$\u201D command GRBL 1.1 doesn't know: it refuses the line (error:2, "
         "or error:8 while the machine moves) and the job pauses."},
        {"check mode",
         {"G21", "$C", "G0X1"},
         {Route::grbl, Route::marlin, Route::relay, Route::card},
         "Line 12 \u201C$C\u201D is a GRBL command, which Marlin doesn't run",
         {},
         "Line 12 \u201C$C\u201D switches the controller to checking lines only: nothing after it would move the "
         "machine"},
        {"a status request inside a line",
         {"G21", "G0X1?", "G0X2"},
         grblRoutes,
         "Line 12 \u201CG0X1?\u201D holds \u201C?\u201D, which the controller acts on the moment it arrives, so "
         "Tavren didn't start the job."},
    };
    for (const Route route : {Route::grbl, Route::marlin, Route::relay, Route::card}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(routeName(route)) + ": " + c.name);
            // A fresh rig for each pair of route and case, so no prompt, console line or recorded
            // start from an earlier case can satisfy the expectations of this one.
            RouteRig r(route);
            const bool refused =
                std::find(c.refusedOn.begin(), c.refusedOn.end(), route) != c.refusedOn.end();
            const bool started = r.run(c.lines, {11, 12, 13, 14});
            if (refused) {
                EXPECT_FALSE(started);
                EXPECT_FALSE(r.received());
                ASSERT_TRUE(r.prompt());
                // A refusal shows a prompt with no way to go on. This is what sets it apart from
                // the question below, where the user may still start.
                EXPECT_FALSE(r.prompt()->proceed);
                // "soft limits off" has a text for each firmware, so Marlin is held to the first
                // and the other routes to the second. "a canned cycle" has no separate Grbl text,
                // so its Grbl routes fall back to the common one.
                const std::string refusal =
                    route != Route::marlin && !c.grblRefusal.empty() ? c.grblRefusal : c.refusal;
                // Compares the beginning only, so a case may give a shortened text. An empty text
                // would match every message, so a refused case needs a real one.
                EXPECT_EQ(r.prompt()->message.rfind(refusal, 0), 0u) << r.prompt()->message;
                EXPECT_EQ(r.rig.controller->fields().console.lines().back().entry.text,
                          "This job can't be sent as it is. Nothing was sent.");
            } else if (std::find(c.asksOn.begin(), c.asksOn.end(), route) != c.asksOn.end()) {
                EXPECT_FALSE(started);
                EXPECT_FALSE(r.received());
                ASSERT_TRUE(r.prompt());
                EXPECT_EQ(r.prompt()->proceedLabel, "Leave Out and Start");
            } else {
                EXPECT_TRUE(started);
                EXPECT_FALSE(r.prompt());
                // An empty optional is unequal to any string, so this also fails when nothing was
                // received.
                EXPECT_EQ(r.received(), bytesOf(c.lines));
            }
        }
    }
}

// The console still sends what a job may not.
TEST(ControllerJobLines, TheConsoleKeepsEveryCommand) {
    // The same four commands are refused as job lines on this route in the table above. One rig
    // serves them all, as the last recorded call is the one compared.
    RouteRig r(Route::grbl);
    for (const std::string line : {"$20=0", "$N0=G0X200", "$RST=*", "$SLP"}) {
        r.rig.controller->sendTyped(line);
        EXPECT_EQ(r.rig.local->calls.back(), "send " + line);
    }
}

TEST(ControllerJobLines, HomingLinesAreConfirmedOnceForTheJob) {
    // One route that streams and one that goes through a file on the card, as the two start
    // through different controller calls.
    for (const Route route : {Route::grbl, Route::card}) {
        SCOPED_TRACE(routeName(route));
        RouteRig r(route);
        const std::vector<std::string> lines = {"$H", "G21", "G0X1"};
        EXPECT_FALSE(r.run(lines, {3, 4, 5}));
        EXPECT_FALSE(r.received());
        ASSERT_TRUE(r.prompt());
        EXPECT_EQ(r.prompt()->title, "Check the job's lines before starting");
        EXPECT_EQ(r.prompt()->message, "Line 3 \u201C$H\u201D homes the machine.");
        EXPECT_EQ(r.prompt()->proceedLabel, "Start Anyway");
        ASSERT_TRUE(r.prompt()->proceed);
        accept(r.prompt());
        // Accepting starts the job outside run, so the card route's queued work has to be run here
        // before the file can be read.
        r.settle();
        EXPECT_FALSE(r.prompt());
        // Accepting sends the homing line along with the rest. Nothing is left out, unlike with
        // the refused words further down.
        EXPECT_EQ(r.received(), bytesOf(lines));
    }
}

// A start given checks made beforehand (on the thread that rendered the job)
// takes their answer while the controller reads what they were made from,
// and checks the lines afresh once it reads otherwise.
TEST(ControllerJobLines, ChecksMadeBeforehandAnswerForTheLinesWhileTheControllerReadsTheSame) {
    using Checks = LaserController::JobChecks;
    const std::vector<std::string> homing = {"$H", "G21", "G0X1"};
    const std::vector<int> numbers = {3, 4, 5};
    for (const Route route : {Route::grbl, Route::card}) {
        SCOPED_TRACE(routeName(route));
        {
            // Made from the same lines: the same question as a start that checks them itself.
            RouteRig r(route);
            // The inputs are read from this connected rig just before the start, so they still
            // match when the controller compares them.
            const auto checks = std::make_shared<const Checks>(Checks::of(r.rig.controller->checkInputs(), homing, numbers));
            EXPECT_FALSE(r.run(homing, numbers, checks));
            ASSERT_TRUE(r.prompt());
            EXPECT_EQ(r.prompt()->message, "Line 3 \u201C$H\u201D homes the machine.");
            accept(r.prompt());
            r.settle();
            EXPECT_EQ(r.received(), bytesOf(homing));
        }
        {
            // The answer given is the one used: checks of lines without a homing line let it start.
            RouteRig r(route);
            // These checks are made from other lines on purpose. A fresh check of the homing lines
            // would ask about "$H", so a start without a prompt shows that the given answer was
            // used.
            const auto plain = std::make_shared<const Checks>(
                Checks::of(r.rig.controller->checkInputs(), {"G21", "G0X1", "G0X2"}, numbers));
            EXPECT_TRUE(r.run(homing, numbers, plain));
            r.settle();
            EXPECT_FALSE(r.prompt());
            EXPECT_EQ(r.received(), bytesOf(homing));
        }
        {
            // The controller has moved since: the lines are checked again.
            RouteRig r(route);
            const auto plain = std::make_shared<const Checks>(
                Checks::of(r.rig.controller->checkInputs(), {"G21", "G0X1", "G0X2"}, numbers));
            // A status with a new position is enough to change what the checks were made from,
            // with the connection and the machine left as they were.
            GrblStatus moved;
            moved.state = "Idle";
            moved.machinePosition = Vec3{12, 7, -1};
            moved.workPosition = Vec3{12, 7, -1};
            r.rig.deliver({GrblEvent::Status{moved}});
            r.settle();
            // Guards the rest of the block: if the inputs still matched, the start would rightly
            // take the given answer, as in the block above, and the expectations below would test
            // nothing new.
            ASSERT_NE(r.rig.controller->checkInputs(), plain->inputs);
            // The outdated checks would have let the job start, so false here means that the lines
            // themselves were looked at again.
            EXPECT_FALSE(r.run(homing, numbers, plain));
            ASSERT_TRUE(r.prompt());
            EXPECT_EQ(r.prompt()->message, "Line 3 \u201C$H\u201D homes the machine.");
            EXPECT_FALSE(r.received());
        }
    }
}

// A CAM header that Grbl 1.1 refuses whole: the job goes with only the
// refused words left out, or not at all.
TEST(ControllerJobLines, RefusedHeaderWordsAreLeftOutOnlyWhenTheUserSaysSo) {
    const std::vector<std::string> lines = {"G0G90G40G21G17G94G80", "G20G90G64G40", "G64", "G0X1Y1",
                                            "G1X2F30"};
    for (const Route route : {Route::grbl, Route::relay, Route::card}) {
        SCOPED_TRACE(routeName(route));
        RouteRig r(route);
        EXPECT_FALSE(r.run(lines, {2, 3, 5, 6, 7}));
        EXPECT_FALSE(r.received());
        ASSERT_TRUE(r.prompt());
        EXPECT_EQ(
            r.prompt()->message,
            "The controller refuses these lines whole, so the other words on them would be lost too: line 2 "
            "\u201CG0G90G40G21G17G94G80\u201D (G80, two motion codes on one line); line 3 "
            "\u201CG20G90G64G40\u201D (G64, path blending); line 5 \u201CG64\u201D (G64, path blending). "
            "\u201CLeave Out and Start\u201D sends them with only those words left out; units, distance, "
            "plane, feed-mode, work-offset and tool-length words stay.");
        EXPECT_EQ(r.prompt()->proceedLabel, "Leave Out and Start");
        EXPECT_EQ(r.prompt()->dismissLabel, "Don't Run");
        // Declining sends nothing and leaves the rig usable: the same job started again on it
        // below brings the question back.
        r.rig.controller->dismissTravelPrompt();
        EXPECT_FALSE(r.received());

        EXPECT_FALSE(r.run(lines, {2, 3, 5, 6, 7}));
        ASSERT_TRUE(r.prompt() && r.prompt()->proceed);
        accept(r.prompt());
        r.settle();
        // The first line loses G80 and the second loses G64, while their other words stay. The
        // third held nothing but G64, so it goes altogether and five lines become four.
        EXPECT_EQ(r.received(), bytesOf({"G0G90G40G21G17G94", "G20G90G40", "G0X1Y1", "G1X2F30"}));
    }
}

TEST(ControllerJobLines, LeavingOutKeepsTheResumeMarksOnTheirLines) {
    RouteRig r(Route::grbl);
    LaserController::StreamJob job;
    // The number in each mark is an index into the lines, counted from 0: 2 is "G0X1" and 4 is
    // "G0X5". The "G64" at index 1 lies before both, so leaving it out has to move both marks.
    job.program = StreamProgram(
        {"G21", "G64", "G0X1", "G1X2F30", "G0X5", "G1X6F30"},
        {{ResumeMark::Kind::toolpath, 2, "Cut", {}, {}}, {ResumeMark::Kind::toolpath, 4, "Engrave", {}, {}}},
        std::nullopt);
    job.program.textLines = {1, 2, 4, 5, 7, 8};
    job.lines = job.program.lines;
    job.name = "part.nc";
    job.resumable = true;
    EXPECT_FALSE(r.rig.controller->stream(job));
    ASSERT_TRUE(r.prompt() && r.prompt()->proceed);
    EXPECT_NE(r.prompt()->message.find("line 2 \u201CG64\u201D"), std::string::npos);
    accept(r.prompt());
    const auto& f = r.rig.controller->fields();
    ASSERT_TRUE(f.resumeProgram);
    EXPECT_EQ(f.resumeProgram->lines,
              (std::vector<std::string>{"G21", "G0X1", "G1X2F30", "G0X5", "G1X6F30"}));
    // With index 1 gone, the marks move from 2 and 4 to 1 and 3 and still point at "G0X1" and
    // "G0X5". Left as they were, they would point at "G1X2F30" and "G1X6F30", one line too late.
    EXPECT_EQ(f.resumeProgram->toolpaths,
              (std::vector<ResumeMark>{{ResumeMark::Kind::toolpath, 1, "Cut", {}, {}},
                                       {ResumeMark::Kind::toolpath, 3, "Engrave", {}, {}}}));
    // The file number of the dropped line goes with it, and the others keep theirs, so later
    // messages still name the right lines of the file.
    EXPECT_EQ(f.resumeProgram->textLines, (std::vector<int>{1, 4, 5, 7, 8}));
    // What was sent and what is kept for resuming must be the same list, or the marks' indexes
    // would mean different lines in each.
    EXPECT_EQ(r.rig.local->lastJob, f.resumeProgram->lines);
}

// Other firmware of the family reads what stock Grbl 1.1 refuses.
TEST(ControllerJobLines, OnlyStockGrblIsHeldToItsDialect) {
    ControllerRig rig;
    rig.deliver({GrblEvent::Connected{}});
    ControllerIdentity hal;
    // The firmware is the one thing set on this identity, so the different answer comes from it.
    hal.firmware = ControllerFirmware::grblHAL;
    rig.deliver({GrblEvent::Identified{hal}});
    const std::vector<std::string> lines = {"G20G90G64G40", "G0X1"};
    LaserController::StreamJob job;
    job.program = StreamProgram(lines, {}, std::nullopt);
    job.lines = lines;
    job.name = "part.nc";
    // The first line is one that the header test sees questioned for its G64 on stock Grbl. Here
    // the job starts at once and the line goes out with the word still in it.
    EXPECT_TRUE(rig.controller->stream(job));
    EXPECT_EQ(rig.local->lastJob, lines);
}

} // namespace
} // namespace quarn
