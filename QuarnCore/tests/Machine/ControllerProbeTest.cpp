/*
 * Checks how the bytes recorded while trying a serial port become a verdict in plain words. An
 * Attempt holds the speed, what came on opening, what came after "?" and a port error if there was
 * one. Its own methods judge one speed, while report weighs the whole list and quotes the telling
 * attempt through shown. No port is opened here; all input is literal bytes.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/ControllerProbe.h"

using namespace quarn;
using Attempt = ControllerProbe::Attempt;
using namespace std::string_literals;

namespace {

// Tail shared by the verdicts that rest on an identified banner. The more cautious "Answers like
// GRBL" verdicts have their own ending.
const std::string drivable = ", so DAD Odediri and Zided Evureru can drive it";

TEST(ControllerProbeReport, Verdicts) {
    struct Row {
        const char* name;
        std::vector<Attempt> attempts;
        std::string report;
    };
    // A port error wins even when an earlier attempt was merely silent. Otherwise the attempt that
    // answered is quoted and silent ones are left out, as 115200 is in the grblHAL row. A 0.9
    // banner alone gets only the cautious verdict; it takes a 0.9 status reply to bring the Next
    // Wave advice. Zero bytes count as talking, not as silence. Inputs with embedded zeros need
    // the s suffix or an explicit length, or they would end at the first one.
    const std::vector<Row> rows = {
        {"banner on opening",
         {{115200, "Grbl 1.1h ['$' for help]\r\n", "", std::nullopt}},
         "It says it runs GRBL 1.1h at 115200 baud" + drivable +
             ".\n115200 baud — on opening: \"Grbl 1.1h ['$' for help]\\r\\n\"; after \"?\": nothing"},
        {"grblHAL banner after silence",
         {{115200, "", "", std::nullopt}, {250000, "", "GrblHAL 1.1f ['$' or '$HELP' for help]\r\n", std::nullopt}},
         "It says it runs grblHAL 1.1f at 250000 baud" + drivable +
             " (in Edit… › Controller, leave it on Automatic or pick grblHAL).\n250000 baud — on opening: nothing; "
             "after \"?\": \"GrblHAL 1.1f ['$' or '$HELP' for help]\\r\\n\""},
        {"zero-padded status report only",
         {{115200, "\0\0"s, "<Idle|MPos:0.000,0.000,0.000|FS:0,0>\0\r\n"s,
           std::nullopt}},
         "Answers like GRBL at 115200 baud, so DAD Odediri should be able to drive it.\n115200 baud — on opening: "
         "\"\\x00\\x00\"; after \"?\": \"<Idle|MPos:0.000,0.000,0.000|FS:0,0>\\x00\\r\\n\""},
        {"0.9 banner without a 0.9 status",
         {{115200, "Grbl 0.9j ['$' for help]\r\n", "", std::nullopt}},
         "Answers like GRBL at 115200 baud, so DAD Odediri should be able to drive it.\n115200 baud — on opening: "
         "\"Grbl 0.9j ['$' for help]\\r\\n\"; after \"?\": nothing"},
        {"0.9 status reply",
         {{57600, "Grbl 0.9j ['$' for help]\r\n", "<Idle,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>\r\n",
           std::nullopt}},
         "Answers like GRBL 0.9 at 57600 baud (Next Wave's Piranha does). In DAD Odediri, add it as a Next Wave "
         "Shark, or pick that controller in Edit…\n57600 baud — on opening: \"Grbl 0.9j ['$' for help]\\r\\n\"; "
         "after \"?\": \"<Idle,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>\\r\\n\""},
        {"zero bytes only",
         {{115200, std::string(3, '\0'), "", std::nullopt}},
         "It talks, but not like GRBL: probably the maker's own protocol. A GRBL sender can't drive it as is.\n"
         "115200 baud — on opening: \"\\x00\\x00\\x00\"; after \"?\": nothing"},
        {"port error first",
         {{115200, "", "", std::nullopt}, {250000, "", "", "Couldn't set up /dev/ttyUSB0: Invalid argument."}},
         "Couldn't use the port: Couldn't set up /dev/ttyUSB0: Invalid argument."},
        {"silent at every speed",
         {{115200, "", "", std::nullopt}, {250000, "", "", std::nullopt}, {57600, "", "", std::nullopt},
          {38400, "", "", std::nullopt}, {19200, "", "", std::nullopt}, {9600, "", "", std::nullopt}},
         "Silent at 115200, 250000, 57600, 38400, 19200, 9600 baud: it doesn't answer GRBL's status request, so it "
         "most likely needs the maker's own protocol."},
        {"escapes", {{9600, "\x1b[0m\x7f\xc3\xa9~", "", std::nullopt}},
         "It talks, but not like GRBL: probably the maker's own protocol. A GRBL sender can't drive it as is.\n"
         "9600 baud — on opening: \"\\x1b[0m\\x7f\\xc3\\xa9~\"; after \"?\": nothing"},
    };
    for (const Row& r : rows) EXPECT_EQ(ControllerProbe::report(r.attempts), r.report) << r.name;
}

TEST(ControllerProbeReport, LongRepliesAreCutAt160Bytes) {
    // Cutting after 160 bytes keeps all 150 a's and 10 of the 50 b's. The note gives the full
    // length, 200, and appears only when something was cut: exactly 160 bytes are shown whole.
    const std::string reply = std::string(150, 'a') + std::string(50, 'b');
    const std::string shown = "\"" + std::string(150, 'a') + std::string(10, 'b') + "\" …(200 bytes)";
    EXPECT_EQ(ControllerProbe::shown(reply), shown);
    EXPECT_EQ(ControllerProbe::shown(std::string(160, 'c')), "\"" + std::string(160, 'c') + "\"");
    EXPECT_EQ(ControllerProbe::shown(""), "nothing");
    // An escaped byte counts once however long its escape.
    EXPECT_EQ(ControllerProbe::shown(std::string(161, '\n')).size(), 2 + 160 * 2 + std::string(" …(161 bytes)").size());
}

TEST(ControllerProbeAttempt, HeardAndIdentity) {
    struct Row {
        const char* name;
        std::string unprompted, reply;
        // grbl09 is the narrower finding: it needs a comma-separated MPos report, and only in the
        // reply to "?". The same report on opening still counts as grbl.
        bool grbl, grbl09;
        std::optional<std::string> identity;
    };
    // The split banner shows that both parts are joined before the identity is read, since neither
    // half holds the whole FluidNC name. Zero bytes are dropped first, so "G\0rbl" still reads as
    // a banner. "<Run,WPos:1,2,3>" isn't 0.9 here, although ControllerIdentifier::statusLayout
    // accepts a comma report with WPos alone.
    const std::vector<Row> rows = {
        {"lower-case grbl", "", "grbl-ish\r\n", true, false, std::nullopt},
        {"status with WPos", "", "<Run,WPos:1,2,3>", true, false, std::nullopt},
        {"angle brackets alone", "", "<hello>", false, false, std::nullopt},
        {"FluidNC banner split across both", "Grbl 3.7 [Fluid", "NC v3.7.8 (wifi) '$' for help]\n", true, false,
         "FluidNC v3.7.8 (wifi)"},
        {"banner padded with zeros", "G\0rbl 1.1h ['$' for help]\n"s, "", true, false, "GRBL 1.1h"},
        {"0.9 status needs MPos and no bar", "", "<Idle,MPos:0,0,0>", true, true, std::nullopt},
        {"0.9 status only counts in the reply", "<Idle,MPos:0,0,0>", "", true, false, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Attempt a{115200, r.unprompted, r.reply, std::nullopt};
        EXPECT_EQ(a.heardGRBL(), r.grbl);
        EXPECT_EQ(a.heardGRBL09(), r.grbl09);
        const auto identity = a.identity();
        // Turns the identity into its name, so that rows without one compare as nullopt against
        // nullopt.
        EXPECT_EQ(identity ? std::optional<std::string>(identity->name()) : std::nullopt, r.identity);
    }
}

} // namespace
