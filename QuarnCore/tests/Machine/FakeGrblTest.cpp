#include <gtest/gtest.h>

#include "FakeGrbl.h"

using quarn::fake::FakeGrbl;

namespace {

struct FakeRig {
    std::string out;
    FakeGrbl grbl;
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
        EXPECT_EQ(rig.take(), "");
        rig.grbl.advance(0.5);
        EXPECT_EQ(rig.take(), "\r\n" + c.banner + "\r\n");
        rig.grbl.receive("$I\n", 1);
        const std::string info = rig.take();
        EXPECT_EQ(info.substr(info.size() - c.info.size()), c.info);
    }
}

TEST(FakeGrbl, ReceiveBufferOverflowIsRecordedAndRealtimeBytesBypassIt) {
    FakeGrbl::Options o;
    o.blockSeconds = 100; // the planner fills and stays full
    FakeRig rig(o);
    std::string lines;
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
    rig.grbl.receive(std::string(85, 'X') + "\n", 0);
    EXPECT_EQ(rig.take(), "error:11\r\n");
    rig.grbl.receive("G5X1\n", 0);
    EXPECT_EQ(rig.take(), "error:20\r\n");
    rig.grbl.receive("?", 0);
    EXPECT_EQ(rig.take(), "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>\r\n");
    rig.grbl.receive("?", 0);
    EXPECT_EQ(rig.take(), "<Idle|MPos:0.000,0.000,0.000|FS:0,0|Ov:100,100,100>\r\n");

    FakeGrbl::Options o;
    o.firmware = FakeGrbl::Firmware::grbl09;
    FakeRig old(o);
    old.grbl.receive("?", 0);
    EXPECT_EQ(old.take(), "<Idle,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>\r\n");
}

TEST(FakeGrbl, HoldThenResetOnlyAlarmsWhileDecelerating) {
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
    rig.grbl.receive("G1X1F100\nG1X2F100\nG1X3F100\n\nG1X4F100\n", 0);
    EXPECT_EQ(rig.take(), "error:20\r\nerror:20\r\nerror:20\r\nok\r\nok\r\n");
}
