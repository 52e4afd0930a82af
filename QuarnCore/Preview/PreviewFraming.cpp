/*
 * Works out where the scene lands in the view and how to move that picture clear of a panel. The
 * first half rebuilds the starting camera, projects the corners of the board, spoilboard and
 * dimension drawing to pixels and takes their bounding rectangle. The second half works purely on
 * pixel rectangles: it tries the four strips beside the panel and returns the scale and shift for
 * the best one.
 */
#include "QuarnCore/Preview/PreviewFraming.h"

#include <cmath>
#include <optional>

namespace quarn::PreviewFraming {

namespace {

using V = std::array<double, 3>;

V minus(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Divides by the length, so the vector must not be zero.
V unit(const V& a) {
    const double l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}

// The scene's camera as it first looks: from the front, raised along (0, 0.7, 1).
struct View {
    V eye, forward, right, up;
    double tanHalf = 0, aspect = 1, width = 0, height = 0;

    View(const JobSetup& job, double w, double h) : width(w), height(h) {
        // A view without height gets a stand-by aspect of 1.5, which avoids dividing by zero.
        aspect = h > 0 ? w / h : 1.5;
        const PreviewScene::Camera c = PreviewScene::makeCamera(job, static_cast<float>(aspect));
        const double pitch = std::atan2(0.7, 1.0);
        // The eye sits about 35° above the horizontal: at a distance of 1000 it is near (0, 573,
        // 819), looking at the scene's origin. As it never looks straight up or down, the cross
        // product with the y axis below isn't zero.
        eye = {0, c.distance * std::sin(pitch), c.distance * std::cos(pitch)};
        forward = unit(minus({0, 0, 0}, eye));
        right = unit(cross(forward, {0, 1, 0}));
        up = cross(right, forward);
        // The field of view is in degrees; π / 360 halves it and turns it into radians in one
        // step.
        tanHalf = std::tan(c.fieldOfViewY * M_PI / 360.0);
    }
    // View pixels of a job point (mm, z up).
    Vec2 pixel(const JobSetup& job, double x, double y, double z) const {
        const PreviewScene::Vec3 s = PreviewScene::jobToScene(job, x, y, z);
        const V d = minus({s[0], s[1], s[2]}, eye);
        // Keeps a point level with or behind the eye from dividing by zero or flipping its sign.
        const double depth = std::max(dot(d, forward), 1e-9);
        const double nx = dot(d, right) / (depth * tanHalf * aspect), ny = dot(d, up) / (depth * tanHalf);
        // nx and ny run from -1 to 1 across the view, and y is turned over because pixels count
        // downwards: ny = 0.5 in a view 600 high gives row 150.
        return {(nx + 1) / 2 * width, (1 - ny) / 2 * height};
    }
};

// A label's extent in mm, at least what the renderer's font gives it: DejaVu
// Sans advances no character but "m" and "w" past 0.75 em, those by 1 em, and
// bold by a tenth more; the picture adds a twelfth of an em of margin.
std::pair<double, double> labelSize(const PreviewDimensions::Label& l) {
    // The starting 0.1 em covers the margin. "12 mm" comes to 0.1 + 3 × 0.75 + 2 × 1.05 = 4.45 em,
    // so 44.5 mm at size 10. Bytes are counted, so a character of several bytes makes the label
    // wider, never narrower.
    double ems = 0.1;
    for (const char c : l.text) ems += (c == 'm' || c == 'w' || c == 'M' || c == 'W') ? 1.05 : 0.75;
    if (l.bold) ems *= 1.1;
    return {ems * l.fontSize, 1.15 * l.fontSize};
}

// Gives the lower edge of the label along one axis: anchor 100 and size 40 give 100, 80 or 60 for
// start, centre and end.
double placed(PreviewDimensions::Align a, double anchor, double size) {
    switch (a) {
    case PreviewDimensions::Align::start: return anchor;
    case PreviewDimensions::Align::centre: return anchor - size / 2;
    case PreviewDimensions::Align::end: break;
    }
    return anchor - size;
}

} // namespace

Rect2 sceneBounds(const JobSetup& job, const PreviewDimensions::Drawing* drawing, double width, double height) {
    const View view(job, width, height);
    Rect2 r = Rect2::empty;
    // Eight corners are enough: in front of the camera, the picture of a box lies within the
    // outline of its projected corners.
    auto box = [&](double x0, double y0, double z0, double x1, double y1, double z1) {
        for (const double x : {x0, x1})
            for (const double y : {y0, y1})
                for (const double z : {z0, z1}) r = r.including(view.pixel(job, x, y, z));
    };
    box(0, 0, -job.thickness, job.width, job.height, 0);
    const double m = PreviewScene::spoilboardMargin(job);
    const double floor = -0.02 - job.thickness;
    box(-m, -m, floor, job.width + m, job.height + m, floor);
    if (drawing) {
        for (const auto& b : drawing->boxes)
            box(b.centre[0] - b.size[0] / 2, b.centre[1] - b.size[1] / 2, b.centre[2] - b.size[2] / 2,
                b.centre[0] + b.size[0] / 2, b.centre[1] + b.size[1] / 2, b.centre[2] + b.size[2] / 2);
        for (const auto& l : drawing->labels) {
            const auto [w, h] = labelSize(l);
            const double x = placed(l.alignX, l.anchor[0], w), y = placed(l.alignY, l.anchor[1], h);
            box(x, y, l.anchor[2], x + w, y + h, l.anchor[2]);
        }
    }
    return r;
}

Framing clearOf(const Rect2& scene, const Rect2& panel, const Rect2& room) {
    // With nothing to move, or the panel already at least the gap away, the default framing leaves
    // the picture as it is.
    if (scene.isEmpty() || !scene.intersects(panel.expanded(gap))) return {};
    // Where the picture already reaches past the room it may stay.
    const Rect2 area = room.unionWith(scene);
    // The strips left of, right of, above and below the panel, each the gap away from it. One that
    // has no extent, because the panel reaches the area's edge, is skipped in the loop.
    const Rect2 beside[] = {
        {area.minX, area.minY, panel.minX - gap, area.maxY},
        {panel.maxX + gap, area.minY, area.maxX, area.maxY},
        {area.minX, area.minY, area.maxX, panel.minY - gap},
        {area.minX, panel.maxY + gap, area.maxX, area.maxY},
    };
    const Vec2 c = scene.center();
    std::optional<Framing> best;
    double bestMove = 0;
    for (const Rect2& r : beside) {
        if (r.width() <= 0 || r.height() <= 0) continue;
        // One scale for both axes, never above 1: a scene of 800 × 400 in a strip of 600 × 500
        // gets min(1, 0.75, 1.25) = 0.75.
        const double s = std::min({1.0, r.width() / scene.width(), r.height() / scene.height()});
        const double hw = s * scene.width() / 2, hh = s * scene.height() / 2;
        // The centre moves just far enough for the scaled picture to lie within the strip, and not
        // at all along an axis where it already does.
        const Vec2 to{std::clamp(c.x, r.minX + hw, r.maxX - hw), std::clamp(c.y, r.minY + hh, r.maxY - hh)};
        const double move = std::hypot(to.x - c.x, to.y - c.y);
        // The larger scale wins; scales within 1e-9 of each other count as equal, and then the
        // shorter move wins. On a full tie the earlier strip stays.
        if (best && (s < best->scale - 1e-9 || (s < best->scale + 1e-9 && move >= bestMove))) continue;
        // Solves scale × c + d = to for the shift, so that the scene's centre lands on `to`: c.x =
        // 400, scale 0.75 and to.x = 310 give dx = 10.
        best = Framing{s, to.x - s * c.x, to.y - s * c.y};
        bestMove = move;
    }
    return best.value_or(Framing{});
}

} // namespace quarn::PreviewFraming
