/*
 * Turns a job's size, thickness, units and origin into plain numbers for the preview, without any
 * shared state. The camera and lights are in scene metres with the centre of the board's top at
 * the origin, while the spoilboard and the dimension drawing stay in job millimetres. In the
 * drawing, `make` drives the rest: the longer side sets font, line width and tick spacing, `ticks`
 * places the marks and `format` writes their values.
 */
#include "QuarnCore/Preview/PreviewScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn::PreviewScene {

// Job z becomes scene y and job y becomes negative scene z, which keeps the frame right-handed. On
// a 600 × 400 job the corner (0, 0, 0) lands at (-0.3, 0, 0.2).
Vec3 jobToScene(const JobSetup& job, double x, double y, double z) {
    return {static_cast<float>(x / 1000.0 - job.width / 2000.0), static_cast<float>(z / 1000.0),
            static_cast<float>(job.height / 2000.0 - y / 1000.0)};
}

float sceneSize(const JobSetup& job) { return static_cast<float>(std::max(job.width, job.height) / 1000.0); }

Camera makeCamera(const JobSetup& job, float aspect) {
    const float s = sceneSize(job);
    Camera c;
    c.nearPlane = std::max(0.01f * s, 0.002f);
    c.farPlane = 60.0f * s;
    // Half of Camera::fieldOfViewY as a tangent and in radians; these have to change together with
    // that default.
    constexpr float tan25 = 0.46630767f;
    constexpr float deg25 = 0.43633232f;
    // The narrower of the horizontal and vertical half angles decides, so a tall view moves the
    // camera back. An aspect of 1 or more gives a distance of about 1.72 s, an aspect of 0.5 about
    // 3.43 s.
    const float half = std::min(std::atan(std::max(aspect, 0.2f) * tan25), deg25);
    c.distance = std::max(1.22f * s, 0.8f * s / std::tan(half));
    const float l = std::sqrt(0.7f * 0.7f + 1.0f);
    c.position = {0.0f, c.distance * 0.7f / l, c.distance / l};
    return c;
}

// The positions scale with the job, so the directions are the same for any size.
// StockLighting::tables repeats these directions and the 900 : 2800 ratio; changing one side alone
// makes the baked shading disagree with these lights.
std::array<DirectionalLight, 2> lights(const JobSetup& job) {
    const float s = sceneSize(job);
    return {DirectionalLight{{-s, 0.9f * s, 0.7f * s}, 2800}, DirectionalLight{{s, 0.5f * s, -0.4f * s}, 900}};
}

double spoilboardMargin(const JobSetup& job) { return std::max(0.08 * std::min(job.width, job.height), 10.0); }

MeshDescriptor spoilboardDescriptor(const JobSetup& job) {
    const auto m = static_cast<float>(spoilboardMargin(job));
    const auto w = static_cast<float>(job.width), h = static_cast<float>(job.height);
    // Kept 0.02 mm below the stock's underside so that the two faces never share a plane.
    const auto z = static_cast<float>(-0.02 - job.thickness);
    MeshDescriptor d;
    d.name = "spoilboard";
    d.positions = {{-m, -m, z}, {w + m, -m, z}, {w + m, h + m, z}, {-m, h + m, z}};
    d.normals.assign(4, {0, 0, 1});
    d.indices = {0, 1, 2, 0, 2, 3};
    return d;
}

} // namespace quarn::PreviewScene

