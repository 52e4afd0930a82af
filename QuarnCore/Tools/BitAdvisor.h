#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ResultTable.h"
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
// The first character upper-cased, the rest unchanged (labels start with their article).
std::string upperFirst(std::string text);

// A recommendation and the sentence that closes its finding's message; both
// none when nothing suitable exists.
struct Advice {
    std::optional<Recommendation> recommendation;
    std::optional<std::string> sentence;
};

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
    // Slack at the bounds of measured lengths, mm.
    static constexpr double boundSlack = 0.000001;
    static constexpr std::int64_t maxGridCells = 1'500'000;
    static constexpr std::int64_t reachMaxSide = 240;
    static constexpr double maxBitDiameter = 101.600001; // four inches and the bound slack
    static constexpr std::array<double, 3> standardTips{0.5, 0.25, 0.125}; // tapered ball nose tips, mm

    struct FinishingBit {
        Tool tool;
        double reach = 0;
    };

    ToolpathSpec spec;
    Project project;
    // Shared with the results table: a result can hold millions of moves.
    std::shared_ptr<const ToolpathResult> result;
    Context context;
    std::vector<Finding> findings;
    std::shared_ptr<const NarrowAreas> narrow;
    double narrowMinDepth = 0;
    std::vector<double> holeRadii;
    std::optional<std::vector<Model>> models; // filled once, on demand
    std::map<std::string, double> reachMemo;
    Need need;
    std::map<std::int64_t, bool> fitMemo;
    // How often fitMemo answered a clearance test without a new query.
    std::int64_t fitMemoHits = 0;

    Analysis(ToolpathSpec spec, Project project, std::shared_ptr<const ToolpathResult> result, Context context);
    Analysis(ToolpathSpec spec, Project project, std::optional<ToolpathResult> result, Context context);

    // The toolpath kind as a phrase for sentences ("a pocket", "V-Carve").
    std::string kindLabel() const;
    // A length in the job's units ("12.7 mm", "0.5 in").
    std::string fmt(double mm) const;
    // Lower primary score first; ties by name, then by id text.
    static bool order(const Tool& a, const Tool& b, const std::function<double(const Tool&)>& primary);
    static bool isSpecialty(const Tool& tool);

    // Applies the checks, asks for replacements and adds the store disclosure.
    void run();
    Advice recommend(Kind kind);

    // Checks: each raises at most one finding and records what a replacement needs.
    void checkTooBig();
    void checkNarrow();
    void checkHoles();
    void checkReach();
    void checkTooShallow();
    void checkVCarveWidth();
    void checkBetterBit();
    // The toolpath's closed shapes, cleaned, as polygons.
    std::vector<std::vector<Vec2>> closedLoops() const;

    // Candidate search.
    std::optional<Tool> pick(const std::vector<Tool>& from, Kind kind);
    bool basicFit(const Tool& tool) const;
    // Lower is better.
    std::function<double(const Tool&)> rank(Kind kind) const;
    // Whether a bit clears the narrow spots and holes, remembered per effective radius.
    bool fits(const Tool& tool);
    bool fitsRadius(double effectiveRadius, double diameter);
    // The least share of the relief detail the bit reaches over the models; 1 without models.
    double reach(const Tool& tool);
    const std::vector<Model>& reliefModelsOnce();

    // Finishing bits and generic bits to buy.
    std::optional<FinishingBit> bestFinishing(const std::vector<Tool>& in);
    Advice recommendFinishing(const std::vector<Tool>& mine, const std::vector<Tool>& database, Kind kind);
    // The label with its article and the store search text of a standard-size bit.
    std::optional<std::pair<std::string, std::string>> genericBit(Kind kind);
};

// Half the diameter, or half the neck of a keyhole bit when that is smaller.
double effectiveRadius(const Tool& tool);
// The depth below the top the toolpath cuts to, mm (positive).
double deepestCut(const ToolpathSpec& spec, const Project& project, const ToolpathResult* result);
double deepestCut(const ToolpathSpec& spec, const Project& project, const std::optional<ToolpathResult>& result);
std::vector<Analysis::Model> reliefModels(const std::vector<Uuid>& pathIDs, const Project& project);
// Type, diameter, tip radius and angle; two bits of one geometry share a key.
std::string reachKey(const Tool& tool);
// A made-up bit of a standard size, to measure or describe.
Tool sampleBit(ToolType type, double diameter, double angle, double tipRadius);

// The findings of one toolpath, sorted by kind.
std::vector<Finding> advise(const ToolpathSpec& spec, const Project& project,
                            std::shared_ptr<const ToolpathResult> result, const Context& context);
std::vector<Finding> advise(const ToolpathSpec& spec, const Project& project,
                            const std::optional<ToolpathResult>& result, const Context& context);
// The findings of every toolpath of the project, in toolpath order.
std::vector<Finding> adviseAll(const Project& project, const ResultTable& results,
                               const Context& context);

} // namespace BitAdvisor

} // namespace quarn
