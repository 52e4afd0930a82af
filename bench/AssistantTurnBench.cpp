// Main-thread cost of one assistant round on a large design: 200 mixed
// commands applied to a copy of a 10,000-path project, the scene groups that
// label the commit, the commit itself and the results built after it (goal:
// the whole round well under 100 ms). Then a weld of two 10,000-point outlines
// through the round's clipper, in turns with Clipper's union of the same
// loops; the ratio of the minima is what to read, not the milliseconds of a
// loaded machine.
#include <cmath>
#include <vector>

#include <QApplication>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <polyclipping/clipper.hpp>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "QuarnCore/AI/AssistantDecoder.h"
#include "QuarnUI/assistant/turn/AssistantTurn.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnVectorToolsPlugin/PolygonClipper.h"
#include "Turns.h"

namespace {

using namespace quarn;
using nlohmann::json;

// 2,000 groups of five closed 20-point rings on a 1200 × 800 sheet.
void seed(AppModel& model) {
    // The grid has 50 columns 24 apart and 40 rows 20 apart. Group 0 is centred on (12, 10) and
    // its rings span x 9 to 23, which leaves 10 units before group 1 starts at 33. The last column
    // ends at x 1199, just inside the sheet.
    model.document().mutate("seed", [](Project& p) {
        p.job.width = 1200;
        p.job.height = 800;
        std::vector<VectorPath> paths;
        for (int g = 0; g < 2000; ++g) {
            const Uuid id = Uuid::random();
            const Vec2 c{(g % 50) * 24.0 + 12, (g / 50) * 20.0 + 10};
            // Centres 2 apart with radius 3 make neighbouring rings of a group overlap. The first
            // point is not repeated at the end, as the true flag closes the ring.
            for (int k = 0; k < 5; ++k) {
                std::vector<Vec2> ring;
                for (int i = 0; i < 20; ++i) {
                    const double a = 2 * M_PI * i / 20;
                    ring.push_back({c.x + k * 2 + 3 * std::cos(a), c.y + 3 * std::sin(a)});
                }
                paths.emplace_back(Uuid::random(), std::move(ring), true, id);
            }
        }
        p.paths = std::move(paths);
    });
}

// The moves take every fortieth group from G1 to G1561, so G1001 is moved first and then falls
// among the deletions of G1000 to G1019. Reordering the loops would change what the round does to
// it.
std::vector<ToolCall> mixedCalls() {
    std::vector<ToolCall> calls;
    // The id uses the list's length before the push, so the calls are c0 to c199 with no repeats.
    const auto add = [&](const char* name, const json& args) {
        calls.push_back({"c" + std::to_string(calls.size()), name, args.dump(), std::nullopt});
    };
    for (int i = 0; i < 60; ++i) add("create_rectangle", {{"x", 20 + i * 10}, {"y", 600}, {"width", 8}, {"height", 8}});
    for (int i = 0; i < 40; ++i) add("create_ellipse", {{"cx", 30 + i * 12}, {"cy", 700}, {"rx", 4}, {"ry", 3}});
    for (int i = 0; i < 40; ++i) add("transform_group", {{"ref", "G" + std::to_string(i * 40 + 1)}, {"dx", 1}});
    for (int i = 0; i < 20; ++i)
        add("suggest_toolpath", {{"pathRefs", json::array({"G" + std::to_string(i + 1)})}, {"intent", "pocket"}});
    for (int i = 0; i < 20; ++i) add("delete_group", {{"ref", "G" + std::to_string(1000 + i)}});
    for (int i = 0; i < 20; ++i)
        add("create_pattern", {{"type", "hexagon"}, {"x", 20 + i * 50}, {"y", 650}, {"width", 40}, {"height", 30}, {"spacing", 5}});
    return calls;
}

// One document and one assistant serve all the round benchmarks, so each must leave them as it
// found them. Decoding is done here once and stays out of every timed loop.
struct Fixture {
    testing::AssistantHarness h;
    std::vector<AssistantDecoder::Decoded> commands;
    std::vector<SceneGroup> groups;
    Fixture() {
        // Seeding comes first: groups read from the project any earlier would lack the ones the
        // commands refer to.
        seed(h.app());
        groups = AssistantScene::groups(h.app().document().project(), {});
        const AssistantContext context = h.assistant().makeContext();
        commands = AssistantDecoder(context.limits()).decode(mixedCalls()).commands;
    }
    // The groups and the project are copied, so the commands edit r.work and not the document. The
    // assistant is only pointed to, so a round must not outlive the fixture.
    TurnRound round() {
        TurnRound r;
        r.assistant = &h.assistant();
        r.groups = groups;
        r.work = h.app().document().project();
        return r;
    }
    void apply(TurnRound& r) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            r.index = i;
            turnCommands::apply(commands[i], r);
        }
    }
    // The round object is new each time but the assistant is shared. Without this, a round could
    // start with items and suggestions left by an earlier one.
    void reset() {
        h.assistant().setItems({});
        h.assistant().suggestions.clear();
    }
};

