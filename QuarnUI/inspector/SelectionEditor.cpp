#include "QuarnUI/inspector/SelectionEditor.h"

#include <cmath>

#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn::SelectionEditor {

namespace {

bool hasBounds(const Rect2& b) { return b.minX <= b.maxX && b.minY <= b.maxY; }

// Scales about the lower-left corner, which stays where it is.
void resizeAboutCorner(Editing& editing, const Rect2& b, double sx, double sy) {
    // Shifting there and back need not give the same coordinates, so a scale
    // of 1 must not reach the document as a change.
    if (sx == 1 && sy == 1) return;
    const Transform2D t = Transform2D::translation(b.minX, b.minY)
                              .concatenating(Transform2D::scale(sx, sy))
                              .concatenating(Transform2D::translation(-b.minX, -b.minY));
    editing.transformSelection(t, "Resize");
}

// k for a side entered as `entered` that measured `was`; 1 when it cannot apply.
double sideFactor(double entered, double was) { return entered > 0 && was > noExtent ? entered / was : 1; }

// A new width (horizontal) or height; with the lock on the other side follows
// a real change, and a side without extent never scales.
void commitSide(Editing& editing, double entered, bool lock, bool horizontal) {
    const Rect2 b = editing.selectionBounds();
    if (!hasBounds(b)) return;
    const double w0 = b.maxX - b.minX, h0 = b.maxY - b.minY;
    const double k = sideFactor(entered, horizontal ? w0 : h0);
    const double edited = (horizontal ? w0 : h0) <= noExtent ? 1 : k;
    double other = lock && std::abs(k - 1) > sameScale ? k : 1;
    if ((horizontal ? h0 : w0) <= noExtent) other = 1;
    resizeAboutCorner(editing, b, horizontal ? edited : other, horizontal ? other : edited);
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

Shown shown(const Document& document, const Editing& editing) {
    const Rect2 b = editing.selectionBounds();
    if (!hasBounds(b)) return {};
    const Vec2 o = originOffset(document.project().job);
    return {b.minX - o.x, b.minY - o.y, b.maxX - b.minX, b.maxY - b.minY};
}

std::string countText(std::size_t n) { return std::to_string(n) + (n == 1 ? " vector" : " vectors"); }

bool lockOn(const Document& document, const Editing& editing, bool lockAspect) {
    if (const auto m = document.project().selectedModel(editing.selection())) return m->lockProportions;
    return lockAspect;
}

void commitX(const Document& document, Editing& editing, double x) {
    const Rect2 b = editing.selectionBounds();
    if (!hasBounds(b)) return;
    const Vec2 o = originOffset(document.project().job);
    const double dx = x + o.x - b.minX;
    if (dx != 0) editing.transformSelection(Transform2D::translation(dx, 0), "Move");
}

void commitY(const Document& document, Editing& editing, double y) {
    const Rect2 b = editing.selectionBounds();
    if (!hasBounds(b)) return;
    const Vec2 o = originOffset(document.project().job);
    const double dy = y + o.y - b.minY;
    if (dy != 0) editing.transformSelection(Transform2D::translation(0, dy), "Move");
}

void commitWidth(Editing& editing, double width, bool lock) { commitSide(editing, width, lock, true); }

void commitHeight(Editing& editing, double height, bool lock) { commitSide(editing, height, lock, false); }

} // namespace quarn::SelectionEditor
