#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

namespace quarn {

struct JobSetup;
struct LaserMachine;
struct MoveBuilder;
struct ToolpathInput;
struct ToolpathSpec;
struct ReliefSurface;
struct ParameterValues;
struct LaserSwitch;

// The laser settings every laser toolpath keeps in its parameters, and the
// small operations the laser strategies, forms and posts share. Every reader
// goes through a descriptor, so a missing or mistyped value is its default.
namespace LaserParameters {

// Descriptors ------------------------------------------------------------------
const ParameterDescriptor& passes();
const ParameterDescriptor& passTable();
const ParameterDescriptor& powerMode();
const ParameterDescriptor& zStep();
const ParameterDescriptor& followSurface();
const ParameterDescriptor& focusOffset();
const ParameterDescriptor& airAssist();
const ParameterDescriptor& dotMode();
const ParameterDescriptor& dotSpacing();
const ParameterDescriptor& dotDwell();
const ParameterDescriptor& perforate();
const ParameterDescriptor& perforationCut();
const ParameterDescriptor& perforationSkip();
const ParameterDescriptor& leadIn();
const ParameterDescriptor& leadOut();
const ParameterDescriptor& leadAngle();
const ParameterDescriptor& pierceTime();
const ParameterDescriptor& overcut();
const ParameterDescriptor& rampLength();
const ParameterDescriptor& rampStart();
const ParameterDescriptor& overscan();
const ParameterDescriptor& scanOffset();
// The thirteen cut-style descriptors in form order.
const std::vector<ParameterDescriptor>& cutStyle();

enum class PowerMode { laser, constant, dynamic };
inline constexpr PowerMode allPowerModes[] = {PowerMode::laser, PowerMode::constant, PowerMode::dynamic};
std::optional<PowerMode> powerModeFrom(std::string_view raw);
std::string_view rawValue(PowerMode mode);

// Whether the toolpath burns with dynamic (M4) power on that machine.
bool effectiveDynamicPower(const ToolpathSpec& spec, const LaserMachine& machine);
// Burns one polyline at height z; unset power or feed scale take the pass values.
void trace(MoveBuilder& builder, const std::vector<Vec2>& points, bool closed, double z,
           std::optional<float> power = std::nullopt, std::optional<float> feedScale = std::nullopt);
// The lowest XY point travel may reach: the origin corner of a bottom-left job.
std::optional<Vec2> travelFloor(const JobSetup& job);

// Pass table -------------------------------------------------------------------
struct Pass {
    double power = 0; // fraction of full power
    double speed = 0; // mm/min; 0 is the toolpath's own speed
    bool operator==(const Pass&) const = default;
};

struct PassPlan {
    std::optional<float> power;
    std::optional<float> feedScale;
    double level = 0;
    bool operator==(const PassPlan&) const = default;
};

inline constexpr std::string_view passListKey = "passList";
inline constexpr int maxPassRows = 20;

std::vector<Pass> passRows(std::string_view text);
std::string passListText(const std::vector<Pass>& rows);
// The rows when the switch is on and the stored text gives any.
std::optional<std::vector<Pass>> passTable(const ToolpathSpec& spec);
std::vector<Pass> startingRows(const ToolpathSpec& spec);
std::vector<Pass> startingRows(std::int64_t passes, double power, double speed);
std::vector<PassPlan> passPlan(const ToolpathSpec& spec);
// One height offset per pass, held at the bottom of the material.
std::vector<double> passHeights(std::int64_t passes, double zStep, const JobSetup& job,
                                std::vector<std::string>& warnings);
// The stored Z step as the positive amount the head goes down per pass, and back.
double lowering(double zStep);
double zStep(double lowering);

// Keeps the builder's pass power and feed scale and puts them back however
// generation ends.
class PassValuesKept {
public:
    explicit PassValuesKept(MoveBuilder& builder);
    ~PassValuesKept();
    PassValuesKept(const PassValuesKept&) = delete;
    PassValuesKept& operator=(const PassValuesKept&) = delete;

private:
    MoveBuilder& builder_;
    std::optional<float> power_;
    std::optional<float> scale_;
};

// Switches ---------------------------------------------------------------------
const std::vector<LaserSwitch>& switches();
const LaserSwitch* laserSwitchStartingAt(std::string_view key);
const LaserSwitch* laserSwitchShowing(std::string_view key);

// Surface following ------------------------------------------------------------
struct SurfaceFollow {
    std::shared_ptr<const ReliefSurface> surface;
    double focusOffset = 0;
    double step = 1;
    // The head height over p: the surface (0 off the models) plus the offset.
    double z(Vec2 p) const;
};

std::optional<SurfaceFollow> surfaceFollow(const ToolpathInput& input, std::vector<std::string>& warnings);
// Sets the builder to follow the surface when there is one to follow.
void startFollowing(MoveBuilder& builder, const ToolpathInput& input, std::vector<std::string>& warnings);

// Summaries --------------------------------------------------------------------
std::string feedText(double mmPerMinute, Units units);
std::string rowSummary(const ToolpathSpec& spec, Units units);
std::string styleSummary(const ToolpathSpec& spec, Units units);

} // namespace LaserParameters

// A group of laser settings shown as one on/off switch: 0 in each means off.
struct LaserSwitch {
    std::string id;
    std::string label;
    std::optional<std::string> help;
    std::vector<ParameterDescriptor> values;
    std::vector<ParameterDescriptor> alsoShown;
    std::optional<std::vector<double>> recommendedValues;

    LaserSwitch(std::string id_, std::string label_, std::optional<std::string> help_,
                std::vector<ParameterDescriptor> values_, std::optional<std::vector<double>> recommended = std::nullopt,
                std::vector<ParameterDescriptor> alsoShown_ = {});

    bool isOn(const ParameterValues& values) const;
    std::map<std::string, double> recommended(const ToolpathSpec& spec) const;
    void set(bool on, ToolpathSpec& spec, const std::optional<std::map<std::string, double>>& remembered) const;
};

} // namespace quarn
