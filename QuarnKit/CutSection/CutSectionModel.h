#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

struct JobSetup;

// The side view of one toolpath: what the bit does to the material, and the
// same said in sentences. Lengths are mm downward from the material top.
struct CutSectionModel {
    enum class Kind { profile, pocket, drill, vcarve, helix };
    enum class Bottom { cutThrough, thinLastPass, leaveSkin };
    static constexpr std::array<Kind, 5> allKinds{Kind::profile, Kind::pocket, Kind::drill, Kind::vcarve, Kind::helix};
    static constexpr std::array<Bottom, 3> allBottoms{Bottom::cutThrough, Bottom::thinLastPass, Bottom::leaveSkin};
    static constexpr std::size_t maxDrawnPasses = 12;
    static constexpr std::string_view helicalBoreKind = "com.quarn.sample.helical-bore";

    Kind kind = Kind::profile;
    double thickness = 0;
    double startDepth = 0;
    double cutDepth = 0; // V-carve: where the bit reaches its full diameter
    Tool tool;
    ProfileSide side = ProfileSide::outside;
    double leaveOnWall = 0; // negative cuts past the line
    std::optional<double> cleanup;
    Bottom bottom = Bottom::cutThrough;
    double bottomThickness = 0;
    bool tabs = false;
    double tabThickness = 0;
    double stepover = 0; // fraction of the diameter
    std::optional<double> lastPassStepover;
    std::optional<double> peckDepth;
    std::optional<double> flatDepth;
    std::vector<double> passDepths; // pass floors in cutting order
    Units units = Units::millimeters;

    // Without a stepover the tool's own is taken.
    static CutSectionModel make(Kind kind, double thickness, double startDepth, double cutDepth, Tool tool, Units units,
                                ProfileSide side = ProfileSide::outside, double leaveOnWall = 0,
                                std::optional<double> cleanup = {}, Bottom bottom = Bottom::cutThrough,
                                double bottomThickness = 0, bool tabs = false, double tabThickness = 0,
                                std::optional<double> stepover = {}, std::optional<double> lastPassStepover = {},
                                std::optional<double> peckDepth = {}, std::optional<double> flatDepth = {},
                                std::vector<double> passDepths = {});

    static std::string_view rawValue(Kind k);
    static std::string_view rawValue(Bottom b);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);
    static std::optional<Bottom> bottomFromRawValue(std::string_view raw);

    double drawnDepth() const;
    std::optional<double> activeFlatDepth() const;
    std::optional<double> activePeck() const;
    std::optional<double> activeLastPass() const;
    bool wallSide() const;
    std::optional<double> activeLeaveOnWall() const;
    std::optional<double> activeCleanup() const;
    Bottom activeBottom() const;
    std::optional<double> activeTab() const;
    std::optional<std::int64_t> passCount() const;
    double tipDepth() const;
    std::vector<double> passLevels() const;
    std::optional<std::string> manyPassesText() const;
    std::string spokenDescription() const;

    // "6 mm", "0.125 in": trimmed display length with its unit.
    std::string length(double mm) const;
    // "40%": whole percent, halves away from zero.
    static std::string percent(double fraction);

    // The toolpath editor's model of a toolpath; none for kinds without a
    // diagram. `showsPasses` says whether the strategy shows passes, and
    // `passDepths` are the floors the editor computed for it.
    static std::optional<CutSectionModel> forToolpath(const ToolpathSpec& spec, const JobSetup& job, bool showsPasses,
                                                      const std::vector<double>& passDepths);

    bool operator==(const CutSectionModel&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::CutSectionModel> {
    std::size_t operator()(const quarn::CutSectionModel& m) const noexcept;
};
