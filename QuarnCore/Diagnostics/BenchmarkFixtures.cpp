/*
 * Builds the synthetic projects that the benchmarks run on: a sign, a pocket, a relief and a
 * photo. Each builder makes its outlines first, takes their ids into the toolpath specs, and then
 * hands job, paths and specs to fixtureOf; relief and photo add their picture data to the finished
 * project. Ids are random on every build, so specs must refer to paths through the ids of the
 * paths just made. Any change to a formula, a constant or the order of paths changes the benchmark
 * hashes.
 */
#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Project/PlacedModel.h"

namespace quarn::BenchmarkFixtures {

namespace {

// Passed to every arc and circle here, so a new value changes the outlines and the hashes built on
// them.
constexpr double arcTolerance = 0.01;
constexpr double pi = std::numbers::pi;

using Loop = std::vector<Vec2>;

// Shortest text that reads back as the same double, with ".0" on whole
// numbers so "6" names a bit as "6.0".
std::string fixtureNumber(double value) {
    // The shortest form of a double takes at most 24 characters, so to_chars can't run out of room
    // and its error code isn't checked.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // The "n" catches "inf" and "nan", which must not get a ".0"; the "e" does the same for
    // "1e+20".
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

Tool fixtureTool(std::string name, ToolType type, double diameter, double angle, double stepdown, double stepover,
                 double feed, double plunge) {
    Tool tool;
    tool.id = Uuid::random();
    tool.name = std::move(name);
    tool.type = type;
    tool.diameter = diameter;
    tool.angle = angle;
    tool.stepdown = stepdown;
    tool.stepover = stepover;
    tool.feedRate = feed;
    tool.plungeRate = plunge;
    // One speed for all tools; laserPhoto sets it to 0 afterwards.
    tool.spindleRPM = 18000;
    return tool;
}

JobSetup fixtureJob(std::string name, double width, double height, double thickness, double safeZ) {
    JobSetup job;
    job.name = std::move(name);
    job.units = Units::millimeters;
    job.width = width;
    job.height = height;
    job.thickness = thickness;
    job.xyOrigin = XYOrigin::bottomLeft;
    job.zOrigin = ZOrigin::materialTop;
    job.safeZ = safeZ;
    job.tiling = TilingSettings::jobDefault();
    job.species = WoodSpecies::generic;
    job.grainDirection = GrainDirection::x;
    return job;
}

VectorPath fixturePath(Loop points) { return VectorPath(Uuid::random(), std::move(points), true); }

// Everything not passed in is the same for all fixtures: start at the surface, outside, climb, no
// pecking. The tab sizes are always filled in, and the flag alone turns them on.
ToolpathSpec fixtureSpec(std::string name, ToolpathKind kind, Tool tool, std::vector<Uuid> paths, double cutDepth,
                         double vStepover, bool tabs) {
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.name = std::move(name);
    spec.kind = std::move(kind);
    spec.tool = std::move(tool);
    spec.pathIDs = std::move(paths);
    spec.startDepth = 0;
    spec.cutDepth = cutDepth;
    spec.side = ProfileSide::outside;
    spec.direction = CutDirection::climb;
    spec.tabs = TabSettings{.enabled = tabs, .countPerShape = 4, .width = 6.35, .thickness = 3.175};
    spec.peckDepth = 0;
    spec.vStepover = vStepover;
    return spec;
}

Fixture fixtureOf(JobSetup job, std::vector<VectorPath> paths, std::vector<ToolpathSpec> specs) {
    // specs is passed as a copy here because the next line moves the original into the result.
    // Moving it here would leave Fixture::specs empty.
    Project project(std::move(job), std::move(paths), specs);
    return {std::move(project), std::move(specs)};
}

// Gives holes and islands the opposite direction to the same shape used as an outline.
Loop reversed(Loop loop) {
    std::reverse(loop.begin(), loop.end());
    return loop;
}

// The frame of a placed picture or model, counter-clockwise from its corner.
Loop frameLoop(double width, double height) {
    // Starts at 10, 10; the jobs are 20 larger than their frame, which leaves a margin of 10 on
    // each side.
    return {{10, 10}, {width + 10, 10}, {width + 10, height + 10}, {10, height + 10}};
}

// Takes the half-open range from..to: with 1 and paths.size() it skips the first path, the sign's
// border.
std::vector<Uuid> idsOf(const std::vector<VectorPath>& paths, std::size_t from, std::size_t to) {
    std::vector<Uuid> ids;
    for (std::size_t i = from; i < to; ++i)
        ids.push_back(paths[i].id);
    return ids;
}

// Cuts off the fraction before comparing: 1000 × 0.01 = 10 with a floor of 16 gives 16.
int atLeast(double value, int floor) { return std::max(floor, static_cast<int>(value)); }

std::vector<std::uint8_t> greyPNG(int width, int height, std::vector<float> values) {
    // A height map that yields no PNG becomes empty bytes, not an error.
    return HeightMap(width, height, std::move(values)).pngData().value_or(std::vector<std::uint8_t>{});
}

} // namespace

Tool endMill(double d) {
    // Stepdown follows the diameter: 6 gives "End Mill 6.0 mm" with a stepdown of 3.
    return fixtureTool("End Mill " + fixtureNumber(d) + " mm", ToolType::endMill, d, 90, 0.5 * d, 0.4, 1500, 500);
}

Tool ballNose(double d) {
    return fixtureTool("Ball Nose " + fixtureNumber(d) + " mm", ToolType::ballNose, d, 90, d, 0.1, 2000, 600);
}

Tool vBit(double angle, double d) {
    return fixtureTool("V-Bit " + std::to_string(static_cast<long long>(angle)) + "°", ToolType::vBit, d, angle, 3,
                       0.1, 1200, 400);
}

std::vector<Vec2> roundedRect(double x, double y, double w, double h, double r) {
    // Written as a negation so that NaN is turned away as well.
    if (!(r > 0))
        return {};
    // Each entry is an arc's centre and start angle. The order runs counter-clockwise from the
    // lower right, so each arc ends where a straight side begins and no side needs points of its
    // own. For a 10 × 10 square at 0, 0 with r = 2, the first arc goes from 8, 0 to 10, 2.
    const std::pair<Vec2, double> corners[] = {{{x + w - r, y + r}, -pi / 2},
                                               {{x + w - r, y + h - r}, 0},
                                               {{x + r, y + h - r}, pi / 2},
                                               {{x + r, y + r}, pi}};
    Loop outline;
    for (const auto& [center, start] : corners) {
        const Loop arc = arcPoints(center, r, start, pi / 2, arcTolerance);
        outline.insert(outline.end(), arc.begin(), arc.end());
    }
    return outline;
}

// The outer contour comes first and any holes follow, reversed. The shapes have 2, 3, 1 and 1
// contours, so the number of paths doesn't equal the number of letters.
std::vector<std::vector<Vec2>> letter(int index, Vec2 o, double s) {
    const double x = o.x, y = o.y;
    switch (index % 4) {
    case 0: {
        const Vec2 c(x + 0.5 * s, y + 0.5 * s);
        return {circlePoints(c, 0.5 * s, arcTolerance), reversed(circlePoints(c, 0.28 * s, arcTolerance))};
    }
    case 1:
        return {roundedRect(x, y, 0.8 * s, s, 0.2 * s),
                reversed(roundedRect(x + 0.2 * s, y + 0.1 * s, 0.4 * s, 0.32 * s, 0.08 * s)),
                reversed(roundedRect(x + 0.2 * s, y + 0.58 * s, 0.4 * s, 0.32 * s, 0.08 * s))};
    case 2:
        return {{{x, y + s},
                 {x + 0.2 * s, y + s},
                 {x + 0.45 * s, y + 0.25 * s},
                 {x + 0.7 * s, y + s},
                 {x + 0.9 * s, y + s},
                 {x + 0.55 * s, y},
                 {x + 0.35 * s, y}}};
    default:
        return {{{x, y + s},
                 {x + 0.9 * s, y + s},
                 {x + 0.9 * s, y + 0.8 * s},
                 {x + 0.55 * s, y + 0.8 * s},
                 {x + 0.55 * s, y},
                 {x + 0.35 * s, y},
                 {x + 0.35 * s, y + 0.8 * s},
                 {x, y + 0.8 * s}}};
    }
}

Fixture signVCarve(double k) {
    std::vector<VectorPath> paths;
    paths.push_back(fixturePath(roundedRect(5 * k, 5 * k, 300 * k - 10 * k, 200 * k - 10 * k, 12 * k)));
    // 14 columns at scale 1. Small scales get at least 2, so the pitch below never divides by
    // zero: 14 × 0.1 = 1.4 becomes 1, then 2.
    int columns = static_cast<int>(14 * k);
    if (columns < 3)
        columns = 2;
    const double usable = 200 * k - 40 * k;
    // A letter takes 70 % of its row: at scale 1 the usable 160 gives rows of 53.3 and letters of
    // 37.3.
    const double size = usable / 3 * 0.7;
    const double pitch = (300 * k - 40 * k) / columns;
    const double margin = 20 * k;
    // Runs on across rows, so with 14 columns the second row starts at 14 % 4 = 2, the V.
    int index = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < columns; ++column, ++index) {
            const Vec2 origin(column * pitch + margin + 0.1 * pitch, row * usable / 3 + margin);
            for (auto& contour : letter(index, origin, size))
                paths.push_back(fixturePath(std::move(contour)));
        }
    std::vector<ToolpathSpec> specs;
    // The border is path 0 and the letters are all the rest; signLoops relies on the same order.
    // BenchmarkSuite picks toolpaths by these spec names, so they must change together.
    specs.push_back(fixtureSpec("V-Carve", "vcarve", vBit(60, 12.7), idsOf(paths, 1, paths.size()), 0, 0.2, false));
    specs.push_back(fixtureSpec("Cut out", "profile", endMill(6), idsOf(paths, 0, 1), 18, 0.15, true));
    return fixtureOf(fixtureJob("Sign", 300 * k, 200 * k, 18, 5), std::move(paths), std::move(specs));
}

std::vector<std::vector<Vec2>> signLoops(double scale) {
    const Fixture sign = signVCarve(scale);
    std::vector<std::vector<Vec2>> loops;
    const auto& paths = *sign.project.paths;
    for (std::size_t i = 1; i < paths.size(); ++i)
        loops.push_back(paths[i].points());
    return loops;
}

Fixture pocketWithIslands(double k) {
    std::vector<VectorPath> paths;
    paths.push_back(fixturePath(roundedRect(10 * k, 10 * k, 400 * k - 20 * k, 300 * k - 20 * k, 20 * k)));
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 3; ++row) {
            const Vec2 center(column * 95 * k + 60 * k, row * 90 * k + 60 * k);
            // Radii cycle through 10, 15 and 20 times the scale: column 1, row 1 gives 2 × 5 + 10
            // = 20.
            const double radius = (((column + row) % 3) * 5 + 10) * k;
            paths.push_back(fixturePath(reversed(circlePoints(center, radius, arcTolerance))));
        }
    // One spec takes all 13 paths, the outline and its twelve islands.
    std::vector<ToolpathSpec> specs{
        fixtureSpec("Pocket", "pocket", endMill(6), idsOf(paths, 0, paths.size()), 9, 0.15, false)};
    return fixtureOf(fixtureJob("Pocket", 400 * k, 300 * k, 20, 5.08), std::move(paths), std::move(specs));
}

