/*
 * Checks the parts of the Marlin protocol code that need no connection: framing and cleaning
 * outgoing lines, parsing replies, reading the firmware line, building jog and work position
 * commands, and vetting a program before it runs. Most tests are tables of input and expected
 * result, with the input attached to the failure message so a broken row can be found. An expected
 * std::nullopt stands for input the function turns down or has nothing to say about. No state
 * passes from one test to another.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Marlin/Marlin.h"

using namespace quarn;
using R = Marlin::Reply;
using K = Marlin::Reply::Kind;

namespace {

// Starts from R::of(k) and fills in the payload fields, so a table row can name just the fields
// its kind uses. The defaults match a reply without payload: empty text, 0, false and the origin.
R reply(K k, std::string text = {}, int number = 0, bool on = false, Vec3 at = {}) {
    R r = R::of(k);
    r.text = std::move(text);
    r.number = number;
    r.on = on;
    r.at = at;
    return r;
}

// The checksum is the XOR of the bytes before the asterisk, line number and spaces included. For
// "N1 G90" that runs 78, 127, 95, 24, 33, 17, which gives "N1 G90*17". An empty string leaves the
// starting value 0.
TEST(MarlinLines, NumberedAndChecksum) {
    EXPECT_EQ(Marlin::numbered(1, "G90"), "N1 G90*17");
    EXPECT_EQ(Marlin::numbered(2, "M5"), "N2 M5*36");
    EXPECT_EQ(Marlin::numbered(1, "G0 X0"), "N1 G0 X0*96");
    EXPECT_EQ(Marlin::checksum(""), 0);
    EXPECT_EQ(Marlin::checksum("N1 G90"), 17);
}

// Nothing left after cleaning gives nullopt, not an empty string, so callers can skip the line.
// Only the ends are trimmed: "G1 (a;b) X2" keeps both spaces around the removed comment, and the
// semicolon inside the parentheses does not cut off X2. Parentheses don't nest, so "(a (b) c)"
// closes at the first ")" and leaves "c)".
TEST(MarlinLines, Clean) {
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {"G1 X5 (rough) ; first pass", "G1 X5"},
        {"(only a comment)", std::nullopt},
        {"  ;", std::nullopt},
        {"%", std::nullopt},
        {" \t ", std::nullopt},
        {"G0 X1\r", "G0 X1"},
        {"G1 (a;b) X2", "G1  X2"},
        {"(a (b) c)", "c)"},
        {"\tM3 S1000\n", "M3 S1000"},
    };
    for (const auto& [line, want] : rows) EXPECT_EQ(Marlin::clean(line), want) << line;
}

// Anything that does not fit a rule exactly becomes K::other, and parsing doesn't throw. That
// covers "okay", a resend without a number, one whose number overflows an int, and a capability
// with an extra colon. Letter case is ignored for ok but matters for "Cap:" and for the axis
// letters. An error keeps the text after its first colon, so "!! no colon here" is still an error
// but has empty text.
TEST(MarlinParse, Rules) {
    const std::pair<const char*, R> rows[] = {
        {"  OK  ", R::of(K::ok)},
        {"ok T:21.3 /0.0", R::of(K::ok)},
        {"okay", R::of(K::other)},
        {"Resend: 12", reply(K::resend, {}, 12)},
        {"rs N7", reply(K::resend, {}, 7)},
        {"rs:3", reply(K::resend, {}, 3)},
        {"Resend:", R::of(K::other)},
        {"Resend: 99999999999999999999", R::of(K::other)},
        {"Error:checksum mismatch, Last Line: 7", reply(K::error, "checksum mismatch, Last Line: 7")},
        {"Error:Line Number is not Last Line Number+1, Last Line: 5",
         reply(K::error, "Line Number is not Last Line Number+1, Last Line: 5")},
        {"!! no colon here", reply(K::error, "")},
        {"echo:busy: processing", reply(K::busy, "echo:busy: processing")},
        {"busy: heating", reply(K::busy, "busy: heating")},
        {"wait", reply(K::busy, "wait")},
        {"echo:Unknown command: \"$X\"", reply(K::unknownCommand, "$X")},
        {"FIRMWARE_NAME:Marlin", reply(K::firmware, "FIRMWARE_NAME:Marlin")},
        {"Cap:EEPROM:1", reply(K::capability, "EEPROM", 0, true)},
        {"Cap:AUTOREPORT_TEMP:0", reply(K::capability, "AUTOREPORT_TEMP", 0, false)},
        {"Cap:A:B:C", R::of(K::other)},
        {"Cap:", R::of(K::other)},
        {"cap:EEPROM:1", R::of(K::other)},
        {"start", R::of(K::start)},
        {"X:1.00 Y:2.00 Count X:80 Y:160 Z:0", reply(K::position, {}, 0, false, {1, 2, 0})},
        {"X:1.00 Z:3.00", R::of(K::other)},
        {"x:1 y:2", R::of(K::other)},
        {"echo:  M92 X80.00", R::of(K::other)},
    };
    for (const auto& [line, want] : rows) EXPECT_EQ(Marlin::parse(line), want) << line;
    // Equality looks at the payload of the case.
    EXPECT_FALSE(reply(K::resend, {}, 3) == reply(K::resend, {}, 4));
    // The two positions differ in Z alone, so an equality that compared just the kind, or just X
    // and Y, would fail here.
    EXPECT_FALSE(reply(K::position, {}, 0, false, {1, 2, 3}) == reply(K::position, {}, 0, false, {1, 2, 4}));
}

// X and Y are both required, while a missing Z reads as 0. Values after "Count" are stepper counts
// and must not overwrite the coordinates: "X:10.00 ... Count X:800" stays at 10. Before that point
// a repeated axis takes its last value, so "X:1 X:4 Y:2" gives 4. The line must begin with the X
// field, and a leading space is enough to turn it down.
TEST(MarlinParse, Position) {
    const std::pair<const char*, std::optional<Vec3>> rows[] = {
        {"X:10.00 Y:20.00 Z:5.00 E:0.00 Count X:800 Y:1600 Z:2000", Vec3(10, 20, 5)},
        {"X:10.00 Y:20.00 Z:5.00 E:0.00", Vec3(10, 20, 5)},
        {"X:-1.5 Y:2", Vec3(-1.5, 2, 0)},
        {"X:1 X:4 Y:2", Vec3(4, 2, 0)},
        {"X:1 Z:2", std::nullopt},
        {" X:1 Y:2", std::nullopt},
        {"X:a Y:2", std::nullopt},
    };
    for (const auto& [line, want] : rows) EXPECT_EQ(Marlin::position(line), want) << line;
}

// A value runs until the next key of the line, so spaces, parentheses and the colons of a build
// time such as 12:00:00 stay inside the firmware name. When FIRMWARE_NAME appears twice the last
// one counts. An empty machine type reads as absent, while an empty or absent firmware name gives
// no info at all.
TEST(MarlinInfo, FirmwareLine) {
    struct Row {
        const char* line;
        std::optional<std::string> name, type, version;
        bool marlin;
    };
    const Row rows[] = {
        {"FIRMWARE_NAME:Marlin 2.1.2.1 (Github) PROTOCOL_VERSION:1.0 MACHINE_TYPE:Ender-3 EXTRUDER_COUNT:1",
         "Marlin 2.1.2.1 (Github)", "Ender-3", "2.1.2.1", true},
        {"FIRMWARE_NAME:Marlin 2.1.2.1 (Jul 7 2023 12:00:00) SOURCE_CODE_URL:https://github.com/MarlinFirmware/Marlin "
         "MACHINE_TYPE:Ender-3",
         "Marlin 2.1.2.1 (Jul 7 2023 12:00:00)", "Ender-3", "2.1.2.1", true},
        {"FIRMWARE_NAME:Marlin", "Marlin", std::nullopt, std::nullopt, true},
        {"FIRMWARE_NAME:Grbl 1.1h MACHINE_TYPE:", "Grbl 1.1h", std::nullopt, std::nullopt, false},
        {"FIRMWARE_NAME: MACHINE_TYPE:X", std::nullopt, {}, {}, false},
        {"MACHINE_TYPE:X", std::nullopt, {}, {}, false},
        {"FIRMWARE_NAME:A FIRMWARE_NAME:marlin 1.0", "marlin 1.0", std::nullopt, "1.0", true},
    };
    for (const auto& row : rows) {
        const auto info = Marlin::Info::fromFirmwareLine(row.line);
        ASSERT_EQ(info.has_value(), row.name.has_value()) << row.line;
        // A row without a name has no info to look into; the assertion above has already checked
        // that both sides agree on that.
        if (!info) continue;
        EXPECT_EQ(info->firmwareName, *row.name) << row.line;
        EXPECT_EQ(info->machineType, row.type) << row.line;
        EXPECT_EQ(info->version(), row.version) << row.line;
        EXPECT_EQ(info->isMarlin(), row.marlin) << row.line;
        EXPECT_TRUE(info->capabilities.empty());
    }
    const auto info = Marlin::Info::fromFirmwareLine(rows[1].line);
    EXPECT_EQ(info->identity().name(), "Marlin 2.1.2.1 (Ender-3)");
    EXPECT_EQ(info->identity().source, ControllerIdentity::Source::info);
}

// A jog switches to relative moves, makes the move and returns to absolute, because a controller
// left in G91 would read later coordinates as distances. Axes with zero distance are left out, and
// a jog with none left gives nullopt. The feed is raised to at least 1, which also replaces NaN.
// For a work position zero is a real value, so 0 prints as X0 and only nullopt omits an axis.
TEST(MarlinMoves, JogAndWorkPosition) {
    EXPECT_EQ(Marlin::jogLines(10, 0, -0.5, 1500),
              (std::vector<std::string>{"G91", "G1 X10.000 Z-0.500 F1500", "G90"}));
    EXPECT_EQ(Marlin::jogLines(0, 0, 0, 1500), std::nullopt);
    EXPECT_EQ(Marlin::jogLines(1, 0, 0, 0)->at(1), "G1 X1.000 F1");
    EXPECT_EQ(Marlin::jogLines(0, 2, 0, std::nan(""))->at(1), "G1 Y2.000 F1");
    EXPECT_EQ(Marlin::workPositionLine(0, 0, std::nullopt), "G92 X0 Y0");
    EXPECT_EQ(Marlin::workPositionLine(12.5, std::nullopt, std::nullopt), "G92 X12.500");
    EXPECT_EQ(Marlin::workPositionLine(std::nullopt, std::nullopt, -3), "G92 Z-3.000");
    EXPECT_EQ(Marlin::workPositionLine(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

TEST(MarlinProgram, Problems) {
    const std::string inches =
        " asks for inches (G20), which Marlin ignores: the file would run with its inch numbers as millimeters. "
        "Write the file with the Marlin post (millimeters).";
    const std::string line95(95, 'X'), line96(96, 'X');
    struct Row {
        std::vector<std::string> lines;
        std::optional<std::string> problem;
    };
    const Row rows[] = {
        {{}, std::nullopt},
        {{"G21", "G0 X1"}, std::nullopt},
        {{"G20"}, "Line 1" + inches},
        {{"G0", "g20 g0"}, "Line 2" + inches},
        {{"G020"}, "Line 1" + inches},
        {{"G20X1"}, "Line 1" + inches},
        {{"G2 0"}, "Line 1" + inches},
        {{"G20.5"}, std::nullopt},
        {{"G201"}, std::nullopt},
        {{"(G20)"}, "Line 1" + inches},
        {{line95}, std::nullopt},
        {{"G0", "G0", line96, "G20"},
         "Line 3 is 96 characters long, and Marlin reads only the first 95. Write the file with the Marlin post."},
    };
    for (const auto& row : rows) EXPECT_EQ(Marlin::jobProblem(row.lines), row.problem) << ::testing::PrintToString(row.lines);
}

// A preferred rate is tried first, followed by the defaults. If it is absent, not positive or
// already a default, the list stays 250000, 115200, so no rate is tried twice. The gate compares
// the whole command after dropping case, outer spaces and comments, so a parameter such as the one
// in "M503 S0" makes it fail. A line that is only a comment passes.
TEST(MarlinProgram, BaudsAndGate) {
    using V = std::vector<int>;
    EXPECT_EQ(Marlin::bauds(57600), (V{57600, 250000, 115200}));
    for (std::optional<int> p : {std::optional<int>(), std::optional<int>(0), std::optional<int>(-5),
                                 std::optional<int>(115200), std::optional<int>(250000)})
        EXPECT_EQ(Marlin::bauds(p), (V{250000, 115200}));
    const std::pair<const char*, bool> gate[] = {
        {"m114", true}, {" M115 ; report", true}, {"M503", true}, {"M119", true}, {"; just a comment", true},
        {"M114 X", false}, {"G28", false}, {"M503 S0", false}, {"m 1 1 2", false},
    };
    for (auto [line, ok] : gate) EXPECT_EQ(MarlinGate::isReadOnly(line), ok) << line;
    EXPECT_TRUE(Marlin::isGrblCommand("$H"));
    // Only a "$" in the very first position counts, so the line has to be trimmed before it gets
    // here.
    EXPECT_FALSE(Marlin::isGrblCommand(" $H"));
}

// The message for a silent controller must be identical for Marlin and Grbl, whatever the noun and
// whether or not a job ran. The literal texts below pin the exact wording shown to the user.
TEST(MarlinTexts, SharedAndFormatted) {
    for (const char* noun : {"laser", "machine"})
        for (bool job : {false, true})
            EXPECT_EQ(MarlinText::stoppedAnswering(noun, job), GrblConnection::stoppedAnsweringMessage(noun, job));
    EXPECT_EQ(MarlinText::stoppedAnswering("laser", true),
              "The laser stopped answering, so Tavren stopped the job and disconnected. If it's still moving or the "
              "beam is on, use the laser's own stop button or power switch. Then connect again.");
    EXPECT_EQ(MarlinText::halted("kill() called!"),
              "Marlin halted (kill() called!) and needs a reset: press the board's reset button or switch it off and "
              "on, then connect again.");
}

} // namespace
