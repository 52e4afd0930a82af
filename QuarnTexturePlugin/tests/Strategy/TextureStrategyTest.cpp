/*
 * Runs the texture strategy on small shapes and checks its errors, settings, warnings and moves,
 * then loads the plugin into a host and checks what it publishes. A test builds a spec from a
 * millimetre job and a small ball nose, hands it with its loops to a helper that sets up a
 * generation context, and inspects the moves and warnings that come back. The gouge test goes
 * further: it cuts the moves into simulated stock and compares the heights with a surface formula
 * and an inside test written here, so the strategy is not measured by its own helpers.
 */
#include <gtest/gtest.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Simulation/StockSimulator.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnTexturePlugin/TextureStrategy.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace quarn;

namespace {

using Loop = std::vector<Vec2>;

// The first corner is not repeated at the end; insideLoops closes the loop itself.
Loop rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// At the default diameter the requested line spacing is 0.4 * 3.175 = 1.27 mm, and the bit stays
// under a third of the default 25 mm tile, so the large-bit warning does not fire unless a test
// shrinks the tile or grows the bit.
Tool ballNose(double diameter = 3.175) {
    Tool t;
    t.name = "Ball 1/8";
    t.type = ToolType::ballNose;
    t.diameter = diameter;
    t.stepdown = 1;
    t.stepover = 0.4;
    return t;
}

JobSetup job(double thickness = 18) {
    JobSetup j = Project::defaultJob();
    j.units = Units::millimeters;
    j.width = 100;
    j.height = 80;
    j.thickness = thickness;
    return j;
}

struct TextureRun {
    std::vector<Move> moves;
    std::vector<std::string> warnings;
};

// The strategy reads its worker count and cancellation from GenerationContext::current(), so the
// call has to happen inside GenerationContext::run. The moves are taken only after finish() has
// closed the builder.
TextureRun generate(const ToolpathSpec& spec, std::vector<Loop> closed, std::vector<Loop> open = {}, int workers = 1,
             double thickness = 18) {
    ComputeBudget budget = ComputeBudget::mac();
    budget.parallelWorkers = workers;
    return GenerationContext::run(std::make_shared<GenerationContext>(budget), [&] {
        const ToolpathInput input(spec, Project(job(thickness), {}, {spec}), std::move(closed), std::move(open), 0.05);
        MoveBuilder builder(10, 2);
        TextureRun r;
        TextureStrategy().generate(input, builder, r.warnings);
        builder.finish();
        r.moves = builder.moves;
        return r;
    });
}

// The given values replace whatever defaultSpec stored, so a parameter a test leaves out is read
// as its declared default.
ToolpathSpec spec(const Tool& tool, ParameterValues values = {}) {
    ToolpathSpec s = TextureStrategy().defaultSpec("Texture", tool, {}, job());
    s.parameters = std::move(values);
    return s;
}

// Waves carved at tile t and depth d, written out from the pattern's formula.
double wavesSurface(double x, double y, double t, double d) {
    // Tile units, as in the pattern. At x = 0 the crest is at y = 0 (height 0) and the trough at y
    // = t/2 (height -d). At x = t the sine shifts the wave by a quarter tile, so the trough sits
    // at y = t/4. There is no rotation here, so this fits only specs that leave the angle at 0.
    const double u = x / t, v = y / t;
    return -d * (1 - (0.5 + 0.5 * std::cos(2 * std::numbers::pi * (v + 0.25 * std::sin(std::numbers::pi / 2 * u)))));
}

// Even-odd membership by a ray to the right, independent of the strategy's own.
bool insideLoops(double x, double y, const std::vector<Loop>& loops) {
    // One flag is toggled across all the loops, which is what makes an inner loop a hole. With the
    // square hole below, a ray from (20, 35) crosses x = 30, 50 and 70 and ends inside; one from
    // (40, 35) crosses 50 and 70 and ends outside.
    bool in = false;
    for (const Loop& l : loops)
        for (std::size_t k = 0; k < l.size(); ++k) {
            const Vec2 a = l[k], b = l[(k + 1) % l.size()];
            // An edge counts only when exactly one end lies above y. That skips horizontal edges,
            // so the division never meets a zero, and a ray through a shared corner does not count
            // a side passing through it twice.
            if ((a.y > y) != (b.y > y) && x < a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y)) in = !in;
        }
    return in;
}

