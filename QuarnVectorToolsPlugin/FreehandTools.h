#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/VectorPath.h"
#include "QuarnKit/Design/DesignTool.h"

class QWidget;

namespace quarn {

class SettingsStore;

// Draws by dragging: the pointer's track is closed when it ends near its
// start, simplified and fitted, and smoothed when the user asked for that,
// the unsmoothed path kept for Remove Smoothing. One "Draw" step a stroke.
class FreehandTool : public DesignTool {
public:
    static inline const std::string toolID = "com.quarn.vector.freehand";
    // View points.
    static constexpr double minimumStep = 1;
    static constexpr double shortestStroke = 6;
    static constexpr std::size_t closingPoints = 8;
    static constexpr double closingGap = 12;
    static constexpr double closingLength = 4 * closingGap;
    static constexpr double simplifyTolerance = 0.5;
    static constexpr double fitCornerAngle = 40; // degrees
    static constexpr double cleanTolerance = 1e-6;
    static constexpr double lineWidth = 1.5;

    // The smoothing preferences panel, installed by the widget library.
    static inline std::function<QWidget*(QWidget*)> panelFactory;

    std::vector<Vec2> stroke; // world points of the stroke being drawn

    std::string id() const override { return toolID; }
    std::string label() const override { return "Freehand"; }
    std::string symbol() const override { return "pencil.and.scribble"; }
    std::string hint() const override;
    std::optional<ToolOptions> optionsView() override;

    void deactivate(CanvasContext& canvas) override;
    void mouseDown(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseDragged(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseUp(const ToolEvent& event, CanvasContext& canvas) override;
    void drawOverlay(GraphicsContext& gc, CanvasContext& canvas) override;

    // The finished path of a stroke; smoothing below 1 means none, above 3 counts as 3.
    // None when too few points are left.
    static std::optional<VectorPath> finish(std::vector<Vec2> stroke, double pointSize, int smoothing);
    // View points of smoothing for a strength.
    static double smoothingAmount(int strength);

private:
    void commit(CanvasContext& canvas);
};

// Draws a smooth curve through clicked points. Clicking the first point
// closes it; a double-click or Return finishes it open.
class CurveTool : public DesignTool {
public:
    static inline const std::string toolID = "com.quarn.vector.curve";
    static constexpr double fingerReach = 18; // view points
    static constexpr double preciseReach = 8;
    static constexpr double previewTolerance = 0.01; // mm
    static constexpr double markerSize = 7;           // view points
    static constexpr double lineWidth = 1.5;
    static constexpr double closingOutline = 2.5;

    std::vector<Vec2> points; // committed clicks, world

    std::string id() const override { return toolID; }
    std::string label() const override { return "Curve"; }
    std::string symbol() const override { return "point.bottomleft.forward.to.point.topright.scurvepath"; }
    std::string hint() const override;

    void deactivate(CanvasContext& canvas) override;
    void mouseDown(const ToolEvent& event, CanvasContext& canvas) override;
    bool keyDown(const ToolKey& key, CanvasContext& canvas) override;
    void drawOverlay(GraphicsContext& gc, CanvasContext& canvas) override;

private:
    bool closes(Vec2 at, const CanvasContext& canvas) const;
    void finishCurve(bool closed, CanvasContext& canvas);
};

} // namespace quarn
