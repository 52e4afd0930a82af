#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/Project/Move.h"

namespace quarn {

class ToolpathRegistry;

// Times the heavy algorithms on the benchmark fixtures and fingerprints each
// output, so runs on different machines and builds compare for speed, memory
// and identical results. The application never runs it.
namespace BenchmarkSuite {

enum class Case {
    distanceField,
    medialAxis,
    contours,
    signVCarve,
    signProfile,
    pocketWithIslands,
    relief3DRough,
    relief3DFinish,
    laserPhoto,
    stockSimulation,
};

const std::vector<Case>& allCases();
std::string_view rawValue(Case c);
// Exact raw values only.
std::optional<Case> caseNamed(std::string_view text);

struct Result {
    std::string name;
    double seconds = 0;              // the whole case, fixture building included
    std::int64_t footprintBytes = 0; // resident set at the end; 0 when unknown
    std::int64_t moves = 0;
    std::string hash;
    std::string note;

    bool operator==(const Result&) const = default;

    // The six keys in this order; all required when read, others ignored.
    nlohmann::ordered_json toJson() const;
    // Throws nlohmann::json::exception on a missing key or a wrong type.
    static Result fromJson(const nlohmann::json& j);
};

// Each case `repetitions` times (at least once) under a fresh generation
// context of `budget`, keeping the fastest repetition.
std::vector<Result> run(const std::vector<Case>& cases, double scale, int repetitions, const ComputeBudget& budget,
                        const ToolpathRegistry& registry);
// One case once, under the current generation context.
Result runOne(Case c, double scale, const ToolpathRegistry& registry);

std::string table(const std::vector<Result>& results);

// The process's resident set in bytes; 0 when it cannot be read.
std::int64_t footprint();

std::string pointHash(const std::vector<std::vector<Vec2>>& lists);
std::string moveHash(const std::vector<Move>& moves);
std::string floatHash(const std::vector<float>& values);

} // namespace BenchmarkSuite
} // namespace quarn
