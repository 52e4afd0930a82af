#pragma once

// A 300 × 200 × 18 mm board of the generic material with a 6 mm deep pocket
// (x 20…100, y 40…160) and a hole of radius 40 cut through at (230, 100); the
// board's centre stays uncut. The results are written out move by move, so
// the picture does not depend on the strategies.

#include <algorithm>
#include <cmath>
#include <vector>

#include <QMatrix4x4>
#include <QPointF>
#include <QSizeF>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"

namespace quarn::testing {

// Where a job point appears in the picture of a view of that size taken by
// the default camera, worked out from the scene's stated frame and camera
// (50° vertical field, looking at the origin from (0, 0.7, 1) × distance).
inline QPointF cameraPoint(const JobSetup& job, double x, double y, double z, QSizeF view) {
    const double s = std::max(job.width, job.height) / 1000.0;
    const double aspect = view.width() / view.height();
    const double half = std::min(std::atan(std::max(aspect, 0.2) * std::tan(25.0 * M_PI / 180)), 25.0 * M_PI / 180);
    const double d = std::max(1.22 * s, 0.8 * s / std::tan(half));
    QMatrix4x4 proj;
    proj.perspective(50, float(aspect), 0.01f, 100.0f);
    QMatrix4x4 look;
    const double l = std::hypot(0.7, 1.0);
    look.lookAt(QVector3D(0, float(d * 0.7 / l), float(d / l)), QVector3D(0, 0, 0), QVector3D(0, 1, 0));
    const QVector3D scene(float(x / 1000 - job.width / 2000), float(z / 1000), float(job.height / 2000 - y / 1000));
    const QVector3D ndc = (proj * look).map(scene);
    return {(ndc.x() + 1) / 2 * view.width(), (1 - ndc.y()) / 2 * view.height()};
}

inline Tool previewMill() {
    Tool t;
    t.id = Uuid::random();
    t.name = "Quarter";
    t.type = ToolType::endMill;
    t.diameter = 6;
    t.feedRate = 1000;
    t.plungeRate = 300;
    return t;
}

inline ToolpathResult pocketMoves(const ToolpathSpec& s) {
    ToolpathResult r;
    r.specID = s.id;
    r.tool = s.tool;
    r.moves.emplace_back(MoveKind::rapid, Vec3(23, 43, 5));
    r.moves.emplace_back(MoveKind::plunge, Vec3(23, 43, -6));
    bool right = true;
    for (double y = 43; y <= 157.01; y += 3) {
        r.moves.emplace_back(MoveKind::feed, Vec3(right ? 23 : 97, y, -6));
        r.moves.emplace_back(MoveKind::feed, Vec3(right ? 97 : 23, y, -6));
        right = !right;
    }
    r.moves.emplace_back(MoveKind::rapid, Vec3(23, 157, 5));
    return r;
}

inline ToolpathResult holeMoves(const ToolpathSpec& s) {
    ToolpathResult r;
    r.specID = s.id;
    r.tool = s.tool;
    r.moves.emplace_back(MoveKind::rapid, Vec3(230, 100, 5));
    r.moves.emplace_back(MoveKind::plunge, Vec3(230, 100, -18.5));
    for (double radius = 3; radius <= 37.01; radius += 2.5) {
        for (int k = 0; k <= 72; ++k) {
            const double a = k * 2 * M_PI / 72;
            r.moves.emplace_back(MoveKind::feed, Vec3(230 + radius * std::cos(a), 100 + radius * std::sin(a), -18.5));
        }
    }
    r.moves.emplace_back(MoveKind::rapid, Vec3(230, 100, 5));
    return r;
}

struct PreviewJob {
    ModelHarness h;
    Uuid pocket, hole;

    explicit PreviewJob(ComputeBudget budget = ComputeBudget::mac()) : h({}, std::vector<std::shared_ptr<QuarnPlugin>>{}, std::nullopt, budget) {
        AppModel& m = h.m();
        Project p = m.document().project();
        p.job.name = "Preview board";
        p.job.width = 300;
        p.job.height = 200;
        p.job.thickness = 18;
        p.job.safeZ = 5;
        const VectorPath rect = rectanglePath(20, 40, 80, 120);
        p.paths.push_back(rect);
        const VectorPath circle(Uuid::random(), PathCurve::circle({230, 100}, 40), true);
        p.paths.push_back(circle);
        ToolpathSpec a;
        a.id = pocket = Uuid::random();
        a.name = "Pocket";
        a.kind = ToolpathKind::pocket;
        a.tool = previewMill();
        a.pathIDs = {rect.id};
        a.cutDepth = 6;
        ToolpathSpec b = a;
        b.id = hole = Uuid::random();
        b.name = "Hole";
        b.kind = ToolpathKind::profile;
        b.side = ProfileSide::inside;
        b.pathIDs = {circle.id};
        b.cutDepth = 18.5;
        p.toolpaths.mutate().push_back(a);
        p.toolpaths.mutate().push_back(b);
        m.document().setProject(p);
        publishAll();
    }
    void publishAll() {
        AppModel& m = h.m();
        for (const ToolpathSpec& s : *m.document().project().toolpaths)
            m.generation().publish(s.id == pocket ? pocketMoves(s) : holeMoves(s), s, m.document().project());
    }
};

} // namespace quarn::testing
