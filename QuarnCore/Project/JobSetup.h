#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Project/WoodSpecies.h"
#include "QuarnCore/Project/TilingSettings.h"

namespace quarn {

// The point of the material rectangle that is the machine's X/Y zero.
struct XYOrigin {
    enum Value : std::uint8_t { bottomLeft, bottomRight, topLeft, topRight, center };
    Value value = bottomLeft;

    constexpr XYOrigin() = default;
    constexpr XYOrigin(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 5> allCases{bottomLeft, bottomRight, topLeft, topRight, center};
    static std::optional<XYOrigin> fromRawValue(std::string_view text);
    std::string_view rawValue() const;
    std::string_view label() const;
};

// Where Z zero is.
struct ZOrigin {
    enum Value : std::uint8_t { materialTop, machineBed };
    Value value = materialTop;

    constexpr ZOrigin() = default;
    constexpr ZOrigin(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 2> allCases{materialTop, machineBed};
    static std::optional<ZOrigin> fromRawValue(std::string_view text);
    std::string_view rawValue() const { return value == materialTop ? "materialTop" : "machineBed"; }
    std::string_view label() const {
        return value == materialTop ? "Material top" : "Machine bed (material bottom)";
    }
};

// The laser a job uses: a laser machine profile, the module fitted to the job's
// router, or none. Stored as one text.
struct JobLaser {
    enum class Kind : std::uint8_t { profile, cncModule, none };
    Kind kind = Kind::none;
    Uuid profileID; // meaningful only for `profile`

    static JobLaser profile(Uuid id) { return {Kind::profile, id}; }
    static JobLaser cncModule() { return {Kind::cncModule, {}}; }
    static JobLaser none() { return {Kind::none, {}}; }

    // "cncModule", "none" or the profile's upper-case UUID.
    std::string stringValue() const;
    // Exact "cncModule" or "none", else UUID text of either case; nothing otherwise.
    static std::optional<JobLaser> fromStringValue(std::string_view text);

    bool operator==(const JobLaser& o) const {
        return kind == o.kind && (kind != Kind::profile || profileID == o.profileID);
    }

    nlohmann::json toJson() const;
    // Fails with a data-corrupted error "Unknown laser <text>".
    static JobLaser fromJson(const nlohmann::json& j);
};

// The job a design is made for. Lengths in mm.
struct JobSetup {
    std::string name;
    Units units = Units::millimeters;
    double width = 0;     // mm, along X
    double height = 0;    // mm, along Y
    double thickness = 0; // mm
    XYOrigin xyOrigin = XYOrigin::bottomLeft;
    ZOrigin zOrigin = ZOrigin::materialTop;
    double safeZ = 0; // mm above the material top
    TilingSettings tiling = TilingSettings::jobDefault();
    WoodSpecies species = WoodSpecies::generic;
    std::optional<SawCut> cut;
    GrainDirection grainDirection = GrainDirection::x;
    // None: the router selected in the application.
    std::optional<Uuid> routerID;
    bool noRouter = false;
    // None: the laser selected in the application.
    std::optional<JobLaser> laser;
    // Kept so that messages can name machines and posts missing on this computer.
    std::optional<std::string> routerName;
    std::optional<std::string> laserName;
    std::optional<std::string> routerPostID;
    std::optional<std::string> routerPostName;
    std::optional<std::string> laserPostID;
    std::optional<std::string> laserPostName;

    bool operator==(const JobSetup&) const = default;

    Rect2 materialRect() const { return {0, 0, width, height}; }
    // Position of the X/Y zero in the design plane.
    Vec2 originOffset() const;
    // Height of the material top above Z zero.
    double zOffset() const { return zOrigin == ZOrigin::machineBed ? thickness : 0; }
    // `flat` for species where the sawing does not matter, else `cut` or `flat`.
    SawCut effectiveCut() const;
    // The same job with no chosen router, laser or post processors.
    JobSetup withoutMachines() const;
    // What of the job a toolpath's moves depend on: no machine choices and no
    // name, so renaming the job keeps every result.
    JobSetup toolpathInputs() const;

    // Fields 1-8 required (unknown enum text included); "tiling" optional but
    // strict when present; the rest lenient. Tiling on forces a bottom-left origin.
    nlohmann::json toJson() const;
    static JobSetup fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::JobLaser> {
    std::size_t operator()(const quarn::JobLaser& l) const noexcept;
};
template <> struct std::hash<quarn::JobSetup> {
    std::size_t operator()(const quarn::JobSetup& j) const noexcept;
};
