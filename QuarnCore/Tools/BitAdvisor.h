#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Tools/NarrowAreas.h"

namespace quarn {

// Advice on the bit of one toolpath: the findings, the replacements they
// suggest, and the shared state one analysis works with.
namespace BitAdvisor {

// What a finding is about, in the order findings are listed.
enum class Kind { wrongType, tooBig, tooShallow, betterBit };
inline constexpr std::array<Kind, 4> allKinds{Kind::wrongType, Kind::tooBig, Kind::tooShallow, Kind::betterBit};
std::string_view rawValue(Kind k);
std::optional<Kind> kindFromRawValue(std::string_view text);

// Where a recommended bit comes from.
enum class Source { myTools, database, generic };
std::string_view rawValue(Source s);

struct Recommendation {
    Source source = Source::generic;
    std::optional<Tool> tool; // none for a generic bit
    std::string label;
    std::optional<std::string> url;        // none for the user's own bits
    std::optional<double> reach;           // finishing bits: share of the detail reached
    std::optional<std::string> disclosure; // set when the advice is run, never by the search
    bool operator==(const Recommendation&) const = default;
};

struct Finding {
    Kind kind = Kind::wrongType;
    Uuid specID;
    std::string headline;
    std::string message;
    std::optional<Recommendation> recommendation;
    bool operator==(const Finding&) const = default;

    // The toolpath id's text, "|", the kind's raw text.
    std::string id() const;
    bool isTip() const { return kind == Kind::betterBit; }
    std::string summary() const { return headline + ". " + message; }
    Finding titled(std::string_view prefix) const;
};

struct Context {
    std::vector<Tool> library;                  // own and vendor-database bits the advice may name
    std::optional<std::string> tag;             // store associate tag
    std::map<std::string, double> knownReach;   // reach per bit geometry key, already known
};

struct TypeRule {
    std::vector<ToolType> preferred; // best first
    std::set<ToolType::Value> wrong;
    std::string reason;
};

// What a replacement must satisfy.
struct Need {
    std::vector<ToolType> types; // best first
    std::optional<double> maxDiameter, minDiameter, minFlute, angle;
    bool operator==(const Need&) const = default;
};

inline constexpr std::array<ToolType::Value, 3> vShapes{ToolType::vBit, ToolType::engraving, ToolType::chamfer};
// Standard bit diameters (1/2 in down to 1/32 in) and V-bit widths (1/4 in to 2 in), mm.
const std::array<double, 7>& standardSizes();
const std::array<double, 7>& standardVSizes();

std::optional<TypeRule> typeRule(const ToolpathKind& kind);
// "a " or "an " in front, by how the text is spoken.
std::string withArticle(std::string_view text);

// The working state of one advice call; its memos belong to that call alone.
struct Analysis {
    struct Model {
        Uuid id;
        HeightMap map;
        double width = 0;
        double depth = 0;
    };
    static constexpr std::array<std::string_view, 11> specialtyWords{
        "steel", "stainless", "aluminum", "aluminium", "metal", "acrylic", "plastic",
        "o flute", "o-flute", "0-flute", "single flute"};
    // Scores closer than this are ties, decided by name and then id.
    static constexpr double scoreSlack = 0.000000001;

    ToolpathSpec spec;
    Project project;
    std::optional<ToolpathResult> result;
    Context context;
    std::vector<Finding> findings;
    std::shared_ptr<const NarrowAreas> narrow;
    double narrowMinDepth = 0;
    std::vector<double> holeRadii;
    std::optional<std::vector<Model>> models; // filled once, on demand
    std::map<std::string, double> reachMemo;
    Need need;
    std::map<std::int64_t, bool> fitMemo;

    Analysis(ToolpathSpec spec, Project project, std::optional<ToolpathResult> result, Context context);

    // The toolpath kind as a phrase for sentences ("a pocket", "V-Carve").
    std::string kindLabel() const;
    // A length in the job's units ("12.7 mm", "0.5 in").
    std::string fmt(double mm) const;
    // Lower primary score first; ties by name, then by id text.
    static bool order(const Tool& a, const Tool& b, const std::function<double(const Tool&)>& primary);
    static bool isSpecialty(const Tool& tool);
};

} // namespace BitAdvisor

} // namespace quarn