// The first benchmark to ask pays for the seeding, before its timed loop starts.
Fixture& fixture() { return bench::appFixture<Fixture>(); }

void context(benchmark::State& state) {
    state.counters["load"] = bench::loadAverage();
    state.counters["workers"] = 1; // the round runs on the main thread alone
}

// The time covers the copies made by round(), the commands, and the destruction of r, which comes
// at the end of the loop body after timing resumes.
void BM_RoundCommands(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        TurnRound r = f.round();
        f.apply(r);
        benchmark::DoNotOptimize(r.results);
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
    // Counts decoded commands, not calls: a figure other than 200 means the decoder did not make
    // one command of each call.
    state.counters["commands"] = static_cast<double>(f.commands.size());
    context(state);
}
BENCHMARK(BM_RoundCommands)->Unit(benchmark::kMillisecond);

// The round is applied before the loop and its project then stays fixed, so each pass groups the
// same edited paths.
void BM_RoundSceneGroups(benchmark::State& state) {
    Fixture& f = fixture();
    TurnRound r = f.round();
    f.apply(r);
    f.reset();
    for (auto _ : state) benchmark::DoNotOptimize(AssistantScene::groups(r.work, {}));
    context(state);
}
BENCHMARK(BM_RoundSceneGroups)->Unit(benchmark::kMillisecond);

void BM_RoundCommit(benchmark::State& state) {
    Fixture& f = fixture();
    TurnRound r = f.round();
    f.apply(r);
    f.reset();
    // r.work is copied in, not moved, because the next pass needs it again. The untimed undo
    // brings back the seeded project, so each pass commits the same change and later benchmarks
    // find the document unaltered.
    for (auto _ : state) {
        f.h.app().document().mutate("AI: bench", [&](Project& p) { p = r.work; });
        state.PauseTiming();
        f.h.app().document().undo();
        state.ResumeTiming();
    }
    context(state);
}
BENCHMARK(BM_RoundCommit)->Unit(benchmark::kMillisecond);

void BM_RoundResults(benchmark::State& state) {
    Fixture& f = fixture();
    TurnRound r = f.round();
    f.apply(r);
    f.reset();
    // Built once and untimed, since BM_RoundSceneGroups measures this step. The builders need the
    // project as it stands after the last command.
    const std::vector<SceneGroup> scene = AssistantScene::groups(r.work, {});
    for (auto _ : state) {
        std::vector<std::string> texts;
        for (const auto& p : r.pending) texts.push_back(p.build(r.work, scene));
        benchmark::DoNotOptimize(texts);
    }
    state.counters["results"] = static_cast<double>(r.pending.size());
    context(state);
}
BENCHMARK(BM_RoundResults)->Unit(benchmark::kMillisecond);

// Two wavy 10,000-point outlines that overlap by half.
std::vector<PolygonClipper::Loop> outlines() {
    std::vector<PolygonClipper::Loop> out;
    // The radius swings between 95 and 105 in 37 waves of about 270 points. Each angle has one
    // point and the radius never reaches zero, so neither loop crosses itself.
    for (int k = 0; k < 2; ++k) {
        PolygonClipper::Loop loop;
        for (int i = 0; i < 10000; ++i) {
            const double t = 2 * M_PI * i / 10000;
            const double r = 100 + 5 * std::sin(37 * t);
            loop.push_back({k * 100 + r * std::cos(t), r * std::sin(t)});
        }
        out.push_back(std::move(loop));
    }
    return out;
}

// Ours and Clipper's union in turns; above 1, ours takes longer.
void BM_WeldAgainstClipper(benchmark::State& state) {
    const auto loops = outlines();
    // Clipper works on integers. The factor keeps four decimals, so 100 becomes 1,000,000, and the
    // conversion stays outside both timed sides.
    ClipperLib::Paths a(1), b(1);
    for (const Vec2& p : loops[0]) a[0].push_back({std::llround(p.x * 1e4), std::llround(p.y * 1e4)});
    for (const Vec2& p : loops[1]) b[0].push_back({std::llround(p.x * 1e4), std::llround(p.y * 1e4)});
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            9, [&] { benchmark::DoNotOptimize(PolygonClipper::union_({{loops[0]}, {loops[1]}})); },
            [&] {
                ClipperLib::Clipper c;
                // One loop must be subject and the other clip. As two subjects under even-odd
                // filling, their overlap would be covered twice and become a hole in the union.
                c.AddPaths(a, ClipperLib::ptSubject, true);
                c.AddPaths(b, ClipperLib::ptClip, true);
                ClipperLib::Paths out;
                c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
                benchmark::DoNotOptimize(out);
            });
        bench::reportTurns(state, "Weld of two 10,000-point outlines", "Clipper union", 1, t);
    }
}
// One iteration is enough because inTurns repeats both sides itself. The time the library prints
// therefore covers all the turns together, not one weld.
BENCHMARK(BM_WeldAgainstClipper)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

// The application must exist before the first benchmark builds its harness and stand until the run
// is over.
int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
