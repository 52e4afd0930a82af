#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/WoodSpecies.h"
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Project/ToolMaterial.h"

namespace quarn {

// The kind of a bit. Stored as its raw text.
struct ToolType {
    enum Value : std::uint8_t {
        endMill, ballNose, vBit, drill, radiusedEndMill, engraving, chamfer, taperedBallNose, roundover, keyhole,
        form, laser
    };
    Value value = endMill;

    constexpr ToolType() = default;
    constexpr ToolType(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 12> allCases{endMill,   ballNose, vBit,    drill, radiusedEndMill, engraving,
                                                    chamfer,   taperedBallNose, roundover, keyhole, form, laser};
    // Exact, case-sensitive raw text.
    static std::optional<ToolType> fromRawValue(std::string_view text);
    std::string_view rawValue() const;
    std::string_view label() const;
    // Which shape fields mean something for this kind.
    bool hasAngle() const;
    bool hasTipRadius() const;
    bool hasFlatDiameter() const;
};

// The library tool a copy was made from.
struct ToolOrigin {
    Uuid id;
    std::optional<std::string> group;

    bool operator==(const ToolOrigin&) const = default;
};

// One router bit, or a laser setting handled as a bit. Lengths mm, angles
// degrees, rates mm/min, whatever the job's display units.
struct Tool {
    Uuid id;
    std::string name;
    ToolType type = ToolType::endMill;
    double diameter = 0;      // mm; the beam width of a laser
    double angle = 90;        // degrees, included angle; 90 when it means nothing
    double stepdown = 0;      // mm per pass
    double stepover = 0.4;    // fraction of the diameter
    double feedRate = 0;      // mm/min; burn speed of a laser
    double plungeRate = 0;    // mm/min
    std::int64_t spindleRPM = 18000;
    std::optional<std::string> group; // folder path, tiers joined by " / "
    double tipRadius = 0;     // mm
    double flatDiameter = 0;  // mm
    double neckDiameter = 0;  // mm
    std::vector<Vec2> profile; // form tools: (distance from axis, height above tip), mm
    double laserPower = 0;    // share of the laser's maximum
    double fluteLength = 0;   // mm; 0 when not entered
    std::optional<std::vector<ToolMaterial>> materials;
    std::optional<ToolOrigin> copiedFrom;
    std::optional<double> shank; // mm

    static constexpr double maxRouterDiameter = 101.6;
    static constexpr double inch(double inches) { return inches * 25.4; }

    // A laser setting: type laser, beam as diameter, speed as both rates, group
    // "Laser / <category>", fresh id.
    static Tool laser(std::string name, std::string_view category, double power, double speed, double beam);
    // Built once per run (ids fresh per run, stable within it): six router bits
    // followed by the laser settings, which are the very entries of laserDefaults.
    static const std::vector<Tool>& defaults();
    static const std::vector<Tool>& laserDefaults();
    // The list as one indented JSON array with sorted keys. Throws EncodingError
    // when a number is not finite.
    static std::string libraryData(const std::vector<Tool>& tools);
    // Height of a form profile at distance r from the axis; the lowest crossing
    // where the profile folds back.
    static double profileHeight(const std::vector<Vec2>& profile, double r);

    double radius() const { return diameter * 0.5; }
    bool isLaser() const { return type == ToolType::laser; }
    double ballRadius() const;
    double sweepRadius() const;
    // Tangent of the half angle, the included angle clamped to 1...179 degrees.
    double vTan() const;
    bool hasPlausibleSize() const;
    bool sameGeometry(const Tool& other) const;
    // Takes the other tool's shape except its diameter.
    void adoptGeometry(const Tool& other);
    // Height of the cutting surface above the tip at distance r from the axis,
    // or nothing outside the bit.
    std::optional<double> profileHeight(double r) const;
    ToolMaterialSet materialSet() const;
    bool suits(WoodSpecies species) const;

    std::optional<ToolFolder> folder() const { return ToolFolder::fromGroup(group); }
    std::optional<std::string> provider() const;
    std::optional<ToolHierarchy::Standard> standard() const;
    std::optional<std::string> material() const;
    std::optional<std::string> bitType() const;

    bool operator==(const Tool&) const = default;

    nlohmann::json toJson() const;
    static Tool fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::ToolOrigin> {
    std::size_t operator()(const quarn::ToolOrigin& o) const noexcept;
};
template <> struct std::hash<quarn::Tool> {
    std::size_t operator()(const quarn::Tool& t) const noexcept;
};
