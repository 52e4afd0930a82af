/*
 * Runs the simulated controller that the connection tests also use, and compares its replies byte
 * for byte with what the chosen firmware should print. A rig owns the controller and a string that
 * its output callback appends to. Each test feeds bytes with an explicit clock time, moves the
 * clock on with advance and takes the collected text, so a comparison covers only what came since
 * the last take. Time stands still between those calls, which makes the timing cases exact.
 */
#include <gtest/gtest.h>

#include "FakeGrbl.h"

using quarn::fake::FakeGrbl;

namespace {

struct FakeRig {
    std::string out;
    FakeGrbl grbl;
    // The callback captures this, so a rig must stay where it was built: a copy's controller would
    // still append to the first rig's string. The string is declared before the controller, so it
    // exists before the first byte can arrive and outlives the controller.
    explicit FakeRig(FakeGrbl::Options o = {}) : grbl(o, [this](const std::string& b) { out += b; }) {}
    std::string take() {
        std::string s;
        s.swap(out);
        return s;
    }
};

} // namespace

TEST(FakeGrbl, BannersAndInfoPerFirmware) {
    struct Case {
        FakeGrbl::Firmware firmware;
        std::string banner;
        std::string info;
    };
    const Case cases[] = {
        {FakeGrbl::Firmware::grbl11, "Grbl 1.1h ['$' for help]", "[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n"},
        {FakeGrbl::Firmware::grblHAL, "GrblHAL 1.1f ['$' or '$HELP' for help]", "[FIRMWARE:grblHAL]\r\nok\r\n"},
        {FakeGrbl::Firmware::fluidNC, "Grbl 3.7 [FluidNC v3.7.8 (noradio) '$' for help]", "[OPT:PH]\r\nok\r\n"},
        {FakeGrbl::Firmware::grbl09, "Grbl 0.9j ['$' for help]", "[0.9j.20160726:]\r\nok\r\n"},
    };
    for (const auto& c : cases) {
        FakeGrbl::Options o;
        o.firmware = c.firmware;
        FakeRig rig(o);
        rig.grbl.boot(0.5);
        rig.grbl.advance(0.4);
        // The boot is set for 0.5 s, so at 0.4 s nothing may have been printed yet.
        EXPECT_EQ(rig.take(), "");
        rig.grbl.advance(0.5);
        EXPECT_EQ(rig.take(), "\r\n" + c.banner + "\r\n");
        rig.grbl.receive("$I\n", 1);
        const std::string info = rig.take();
        // Only the end of the answer is compared, because a firmware may print more lines first.
        // An answer shorter than the expected tail makes the subtraction wrap, and substr then
        // throws, which gtest reports as a failure.
        EXPECT_EQ(info.substr(info.size() - c.info.size()), c.info);
    }
}

TEST(FakeGrbl, ReceiveBufferOverflowIsRecordedAndRealtimeBytesBypassIt) {
    FakeGrbl::Options o;
    o.blockSeconds = 100; // the planner fills and stays full
    FakeRig rig(o);
    std::string lines;
    // Ten lines of 9 bytes and thirty of 10 make 390 bytes, far past the 128 the receive buffer
    // holds once the planner takes no more.
    for (int i = 0; i < 40; ++i) lines += "G1X" + std::to_string(i) + "F100\n";
    rig.grbl.receive(lines, 0);
    EXPECT_GT(rig.grbl.overflows(), 0);
    EXPECT_EQ(rig.grbl.receiveHighWater(), 128);
    rig.take();
    rig.grbl.receive("?", 0.1);
    EXPECT_EQ(rig.take().substr(0, 5), "<Run|");
}

TEST(FakeGrbl, LineErrorsAndStatusLayouts) {
    FakeRig rig;
    // The length is judged before the content: 85 unknown letters give error:11 and not a
    // complaint about the words. The short G5 line after it is refused for its command instead.
    rig.grbl.receive(std::string(85, 'X') + "\n", 0);
    EXPECT_EQ(rig.take(), "error:11\r\n");
    rig.grbl.receive("G5X1\n", 0);
    EXPECT_EQ(rig.take(), "error:20\r\n");
    rig.grbl.receive("?", 0);
    EXPECT_EQ(rig.take(), "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>\r\n");
    // The extra field changes from report to report: the first carries WCO, the next carries the
    // overrides. Tests that look for WCO depend on this order.
    rig.grbl.receive("?", 0);
    EXPECT_EQ(rig.take(), "<Idle|MPos:0.000,0.000,0.000|FS:0,0|Ov:100,100,100>\r\n");

    FakeGrbl::Options o;
    o.firmware = FakeGrbl::Firmware::grbl09;
    FakeRig old(o);
    old.grbl.receive("?", 0);
    EXPECT_EQ(old.take(), "<Idle,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>\r\n");
}