Fixture relief3DFinish(double k) {
    // The floors of 16 and 12 keep the grid from becoming empty at tiny scales.
    const int width = atLeast(1000 * k, 16);
    const int rows = atLeast(750 * k, 12);
    std::vector<float> heights(static_cast<std::size_t>(width) * rows);
    for (int j = 0; j < rows; ++j) {
        const double u = (static_cast<double>(j) / rows) * 4.5;
        // These three depend only on the row, so they are worked out once for each row.
        const double a = u * 3.1;
        const double b = u * 7;
        const double cu = std::cos(u * 1.7);
        for (int i = 0; i < width; ++i) {
            const double t = (static_cast<double>(i) / width) * 6;
            // The waves swing by 0.25, 0.15 and 0.1 around 0.5, which just fills 0 to 1. The clamp
            // below catches what rounding pushes over, and its negated test sends NaN to 0.
            double v = std::sin(t * 2.1) * 0.25 * cu + 0.5;
            v = std::sin(t * 5.3 + a) * 0.15 + v;
            v = std::cos(t * 9 - b) * 0.1 + v;
            heights[static_cast<std::size_t>(j) * width + i] =
                !(v >= 0) ? 0.f : v >= 1 ? 1.f : static_cast<float>(v);
        }
    }
    std::vector<VectorPath> paths{fixturePath(frameLoop(200 * k, 150 * k))};
    // Read before the paths are moved into the project; both specs and the model point to this
    // frame.
    const Uuid frame = paths.front().id;
    std::vector<ToolpathSpec> specs;
    Tool rough = endMill(6);
    // The same as endMill(6) gives, 0.5 × 6, but set here so the fixture doesn't depend on that
    // rule.
    rough.stepdown = 3;
    Tool finish = ballNose(3);
    finish.stepover = 0.1;
    specs.push_back(fixtureSpec("3D Rough", "3d-rough", rough, {frame}, 0, 0.15, false));
    specs.push_back(fixtureSpec("3D Finish", "3d-finish", finish, {frame}, 0, 0.15, false));
    Fixture fixture = fixtureOf(fixtureJob("Relief", 200 * k + 20, 150 * k + 20, 20, 5.08), std::move(paths),
                                std::move(specs));
    fixture.project.models.mutate().emplace_back(Uuid::random(), frame, greyPNG(width, rows, std::move(heights)), 10,
                                                 "Relief", true);
    return fixture;
}

