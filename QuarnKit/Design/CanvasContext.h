#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>

#include "QuarnCore/Canvas/CanvasInput.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

class DesignHost;
class GraphicsContext;
class VectorPath;

// What a design tool sees of the canvas view.
class CanvasContext {
public:
    virtual ~CanvasContext() = default;

    virtual DesignHost& host() = 0;
    // View points per millimetre.
    virtual double scale() const = 0;
    // Snapped on pointer moves, unsnapped during drags; none until the pointer was over the canvas.
    virtual std::optional<Vec2> hoverWorld() const = 0;
    virtual QPointF toView(Vec2 world) const = 0;
    virtual Vec2 toWorld(QPointF view) const = 0;
    virtual Vec2 snap(Vec2 world) const = 0;
    virtual double gridStep() const = 0; // mm
    virtual std::optional<Uuid> hitTest(Vec2 world) const = 0;
    virtual void requestRedraw() = 0;
    virtual CanvasInput pointerInput() const { return CanvasInput::mouse; }
    // Design points, converted to view points, appended to the current path.
    virtual void addPolyline(const std::vector<Vec2>& points, bool closed, GraphicsContext& gc) const;
    virtual void drawLabel(const std::string& text, QPointF at) = 0;

    // The pick radius for the pointer in use, view points.
    double pickRadius(double finger, double precise) const;
    // The path's outline in view coordinates, curves kept as curves.
    void addOutline(const VectorPath& path, GraphicsContext& gc) const;

    // Expires with the context: tools that remember a canvas between events
    // check it before they touch the canvas again.
    std::weak_ptr<const void> lifetime() const { return lifetime_; }

private:
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>('\0');
};

// A canvas a tool keeps between events without owning it: none once the
// canvas is gone.
class RememberedCanvas {
public:
    void remember(CanvasContext& canvas) {
        canvas_ = &canvas;
        alive_ = canvas.lifetime();
    }
    CanvasContext* get() const { return alive_.expired() ? nullptr : canvas_; }

private:
    CanvasContext* canvas_ = nullptr;
    std::weak_ptr<const void> alive_;
};

} // namespace quarn