TEST(FakeGrbl, HoldThenResetOnlyAlarmsWhileDecelerating) {
    // The hold comes at 0.1 s and decelerates for 0.5 s, so it ends at 0.6 s. A reset at 0.3 s
    // cuts the motion off and raises alarm 3; one at 0.7 s finds the machine at rest and raises
    // none.
    for (double resetAt : {0.3, 0.7}) {
        FakeGrbl::Options o;
        o.blockSeconds = 10;
        o.decelerationSeconds = 0.5;
        FakeRig rig(o);
        rig.grbl.receive("G1X10F100\n", 0);
        rig.grbl.receive("!", 0.1);
        rig.grbl.advance(resetAt);
        EXPECT_EQ(rig.grbl.state(), resetAt < 0.6 ? "Hold:1" : "Hold:0");
        rig.grbl.receive("\x18", resetAt);
        EXPECT_EQ(rig.grbl.alarmsRaised(3), resetAt < 0.6 ? 1 : 0);
        EXPECT_NE(rig.take().find("Grbl 1.1h"), std::string::npos);
    }
}

TEST(FakeGrbl, PacedLinkTakesAByteTimePerByte) {
    FakeGrbl::Options o;
    o.paced = true;
    FakeRig rig(o);
    rig.grbl.receive("G0X1\n", 0);
    // The line is five bytes with its newline, so after four byte times it is still incomplete and
    // after five it is read. The four bytes of the answer then need until the ninth.
    rig.grbl.advance(4 * o.byteSeconds);
    EXPECT_TRUE(rig.grbl.lines().empty());
    rig.grbl.advance(5 * o.byteSeconds);
    ASSERT_EQ(rig.grbl.lines().size(), 1u);
    EXPECT_EQ(rig.take(), ""); // the "ok" is still on the wire
    rig.grbl.advance(9 * o.byteSeconds);
    EXPECT_EQ(rig.take(), "ok\r\n");
}

TEST(FakeGrbl, GrblHALAnswersEveryLineWithTheErrorUntilAnEmptyLine) {
    FakeGrbl::Options o;
    o.firmware = FakeGrbl::Firmware::grblHAL;
    FakeRig rig(o);
    rig.grbl.errorOn("G1X1F100", 20);
    // Five lines give five replies. The second and third are good lines but repeat the first one's
    // error; the empty line is answered with ok and ends that state, so the last line runs.
    rig.grbl.receive("G1X1F100\nG1X2F100\nG1X3F100\n\nG1X4F100\n", 0);
    EXPECT_EQ(rig.take(), "error:20\r\nerror:20\r\nerror:20\r\nok\r\nok\r\n");
}

