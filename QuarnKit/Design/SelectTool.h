#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/DesignTool.h"

namespace quarn {

class DesignHost;

// The default canvas tool: picks whole groups, box-selects, moves, resizes
// with eight square handles and rotates with a round one. Every move, resize
// and rotation is one live edit, so one undo step.
class SelectTool : public DesignTool {
public:
    // A side of the selection box per axis (-1 the minimum side, 1 the
    // maximum, 0 the middle), or the rotate handle.
    struct Handle {
        enum class Kind { scale, rotate };
        Kind kind = Kind::scale;
        int x = 0;
        int y = 0;

        static constexpr Handle scaleHandle(int x, int y) { return {Kind::scale, x, y}; }
        static constexpr Handle rotateHandle() { return {Kind::rotate, 0, 0}; }
        bool isRotate() const { return kind == Kind::rotate; }
        bool operator==(const Handle&) const = default;
    };
    struct PlacedHandle {
        Handle handle;
        QPointF position; // view points
    };

    static inline const std::string toolID = "select";
    static constexpr double handleSize = 8;     // view points
    static constexpr double rotateOffset = 26;  // view points beyond the box
    static constexpr double activeHandleSize = 11;
    static constexpr double fingerPickRadius = 16;
    static constexpr double precisePickRadius = 7;
    static constexpr double minimumMarquee = 3; // view points
    static constexpr double readoutOffset = 14; // view points

    std::string id() const override { return toolID; }
    std::string label() const override { return "Select"; }
    std::string symbol() const override { return "cursorarrow"; }
    std::string hint() const override;

    void deactivate(CanvasContext& canvas) override;
    void mouseDown(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseDragged(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseUp(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseMoved(const ToolEvent& event, CanvasContext& canvas) override;
    void drawOverlay(GraphicsContext& gc, CanvasContext& canvas) override;

    std::optional<Handle> hovered() const { return hovered_; }
    bool isDragging() const { return !std::holds_alternative<Idle>(drag_); }
    // The nine handles of a box in view coordinates: eight scale handles, then rotate.
    static std::vector<PlacedHandle> handlePoints(const Rect2& box, const CanvasContext& canvas);

private:
    struct Idle {};
    struct Marquee {
        Vec2 start;
        Vec2 current;
    };
    struct Moving {
        Vec2 start;
        Project before;
        Vec2 last;
    };
    struct Transforming {
        Handle handle;
        Vec2 start;
        Rect2 box;
        Project before;
        bool moved = false;
        std::string readout;
    };
    using Drag = std::variant<Idle, Marquee, Moving, Transforming>;

    static std::optional<Rect2> selectionBox(const DesignHost& host);
    std::optional<Handle> handleAt(QPointF view, CanvasContext& canvas) const;
    void dragMoving(Moving& m, const ToolEvent& event, CanvasContext& canvas);
    void dragTransforming(Transforming& t, const ToolEvent& event, CanvasContext& canvas);

    Drag drag_ = Idle{};
    std::optional<Handle> hovered_;
};

} // namespace quarn
