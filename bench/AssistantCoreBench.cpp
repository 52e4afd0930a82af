// Main-thread work of one assistant request that is built so far: the design's
// groups and summary (limit 16 ms for 10,000 paths in 2,000 groups), and the
// paths of a pattern command at its point cap. The peer of the summary walks the
// same points for their bounds and writes the 60 group lines with fmt, which is
// the least any summary can do. Limits are printed, never asserted.

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "QuarnCore/AI/AssistantGeometry.h"
#include "QuarnCore/AI/AssistantScene.h"

namespace {

using namespace quarn;

// 2,000 groups of five closed 20-point rings, a text block and an annotation on every fifth.
Project groupedDesign(int groups) {
    std::vector<VectorPath> paths;
    Project p;
    p.job.width = 1200;
    p.job.height = 800;
    p.job.thickness = 18;
    std::vector<TextBlock> texts;
    std::vector<GroupAnnotation> notes;
    for (int g = 0; g < groups; ++g) {
        const Uuid id = Uuid::random();
        const Vec2 c{(g % 50) * 24.0 + 12, (g / 50) * 20.0 + 10};
        for (int k = 0; k < 5; ++k) {
            std::vector<Vec2> ring;
            for (int i = 0; i < 20; ++i) {
                const double a = 2 * 3.141592653589793 * i / 20;
                ring.push_back({c.x + k * 2 + 3 * std::cos(a), c.y + 3 * std::sin(a)});
            }
            paths.emplace_back(Uuid::random(), std::move(ring), true, id);
        }
        if (g % 5 == 0) {
            TextBlock t;
            t.id = id;
            t.text = "Label " + std::to_string(g);
            texts.push_back(t);
            notes.push_back({id, "x", AssistantIntent::vcarve, "lettering", std::nullopt});
        }
    }
    p.paths = std::move(paths);
    p.textBlocks.set(std::move(texts));
    p.annotations.set(std::move(notes));
    return p;
}

void BM_GroupsAndSummary(benchmark::State& state) {
    const Project p = groupedDesign(2000);
    const Project::IDSet selection{p.paths[17].id, p.paths[4000].id};
    for (auto _ : state) {
        const auto groups = AssistantScene::groups(p, selection);
        benchmark::DoNotOptimize(AssistantScene::summary(p, selection, groups));
    }
}
BENCHMARK(BM_GroupsAndSummary)->Unit(benchmark::kMillisecond);

void BM_BoundsAndLinesPeer(benchmark::State& state) {
    const Project p = groupedDesign(2000);
    for (auto _ : state) {
        std::vector<Rect2> boxes;
        for (std::size_t i = 0; i < p.paths.size(); ++i) {
            Rect2 b = Rect2::empty;
            for (Vec2 v : p.paths[i].points()) b = b.including(v);
            if (i % 5 == 0) boxes.push_back(b);
            else boxes.back() = boxes.back().unionWith(b);
        }
        std::string text;
        for (std::size_t g = 0; g < boxes.size() && g < 60; ++g)
            text += fmt::format("- G{}: 5 closed, box x {:g}–{:g} y {:g}–{:g}\n", g + 1, boxes[g].minX, boxes[g].maxX,
                                boxes[g].minY, boxes[g].maxY);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BoundsAndLinesPeer)->Unit(benchmark::kMillisecond);

// Hexagons over a 3 × 2 m sheet at 2 mm would be 5.5 million points; the cap raises the spacing.
void BM_HexagonPatternAtTheCap(benchmark::State& state) {
    const AssistantCommand command{AssistantCommand::Pattern{AssistantCommand::PatternType::hexagon,
                                                             Rect2(0, 0, 3000, 2000), 2, AssistantIntent::none}};
    const Uuid group = Uuid::random();
    for (auto _ : state) benchmark::DoNotOptimize(AssistantGeometry::paths(command, group));
}
BENCHMARK(BM_HexagonPatternAtTheCap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    quarn::bench::RatioReporter reporter;
    if (!quarn::bench::runReported(argc, argv, reporter)) return 1;
    const auto ours = reporter.seconds.find("BM_GroupsAndSummary");
    const auto peer = reporter.seconds.find("BM_BoundsAndLinesPeer");
    if (ours != reporter.seconds.end() && peer != reporter.seconds.end() && peer->second > 0)
        fmt::print("groups + summary of 10,000 paths in 2,000 groups: {:.2f} ms (limit 16 ms), {:.2f}x the peer\n",
                   ours->second * 1e3, ours->second / peer->second);
    return 0;
}
