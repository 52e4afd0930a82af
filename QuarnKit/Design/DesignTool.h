#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnKit/Design/ToolEvent.h"
#include "QuarnKit/Design/ToolOptions.h"

namespace quarn {

class CanvasContext;
class GraphicsContext;

// One entry a tool adds to the canvas's context menu; run on the main thread.
struct ToolMenuItem {
    std::string title;
    bool enabled = true;
    std::function<void()> run;
};

// The two points of a drag a shape tool is drawing.
struct ShapeDrag {
    Vec2 start;
    Vec2 current;
    bool operator==(const ShapeDrag&) const = default;
};

// A canvas tool. One instance lives as long as its registry and keeps its
// gesture state between events; everything runs on the main thread.
class DesignTool {
public:
    virtual ~DesignTool() = default;

    virtual std::string id() const = 0;
    virtual std::string label() const = 0;
    virtual std::string symbol() const = 0;
    virtual std::string hint() const = 0;
    // The tool's settings panel, when it has one.
    virtual std::optional<ToolOptions> optionsView() { return std::nullopt; }

    // Alt at a press pans the canvas unless the tool claims that press for
    // itself (the node tool's handles: Alt there makes a corner).
    virtual bool claimsAltPress(Vec2 world, CanvasContext&) {
        (void)world;
        return false;
    }

    virtual void activate(CanvasContext&) {}
    virtual void deactivate(CanvasContext&) {}
    virtual void mouseDown(const ToolEvent&, CanvasContext&) {}
    virtual void mouseDragged(const ToolEvent&, CanvasContext&) {}
    virtual void mouseUp(const ToolEvent&, CanvasContext&) {}
    virtual void mouseMoved(const ToolEvent&, CanvasContext&) {}
    // True when handled; false lets the canvas apply its own keys.
    virtual bool keyDown(const ToolKey&, CanvasContext&) { return false; }
    // In view coordinates, inside a save and restore of the context.
    virtual void drawOverlay(GraphicsContext&, CanvasContext&) {}
    virtual std::vector<ToolMenuItem> contextMenuItems(Vec2 world, CanvasContext&) {
        (void)world;
        return {};
    }
};

// A tool that draws one shape with one drag.
class ShapeDrawingTool : public DesignTool {
public:
    struct Shape {
        std::vector<Vec2> points;
        bool closed = true;
    };

    std::optional<ShapeDrag> shapeDrag;

    virtual std::optional<Shape> shape(Vec2 from, Vec2 to) const = 0;
    // A shape with a curve keeps it on the added path.
    virtual std::optional<PathCurve> curve(Vec2 from, Vec2 to) const {
        (void)from;
        (void)to;
        return std::nullopt;
    }
    // Width by height unless the tool measures otherwise.
    virtual std::string dimensionLabel(Vec2 from, Vec2 to, Units units) const;

    // "40.00 × 25.00 mm" for the absolute differences.
    static std::string sizeLabel(double width, double height, Units units);
    // "R 12.50 mm" for the distance between the points.
    static std::string radiusLabel(Vec2 from, Vec2 to, Units units);

    void deactivate(CanvasContext& canvas) override;
    void mouseDown(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseDragged(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseUp(const ToolEvent& event, CanvasContext& canvas) override;
    void drawOverlay(GraphicsContext& gc, CanvasContext& canvas) override;

    // A drag at most this long on screen adds nothing, view points.
    static constexpr double minimumDrag = 2;
    static constexpr double overlayLineWidth = 1.2;
};

} // namespace quarn