TEST(TextureStrategy, OnlyOpenPathsFail) {
    try {
        generate(spec(ballNose()), {}, {{{0, 0}, {10, 10}}});
        FAIL() << "no error";
    } catch (const ToolpathError& e) {
        EXPECT_STREQ(e.what(), "Select closed shapes to fill with the texture.");
    }
}

// An inch job stores its own values, 25.4 mm for one inch and 1.5875 mm for a sixteenth. A
// millimetre job stores none, so settings() falls back to the declared 25 and 2.
TEST(TextureStrategy, DefaultsFollowTheJobUnits) {
    JobSetup inch = job();
    inch.units = Units::inches;
    const ToolpathSpec s = TextureStrategy().defaultSpec("T", ballNose(), {}, inch);
    EXPECT_EQ(s.parameters.get("tileSize"), ParameterValue::ofDouble(25.4));
    EXPECT_EQ(s.parameters.get("depth"), ParameterValue::ofDouble(1.5875));
    EXPECT_EQ(s.cutDepth, 0);
    EXPECT_EQ(s.kind, ToolpathKind("com.quarn.texture"));
    const ToolpathSpec mm = TextureStrategy().defaultSpec("T", ballNose(), {}, job());
    EXPECT_TRUE(mm.parameters.isEmpty());
    const auto set = TextureStrategy::settings(mm);
    EXPECT_EQ(set.tile, 25);
    EXPECT_EQ(set.depth, 2);
}

TEST(TextureStrategy, SettingsAreHeldToTheirRanges) {
    struct Row { const char* what; ParameterValues values; double tile, depth, angle; std::int64_t seed; };
    const double nan = std::nan("");
    // Infinity reads as the default and not as the end of the range, while a finite value is
    // clamped: an angle of 725 becomes 180, it does not wrap round to 5.
    const Row rows[] = {
        {"zero tile, negative depth", {{"tileSize", ParameterValue::ofDouble(0)}, {"depth", ParameterValue::ofDouble(-3)}},
         2, 0.1, 0, 1},
        {"not finite reads as the default",
         {{"tileSize", ParameterValue::ofDouble(nan)}, {"depth", ParameterValue::ofDouble(INFINITY)},
          {"angle", ParameterValue::ofDouble(-INFINITY)}},
         25, 2, 0, 1},
        {"too large", {{"tileSize", ParameterValue::ofDouble(5000)}, {"seed", ParameterValue::ofInteger(100000)},
                       {"depth", ParameterValue::ofDouble(80)}},
         1000, 50, 0, 999},
        {"seed below one", {{"seed", ParameterValue::ofInteger(-4)}, {"angle", ParameterValue::ofDouble(725)}}, 25, 2, 180, 1},
    };
    for (const auto& r : rows) {
        const auto s = TextureStrategy::settings(spec(ballNose(), r.values));
        EXPECT_EQ(s.tile, r.tile) << r.what;
        EXPECT_EQ(s.depth, r.depth) << r.what;
        EXPECT_EQ(s.angle, r.angle) << r.what;
        EXPECT_EQ(s.seed, r.seed) << r.what;
    }
    // The carving itself survives such values.
    const TextureRun run = generate(spec(ballNose(), {{"tileSize", ParameterValue::ofDouble(-1)},
                                              {"depth", ParameterValue::ofDouble(nan)}}),
                             {rect(0, 0, 20, 20)});
    // Here the tile of -1 is held to 2 mm and the NaN depth reads as 2 mm.
    EXPECT_FALSE(run.moves.empty());
}

// Pattern names match exactly, so "Waves" falls back to basket weave. For the direction only a
// lowercase "y" turns the lines; other text, "Y" included, keeps them along x.
TEST(TextureStrategy, PatternAndDirectionTexts) {
    const auto unknown = TextureStrategy::settings(spec(ballNose(), {{"pattern", ParameterValue::ofString("Waves")}}));
    EXPECT_EQ(unknown.pattern, TexturePattern::basketWeave);
    EXPECT_TRUE(unknown.alongX);
    EXPECT_FALSE(TextureStrategy::settings(spec(ballNose(), {{"rasterDirection", ParameterValue::ofString("y")}})).alongX);
    EXPECT_TRUE(TextureStrategy::settings(spec(ballNose(), {{"rasterDirection", ParameterValue::ofString("Y")}})).alongX);
}

