#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/Grbl.h"

namespace quarn {

// What a job's lines ask of the controller beyond moving it, read before a
// byte of the job is sent: lines that would rewrite or reset what the
// controller keeps (a job never does that; the console may), homing and
// unlock lines, lines the controller's dialect refuses whole, and feed moves
// before any feed rate. Pure; lines are as sent (compacted).
struct JobLineCheck {
    enum class Dialect {
        grbl11, // stock Grbl 1.1: its refusals are known word by word
        grbl,   // another Grbl-family firmware: only its "$" commands and feed rule
        nextWave, // Next Wave's Grbl: its "$" writes and feed rule; it takes "?", "!" and "~" in a line
        marlin,
        other,
    };

    // The dialect a controller's job lines are read in; the firmware once it is identified.
    static Dialect dialectOf(ControllerFamily family, GrblFlavor flavor, std::optional<ControllerFirmware> firmware);

    struct Line {
        int index = 0;  // into the job's lines
        int number = 0; // the line's own number in its file
        std::string text;
        bool operator==(const Line&) const = default;
    };
    // A line the controller refuses whole.
    struct Refused {
        Line line;
        std::string words; // the refused words, e.g. "G64"
        std::string why;   // what they do, e.g. "path blending"
        // The line with only those words left out ("" when nothing is left);
        // none when leaving them out would change what the job makes.
        std::optional<std::string> without;
        bool operator==(const Refused&) const = default;
    };

    std::optional<std::string> refusal; // the job must not run, and why
    std::vector<Line> homing;           // "$H" and "$X" lines
    std::vector<Refused> refused;       // lines that can run with their refused words left out
    // Lines holding "/": stock Grbl 1.1 drops the character and runs the line,
    // where a file may mean it skipped (block delete).
    std::vector<Line> blockDelete;

    // `numbers` gives each line's number in its file; missing or 0: its place among the lines.
    static JobLineCheck check(const std::vector<std::string>& lines, Dialect dialect,
                              const std::vector<int>& numbers = {});

    // Why a line must not reach a controller of `dialect` as it stands: a "$"
    // line a job may not carry, or a byte the controller acts on the moment it
    // arrives. `at` names the line ("Line 3"), `shown` is the line as quoted.
    // Every place that sends a job's lines asks it again.
    static std::optional<std::string> unsendable(const std::string& line, Dialect dialect, const std::string& at,
                                                 const std::string& shown);

    // Whether the start confirmation has something to ask.
    bool asks() const { return !homing.empty() || !refused.empty() || !blockDelete.empty(); }
    std::string confirmation() const;
    // Every line as sent after leaving out the refused words; none drops the line.
    std::vector<std::optional<std::string>> leftOut(const std::vector<std::string>& lines) const;

    // The settings of a line that the lines after it rely on (units, distance,
    // plane, feed mode, work offset), e.g. "the units (G20)"; none without.
    static std::optional<std::string> modalSettings(const std::string& line);

    static constexpr const char* confirmationTitle = "Check the job's lines before starting";
    static constexpr const char* leaveOutLabel = "Leave Out and Start";
    static constexpr const char* dontRunLabel = "Don't Run";
};

} // namespace quarn