Fixture laserPhoto(double k) {
    const int width = atLeast(1500 * k, 16);
    const int rows = atLeast(1000 * k, 12);
    std::vector<float> pixels(static_cast<std::size_t>(width) * rows);
    // A fixed seed makes the noise repeat from run to run. Each pixel takes the next number, so
    // the loop order is part of the picture. The unsigned arithmetic wraps around by definition.
    std::uint32_t g = 12345;
    const float w = static_cast<float>(width), r = static_cast<float>(rows);
    const float unit = std::ldexp(1.f, -24);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < width; ++i) {
            g = g * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly, and scaling by 2^-24 puts them in 0 up to but
            // not including 1.
            const float noise = static_cast<float>(g >> 8) * unit;
            // The ramp stays below 0.9 × 0.8 = 0.72 and the noise adds up to 0.3, so bright pixels
            // can pass 1 and are cut there.
            const float v = ((static_cast<float>(i) / w) * 0.7f + (static_cast<float>(j) / r) * 0.2f) * 0.8f +
                            noise * 0.3f;
            pixels[static_cast<std::size_t>(j) * width + i] = v < 0 ? 0.f : v > 1 ? 1.f : v;
        }
    std::vector<VectorPath> paths{fixturePath(frameLoop(150 * k, 100 * k))};
    const Uuid frame = paths.front().id;
    Tool engrave = fixtureTool("Photo engrave", ToolType::laser, 0.1, 90, 0.1, 1, 3000, 3000);
    // A laser has no spindle, so the speed set by fixtureTool is cleared.
    engrave.spindleRPM = 0;
    engrave.group = "Laser / Wood";
    engrave.laserPower = 0.6;
    std::vector<ToolpathSpec> specs{fixtureSpec("Laser Image", "laser-image", engrave, {frame}, 0, 0.15, false)};
    Fixture fixture = fixtureOf(fixtureJob("Photo", 150 * k + 20, 100 * k + 20, 3, 5.08), std::move(paths),
                                std::move(specs));
    fixture.project.images.mutate().push_back(
        PlacedImage{.id = Uuid::random(), .frameID = frame, .png = greyPNG(width, rows, std::move(pixels)),
                    .name = "Photo"});
    return fixture;
}

} // namespace quarn::BenchmarkFixtures
