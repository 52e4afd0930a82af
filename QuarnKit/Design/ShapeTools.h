/*
 * Declares the drag-drawn shapes and the click-drawn polyline. Each shape class supplies an
 * outline, and the round ones a curve as well, while the shared base runs the drag, the preview
 * and the commit. The polyline handles its own mouse and key input because its state spans several
 * clicks. Only the polygon has a setting, which it exposes as an options row and announces with a
 * signal.
 */
#pragma once

#include <memory>
#include <vector>

#include <QObject>

#include "QuarnKit/Design/DesignTool.h"

namespace quarn {

class DesignToolRegistry;

// Drag corner to corner; stored as its four corners.
class RectangleTool : public ShapeDrawingTool {
public:
    std::string id() const override { return "rectangle"; }
    std::string label() const override { return "Rectangle"; }
    std::string symbol() const override { return "rectangle"; }
    std::string hint() const override { return "Drag corner to corner."; }
    std::optional<Shape> shape(Vec2 from, Vec2 to) const override;
};

// Drag from the centre; the path keeps its two-arc curve.
class CircleTool : public ShapeDrawingTool {
public:
    std::string id() const override { return "circle"; }
    std::string label() const override { return "Circle"; }
    std::string symbol() const override { return "circle"; }
    std::string hint() const override { return "Drag from the center outward."; }
    std::optional<Shape> shape(Vec2 from, Vec2 to) const override;
    // Committed in place of the outline, so the path stays round instead of becoming many short
    // lines.
    std::optional<PathCurve> curve(Vec2 from, Vec2 to) const override;
    // Shows the radius instead of the base label's width and height.
    std::string dimensionLabel(Vec2 from, Vec2 to, Units units) const override {
        return radiusLabel(from, to, units);
    }
};

// Fits the box between the two drag corners and keeps the base label of width by height. The
// outline is flattened from the curve, and the curve is what gets stored.
class EllipseTool : public ShapeDrawingTool {
public:
    std::string id() const override { return "ellipse"; }
    std::string label() const override { return "Ellipse"; }
    std::string symbol() const override { return "oval"; }
    std::string hint() const override { return "Drag corner to corner."; }
    std::optional<Shape> shape(Vec2 from, Vec2 to) const override;
    std::optional<PathCurve> curve(Vec2 from, Vec2 to) const override;
};

// Drag from the centre; the first corner lies under the pointer.
class PolygonTool : public QObject, public ShapeDrawingTool {
    Q_OBJECT
public:
    // Lower bound for the options stepper; shape separately draws a triangle for anything below 4.
    static constexpr int minimumSides = 3;
    static constexpr int maximumSides = 64;

    std::string id() const override { return "polygon"; }
    std::string label() const override { return "Polygon"; }
    std::string symbol() const override { return "hexagon"; }
    std::string hint() const override { return "Drag from the center outward."; }
    std::optional<ToolOptions> optionsView() override;
    std::optional<Shape> shape(Vec2 from, Vec2 to) const override;
    std::string dimensionLabel(Vec2 from, Vec2 to, Units units) const override {
        return radiusLabel(from, to, units);
    }

    int sides() const { return sides_; }
    // Takes effect at the next shape call, so a drag in progress changes while paths already added
    // keep their corners.
    void setSides(int sides);

Q_SIGNALS:
    // Needs the QObject base, which moc requires to come first in the base list.
    void optionsChanged();

private:
    int sides_ = 6;
};

// Click to place points; closes on the first point, finishes on a double-click or Return.
class PolylineTool : public DesignTool {
public:
    static constexpr double closeDistance = 8; // view points
    // In world units, unlike closeDistance, so the cleaning of a stored path does not depend on
    // the zoom.
    static constexpr double cleanTolerance = 1e-6;

    std::string id() const override { return "polyline"; }
    std::string label() const override { return "Polyline"; }
    std::string symbol() const override { return "scribble"; }
    std::string hint() const override {
        return "Click to add points. Click the first point to close, double-click or Return to finish.";
    }
    void deactivate(CanvasContext& canvas) override;
    void mouseDown(const ToolEvent& event, CanvasContext& canvas) override;
    bool keyDown(const ToolKey& key, CanvasContext& canvas) override;
    void drawOverlay(GraphicsContext& gc, CanvasContext& canvas) override;

    const std::vector<Vec2>& points() const { return points_; }

private:
    // Takes the placed points whether or not they make a path, so the next click starts afresh.
    void finish(bool closed, CanvasContext& canvas);

    std::vector<Vec2> points_;
};

// The six tools every canvas starts with.
struct BuiltinDesignTools {
    // Select, Rectangle, Circle, Ellipse, Polygon (6 sides), Polyline.
    static std::vector<std::shared_ptr<DesignTool>> make();
    // Registers fresh instances in the order make lists them.
    static void registerIn(DesignToolRegistry& registry);
};

} // namespace quarn
