/*
 * Keeps the wording of the resume dialogs in one place: fixed labels are constants, and sentences
 * that carry numbers, names or units are functions returning a new string. The constants are
 * inline, so all files that include them share one definition. The functions depend only on their
 * arguments and can be called in any order.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/JobRun/StreamProgram.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

// Declared only, since `describe` takes the plan by reference; a caller that builds or reads a
// plan must include its own header.
struct ResumePlan;

// Every text of resuming a stopped job. Line numbers shown to the user are
// 1-based; `row`, `markDetail` and `describe` add 1 to the index they get.
namespace ResumeText {

inline constexpr const char* offerTitle = "Resume where it stopped?";
inline constexpr const char* resume = "Resume\u2026";
inline constexpr const char* startOver = "Start Over";
inline constexpr const char* dismiss = "Dismiss";
inline constexpr const char* resumeFromButton = "Resume from\u2026";
inline constexpr const char* sheetTitle = "Where should the job start?";
inline constexpr const char* fileLabel = "File";
inline constexpr const char* currentLaserJob = "This project's job";
inline constexpr const char* whereItStopped = "Where it stopped";
inline constexpr const char* passItStoppedIn = "Start of the pass it stopped in";
inline constexpr const char* boundaryChoice = "Start of a toolpath or pass";
inline constexpr const char* lineChoice = "Line number";
// The count follows StreamProgram::lines, from which lines without a command are dropped, so a
// number here can be lower than the one a text editor shows.
inline constexpr const char* lineCaption =
    "Counts the lines sent to the machine; comments and blank lines aren't counted.";
inline constexpr const char* tooManyPasses = "Too many passes to list; use a line number.";
inline constexpr const char* noBoundaries =
    "Tavren can't find toolpath or pass starts in this file; use a line number.";
inline constexpr const char* preambleHeading = "Before carrying on, Tavren will";
inline constexpr const char* gcodeDisclosure = "G-code";
// Also the complete result of `describe` for a plan that restarts at index 0.
inline constexpr const char* fromTheStart = "Nothing to set up first: the job runs from its first line.";
inline constexpr const char* checkTitle = "Check the start-up moves";
inline constexpr const char* checklistHeading = "Before you start";
// A vector of strings allocates, so these lists are const where the labels are constexpr.
inline const std::vector<std::string> routerChecks{"Z zero hasn't changed", "Bit is the same one",
                                                   "Machine is homed or hasn't moved"};
// Has no entries for Z zero or the bit, which are asked of a router only.
inline const std::vector<std::string> laserChecks{"Material and origin haven't moved",
                                                  "Machine is homed or hasn't moved"};
inline constexpr const char* cancel = "Cancel";
inline constexpr const char* start = "Start";
inline constexpr const char* backgroundTitle = "Keep Tavren open while the machine runs";
inline constexpr const char* backgroundMessage = "Switching apps stops sending.";
inline constexpr const char* backgroundOK = "OK";
inline constexpr const char* backgroundLog =
    "Tavren went to the background during the job. Switching apps stops sending.";

// `line` is printed as passed, so it must already be 1-based. `fraction`, when given, replaces
// line / of as the share done, and a toolpath name is put before the percentage.
std::string offerMessage(long long line, long long of, const std::optional<std::string>& toolpath,
                         std::optional<double> fraction);
// Before another run takes the machine's one resume slot: what goes with it.
inline constexpr const char* replaceTitle = "Replace the resume point?";
inline constexpr const char* replaceRun = "Run";
// `line` is 1-based here too; `run` is the name of the job about to take the slot.
std::string replaceMessage(const std::string& stoppedJob, long long line, long long of, const std::string& run);
std::string connectFirst(const std::string& noun);
std::string stoppedJob(const std::string& name);
// Expects a 1-based line. `matchedPosition` chooses between naming the move in progress and
// explaining the estimate.
std::string stoppedDetail(long long line, bool matchedPosition, const std::string& noun);
// `count` is the number of lines in the program, which is also the highest line that can be
// picked.
std::string lineRange(long long count);
std::string row(const ResumeMark& mark, Units units);
std::string markDetail(const ResumeMark& mark);
std::string describe(const ResumePlan& plan, Units units);
// The feed is passed in mm/min whatever the units; they decide only how it is shown.
std::string feedText(double mmPerMin, Units units);
// Takes words in the form ResumePlan::warnings() returns them. It yields a message even for an
// empty list, so the caller decides whether there is anything to show.
std::string checkMessage(const std::vector<std::string>& warnings);
std::string keepAwakeReason(const std::string& noun);

} // namespace ResumeText

} // namespace quarn
