/*
 * Builds two fixed sample jobs and passes them to a PostProcessor, which returns the program text.
 * Small helpers make the tools and toolpaths from constant ids and literal coordinates, so the
 * text varies with the post alone. Sizes are in millimetres with Z 0 at the material top: cuts lie
 * below zero and travel moves run at Z 5. One sample picks a renderer by the post's dialect; the
 * other renders the work of two bits, either as two programs or as one.
 */
#include "QuarnCore/Post/PostSamples.h"

#include <cmath>

namespace quarn {

namespace {

// The text must be a well-formed UUID, because the parse result is dereferenced without a check.
// Callers here pass literals.
Uuid fixedID(const char* text) { return *Uuid::parse(text); }

// The cut depth is only recorded in the spec; it does not shape the moves. Callers must pass the
// depth their moves reach, such as 3 for moves that cut at Z -3.
PostToolpath sampleToolpath(const char* id, const char* name, const char* kind, const Tool& tool, double cutDepth,
                            std::vector<Move> moves) {
    PostToolpath tp;
    tp.spec.id = fixedID(id);
    tp.spec.name = name;
    tp.spec.kind = kind;
    tp.spec.tool = tool;
    tp.spec.cutDepth = cutDepth;
    tp.spec.startDepth = 0;
    tp.spec.side = ProfileSide::outside;
    tp.spec.direction = CutDirection::climb;
    tp.spec.tabs = TabSettings{false, 4, 6.35, 3.175};
    tp.spec.peckDepth = 0;
    tp.spec.vStepover = 0.15;
    // The result carries the id and tool of its own spec, so the two halves of the toolpath agree.
    tp.result.specID = tp.spec.id;
    tp.result.tool = tool;
    tp.result.moves = std::move(moves);
    return tp;
}

Tool makeTool(const char* id, const char* name, ToolType type, double diameter, double angle, double feed,
              double plunge, std::int64_t rpm) {
    Tool t;
    t.id = fixedID(id);
    t.name = name;
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.stepdown = 3;
    t.stepover = 0.4;
    t.feedRate = feed;
    t.plungeRate = plunge;
    t.spindleRPM = rpm;
    return t;
}

// A quarter circle from (r, 0) to (0, r) by the rational parametrisation, 33 points.
std::vector<Vec2> quarter(double r) {
    std::vector<Vec2> q;
    for (int j = 0; j <= 32; ++j) {
        // Dividing by 32 is exact, so the ends land exactly on (r, 0) and (0, r). With r = 25 and
        // t = 0.5 the point is (15, 20), which is 25 from the centre. The points are not evenly
        // spaced in angle.
        const double t = j / 32.0;
        q.push_back({r * (1 - t * t) / (1 + t * t), r * 2 * t / (1 + t * t)});
    }
    return q;
}

} // namespace

namespace CustomPostSample {

JobSetup job(Units units) {
    JobSetup j;
    j.name = "Sample";
    // The argument sets this field alone; the sizes below are the same numbers for either unit.
    j.units = units;
    j.width = 100;
    j.height = 60;
    j.thickness = 12;
    j.xyOrigin = XYOrigin::bottomLeft;
    j.zOrigin = ZOrigin::materialTop;
    j.safeZ = 5;
    j.tiling = TilingSettings::jobDefault();
    return j;
}

const Tool& tool() {
    // Made on the first call and kept until the program ends, so callers may hold the reference.
    static const Tool t = makeTool("5A3B1E0C-0000-4000-8000-000000000001", "1/4 in End Mill", ToolType::endMill, 6.35,
                                   90, 1270, 381, 18000);
    return t;
}

ToolChange toolChange() { return ToolChange({50, 0, 30}, "1/8 in End Mill"); }

std::vector<PostToolpath> toolpaths() {
    using K = MoveKind;
    std::vector<Move> square{{K::rapid, {5, 5, 5}},    {K::plunge, {5, 5, -3}}, {K::feed, {35, 5, -3}},
                             {K::feed, {35, 35, -3}},  {K::feed, {5, 35, -3}},  {K::feed, {5, 5, -3}},
                             {K::rapid, {5, 5, 5}}};
    std::vector<Vec2> half = quarter(25);
    // Mirrors the quarter into a half circle, walking back from 31 so that the top point is not
    // doubled: 33 + 32 = 65 points. The indices stay within the first 33, so the points being
    // added are not read back.
    for (int j = 31; j >= 0; --j) half.push_back({-half[static_cast<std::size_t>(j)].x, half[static_cast<std::size_t>(j)].y});
    std::vector<Move> arch{{K::rapid, {95, 25, 5}}, {K::plunge, {95, 25, -2}}};
    // Shifts the half circle to centre (70, 25). It starts at 1 because the plunge already stands
    // on point 0, (95, 25); the last feed ends at (45, 25), where the retract follows.
    for (std::size_t i = 1; i < half.size(); ++i) arch.push_back({K::feed, {half[i].x + 70, half[i].y + 25, -2}});
    arch.push_back({K::rapid, {45, 25, 5}});
    return {sampleToolpath("5A3B1E0C-0000-4000-8000-000000000002", "Square", "profile", tool(), 3, std::move(square)),
            sampleToolpath("5A3B1E0C-0000-4000-8000-000000000003", "Arch", "profile", tool(), 2, std::move(arch))};
}

std::string gcode(const PostProcessor& post) {
    const JobSetup j = job(post.units);
    const auto tps = toolpaths();
    // The renderers fill these lists through references; the preview needs just the text, so they
    // are dropped.
    std::vector<std::int64_t> marks, bitMarks;
    switch (post.dialect) {
    case PostProcessor::Dialect::grbl: return post.renderGRBL(j, tps, toolChange(), std::nullopt, marks);
    case PostProcessor::Dialect::nextWave: return post.renderNextWave(j, tps, toolChange(), std::nullopt, marks);
    case PostProcessor::Dialect::grblLaser: {
        // The post is const, so the units are changed on a copy. The job above was built before
        // this and keeps the units of the post passed in.
        PostProcessor p = post;
        if (p.laserLayout && p.laserLayout->metricOnly) p.units = Units::millimeters;
        return p.renderLaser(j, tps, marks);
    }
    case PostProcessor::Dialect::nextWaveLaser: {
        PostProcessor p = post;
        p.units = Units::inches;
        return p.renderNextWaveLaser(j, tps, marks);
    }
    case PostProcessor::Dialect::custom: {
        PostProcessor p = post;
        // StepStream::each takes a tolerance of zero as the order to pass moves on as straight
        // steps, with no fitting.
        if (p.custom && p.custom->arcs == CustomPost::ArcMode::off) p.arcTolerance = 0;
        return p.renderCustom(j, {PostProcessor::BitSection{1, tps, std::nullopt, toolChange()}}, false, marks,
                              bitMarks);
    }
    }
    // Each case above returns, so control gets here only with a dialect value that has no case.
    return {};
}

} // namespace CustomPostSample

namespace ControllerPostSample {

const Tool& vBit() {
    static const Tool t = makeTool("5A3B1E0C-0000-4000-8000-000000000011", "60\u00B0 V-Bit", ToolType::vBit, 12.7, 60,
                                   1524, 508, 16000);
    return t;
}

const Tool& endMill() { return CustomPostSample::tool(); }

// Names the end mill because that is the bit that follows the V-bit in both files and oneFile.
ToolChange park() { return ToolChange({50, 0, 30}, endMill().name); }

JobSetup job(Units units) { return CustomPostSample::job(units); }

std::vector<PostToolpath> vBitToolpaths() {
    using K = MoveKind;
    // Two slanted strokes sink from Z 0 to -3 at the apex (16, 52) and rise again. The crossbar at
    // Y 47 meets them where X is 10 + 7 / 2 = 13.5 and, mirrored, 18.5.
    std::vector<Move> a{{K::rapid, {10, 40, 5}},    {K::plunge, {10, 40, 0}},   {K::feed, {13, 46, -1.5}},
                        {K::feed, {16, 52, -3}},    {K::feed, {19, 46, -1.5}},  {K::feed, {22, 40, 0}},
                        {K::rapid, {22, 40, 5}},    {K::rapid, {13.5, 47, 5}},  {K::plunge, {13.5, 47, -1}},
                        {K::feed, {18.5, 47, -1}},  {K::rapid, {18.5, 47, 5}}};
    return {sampleToolpath("5A3B1E0C-0000-4000-8000-000000000012", "V-Carve", "vcarve", vBit(), 3, std::move(a))};
}

std::vector<PostToolpath> endMillToolpaths() {
    using K = MoveKind;
    std::vector<Move> pocket{{K::rapid, {54, 34, 5}}, {K::plunge, {54, 34, -3}}};
    // Four rows 4 mm apart, cut back and forth, then a closed loop 1 mm outside them that starts
    // and ends at (53, 47).
    for (Vec2 p : std::vector<Vec2>{{86, 34}, {86, 38}, {54, 38}, {54, 42}, {86, 42}, {86, 46}, {54, 46}, {53, 47},
                                    {87, 47}, {87, 33}, {53, 33}, {53, 47}}) {
        pocket.push_back({K::feed, {p.x, p.y, -3}});
    }
    pocket.push_back({K::rapid, {53, 47, 5}});

    std::vector<Move> drill;
    for (double x : {20.0, 35.0}) {
        drill.push_back({K::rapid, {x, 15, 5}});
        drill.push_back({K::plunge, {x, 15, -6}, std::nullopt, std::nullopt, 500.0});
        drill.push_back({K::rapid, {x, 15, 5}});
    }

    const std::vector<Vec2> q = quarter(10);
    // Adds three mirrored quarters, leaving out each shared point: 33 + 3 * 32 = 129 points, the
    // last one back on the first.
    std::vector<Vec2> circle = q;
    for (int i = 31; i >= 0; --i) circle.push_back({-q[static_cast<std::size_t>(i)].x, q[static_cast<std::size_t>(i)].y});
    for (int i = 1; i <= 32; ++i) circle.push_back({-q[static_cast<std::size_t>(i)].x, -q[static_cast<std::size_t>(i)].y});
    for (int i = 31; i >= 0; --i) circle.push_back({q[static_cast<std::size_t>(i)].x, -q[static_cast<std::size_t>(i)].y});
    for (auto& p : circle) p = {p.x + 70, p.y + 15};
    // The path length up to each point, which the ramp below uses to share out its depth.
    std::vector<double> along{0};
    for (std::size_t i = 1; i < circle.size(); ++i) {
        along.push_back(along.back() + std::hypot(circle[i].x - circle[i - 1].x, circle[i].y - circle[i - 1].y));
    }
    const double total = along.back();
    std::vector<Move> profile{{K::rapid, {circle[0].x, circle[0].y, 5}}, {K::plunge, {circle[0].x, circle[0].y, 0}}};
    for (std::size_t i = 1; i < circle.size(); ++i) {
        // Depth grows with the length travelled, so the slope is even although the chords differ:
        // a quarter of the way round it is -0.75, and at the end -3.
        profile.push_back({K::plunge, {circle[i].x, circle[i].y, along[i] * -3 / total}});
    }
    // A second lap at full depth cuts away the floor the ramp left sloping.
    for (std::size_t i = 1; i < circle.size(); ++i) profile.push_back({K::feed, {circle[i].x, circle[i].y, -3}});
    profile.push_back({K::rapid, {circle.back().x, circle.back().y, 5}});

    return {sampleToolpath("5A3B1E0C-0000-4000-8000-000000000013", "Pocket", "pocket", endMill(), 3, std::move(pocket)),
            sampleToolpath("5A3B1E0C-0000-4000-8000-000000000014", "Drill", "drill", endMill(), 6, std::move(drill)),
            sampleToolpath("5A3B1E0C-0000-4000-8000-000000000015", "Profile", "profile", endMill(), 3,
                           std::move(profile))};
}

std::vector<std::string> files(const PostProcessor& post) {
    const JobSetup j = job(post.units);
    // The V-bit program gets the park position and the next bit; the end-mill program gets none,
    // as no bit follows it.
    return {post.render(j, vBitToolpaths(), park(), std::nullopt, 1),
            post.render(j, endMillToolpaths(), std::nullopt, std::nullopt, 2)};
}

std::string oneFile(const PostProcessor& post) {
    return post.renderOneFile(job(post.units), {PostProcessor::BitSection{1, vBitToolpaths(), std::nullopt, park()},
                                                PostProcessor::BitSection{2, endMillToolpaths(), std::nullopt,
                                                                          std::nullopt}});
}

} // namespace ControllerPostSample

} // namespace quarn
