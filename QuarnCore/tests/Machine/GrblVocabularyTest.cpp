/*
 * Checks the stateless helpers that turn program text and user moves into controller lines and
 * read facts back out of controller replies. Cleaning strips each program line before it is sent;
 * jog and work position helpers build lines from numbers; the rest pick versions, messages and
 * buffer sizes from replies. An empty optional means there is nothing to send or nothing could be
 * read, which is kept apart from an empty string or a zero.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "QuarnCore/Machine/Grbl.h"

using namespace quarn;
using Lines = std::vector<std::string>;

namespace {

TEST(GrblClean, Table) {
    struct Row { std::string in; std::optional<std::string> out; };
    // A line with nothing left after cleaning gives no value, not an empty string, so it is never
    // sent as a blank line. An unclosed comment runs to the end of the line, and letter case is
    // kept.
    const Row rows[] = {
        {"G1 X1 (move) Y2 ; done", "G1X1Y2"},
        {"(only a comment)", std::nullopt},
        {"  %  ", std::nullopt},
        {"G0 X1 (open comment", "G0X1"},
        {"(a(b)c)", "c)"}, // comments do not nest
        {"G1X1;", "G1X1"},
        {"% ; start", std::nullopt},
        {"$dl stop", std::nullopt},
        {"\t$DL", std::nullopt},
        {"g1 x1", "g1x1"},
        {"G1\r\n", "G1"},
    };
    for (const Row& r : rows) EXPECT_EQ(Grbl::clean(r.in), r.out) << r.in;
}

TEST(GrblClean, ProgramSplitsAtTheControllersLineBreaksOnly) {
    // CR LF counts as one break and a lone CR as a break too. Blank and comment lines vanish, so
    // indexes in the result don't match lines in the source.
    EXPECT_EQ(Grbl::program("G0X0\r\n\r\n(c)\r\nG1X1\rM2\nM5"), (Lines{"G0X0", "G1X1", "M2", "M5"}));
    // VT, FF, NEL and the Unicode separators inside a comment end no line.
    EXPECT_EQ(Grbl::program("G1X1 (a\vb)\nG1X2 (c\fd)\nG1X3 (e\u0085f)\nG1X4 (g\u2028h)\nG1X5 (i\u2029j)\nM5"),
              (Lines{"G1X1", "G1X2", "G1X3", "G1X4", "G1X5", "M5"}));
    EXPECT_EQ(Grbl::asciiOnly("G1 \u00b0X1"), "G1 X1");
}

TEST(GrblJog, LinesAndLegacy) {
    EXPECT_TRUE(Grbl::jogLines(0, 0, 0, 100, true).empty());
    // Axes that don't move are left out, and a feed of 0.4, which would round to F0, is raised to
    // F1.
    EXPECT_EQ(Grbl::jogLines(1, 0, -0.25, 0.4, true), (Lines{"$J=G91G21X1.000Z-0.250F1"}));
    // Without $J the switch to relative moves stays in force, so a second line has to set G90
    // again.
    EXPECT_EQ(Grbl::jogLines(1, 0, -0.25, 0.4, false), (Lines{"G21G91G1X1.000Z-0.250F1", "G90"}));
    // NaN doesn't equal zero, so the axis isn't left out as unmoved; a NaN feed becomes the
    // minimum of 1.
    EXPECT_EQ(Grbl::jogLines(0, NAN, 0, NAN, GrblFlavor::grbl11), (Lines{"$J=G91G21YnanF1"}));
    EXPECT_EQ(Grbl::jogLines(0, 2, 0, 1500.4, GrblFlavor::nextWave), (Lines{"G21G91G1Y2.000F1500", "G90"}));
    EXPECT_EQ(Grbl::legacyJog("$J=G91G21X5.000F300"), (Lines{"G21G91G1X5.000F300", "G90"}));
    EXPECT_EQ(Grbl::legacyJog("G0X1"), std::nullopt);
    // Mode words are dropped wherever they stand, and one fixed prefix replaces them all.
    EXPECT_EQ(Grbl::legacyJog("$J=G53G90G20X1G91Y2G21"), (Lines{"G21G91G1X1Y2", "G90"}));
}

TEST(GrblJog, LegacyFormOfAVeryLongLineIsOnePass) {
    // 2 MB of words to drop: erasing one at a time and searching again from
    // the start took minutes here (the test's time limit is the bound); one
    // pass takes milliseconds.
    std::string line = "$J=";
    // Twelve bytes a round, 2.1 million in all. The words to keep come last, so the whole line has
    // to be read to find them.
    for (int i = 0; i < 175'000; ++i) line += "G91G21G53G90";
    line += "X1.000F300";
    const auto jog = Grbl::legacyJog(line);
    ASSERT_TRUE(jog);
    EXPECT_EQ(*jog, (Lines{"G21G91G1X1.000F300", "G90"}));
}

TEST(GrblWords, WorkPositionAndPredicates) {
    // Zero is a real position and is written as X0, while an absent axis is left out so that its
    // offset stays as it is. G10 L20 makes the current spot read as the given value.
    EXPECT_EQ(Grbl::workPositionLine(0.0, std::nullopt, 1.5), "G10L20P1X0Z1.500");
    EXPECT_EQ(Grbl::workPositionLine(std::nullopt, std::nullopt, -12.7), "G10L20P1Z-12.700");
    EXPECT_EQ(Grbl::workPositionLine(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_TRUE(Grbl::isProgramPause("m00"));
    EXPECT_FALSE(Grbl::isProgramPause("M"));
    EXPECT_FALSE(Grbl::isProgramPause("M01"));
    EXPECT_TRUE(Grbl::isHoming("$h"));
    EXPECT_TRUE(Grbl::isLegacyJogRefusal(" error:Bad number format\n"));
    EXPECT_FALSE(Grbl::isLegacyJogRefusal("error:15"));
    EXPECT_FALSE(Grbl::isUnsafeOnFluidNC(0x85));
    EXPECT_TRUE(Grbl::isUnsafeOnFluidNC(0x88));
    EXPECT_EQ(Grbl::realtimeFromByte(0x85), Grbl::Realtime::jogCancel);
    // An unassigned byte gives no value rather than a cast to an enumerator that doesn't exist.
    EXPECT_EQ(Grbl::realtimeFromByte(0x86), std::nullopt);
}

TEST(GrblVersions, BannerAndInfo) {
    // Major and minor are compared as numbers, so the letter after them is dropped.
    EXPECT_EQ(Grbl::bannerVersion("Grbl 1.1h ['$' for help]"), (Grbl::Version{1, 1}));
    EXPECT_EQ(Grbl::bannerVersion("Grbl 0.9j"), (Grbl::Version{0, 9}));
    EXPECT_EQ(Grbl::bannerVersion("Grbl"), std::nullopt);
    EXPECT_EQ(Grbl::bannerVersion("Grbl v1.1"), std::nullopt);
    EXPECT_EQ(Grbl::infoVersion("[VER:1.1h.20190825:]"), (Grbl::Version{1, 1}));
    EXPECT_EQ(Grbl::infoVersion("[VER:1]"), std::nullopt);
}

TEST(GrblMessages, TextAndTakeover) {
    EXPECT_EQ(Grbl::messageText("[MSG:INFO: Telnet Stream Active]"), "Telnet Stream Active");
    EXPECT_EQ(Grbl::streamTakeover("[MSG:INFO: Telnet Stream Active]"), "Telnet");
    EXPECT_EQ(Grbl::streamTakeover("[MSG:USB Stream Active]"), "USB");
    EXPECT_EQ(Grbl::streamTakeover("[MSG:Stream Active]"), std::nullopt);
    // An empty message is still a message; without the closing bracket, as below, there is none.
    EXPECT_EQ(Grbl::messageText("[MSG:]"), "");
    EXPECT_EQ(Grbl::messageText("[MSG:x"), std::nullopt);
    // The flag tells whether a note in brackets followed the value.
    EXPECT_EQ(Grbl::settingValue("10 (a note)"), (Grbl::SettingValue{"10", true}));
    EXPECT_EQ(Grbl::settingValue(" 10 "), (Grbl::SettingValue{"10", false}));
}

TEST(GrblBuffer, ReceiveBufferAndCapacity) {
    EXPECT_EQ(Grbl::receiveBuffer("[OPT:VL,15,128]"), 128);
    EXPECT_EQ(Grbl::receiveBuffer("[OPT:VL,15,127]"), std::nullopt);
    EXPECT_EQ(Grbl::receiveBuffer("[OPT:VL,15,+256]"), std::nullopt);
    EXPECT_EQ(Grbl::receiveBuffer("[OPT:VL,15]"), std::nullopt);
    EXPECT_EQ(Grbl::receiveBuffer("[OPT:VL,15,99999999999]"), std::nullopt);
    // One byte is kept free: 256 gives 255. A reported size of 100 doesn't go below the usual 127,
    // which also serves when no size is known.
    EXPECT_EQ(Grbl::streamCapacity(256), 255);
    EXPECT_EQ(Grbl::streamCapacity(100), 127);
    EXPECT_EQ(Grbl::streamCapacity(std::nullopt), 127);
    EXPECT_EQ(Grbl::streamCapacityOverride(" 64 "), 64);
    // Zero and 16384 are out of range. Spaces around a number are accepted, as in the line above,
    // but a line end isn't.
    for (const char* bad : {"0", "16384", "64\n", "abc"}) EXPECT_EQ(Grbl::streamCapacityOverride(bad), std::nullopt) << bad;
    EXPECT_EQ(Grbl::streamCapacityOverride(std::nullopt), std::nullopt);
}

TEST(GrblFlavor, RawValuesAndLabels) {
    for (GrblFlavor f : GrblFlavorInfo::allCases) EXPECT_EQ(GrblFlavorInfo::fromRawValue(GrblFlavorInfo::rawValue(f)), f);
    EXPECT_EQ(GrblFlavorInfo::fromRawValue("grbl"), std::nullopt);
    EXPECT_EQ(GrblFlavorInfo::label(GrblFlavor::nextWave), "Next Wave Shark (Piranha, GRBL 0.9)");
    // A capacity of one makes the streamer send a single line and wait for its answer.
    EXPECT_EQ(GrblFlavorInfo::streamCapacity(GrblFlavor::nextWave), 1);
}

} // namespace
