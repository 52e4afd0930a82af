#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Machine/GrblResponse.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/Machine/ReportUnitsDetector.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

// What a Grbl-family session knows of the units its controller reports
// positions in, and the work offsets read from "$#" (held in millimetres).
// One value shared by every session that talks to such a controller.
struct ReportedUnits {
    Units assumed = Units::millimeters; // until $13 is read
    bool confirmed = false;             // `assumed` rests on evidence
    std::optional<Vec3> offset, g54, g92;
    ReportUnitsDetector detector;
    std::optional<GrblStatus> lastRaw; // the last status report before any scaling

    // The outcome of weighing evidence: a log line and the units to report, each when due.
    struct Adoption {
        std::optional<std::string> log;
        std::optional<Units> reported;
    };
    // Evidence: the units it points to (none when it can't tell) and its words.
    struct Evidence {
        std::optional<Units> units;
        std::string words;
    };

    static double scale(Units units) { return units == Units::inches ? 25.4 : 1.0; }
    static const char* word(Units units) { return units == Units::inches ? "inches" : "millimeters"; }

    // A new connection: learned units are confirmed, else the flavour's guess is not.
    void begin(std::optional<Units> learned, Units guess);
    // $13 when read, else what is assumed.
    Units report(const GrblSettings& settings) const;
    void rescale(Units from, Units to);
    // Stores one "$" setting line; a change of $13 rescales the offsets.
    void setting(GrblSettings& settings, int number, const std::string& value);
    // A "[G54:…]" or "[G92:…]" reply, in report units; false for any other message.
    bool readOffset(const std::string& message, const GrblSettings& settings);
    // A settled move the status reports close, while $13 is unread.
    std::optional<Evidence> fromMove(const GrblStatus& raw, bool settled, const GrblSettings& settings);
    // Where a finished job ended against where its lines sent it, while $13 is unread.
    std::optional<Evidence> atJobEnd(const std::vector<std::string>& job, bool troubled,
                                     const GrblSettings& settings) const;
    Adoption adopt(const std::optional<Units>& units, const std::string& evidence, const GrblSettings& settings);
};

} // namespace quarn