// The flat bit draws the shape warning first, then the size warning, since 6.35 is more than 15 /
// 3 = 5. The default 2 mm depth stays within the 18 mm stock, so there is no third.
TEST(TextureStrategy, WarningsInOrder) {
    Tool flat = ballNose(6.35);
    flat.type = ToolType::endMill;
    flat.name = "Flat 1/4";
    const TextureRun r = generate(spec(flat, {{"tileSize", ParameterValue::ofDouble(15)}}), {rect(0, 0, 20, 20)});
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0], "A ball-nose bit gives a much smoother texture than \u201CFlat 1/4\u201D.");
    EXPECT_EQ(r.warnings[1],
              "The bit is large for this tile size; fine detail will be lost. Use a smaller ball nose or a larger tile.");

    // Only the depth warns: the bit is a ball nose and 3.175 is below 25 / 3. The warning does not
    // limit the cut, so the moves still go down to about 20 mm in 18 mm stock.
    const TextureRun deep = generate(spec(ballNose(), {{"depth", ParameterValue::ofDouble(20)},
                                                       {"pattern", ParameterValue::ofString("waves")}}),
                                     {rect(0, 0, 30, 30)}, {}, 1, 18);
    ASSERT_EQ(deep.warnings.size(), 1u);
    EXPECT_EQ(deep.warnings[0], "The texture is deeper than the material.");
    double lowest = 0;
    for (const auto& m : deep.moves) lowest = std::min(lowest, m.to.z);
    EXPECT_LT(lowest, -19.9); // the wave troughs are wide enough for the ball
}

TEST(TextureStrategy, SameMovesOnAnyNumberOfWorkers) {
    const ToolpathSpec s = spec(ballNose(), {{"pattern", ParameterValue::ofString("hammered")},
                                             {"tileSize", ParameterValue::ofDouble(12)}});
    const std::vector<Loop> loops{rect(0, 0, 40, 30), rect(10, 10, 20, 20)};
    const TextureRun one = generate(s, loops, {}, 1);
    ASSERT_FALSE(one.moves.empty());
    // The moves must be equal exactly, without a tolerance. Each worker writes only its own line's
    // slot and linking runs afterwards in line order, so scheduling must not show. The max keeps
    // the last count different from 1 and 2 on small machines.
    for (int w : {2, std::max(ComputeBudget::mac().parallelWorkers, 3)}) EXPECT_EQ(generate(s, loops, {}, w).moves, one.moves) << w;
}

TEST(TextureStrategy, LinesFollowTheRasterDirection) {
    auto feedsAlong = [](const TextureRun& r) {
        int alongX = 0, alongY = 0;
        for (std::size_t k = 1; k < r.moves.size(); ++k) {
            // A move holds only its end point, so the start comes from the move before it,
            // whatever its kind. The 0.5 mm minimum leaves out the short feeds added near
            // outlines, at most 0.05 mm apart before simplification.
            if (r.moves[k].kind != MoveKind::feed) continue;
            const Vec3 a = r.moves[k - 1].to, b = r.moves[k].to;
            if (std::abs(a.y - b.y) < 1e-9 && std::abs(a.x - b.x) > 0.5) ++alongX;
            if (std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) > 0.5) ++alongY;
        }
        return std::pair{alongX, alongY};
    };
    const auto x = feedsAlong(generate(spec(ballNose()), {rect(0, 0, 30, 30)}));
    const auto y = feedsAlong(generate(spec(ballNose(), {{"rasterDirection", ParameterValue::ofString("y")}}), {rect(0, 0, 30, 30)}));
    // The max demands more than 10 feeds along the expected axis even when the other count is
    // zero, so an empty result fails.
    EXPECT_GT(x.first, 10 * std::max(x.second, 1));
    EXPECT_GT(y.second, 10 * std::max(y.first, 1));
}

