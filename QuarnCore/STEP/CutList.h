#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/ToolpathKind.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn {

class Project;
struct ToolpathResult;
class ResultTable;

// The stock and the cuts of the router toolpaths, sent away to be made into an
// exact solid. Lengths mm, angles degrees.
struct CutList {
    struct Stock {
        double width = 0, height = 0, thickness = 0;
        Vec2 origin;
        bool operator==(const Stock&) const = default;
    };
    enum class Parts { all, partsOnly };
    struct Tabs {
        std::int64_t count = 0;
        double width = 0, thickness = 0;
        bool operator==(const Tabs&) const = default;
    };
    struct Corners {
        std::string shape; // "dogbone" or "tbone"
        double maxAngle = 0;
        std::optional<std::string> along; // "longer" or "shorter", tbone only
        bool operator==(const Corners&) const = default;
    };
    struct Curve {
        PathCurve curve;
        bool closed = false;
        bool operator==(const Curve&) const = default;
    };
    struct Profile {
        std::string name;
        ProfileSide side;
        double toolDiameter = 0, allowance = 0, startDepth = 0, cutDepth = 0;
        std::optional<Tabs> tabs;
        std::vector<Curve> paths;
        std::optional<double> finalCut, lastLayer;
        std::optional<Corners> corners;
        std::optional<double> skin;
        bool operator==(const Profile&) const = default;
    };
    struct Pocket {
        std::string name;
        double toolDiameter = 0, startDepth = 0, cutDepth = 0;
        std::vector<Curve> paths;
        std::optional<Corners> corners;
        bool operator==(const Pocket&) const = default;
    };
    struct Drill {
        std::string name;
        double diameter = 0, startDepth = 0, cutDepth = 0;
        std::vector<Vec2> centers;
        bool operator==(const Drill&) const = default;
    };
    using Cut = std::variant<Profile, Pocket, Drill>;
    struct Skipped {
        std::string name;
        ToolpathKind kind;
        std::string reason;
        bool operator==(const Skipped&) const = default;
    };
    // The JSON holds no cut list; what() says so.
    class ParseError : public Error {
    public:
        ParseError() : Error("The cut list can't be read.") {}
    };

    std::string units = "mm";
    std::string name;
    Stock stock;
    Parts parts = Parts::all;
    std::vector<Cut> cuts;
    std::vector<Skipped> skipped;
    std::vector<Uuid> included;

    bool operator==(const CutList&) const = default;

    static const std::set<std::string>& laserKinds();
    // Never fails; toolpaths that give no cut are listed in `skipped` with the reason.
    static CutList build(const Project& project, const ResultTable& results, bool enabledOnly,
                         std::optional<Parts> parts);
    static std::optional<std::string> unsupportedReason(const ToolpathSpec& spec);

    static const std::string& nameOf(const Cut& c);
    static double cutDepthOf(const Cut& c);
    Parts defaultParts() const;
    bool isThrough(const Cut& c) const;
    bool partsOnlyDropsTabs() const;

    // Compact JSON, keys sorted, numbers to six decimals.
    std::string json() const;
    // Throws nlohmann's parse error for text that is not JSON, ParseError for JSON that holds no cut list.
    static CutList parse(std::string_view bytes);

    static std::string number(double v);
    static std::string string(std::string_view text);
    static std::string object(std::vector<std::pair<std::string, std::string>> pairs);
    static std::string cutJSON(const Cut& c);
    static std::string curveJSON(const Curve& c);
    static std::string cornersJSON(const Corners& c);
};

} // namespace quarn
