#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/JobRun/ResumePlan.h"

namespace quarn {

struct RouterMachine;

// The least modal state needed to judge one line on its own.
struct GrblModal {
    enum class Motion { rapid, linear, arc, probe, none };
    struct Word {
        char letter = 0;
        std::string value;
        bool operator==(const Word&) const = default;
    };

    Motion motion = Motion::rapid;
    bool absolute = true;

    bool operator==(const GrblModal&) const = default;

    // (letter, value text) pairs; comments, blanks and "N" words dropped.
    static std::vector<Word> words(const std::string& line);
    // One G word's value text, exactly as written ("01" counts, "1.0" does not).
    void applyG(const std::string& g);
    void apply(const std::string& line);
    static GrblModal before(long long index, const std::vector<std::string>& lines);
};

// What a session may do to the machine when a job line is refused and the job held.
struct HoldLift {
    ResumeMachine machine;
    bool spindleControlled = false;

    bool operator==(const HoldLift&) const = default;
    static HoldLift router(const RouterMachine& machine);
};

namespace Grbl {

// Nothing when the line may be sent a second time without changing what the
// machine does; otherwise "a machine command", "an arc" or "a relative move".
std::optional<std::string> repeatSafety(const std::string& line, const GrblModal& before);
// Start and end of an arc line when the state knows every axis and holds nothing unmodelled.
std::optional<std::pair<Vec3, Vec3>> arcEnds(const std::string& line, const ModalState& before);
// The controller writes its EEPROM for this line and reads no input meanwhile.
bool writesEEPROM(const std::string& line);

} // namespace Grbl

} // namespace quarn