// The moves cut into simulated stock never go below the texture, right up to
// the shapes' edges, and what lies outside the shapes or in their holes stays
// at the top. Steep walls where a deep texture meets an edge are the hard part.
TEST(TextureStrategy, NoGougeInSimulatedStock) {
    struct Row {
        const char* what;
        std::vector<Loop> loops;
        double tile, depth;
        const char* direction;
    };
    // The second row has no edge parallel to the raster lines, so every line meets the outline and
    // the triangular hole at a slant.
    const Row rows[] = {
        {"square hole", {rect(10, 10, 70, 60), rect(30, 25, 50, 45)}, 20, 2, "x"},
        {"slanted edges across y lines",
         {{{50, 5}, {90, 40}, {50, 75}, {10, 40}}, {{40, 30}, {62, 34}, {47, 52}}},
         12,
         3,
         "y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Waves is the one pattern wavesSurface can predict, and it ignores the seed.
        const ToolpathSpec s = spec(ballNose(), {{"pattern", ParameterValue::ofString("waves")},
                                                 {"tileSize", ParameterValue::ofDouble(row.tile)},
                                                 {"depth", ParameterValue::ofDouble(row.depth)},
                                                 {"rasterDirection", ParameterValue::ofString(row.direction)}});
        const TextureRun run = generate(s, row.loops);
        ASSERT_FALSE(run.moves.empty());
        StockSimulator stock(job(), 3'000'000);
        ToolpathResult result;
        result.tool = s.tool;
        result.moves = run.moves;
        stock.apply(result);
        const double c = stock.cellSize();
        int inside = 0, cutDeep = 0;
        for (int j = 0; j < stock.ny(); ++j)
            for (int i = 0; i < stock.nx(); ++i) {
                const double x = i * c, y = j * c;
                const double h = stock.height(i, j);
                // ASSERT stops at the first bad cell, so a broken cut does not report thousands of
                // them.
                if (!insideLoops(x, y, row.loops)) {
                    ASSERT_GT(h, -0.05) << "outside or in the hole at " << x << "," << y;
                    continue;
                }
                ++inside;
                // Only too low is an error: a round bit may leave material standing above the
                // surface in places it cannot reach. The 0.05 mm allows for the tolerances of the
                // path and the stock grid.
                const double surface = wavesSurface(x, y, row.tile, row.depth);
                ASSERT_GE(h, surface - 0.05) << "gouge at " << x << "," << y;
                // Untouched stock would pass the gouge check, so cells below three quarters of the
                // depth are counted too: under -1.5 mm in the first row and -2.25 mm in the
                // second.
                if (h < -0.75 * row.depth) ++cutDeep;
            }
        EXPECT_GT(inside, 1000);
        EXPECT_GT(cutDeep, 100); // the troughs are really carved
    }
}

} // namespace

#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnTexturePlugin/TexturePlugin.h"

namespace {

TEST(TexturePlugin, ActivationPublishesTheStrategy) {
    ToolpathRegistry toolpaths;
    PostProcessorRegistry posts(false);
    ImporterRegistry importers;
    ToolImporterRegistry toolImporters;
    ImageGeneratorRegistry images;
    ChatProviderRegistry chats;
    PluginHost host(toolpaths, posts, importers, toolImporters, images, chats);
    TexturePlugin plugin;
    host.load(plugin);
    // Asserted before front() is used, which needs a non-empty list.
    ASSERT_EQ(host.toolpathStrategies().size(), 1u);
    const auto& s = *host.toolpathStrategies().front();
    EXPECT_EQ(s.kind(), ToolpathKind("com.quarn.texture"));
    EXPECT_EQ(s.label(), "Texture");
    std::vector<std::string> keys;
    for (const auto& d : s.parameters()) keys.push_back(d.key);
    // The order matters as well as the names: the strategy's own five parameters come first, then
    // the shared raster direction.
    EXPECT_EQ(keys, (std::vector<std::string>{"pattern", "tileSize", "depth", "angle", "seed", "rasterDirection"}));
    ASSERT_EQ(host.loaded().size(), 1u);
    EXPECT_EQ(host.loaded().front().name, "Textures");
    EXPECT_EQ(host.loaded().front().id, "com.quarn.texture");
}

} // namespace
