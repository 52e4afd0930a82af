/*
 * Pins the messages shown for controller errors and alarms. A code is looked up for the firmware
 * in use, falls back to the common GRBL text, and ends as a plain numbered message when nothing
 * fits. Replies may also arrive as whole lines, with a number or with words, and these lead to the
 * same texts. Two predicates sort error replies by kind. The tables compare full sentences, so any
 * change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/GrblTexts.h"

using namespace quarn;
using F = ControllerFirmware;

namespace {

TEST(GrblErrorText, Replies) {
    // Spaces around the reply or its number don't matter. Words the table knows get the same text
    // as their number; unknown words are quoted back, as is a line without the error prefix. An
    // empty code reads as 0, and codes without a text, such as 39 and -3, are shown as they are.
    const std::pair<const char*, const char*> rows[] = {
        {"error:9", "G-code is locked out during an alarm or jog. Unlock or home first."},
        {"  error: 22 ", "No feed rate set."},
        {"error:Bad number format", "A number is missing or badly formatted."},
        {"error:Something new", "The controller said \u201CSomething new\u201D."},
        {"error:", "GRBL error 0."},
        {"ok", "The controller said \u201Cok\u201D."},
        {"error:Homing not enabled", "Homing isn't enabled in the controller settings ($22)."},
        {"error:-3", "GRBL error -3."},
        {"error:25", "Conflicting words on one line."},
        {"error:23", "A G or M code on the line needs a whole number."},
        {"error:26", "A command on the line needs axis words (X, Y or Z) and has none."},
        {"error:27", "The line number (N) is out of range."},
        {"error:28", "A command on the line is missing its P or L value."},
        {"error:29", "GRBL has only the work offsets G54 to G59."},
        {"error:30", "G53 needs G0 or G1 as the motion."},
        {"error:31", "Axis words on a line while the motion is cancelled (G80)."},
        {"error:32", "An arc has no end point in its plane."},
        {"error:34", "The arc's radius doesn't fit its end points."},
        {"error:35", "An arc is missing its centre (I, J or K) in its plane."},
        {"error:36", "A value on the line isn't used by any command on it."},
        {"error:37", "A tool length offset (G43.1) can only be set on the Z axis."},
        {"error:38", "The tool number is above the controller's limit."},
        {"error:39", "GRBL error 39."},
    };
    for (auto [reply, text] : rows)
        EXPECT_EQ(Grbl::errorText(reply), text) << reply;
}

TEST(GrblErrorText, ByFirmware) {
    struct Row {
        // Empty when the firmware isn't known; the common texts then apply.
        std::optional<F> firmware;
        int code;
        const char* text;
    };
    // The same number can mean different things: 40 is a pending bit change on grblHAL but has no
    // text on nextWave, and 5 is a disabled setting on FluidNC but a homing message on marlin. A
    // code inside a firmware's own range but without a text is named after that firmware, as with
    // grblHAL 92; one past the range, as with 93, becomes a plain GRBL error.
    const Row rows[] = {
        {F::grblHAL, 40, "A bit change is pending: change the bit, then press Resume."},
        {F::grblHAL, 61, "The memory card reported a problem (grblHAL error 61)."},
        {F::grblHAL, 41, "grblHAL error 41."},
        {F::grblHAL, 92, "grblHAL error 92."},
        {F::grblHAL, 20, "Unsupported G-code command."},
        {F::grblHAL, 6, "GRBL error 6."},
        {F::grblHAL, 93, "GRBL error 93."},
        {F::grblHAL, 57, "A % in the program where grblHAL doesn't expect one."},
        {F::fluidNC, 18, "FluidNC couldn't home (error 18)."},
        {F::fluidNC, 2, "A number is missing or badly formatted."},
        {F::fluidNC, 5, "That setting is turned off in FluidNC."},
        {F::fluidNC, 70, "The memory card reported a problem (FluidNC error 70)."},
        {F::fluidNC, 120,
         "Another connection is running a file or macro on FluidNC, so this line had to wait its turn "
         "and was refused."},
        {F::fluidNC, 152, "FluidNC's config file has a mistake in it."},
        {F::fluidNC, 162,
         "That setting comes from FluidNC's config file and can't be changed with a $ command."},
        {F::fluidNC, 175, "FluidNC couldn't work out an expression in the line."},
        {F::fluidNC, 153, "FluidNC error 153."},
        {F::fluidNC, 200, "GRBL error 200."},
        {F::nextWave, 40, "GRBL error 40."},
        {F::marlin, 5, "Homing isn't enabled in the controller settings ($22)."},
        {std::nullopt, 33, "The arc or move target is invalid."},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Grbl::errorText(r.code, r.firmware), r.text) << r.code;
    // The overload for whole replies must pass the firmware on as well, or 40 would come out as a
    // plain GRBL error.
    EXPECT_EQ(Grbl::errorText(std::string("error:40"), F::grblHAL),
              "A bit change is pending: change the bit, then press Resume.");
}

TEST(GrblErrorText, StateAndArcErrors) {
    EXPECT_TRUE(Grbl::isStateError("error:9"));
    // The wording without a number must be recognised as well as code 9.
    EXPECT_TRUE(Grbl::isStateError("error:Alarm lock"));
    EXPECT_FALSE(Grbl::isStateError("error:22"));
    EXPECT_FALSE(Grbl::isStateError("error:whatever"));
    EXPECT_TRUE(Grbl::isArcGeometryError("error:33"));
    // The number after the words is what counts, so this matches error:33, while ID:36 below
    // doesn't.
    EXPECT_TRUE(Grbl::isArcGeometryError("error: Invalid gcode ID:33"));
    EXPECT_TRUE(Grbl::isArcGeometryError("error:35"));
    // Code 32 also concerns an arc, but it isn't counted as a geometry error, so the text of a
    // message is no guide to this predicate.
    EXPECT_FALSE(Grbl::isArcGeometryError("error:32"));
    EXPECT_FALSE(Grbl::isArcGeometryError("error:Invalid gcode ID:36"));
}

TEST(GrblAlarmText, ByFirmware) {
    struct Row {
        std::optional<F> firmware;
        int code;
        const char* text;
    };
    // Alarms follow the same fallback as errors. Code 10 is an emergency stop on grblHAL and only
    // a number when the firmware is unknown, while code 3 on FluidNC and code 1 on grblHAL show
    // ordinary alarm sentences. Codes 4 and 5 share one text. Just past the known ones, 19 on
    // FluidNC and 23 on grblHAL keep the firmware's name, and a negative code is printed
    // unchanged.
    const Row rows[] = {
        {std::nullopt, 4, "Probe failed."},
        {std::nullopt, 5, "Probe failed."},
        {std::nullopt, 10, "GRBL alarm 10."},
        {F::fluidNC, 3, "Reset while moving. Position may be lost; home or unlock."},
        {F::fluidNC, 13, "Hard stop."},
        {F::fluidNC, 19, "FluidNC alarm 19."},
        {F::grblHAL, 10, "Emergency stop. Release the E-stop, then reset and unlock."},
        {F::grblHAL, 22, "The controller's input buffer overflowed."},
        {F::grblHAL, 23, "grblHAL alarm 23."},
        {F::grblHAL, 1, "Hard limit switch triggered. Position is lost; home the machine."},
        {F::marlin, 12, "GRBL alarm 12."},
        {std::nullopt, -2, "GRBL alarm -2."},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Grbl::alarmText(r.code, r.firmware), r.text) << r.code;
    // The firmware may be left out, which gives the common text.
    EXPECT_EQ(Grbl::alarmText(9), "Homing couldn't find a limit switch.");
}

} // namespace
