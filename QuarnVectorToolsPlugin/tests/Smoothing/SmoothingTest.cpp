/*
 * Tests the smoothing of vector paths from the geometry steps up to the commands and settings. The
 * first group feeds point lists to resampling, filtering, corner detection and curve fitting and
 * checks exact ends, counts and distances. The command tests run against a Project and follow the
 * remembered original shapes, which travel as JSON bytes in the result's plugin data. One test
 * writes these results back into the project, because removing a smoothing depends on what an
 * earlier run stored there. The last group covers how stored settings are read and how they steer
 * the context menu.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include <nlohmann/json.hpp>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnVectorToolsPlugin/SmoothCommands.h"
#include "QuarnVectorToolsPlugin/Smoothing.h"
#include "QuarnVectorToolsPlugin/SmoothingOriginals.h"
#include "QuarnVectorToolsPlugin/SmoothingSettings.h"

namespace quarn {
namespace {

std::vector<Vec2> wobblyStroke(int n, double scale = 1) {
    std::vector<Vec2> pts;
    // The alternating 0.2 is jitter on top of a slow sine wave. The scale multiplies the finished
    // point, jitter included, so strokes of equal n are exactly similar: at scale 1, point 1 is
    // about (0.5, 1.09), and at scale 10 about (5, 10.9).
    for (int i = 0; i < n; ++i) pts.push_back(Vec2(i * 0.5, std::sin(i * 0.3) * 3 + ((i % 2) ? 0.2 : -0.2)) * scale);
    return pts;
}

TEST(Smoothing, NothingToDoLeavesThePathAlone) {
    VectorPath curved(Uuid::random(), PathCurve::circle({0, 0}, 5), true);
    const VectorPath line(Uuid::random(), {{0, 0}, {5, 5}}, false);
    // Zero and negative amounts both mean no smoothing, and the circle has to come back equal,
    // with its curve still in place.
    for (double amount : {0.0, -1.0}) EXPECT_EQ(Smoothing::smooth(curved, amount, std::nullopt), curved);
    // Two points leave nothing between the ends to smooth, so even an amount of 2 changes nothing.
    EXPECT_EQ(Smoothing::smooth(line, 2, std::nullopt), line);
}

TEST(Smoothing, AnOpenStrokeKeepsItsEnds) {
    const VectorPath stroke(Uuid::random(), wobblyStroke(60), false);
    // Runs once without corner detection and once with a 60 degree threshold, as the ends have to
    // survive both ways.
    for (std::optional<double> corners : {std::optional<double>(), std::optional<double>(60.0)}) {
        const VectorPath s = Smoothing::smooth(stroke, 1, corners);
        EXPECT_EQ(s.id, stroke.id);
        // Compared exactly and not within a tolerance: the end points have to be carried over, not
        // recomputed.
        EXPECT_EQ(s.points().front(), stroke.points().front());
        EXPECT_EQ(s.points().back(), stroke.points().back());
    }
    // Resampling and filtering keep the ends exactly as well.
    const auto r = Smoothing::resample(stroke.points(), false, 0.3);
    EXPECT_EQ(r.front(), stroke.points().front());
    EXPECT_EQ(r.back(), stroke.points().back());
    const auto f = Smoothing::lowPass(r, false, 4);
    EXPECT_EQ(f.front(), r.front());
    EXPECT_EQ(f.back(), r.back());
}

TEST(Smoothing, ASquareKeepsItsCornersOnlyWhenAsked) {
    const VectorPath square(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    // Each corner turns by 90 degrees, which is over the threshold of 60, so all four must appear
    // unchanged among the result's points.
    const VectorPath kept = Smoothing::smooth(square, 2, 60.0);
    for (Vec2 c : square.points()) {
        const auto& pts = kept.points();
        EXPECT_TRUE(std::find(pts.begin(), pts.end(), c) != pts.end()) << c.x << "," << c.y;
    }
    // Sides stay straight: every point lies on the square's outline.
    for (Vec2 p : kept.points()) {
        // The distance to the nearest of the four side lines; a side bent by the filter would show
        // up here.
        const double d = std::min({std::abs(p.x), std::abs(p.x - 10), std::abs(p.y), std::abs(p.y - 10)});
        EXPECT_LT(d, 1e-6) << p.x << "," << p.y;
    }
    const VectorPath rounded = Smoothing::smooth(square, 2, std::nullopt);
    EXPECT_TRUE(rounded.closed());
    for (Vec2 c : std::vector<Vec2>{{0, 0}, {10, 10}}) {
        // Starts at infinity so that the first point already replaces it.
        double nearest = INFINITY;
        for (Vec2 p : rounded.points()) nearest = std::min(nearest, p.distance(c));
        EXPECT_GT(nearest, 0.2);
    }
}

TEST(Smoothing, StepsFollowTheirRules) {
    // A corner exactly at the threshold counts; open ends never do.
    const std::vector<Vec2> right = {{0, 0}, {1, 0}, {1, 1}};
    // The path turns by exactly 90 degrees at (1, 0). Raising the threshold by 0.0001 in the next
    // check is enough to lose the corner.
    EXPECT_EQ(Smoothing::corners(right, false, 90), (std::vector<Vec2>{{1, 0}}));
    EXPECT_EQ(Smoothing::corners(right, false, 90.0001), std::vector<Vec2>{});
    // A closed triangle of perimeter between one and three spacings gives 3 points.
    EXPECT_EQ(Smoothing::resample({{0, 0}, {1, 0}, {0, 1}}, true, 2).size(), 3u);
    // No longer than one spacing: unchanged.
    const std::vector<Vec2> shortLine = {{0, 0}, {0.5, 0}, {1, 0}};
    // The length equals the spacing, and the middle point at 0.5 has to survive as well.
    EXPECT_EQ(Smoothing::resample(shortLine, false, 1), shortLine);
    // A straight run stays on its line.
    std::vector<Vec2> straight;
    for (int i = 0; i < 20; ++i) straight.push_back({double(i), 2.0 * i});
    // A weighted average of points on a line lies on that line, so y = 2x holds even where the
    // points shift along it.
    for (Vec2 p : Smoothing::lowPass(straight, false, 4)) EXPECT_NEAR(p.y, 2 * p.x, 1e-9);
    // Sigma 4 reads 12 points either side: a spike at index 20 moves index 8 but not index 7.
    std::vector<Vec2> spike(41, Vec2(0, 0));
    for (int i = 0; i < 41; ++i) spike[std::size_t(i)].x = i;
    spike[20].y = 1;
    // The window is three sigma, 3 * 4 = 12 points, and 20 - 12 = 8. Index 7 is compared with
    // exactly 0 because the spike lies outside its window, not merely far down the curve.
    const auto g = Smoothing::gaussian(spike, false, 4);
    EXPECT_GT(g[8].y, 0);
    EXPECT_EQ(g[7].y, 0);
}

TEST(SmoothingBezier, PassesThroughEveryPoint) {
    // The fixed seed gives the same points on each run, so a failing trial can be repeated.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> unit(-50, 50);
    for (bool closed : {false, true})
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<Vec2> pts;
            for (int i = 0; i < 3 + trial; ++i) pts.push_back({unit(rng), unit(rng)});
            const PathCurve c = Smoothing::bezier(pts, closed);
            // The trials use 3 to 22 points. A closed curve has one segment per point, an open one
            // has one fewer.
            ASSERT_EQ(c.segments.size(), closed ? pts.size() : pts.size() - 1);
            EXPECT_EQ(c.start, pts[0]);
            for (std::size_t i = 0; i < c.segments.size(); ++i) {
                // The modulo only matters for a closed curve, whose last segment has to return to
                // point 0.
                const Vec2 expected = pts[(i + 1) % pts.size()];
                EXPECT_LE(c.segments[i].to.distance(expected), 1e-9);
                // And the cubic's own end point, evaluated.
                const Vec2 from = i == 0 ? c.start : c.segments[i - 1].to;
                EXPECT_LE(c.segments[i].point(from, 1).distance(expected), 1e-9);
            }
        }
    EXPECT_EQ(Smoothing::bezier({{0, 0}, {5, 0}}, false).segments.size(), 1u);
    EXPECT_TRUE(Smoothing::bezier({{0, 0}, {5, 0}}, false).segments[0].isLine());
    // Repeated clicks add no segment of zero length.
    EXPECT_EQ(Smoothing::bezier({{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 5}}, false).segments.size(), 2u);
    // The last point repeats the first. Kept, it would add a closing segment of zero length, a
    // fourth one.
    EXPECT_EQ(Smoothing::bezier({{0, 0}, {5, 0}, {5, 5}, {0, 0}}, true).segments.size(), 3u);
}

TEST(SmoothCommand, SmoothsOnlyPathsOfThreePointsAndRemembersThem) {
    Project project = Project::newJob();
    const VectorPath line(Uuid::random(), {{0, 0}, {5, 5}}, false);
    const VectorPath stroke(Uuid::random(), wobblyStroke(10), false);
    project.paths = {line, stroke};
    const VectorCommandResult r = SmoothCommand().run({line, stroke}, project);
    // The two-point line is passed over without an error as long as another selected path can be
    // smoothed.
    ASSERT_EQ(r.added.size(), 1u);
    EXPECT_EQ(r.added[0].id, stroke.id);
    // The path is replaced by itself under the same id, so references to it stay valid.
    EXPECT_EQ(r.replacements.at(stroke.id), std::vector<Uuid>{stroke.id});
    const auto bytes = r.pluginData.at(SmoothingOriginals::key);
    // An entry in pluginData is optional bytes: a value is to be stored, and an empty one means
    // the key is to be removed.
    ASSERT_TRUE(bytes);
    const SmoothingOriginals o = SmoothingOriginals::fromJson(nlohmann::json::parse(bytes->begin(), bytes->end()));
    ASSERT_EQ(o.shapes.size(), 1u);
    // What is remembered is the shape before smoothing, not the result.
    EXPECT_EQ(o.shapes.at(stroke.id).points, stroke.points());

    try {
        SmoothCommand().run({line}, project);
        // Reached only if the command did not throw.
        ADD_FAILURE();
    } catch (const VectorCommandError& e) {
        EXPECT_EQ(e.message(), "Select vectors with at least three points.");
    }
}

TEST(SmoothCommand, FeatureLengthScalesWithTheShapeAndFollowsTheMedian) {
    const VectorPath small(Uuid::random(), wobblyStroke(40), false);
    const VectorPath big(Uuid::random(), wobblyStroke(40, 10), false);
    EXPECT_NEAR(SmoothCommand::featureLength(big), 10 * SmoothCommand::featureLength(small), 1e-9);
    // One long and many short segments: the median, not the long one.
    std::vector<Vec2> pts = {{0, 0}, {100, 0}};
    // Teeth 5 high, well above the simplification's 1 % of the diagonal.
    for (int i = 1; i <= 9; ++i) pts.push_back({100.0 + i, i % 2 ? 5.0 : 0.0});
    // Each tooth is 1 wide and 5 high, so nine of the ten segments measure sqrt(1 + 25), about
    // 5.1, and the median ignores the 100. Half the diagonal, about 54.6, is too large to cap it.
    EXPECT_NEAR(SmoothCommand::featureLength(VectorPath(Uuid::random(), pts, false)), std::sqrt(26.0), 1e-12);
    // Two long segments: capped at half the diagonal.
    const VectorPath corner(Uuid::random(), {{0, 0}, {30, 0}, {30, 40}}, false);
    // The segments are 30 and 40 long and the diagonal is 50, so the cap of 25 lies below both.
    EXPECT_DOUBLE_EQ(SmoothCommand::featureLength(corner), 25);
    // A simplification that leaves one point: 5 % of the diagonal.
    const VectorPath dot(Uuid::random(), {{0, 0}, {0, 0}, {0, 0}}, true);
    // All three points coincide, so the diagonal is 0 and so is 5 % of it.
    EXPECT_EQ(SmoothCommand::featureLength(dot), 0);
}

TEST(SmoothCommand, RemoveSmoothingGoesBackToTheFirstShape) {
    Project project = Project::newJob();
    const VectorPath stroke(Uuid::random(), wobblyStroke(30), false);
    const VectorPath other(Uuid::random(), wobblyStroke(12, 2), false);
    project.paths = {stroke, other};
    // Plays the part of the host: swaps in each result path by its id and stores or clears the
    // plugin data. Without it the second run would not see the originals that the first one
    // remembered.
    const auto apply = [&project](const VectorCommandResult& r) {
        for (const VectorPath& p : r.added)
            for (std::size_t i = 0; i < project.paths.size(); ++i)
                if (project.paths[i].id == p.id) project.paths.mutableAt(i) = p;
        for (const auto& [k, v] : r.pluginData)
            project.setPluginValue(k, v ? std::optional(nlohmann::json::parse(v->begin(), v->end())) : std::nullopt);
    };
    apply(SmoothCommand().run({stroke}, project));
    // Smooths the already smoothed path once more. The entry from the first run must not be
    // overwritten, or the removal below would only go back one step.
    apply(SmoothCommand().runWithParameters({project.paths[0]}, project, {{"strength", ParameterValue::ofString("max")}}));
    EXPECT_NE(project.paths[0].points(), stroke.points());
    EXPECT_TRUE(RemoveSmoothingCommand().isEnabledInProject({project.paths[0]}, project));
    EXPECT_FALSE(RemoveSmoothingCommand().isEnabledInProject({other}, project));
    // The second path was never smoothed and is skipped, so one path comes back.
    const VectorCommandResult back = RemoveSmoothingCommand().run({project.paths[0], other}, project);
    ASSERT_EQ(back.added.size(), 1u);
    EXPECT_EQ(back.added[0].points(), stroke.points());
    // The last remembered shape has been used up, so the key is cleared instead of being left with
    // an empty map.
    EXPECT_EQ(back.pluginData.at(SmoothingOriginals::key), std::nullopt);
    apply(back);
    EXPECT_FALSE(project.pluginValue(SmoothingOriginals::key));
    try {
        RemoveSmoothingCommand().run({other}, project);
        ADD_FAILURE();
    } catch (const VectorCommandError& e) {
        EXPECT_EQ(e.message(), "These vectors haven't been smoothed.");
    }
}

TEST(SmoothCommand, ADeletedPathsEntryGoesAtTheNextRemember) {
    Project project = Project::newJob();
    const VectorPath gone(Uuid::random(), wobblyStroke(10), false);
    const VectorPath kept(Uuid::random(), wobblyStroke(10, 3), false);
    SmoothingOriginals o;
    // The project does not contain this path, yet it is recorded, because the paths passed in
    // count even when the project lacks them.
    o.remember({gone}, project);
    ASSERT_EQ(o.shapes.size(), 1u);
    project.paths = {kept};
    // The first path is neither in the project nor passed in this time, so its entry is dropped
    // while the new one is added.
    o.remember({kept}, project);
    EXPECT_EQ(o.shapes.size(), 1u);
    EXPECT_TRUE(o.shapes.contains(kept.id));
}

TEST(SmoothingOriginals, ReadsBothMapFormsAndRefusesTheRest) {
    const Uuid id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
    SmoothingOriginals o;
    o.shapes[id] = {{{0, 0}, {1, 2}, {3, 4}}, true, PathCurve::polyline({{0, 0}, {1, 2}}, false)};
    const nlohmann::json written = o.toJson();
    // The written form is a flat array in which id and shape alternate, with the id in upper case.
    EXPECT_EQ(written.at("shapes").at(0), "6F9619FF-8B86-D011-B42D-00CF4FC964FF");
    EXPECT_EQ(SmoothingOriginals::fromJson(written), o);
    // The other accepted form is an object keyed by id. The lower case id must lead to the same
    // entry.
    nlohmann::json keyed = {{"shapes", {{"6f9619ff-8b86-d011-b42d-00cf4fc964ff", written.at("shapes").at(1)}}}};
    EXPECT_EQ(SmoothingOriginals::fromJson(keyed), o);
    // In order: no shapes at all, shapes as a number, an id without a shape, a key that is no id,
    // a shape without points, and a point with x = 2e6.
    const std::vector<nlohmann::json> bad = {
        nlohmann::json::object(),
        {{"shapes", 3}},
        {{"shapes", {"6F9619FF-8B86-D011-B42D-00CF4FC964FF"}}},
        {{"shapes", {"nope", {{"points", nlohmann::json::array()}, {"closed", true}}}}},
        {{"shapes", {"6F9619FF-8B86-D011-B42D-00CF4FC964FF", {{"closed", true}}}}},
        {{"shapes", {"6F9619FF-8B86-D011-B42D-00CF4FC964FF", {{"points", {{{"x", 2e6}, {"y", 0}}}}, {"closed", true}}}}},
    };
    for (const auto& j : bad) EXPECT_ANY_THROW(SmoothingOriginals::fromJson(j)) << j.dump();
    // With nothing remembered there is nothing to store, which as plugin data means the key is
    // removed.
    EXPECT_EQ(SmoothingOriginals().data(), std::nullopt);
}

TEST(SmoothingSettings, DefaultsAndTypedReads) {
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, SettingValue>> stored;
        bool automatic;
        int strength;
    };
    // A stored strength of 0 switches the automatic off if no separate flag is stored, while the
    // strength itself then reads as 1. Values of the wrong type count as not stored, so 0.0 and
    // the text "false" both leave the defaults of true and 2.
    const std::vector<Row> rows = {
        {"nothing stored", {}, true, 2},
        {"strength 0, no auto", {{"freehand.smoothing", SettingValue(std::int64_t(0))}}, false, 1},
        {"strength 3", {{"freehand.smoothing", SettingValue(std::int64_t(3))}}, true, 3},
        {"a double is no integer", {{"freehand.smoothing", SettingValue(0.0)}}, true, 2},
        {"auto wins", {{"smoothing.auto", SettingValue(false)}, {"freehand.smoothing", SettingValue(std::int64_t(2))}}, false, 2},
        {"auto as text is no Boolean", {{"smoothing.auto", SettingValue(std::string("false"))}}, true, 2},
    };
    for (const Row& r : rows) {
        MemorySettingsStore s;
        for (const auto& [k, v] : r.stored) s.setValue(k, v);
        EXPECT_EQ(SmoothingSettings::automatic(s), r.automatic) << r.name;
        EXPECT_EQ(SmoothingSettings::strength(s), r.strength) << r.name;
    }
    MemorySettingsStore s;
    SmoothingSettings::setStrength(s, 7);
    // A strength of 7 is above the range and is stored as 3, as an integer, since a double would
    // be ignored on reading.
    EXPECT_EQ(s.value("freehand.smoothing"), SettingValue(std::int64_t(3)));
    SmoothingSettings::setAutomatic(s, false);
    EXPECT_EQ(s.value("smoothing.auto"), SettingValue(false));
    // The context menu offers Smooth while strokes stay as drawn.
    const Project project = Project::newJob();
    const std::vector<VectorPath> sel = {VectorPath(Uuid::random(), wobblyStroke(5), false)};
    EXPECT_TRUE(SmoothCommand(&s).showsInContextMenu(sel, project));
    EXPECT_FALSE(RemoveSmoothingCommand(&s).showsInContextMenu(sel, project));
    SmoothingSettings::setAutomatic(s, true);
    EXPECT_FALSE(SmoothCommand(&s).showsInContextMenu(sel, project));
    // The menu goes by the setting alone here: the stroke was never smoothed, yet the entry shows.
    // Whether the command is enabled is decided separately from the project's remembered shapes.
    EXPECT_TRUE(RemoveSmoothingCommand(&s).showsInContextMenu(sel, project));
}

} // namespace
} // namespace quarn
