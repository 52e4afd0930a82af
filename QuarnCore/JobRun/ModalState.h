#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Geometry/ArcPlane.h"

namespace quarn {

// The motion of one applied program line.
struct ScannedMove {
    int motion = 0; // 0 rapid, 1 feed, 2 clockwise arc, 3 counter-clockwise arc
    Vec3 from;
    Vec3 to;
    std::optional<Vec3> center;
    ArcPlane plane = ArcPlane::xy;
    bool startKnown = false;
    bool operator==(const ScannedMove&) const = default;
};

// The G-code modal state after a number of program lines. Lengths mm, feeds
// mm/min, whatever the program's units.
struct ModalState {
    enum class Spindle { off, clockwise, counterClockwise };

    bool inches = false;
    bool absolute = true;
    int workCoordinates = 54;
    ArcPlane plane = ArcPlane::xy;
    std::optional<int> motion;
    std::optional<double> feed;
    std::optional<double> spindleSpeed; // unscaled
    Spindle spindle = Spindle::off;
    bool mist = false;
    bool flood = false;
    std::optional<long long> tool;
    Vec3 position;
    bool knownX = false, knownY = false, knownZ = false;
    std::optional<double> plungeFeed;
    std::optional<double> highestRapidZ;
    bool usesZ = false;
    // Features the scan cannot follow, each once, in the order first met.
    std::vector<std::string> unmodeled;

    bool operator==(const ModalState&) const = default;

    std::optional<ScannedMove> apply(const std::string& line);
    static ModalState scan(const std::vector<std::string>& lines, long long upTo);
    static std::string rawValue(Spindle s);

  private:
    void add(const std::string& marker);
};

} // namespace quarn
