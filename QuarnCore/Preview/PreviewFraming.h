#pragma once

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Preview/PreviewScene.h"
#include "QuarnCore/Project/JobSetup.h"

// Where the picture of the 3D preview's scene goes in its view, so that a
// panel floating over the view covers none of it. The camera stays as the
// scene places it; the picture it takes is shifted, and shrunk only when it
// fits nowhere else.
namespace quarn::PreviewFraming {

// A point p of the picture (view pixels, y down) is drawn at scale × p + (dx, dy).
struct Framing {
    double scale = 1;
    double dx = 0;
    double dy = 0;
    bool operator==(const Framing&) const = default;
};

// Where the material, its spoilboard and the dimension drawing (when given)
// lie in a view of that size, in view pixels, seen by the scene's camera
// before the user turns it.
Rect2 sceneBounds(const JobSetup& job, const PreviewDimensions::Drawing* drawing, double width, double height);

// Pixels kept between the scene and the panel.
inline constexpr double gap = 8;

// Leaves the picture alone when `scene` is clear of `panel`; otherwise moves
// it, as little as it can, into the part of `room` beside the panel where it
// is shrunk least. The picture may keep reaching past the room where the
// camera's own framing makes it.
Framing clearOf(const Rect2& scene, const Rect2& panel, const Rect2& room);

} // namespace quarn::PreviewFraming
