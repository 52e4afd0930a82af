#include "QuarnUI/inspector/SelectionEditor.h"

#include <cmath>

#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn::SelectionEditor {

namespace {

bool hasBounds(const Rect2& b) { return b.minX <= b.maxX && b.minY <= b.maxY; }

// Scales about the lower-left corner, which stays where it is.
void resizeAboutCorner(AppModel& model, const Rect2& b, double sx, double sy) {
    // Shifting there and back need not give the same coordinates, so a scale
    // of 1 must not reach the document as a change.
    if (sx == 1 && sy == 1) return;
    const Transform2D t = Transform2D::translation(b.minX, b.minY)
                              .concatenating(Transform2D::scale(sx, sy))
                              .concatenating(Transform2D::translation(-b.minX, -b.minY));
    model.editing().transformSelection(t, "Resize");
}

// k for a side entered as `entered` that measured `was`; 1 when it cannot apply.
double sideFactor(double entered, double was) { return entered > 0 && was > noExtent ? entered / was : 1; }

// A new width (horizontal) or height; with the lock on the other side follows
// a real change, and a side without extent never scales.
void commitSide(AppModel& model, double entered, bool lock, bool horizontal) {
    const Rect2 b = model.editing().selectionBounds();
    if (!hasBounds(b)) return;
    const double w0 = b.maxX - b.minX, h0 = b.maxY - b.minY;
    const double k = sideFactor(entered, horizontal ? w0 : h0);
    const double edited = (horizontal ? w0 : h0) <= noExtent ? 1 : k;
    double other = lock && std::abs(k - 1) > sameScale ? k : 1;
    if ((horizontal ? h0 : w0) <= noExtent) other = 1;
    resizeAboutCorner(model, b, horizontal ? edited : other, horizontal ? other : edited);
}

} // namespace

Vec2 originOffset(const JobSetup& job) {
    switch (job.xyOrigin.value) {
    case XYOrigin::bottomLeft: return {0, 0};
    case XYOrigin::bottomRight: return {job.width, 0};
    case XYOrigin::topLeft: return {0, job.height};
    case XYOrigin::topRight: return {job.width, job.height};
    case XYOrigin::center: return {job.width * 0.5, job.height * 0.5};
    }
    return {0, 0};
}

Shown shown(const AppModel& model) {
    const Rect2 b = model.editing().selectionBounds();
    if (!hasBounds(b)) return {};
    const Vec2 o = originOffset(model.document().project().job);
    return {b.minX - o.x, b.minY - o.y, b.maxX - b.minX, b.maxY - b.minY};
}

std::string countText(std::size_t n) { return std::to_string(n) + (n == 1 ? " vector" : " vectors"); }

bool lockOn(const AppModel& model, bool lockAspect) {
    if (const auto m = model.document().project().selectedModel(model.editing().selection())) return m->lockProportions;
    return lockAspect;
}

void commitX(AppModel& model, double x) {
    const Rect2 b = model.editing().selectionBounds();
    if (!hasBounds(b)) return;
    const Vec2 o = originOffset(model.document().project().job);
    const double dx = x + o.x - b.minX;
    if (dx != 0) model.editing().transformSelection(Transform2D::translation(dx, 0), "Move");
}

void commitY(AppModel& model, double y) {
    const Rect2 b = model.editing().selectionBounds();
    if (!hasBounds(b)) return;
    const Vec2 o = originOffset(model.document().project().job);
    const double dy = y + o.y - b.minY;
    if (dy != 0) model.editing().transformSelection(Transform2D::translation(0, dy), "Move");
}

void commitWidth(AppModel& model, double width, bool lock) { commitSide(model, width, lock, true); }

void commitHeight(AppModel& model, double height, bool lock) { commitSide(model, height, lock, false); }

} // namespace quarn::SelectionEditor
