/*
 * Runs the benchmark cases and reports time, memory, move count and a hash of the output. run
 * gives each repetition a fresh context and calls runOne, which sends the case to one of three
 * runners: distance field work, toolpath generation or stock simulation. The runner fills in
 * moves, hash and note, and runOne adds the time and the footprint. The hashes tell whether two
 * runs produced the same output, so their rounding and the order of values fed to them must stay
 * fixed.
 */
#include "QuarnCore/Diagnostics/BenchmarkSuite.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Simulation/StockSimulator.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::BenchmarkSuite {

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1e9;
}

// 64-bit FNV-1a over integers, each value counting in units of 1e-4.
class Fingerprint {
public:
    // Mixes in a whole 64-bit value at a time, not byte by byte. The order of calls matters, and
    // the multiplication wraps around.
    void add(std::int64_t v) { h_ = (h_ ^ static_cast<std::uint64_t>(v)) * 0x100000001b3ull; }
    void addValue(double v) {
        // Rounds to four decimals: 1.23456 counts as 12346. The bound of 9.2e18 lies just under
        // the largest 64-bit integer, which keeps llround within its range.
        const double scaled = v * 10000;
        // Core outputs are finite and far inside the range; anything else
        // still hashes deterministically.
        if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
            add(std::numeric_limits<std::int64_t>::min());
        else
            add(std::llround(scaled));
    }
    std::string text() const { return fmt::format("{:x}", h_); }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

std::int64_t pointCount(const std::vector<std::vector<Vec2>>& lists) {
    std::int64_t n = 0;
    for (const auto& list : lists)
        n += static_cast<std::int64_t>(list.size());
    return n;
}

// Characters, not bytes: continuation bytes of UTF-8 are not counted.
std::size_t characterCount(std::string_view text) {
    std::size_t n = 0;
    for (const unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Text that is already as wide as the column, or wider, stays whole and isn't cut.
std::string padRight(std::string text, std::size_t width) {
    const std::size_t n = characterCount(text);
    if (n < width)
        text.append(width - n, ' ');
    return text;
}

std::string padLeft(const std::string& text, std::size_t width) {
    const std::size_t n = characterCount(text);
    return n < width ? std::string(width - n, ' ') + text : text;
}

struct Selection {
    BenchmarkFixtures::Fixture fixture;
    std::vector<const ToolpathSpec*> specs;
};

BenchmarkFixtures::Fixture fixtureFor(Case c, double scale) {
    switch (c) {
    case Case::pocketWithIslands:
        return BenchmarkFixtures::pocketWithIslands(scale);
    // Rough and finish share one project; specNameFor decides which of its toolpaths runs.
    case Case::relief3DRough:
    case Case::relief3DFinish:
        return BenchmarkFixtures::relief3DFinish(scale);
    case Case::laserPhoto:
        return BenchmarkFixtures::laserPhoto(scale);
    default:
        return BenchmarkFixtures::signVCarve(scale);
    }
}

// The toolpath a one-toolpath case generates; none where the case takes them all.
std::optional<std::string_view> specNameFor(Case c) {
    // These must match the spec names in BenchmarkFixtures exactly. With a name that matches
    // nothing, toolpathCase generates no moves and hashes an empty list.
    switch (c) {
    case Case::signVCarve:
        return "V-Carve";
    case Case::signProfile:
        return "Cut out";
    case Case::relief3DRough:
        return "3D Rough";
    case Case::relief3DFinish:
        return "3D Finish";
    default:
        return std::nullopt;
    }
}

void fieldCase(Case c, double scale, Result& result) {
    const DistanceField field(BenchmarkFixtures::signLoops(scale), 1, 0.05);
    if (c == Case::distanceField) {
        // This case hashes as the field's largest distance with three decimals, not as a
        // fingerprint, and leaves moves untouched.
        result.hash = fmt::format("{:.3f}", field.maxValue());
        result.note = fmt::format("{}×{} cells, h {:.3f}", field.nx(), field.ny(), field.cellSize());
        return;
    }
    // Starts after the field is built, so the note can show the core step alone while
    // Result::seconds covers both.
    const auto t1 = Clock::now();
    std::vector<std::vector<Vec2>> lines;
    if (c == Case::medialAxis) {
        lines = field.medialAxis(25, 0);
    } else {
        // Levels run 0.2, 0.7, 1.2 and so on, staying below the largest distance: a maximum of 1.5
        // gives three levels.
        for (double level = 0.2; field.maxValue() > level; level += 0.5) {
            auto rings = field.contours(level, 0);
            lines.insert(lines.end(), std::make_move_iterator(rings.begin()), std::make_move_iterator(rings.end()));
        }
    }
    result.moves = pointCount(lines);
    result.hash = pointHash(lines);
    // Taken after counting and hashing, so both are part of the core time.
    const double core = secondsBetween(t1, Clock::now());
    result.note = c == Case::medialAxis ? fmt::format("axis only: {:.3f} s (field excluded from hash)", core)
                                        : fmt::format("contours only: {:.3f} s", core);
}

// Generates the chosen specs against the whole project and hashes their moves as one list. A
// failure doesn't end the run: its text becomes the note, and the hash covers whatever was
// generated.
void toolpathCase(Case c, double scale, const ToolpathRegistry& registry, Result& result) {
    const BenchmarkFixtures::Fixture fixture = fixtureFor(c, scale);
    const auto only = specNameFor(c);
    std::vector<Move> moves;
    for (const ToolpathSpec& spec : fixture.specs) {
        if (only && spec.name != *only)
            continue;
        try {
            ToolpathResult generated = ToolpathGenerator::generate(spec, fixture.project, registry);
            moves.insert(moves.end(), generated.moves.begin(), generated.moves.end());
            if (!generated.warnings.empty())
                result.note = fmt::format("{}", fmt::join(generated.warnings, " | "));
        } catch (const std::exception& error) {
            result.note = std::string("error: ") + error.what();
        }
    }
    result.moves = static_cast<std::int64_t>(moves.size());
    result.hash = moveHash(moves);
}

void simulationCase(double scale, const ToolpathRegistry& registry, Result& result) {
    const BenchmarkFixtures::Fixture fixture = BenchmarkFixtures::signVCarve(scale);
    std::vector<ToolpathResult> generated;
    for (const ToolpathSpec& spec : fixture.specs) {
        try {
            generated.push_back(ToolpathGenerator::generate(spec, fixture.project, registry));
        } catch (const std::exception&) {
            // The simulation times whatever did generate.
        }
    }
    // Only the simulation is timed for the note; generating the toolpaths shows up in
    // Result::seconds.
    const auto t1 = Clock::now();
    // The cell limit comes from the current context, so this must run inside
    // GenerationContext::run, as run arranges.
    StockSimulator simulator(fixture.project.job, GenerationContext::current()->budget().maxSimulationCells);
    std::int64_t moves = 0;
    for (const ToolpathResult& r : generated) {
        // Results are applied in spec order, the carving before the cut-out.
        simulator.apply(r);
        moves += static_cast<std::int64_t>(r.moves.size());
    }
    result.moves = moves;
    result.hash = floatHash(simulator.heights());
    result.note = fmt::format("simulation only: {:.3f} s, {}×{} cells", secondsBetween(t1, Clock::now()),
                              simulator.nx(), simulator.ny());
}

} // namespace

// caseNamed searches this list, so a case left out here can't be found by its name.
const std::vector<Case>& allCases() {
    static const std::vector<Case> cases{Case::distanceField,  Case::medialAxis,        Case::contours,
                                         Case::signVCarve,     Case::signProfile,       Case::pocketWithIslands,
                                         Case::relief3DRough,  Case::relief3DFinish,    Case::laserPhoto,
                                         Case::stockSimulation};
    return cases;
}

std::string_view rawValue(Case c) {
    // There is no default, so compilers can warn about a case without a name. The empty text is
    // for values outside the enum.
    switch (c) {
    case Case::distanceField: return "distanceField";
    case Case::medialAxis: return "medialAxis";
    case Case::contours: return "contours";
    case Case::signVCarve: return "signVCarve";
    case Case::signProfile: return "signProfile";
    case Case::pocketWithIslands: return "pocketWithIslands";
    case Case::relief3DRough: return "relief3DRough";
    case Case::relief3DFinish: return "relief3DFinish";
    case Case::laserPhoto: return "laserPhoto";
    case Case::stockSimulation: return "stockSimulation";
    }
    return "";
}

std::optional<Case> caseNamed(std::string_view text) {
    for (const Case c : allCases())
        if (rawValue(c) == text)
            return c;
    return std::nullopt;
}

nlohmann::ordered_json Result::toJson() const {
    // The ordered type writes the keys in the order they are set here.
    nlohmann::ordered_json j;
    j["name"] = name;
    j["seconds"] = seconds;
    j["footprintBytes"] = footprintBytes;
    j["moves"] = moves;
    j["hash"] = hash;
    j["note"] = note;
    return j;
}

Result Result::fromJson(const nlohmann::json& j) {
    // at and get throw on a missing key or a wrong type, so no half-read result comes back. The
    // values must follow the order of Result's fields.
    return {j.at("name").get<std::string>(),  j.at("seconds").get<double>(), j.at("footprintBytes").get<std::int64_t>(),
            j.at("moves").get<std::int64_t>(), j.at("hash").get<std::string>(), j.at("note").get<std::string>()};
}

Result runOne(Case c, double scale, const ToolpathRegistry& registry) {
    Result result;
    result.name = std::string(rawValue(c));
    // The time covers the whole case, including building the fixture.
    const auto start = Clock::now();
    switch (c) {
    case Case::distanceField:
    case Case::medialAxis:
    case Case::contours:
        fieldCase(c, scale, result);
        break;
    case Case::stockSimulation:
        simulationCase(scale, registry, result);
        break;
    default:
        toolpathCase(c, scale, registry, result);
        break;
    }
    result.seconds = secondsBetween(start, Clock::now());
    // Read after the clock stops, so it costs no measured time. The runner has returned and its
    // fixture is gone, so this is what remains in memory, not the peak.
    result.footprintBytes = footprint();
    return result;
}

std::vector<Result> run(const std::vector<Case>& cases, double scale, int repetitions, const ComputeBudget& budget,
                        const ToolpathRegistry& registry) {
    // Zero and negative counts mean one run, which guarantees that kept holds a result after the
    // loop.
    const int times = repetitions < 2 ? 1 : repetitions;
    std::vector<Result> results;
    for (const Case c : cases) {
        std::optional<Result> kept;
        for (int i = 0; i < times; ++i) {
            // A new cache for each repetition, so no run gets faster by reusing fields from the
            // one before.
            auto context = std::make_shared<GenerationContext>(budget, std::make_shared<FieldCache>(2));
            Result r = GenerationContext::run(context, [&] { return runOne(c, scale, registry); });
            // The fastest run is kept whole, with its own hash, note and footprint; on a tie the
            // earlier one stays.
            if (!kept || r.seconds < kept->seconds)
                kept = std::move(r);
        }
        results.push_back(std::move(*kept));
    }
    return results;
}

std::string table(const std::vector<Result>& results) {
    std::string text = padRight("case", 20) + padLeft("seconds", 9) + padLeft("MB", 9) + padLeft("moves", 9) +
                       "  hash / note";
    for (const Result& r : results) {
        text += "\n" + padRight(r.name, 20) + padLeft(fmt::format("{:.3f}", r.seconds), 9) +
                padLeft(fmt::format("{:.1f}", static_cast<double>(r.footprintBytes) / 1e6), 9) +
                padLeft(std::to_string(r.moves), 9) + "  " + r.hash;
        if (!r.note.empty())
            text += "  (" + r.note + ")";
    }
    return text;
}

// Resident memory of this process as Linux reports it. Where the file or the entry can't be read,
// the answer is 0.
std::int64_t footprint() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::int64_t kilobytes = 0;
            // The entry is given in units of 1024 bytes.
            return status >> kilobytes ? kilobytes * 1024 : 0;
        }
        // Skips the rest of the line, so the next word read is again a key.
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

std::string pointHash(const std::vector<std::vector<Vec2>>& lists) {
    Fingerprint f;
    for (const auto& list : lists) {
        // The length goes in first, so the same points split differently hash differently: one
        // list of two is not two lists of one.
        f.add(static_cast<std::int64_t>(list.size()));
        for (const Vec2& p : list) {
            f.addValue(p.x);
            f.addValue(p.y);
        }
    }
    return f.text();
}

std::string moveHash(const std::vector<Move>& moves) {
    Fingerprint f;
    for (const Move& m : moves) {
        // The kind is hashed too, so two moves to the same point differ when their kinds do.
        f.add(static_cast<std::int64_t>(m.kind));
        f.addValue(m.to.x);
        f.addValue(m.to.y);
        f.addValue(m.to.z);
    }
    return f.text();
}

std::string floatHash(const std::vector<float>& values) {
    Fingerprint f;
    for (const float v : values)
        f.addValue(static_cast<double>(v));
    return f.text();
}

} // namespace quarn::BenchmarkSuite
