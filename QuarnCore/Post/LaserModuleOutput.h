/*
 * Declares the texts and functions for burning with a laser module after the router's bits have
 * finished. The combined route goes through render, or through appendLaserPart when the router
 * text already exists, and returns a Combined; the separate-file route needs just the notes and
 * hints. The wording describes what the code emits, so a change to the pause sequence has to be
 * carried into these strings as well.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/LaserModule.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

// Running a router's laser module after its bits: when the laser toolpaths may
// follow in the same file, the park stop, the combined file and the texts that
// tell the user how to fit and focus the module.
namespace LaserModuleOutput {

// appendLaserPart puts this between parentheses as it stands, so it must not contain a closing
// parenthesis, which would end the G-code comment early.
inline constexpr const char* pauseComment = "Fit the laser module, then press Resume";
inline constexpr const char* parkComment = "Park to fit the laser module";
inline constexpr const char* laserOnlyNote = "Fit the laser module before running";
inline constexpr const char* nextWaveNoteTop =
    "Fit the laser module. Don't move X/Y zero. Set Z zero with the laser focused on the material top.";
// Chosen by nextWaveNote when Z zero is the machine bed; the other origins get the material top
// text above.
inline constexpr const char* nextWaveNoteBed =
    "Fit the laser module. Don't move X/Y zero. Set Z zero with the laser focused on the machine bed: the file lifts "
    "it by the material thickness.";
// Passed by park as the tool the stop waits for.
inline constexpr const char* nextTool = "laser module";
inline constexpr const char* combinedNote = "This file pauses after the router toolpaths: fit the laser module, then "
                                            "press Resume. Don't move X, Y or Z zero.";
inline constexpr const char* pauseCardHeadline = "Fit the laser module, then Resume";
inline constexpr const char* pauseCardMessage =
    "The machine has parked with the spindle off. Fit the laser module without moving X, Y or Z zero, then press "
    "Resume to burn the laser toolpaths.";
inline constexpr const char* otherPauseHeadline = "The file has paused (M0)";
inline constexpr const char* otherPauseMessage = "The machine is waiting. Press Resume to carry on, or Stop.";
inline constexpr const char* fittedCaption = "Jobs can burn with it: choose it as the laser in Job Setup.";
inline constexpr const char* focusCaption =
    "How far above the material top the head sits with the laser in focus. Z zero stays where the bit set it. To "
    "measure it: with Z zero on the material top, jog down until the beam is a small, sharp dot and read Z.";
inline constexpr const char* dynamicCaption = "Power follows the speed, so corners don't burn darker. GRBL's laser "
                                              "mode ($32=1) must be on while the laser is fitted.";
// The order told here, park, spindle stop, M0, is the order of lines that render produces.
inline constexpr const char* grblCaption =
    "The laser toolpaths go at the end of the CNC's file: the head parks, the spindle stops and the file pauses (M0) "
    "so you can fit the module. Press Resume to burn.";
inline constexpr const char* nextWaveCaption =
    "Next Wave laser files are .tap in inches with the laser at Z0: set Z zero with the laser focused on the material "
    "top (on the machine bed when Job Setup's Z zero is the bed). The Shark's pendant doesn't pause a file, so the "
    "laser toolpaths are saved in a file of their own, run after the router's.";

// Shown to the user and not an error: unsupported returns it for a toolpath that still burns, but
// in another power mode than it asked for.
struct Warning {
    std::string headline;
    std::string message;
    bool operator==(const Warning&) const = default;
};

// The marks and laserStart refer to lines of this text, so inserting or removing a line afterwards
// makes them wrong.
struct Combined {
    std::string text;
    std::vector<std::int64_t> toolpathLines; // router toolpaths first, then laser toolpaths
    // Counted from zero: a value of 122 means that 122 lines come before the laser part, the pause
    // included.
    std::int64_t laserStart = 0;             // first line of the laser part
};

// True only for a GRBL router post together with a module that uses the GRBL laser codes.
bool combines(const PostProcessor& routerPost, const LaserModule& module);
// False only for a custom dialect.
bool parks(const PostProcessor& routerPost);
ToolChange park(Vec3 at);
std::string focusNote(const LaserModule& module, Units units);
std::vector<std::string> combinedRunSheetLines(const LaserModule& module, Vec3 park, Units units);
std::vector<std::string> laserOnlyRunSheetLines(const LaserModule& module, Units units);
std::string parkRunSheetLine(Vec3 park, Units units);
std::string nextWaveNote(const JobSetup& job);
std::string nextRunHint(std::int64_t run);
// Empty when there is nothing to say: for a module with other than the Next Wave codes, or a
// toolpath that does not ask for dynamic power.
std::optional<Warning> unsupported(const ToolpathSpec& spec, const LaserModule& module);

// The router post is given with its program end in place, since render drops it itself;
// appendLaserPart instead expects text already rendered without one. The program end of the result
// is whatever laserPost writes.
Combined render(const PostProcessor& routerPost, const JobSetup& job, const std::vector<PostToolpath>& routerItems,
                const ToolChange& park, std::optional<double> clearedFloor, std::int64_t toolNumber,
                const PostProcessor& laserPost, const JobSetup& laserJob, const std::vector<PostToolpath>& laserItems);

// The pause and the laser part after a router program rendered without its
// program end and ending with the park stop.
Combined appendLaserPart(const PostProcessor& routerPost, const std::string& routerText,
                         const std::vector<std::int64_t>& routerLines, const PostProcessor& laserPost,
                         const JobSetup& laserJob, const std::vector<PostToolpath>& laserItems);

} // namespace LaserModuleOutput

} // namespace quarn