// Work offsets as Grbl 1.1 keeps them: G10 L2 sets G54 to the numbers, G10 L20
// so that the machine's place reads as the numbers, G92 on top of G54; the
// report after a change carries WCO, absolute moves and jogs go in work
// coordinates, G53 in the machine's.
TEST(FakeGrbl, WorkOffsetsFollowG10AndG92) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string replies;  // what the lines answer, in order
        std::string report;   // the status report after them
    };
    // The head sits at machine 100, 50, -10 before each case.
    const std::vector<Case> cases{
        {"zero XY here", {"G10L20P1X0Y0"}, "ok\r\n", "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|WCO:100.000,50.000,0.000>"},
        {"zero Z here, P0 is the chosen system", {"G10L20P0Z0"}, "ok\r\n",
         "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|WCO:0.000,0.000,-10.000>"},
        {"here is X 1 inch", {"G20", "G10L20P1X1"}, "ok\r\nok\r\n",
         "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|WCO:74.600,0.000,0.000>"},
        {"the offset itself", {"G10L2P1X10Y20Z-5"}, "ok\r\n",
         "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|WCO:10.000,20.000,-5.000>"},
        {"G92 adds to G54", {"G10L2P1X10", "G92X0"}, "ok\r\nok\r\n",
         "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|WCO:100.000,0.000,0.000>"},
        {"G92.1 clears G92 and keeps G54", {"G10L2P1X10", "G92X0", "G92.1"}, "ok\r\nok\r\nok\r\n",
         "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|WCO:10.000,0.000,0.000>"},
        {"a move goes to work coordinates", {"G10L20P1X0Y0", "G0X5Y5"}, "ok\r\nok\r\n",
         "<Idle|MPos:105.000,55.000,-10.000|FS:0,0|WCO:100.000,50.000,0.000>"},
        {"G53 moves in the machine's", {"G10L20P1X0Y0", "G53G0X1Y2"}, "ok\r\nok\r\n",
         "<Idle|MPos:1.000,2.000,-10.000|FS:0,0|WCO:100.000,50.000,0.000>"},
        {"a jog to work zero", {"G10L20P1X0Y0", "G53G0X0Y0", "$J=G90X0Y0F6000"}, "ok\r\nok\r\nok\r\n",
         "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|WCO:100.000,50.000,0.000>"},
        {"another system chosen", {"G10L2P2X7", "G55"}, "ok\r\nok\r\n",
         "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|WCO:7.000,0.000,0.000>"},
        {"no L", {"G10P1X0"}, "error:28\r\n", "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|Ov:100,100,100>"},
        {"no such system", {"G10L20P7X0"}, "error:29\r\n",
         "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|Ov:100,100,100>"},
        {"no axis", {"G10L20P1"}, "error:26\r\n", "<Idle|MPos:100.000,50.000,-10.000|FS:0,0|Ov:100,100,100>"},
    };
    // Worked values for the rows: after G20, X 1 is 25.4 mm, so the offset is 100 - 25.4 = 74.600.
    // With G54 at X10, G92X0 at machine 100 adds 90, and WCO reads 10 + 90 = 100.000. The refused
    // lines change no offset, so their report shows Ov in place of WCO.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRig rig;
        rig.grbl.setPosition({100, 50, -10});
        rig.grbl.receive("?", 0);
        rig.grbl.advance(0);
        rig.take(); // the first report always carries WCO
        double t = 0;
        std::string replies;
        for (const std::string& line : c.lines) {
            // The clock only goes forward: a line is sent a hundredth of a second after the last
            // step and then gets two seconds to finish.
            rig.grbl.receive(line + "\n", t += 0.01);
            rig.grbl.advance(t += 2); // a jog of 112 mm at 6000 mm/min takes 1.1 s
            replies += rig.take();
        }
        EXPECT_EQ(replies, c.replies);
        rig.grbl.receive("?", t += 0.01);
        rig.grbl.advance(t);
        EXPECT_EQ(rig.take(), c.report + "\r\n");
    }
}

// G54 is kept over a reset, as Grbl keeps it in EEPROM; G92 and the chosen
// system are not. $# lists what is held.
TEST(FakeGrbl, AResetKeepsG54AndDropsG92) {
    FakeRig rig;
    rig.grbl.setPosition({100, 50, -10});
    // G55 is made the chosen system just before the reset, so the G54 found in the parser state at
    // the end can only come from the reset.
    rig.grbl.receive("G10L2P1X1Y2Z3\nG10L2P2X4\nG92Z0\nG55\n", 0);
    rig.grbl.advance(1);
    rig.take();
    rig.grbl.receive("\x18", 1.1);
    rig.grbl.advance(2);
    rig.take();
    rig.grbl.receive("$#\n", 2.1);
    rig.grbl.advance(3);
    const std::string listed = rig.take();
    EXPECT_NE(listed.find("[G54:1.000,2.000,3.000]\r\n[G55:4.000,0.000,0.000]\r\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("[G92:0.000,0.000,0.000]"), std::string::npos) << listed;
    rig.grbl.receive("$G\n", 3.1);
    rig.grbl.advance(4);
    EXPECT_NE(rig.take().find(" G54 "), std::string::npos);
}