namespace quarn::PreviewDimensions {

namespace {

constexpr double coordinateSlack = 0.000001;

} // namespace

double fontSize(double longerSide) { return std::min(std::max(0.03 * longerSide, 2.5), 50.0); }

double lineWidth(double longerSide) { return std::max(0.0015 * longerSide, 0.4); }

// Takes an eighth of the longer side and rounds it up to 1, 2, 5 or 10 times a power of ten in
// display units. 600 mm gives t = 75 and a step of 100 mm; in inches t is about 2.95 and the step
// 5 in, or 127 mm.
double tickSpacing(double longerSide, double unit) {
    const double t = longerSide / unit * 0.125;
    double step = 1;
    if (t > 0) {
        const double b = std::pow(10.0, std::floor(std::log10(t)));
        step = b >= t ? b : 2 * b >= t ? 2 * b : 5 * b >= t ? 5 * b : 10 * b;
    }
    return unit * step;
}

std::vector<double> ticks(double length, double zero, double d) {
    std::vector<double> all{0, length};
    // Starts at the first multiple of `d` from the zero that is not below 0; `d` has to be
    // positive.
    for (auto k = static_cast<long long>(std::ceil(-zero / d));; ++k) {
        const double p = zero + static_cast<double>(k) * d;
        if (p > length + coordinateSlack) break;
        all.push_back(p);
    }
    std::sort(all.begin(), all.end());
    std::vector<double> kept;
    for (double p : all) {
        // Ticks this close would have crowded labels, so one gives way: the zero and the far end
        // replace the tick before them, others are dropped. With length 610 and d = 100, 610
        // replaces 600. Duplicates of the two ends vanish here too.
        if (!kept.empty() && p - kept.back() < 0.35 * d) {
            if (std::abs(p - zero) < coordinateSlack || p == length) kept.back() = p;
            continue;
        }
        kept.push_back(p);
    }
    return kept;
}

std::string format(double mm, double unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", mm / unit);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A value such as -0.0001 prints as "-0.000" and is stripped down to "-0".
    return s == "-0" ? "0" : s;
}

std::optional<Rect2> measuredSelection(const Rect2& bounds) {
    if (bounds.minX > bounds.maxX || bounds.minY > bounds.maxY) return std::nullopt;
    return bounds;
}

Drawing make(const JobSetup& job, const std::optional<Rect2>& selection) {
    const double W = job.width, H = job.height, T = job.thickness;
    const double M = std::max(W, H);
    const double f = fontSize(M), w = lineWidth(M);
    // Just above the stock's underside: boxes 0.05 deep centred here clear it by 0.005 mm, and so
    // also clear the spoilboard.
    const double z0 = 0.03 - T;
    const double u = job.units == Units::inches ? 25.4 : 1.0;
    const double d = tickSpacing(M, u);
    // The job's zero measured from the lower left corner. Ticks are placed from that corner but
    // labelled from the zero, so with bottomRight on a 600 mm board the left end reads -600.
    double zx = 0, zy = 0;
    switch (job.xyOrigin) {
    case XYOrigin::bottomLeft: break;
    case XYOrigin::bottomRight: zx = W; break;
    case XYOrigin::topLeft: zy = H; break;
    case XYOrigin::topRight: zx = W; zy = H; break;
    case XYOrigin::center: zx = W / 2; zy = H / 2; break;
    }
    const std::string unitName(job.units.abbreviation());
    Drawing out;
    constexpr double depth = 0.05;

    out.boxes.push_back({{W / 2, -0.6 * f, z0}, {W, w, depth}, Tone::grey});
    for (double p : ticks(W, zx, d)) {
        const double r = p - zx;
        const Tone tone = std::abs(r) < coordinateSlack ? Tone::red : Tone::grey;
        out.boxes.push_back({{p, -0.6 * f - 0.35 * f, z0}, {w, 0.7 * f, depth}, tone});
        out.labels.push_back({format(r, u), {p, -0.6 * f - 0.7 * f - 0.25 * f, z0}, Align::centre, Align::end, tone, f});
    }
    out.labels.push_back({"X (" + unitName + ")", {W + 0.6 * f, -0.6 * f, z0}, Align::start, Align::centre,
                          Tone::grey, f});

    out.boxes.push_back({{-0.6 * f, H / 2, z0}, {w, H, depth}, Tone::grey});
    for (double p : ticks(H, zy, d)) {
        const double r = p - zy;
        const Tone tone = std::abs(r) < coordinateSlack ? Tone::red : Tone::grey;
        out.boxes.push_back({{-0.6 * f - 0.35 * f, p, z0}, {0.7 * f, w, depth}, tone});
        out.labels.push_back({format(r, u), {-0.6 * f - 0.7 * f - 0.3 * f, p, z0}, Align::end, Align::centre, tone, f});
    }
    out.labels.push_back({"Y (" + unitName + ")", {-0.6 * f, H + 0.6 * f, z0}, Align::centre, Align::start,
                          Tone::grey, f});

    if (selection) {
        const double x0 = selection->minX, y0 = selection->minY, x1 = selection->maxX, y1 = selection->maxY;
        const double zs = 0.3, lw = 2 * w;
        const double yb = y1 + 0.9 * f;
        out.boxes.push_back({{(x0 + x1) / 2, yb, zs}, {x1 - x0, lw, depth}, Tone::blue});
        // Centred 0.3 f below the line and 1.2 f long, the end marks start exactly at the
        // selection's edge and pass the line by 0.3 f.
        out.boxes.push_back({{x0, yb - 0.3 * f, zs}, {lw, 1.2 * f, depth}, Tone::blue});
        out.boxes.push_back({{x1, yb - 0.3 * f, zs}, {lw, 1.2 * f, depth}, Tone::blue});
        out.labels.push_back({job.units.format(x1 - x0) + " " + unitName, {(x0 + x1) / 2, yb + 0.25 * f, zs},
                              Align::centre, Align::start, Tone::blue, 1.2 * f, true});
        const double xb = x1 + 0.9 * f;
        out.boxes.push_back({{xb, (y0 + y1) / 2, zs}, {lw, y1 - y0, depth}, Tone::blue});
        out.boxes.push_back({{xb - 0.3 * f, y0, zs}, {1.2 * f, lw, depth}, Tone::blue});
        out.boxes.push_back({{xb - 0.3 * f, y1, zs}, {1.2 * f, lw, depth}, Tone::blue});
        out.labels.push_back({job.units.format(y1 - y0) + " " + unitName, {xb + 0.5 * f, (y0 + y1) / 2, zs},
                              Align::start, Align::centre, Tone::blue, 1.2 * f, true});
    }
    return out;
}

} // namespace quarn::PreviewDimensions
