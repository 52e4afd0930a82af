#pragma once

#include <optional>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnKit/Design/DesignTool.h"

namespace quarn {

class Texts;

// Starts a new text: a click on empty space places straight text whose
// baseline starts there, a click on a path runs the text along it. It only
// hands the placement to the application model, which shows the Text sheet.
class TextTool : public DesignTool {
public:
    static inline const std::string toolID = "text";
    // The highlight of the path under the pointer, view points.
    static constexpr double highlightWidth = 3;
    static constexpr double highlightAlpha = 0.9;

    explicit TextTool(Texts& texts) : texts_(texts) {}

    std::string id() const override { return toolID; }
    std::string label() const override { return "Text"; }
    std::string symbol() const override { return "textformat"; }
    std::string hint() const override {
        return "Click where the text's baseline should start, or click a line or circle to run the text along it.";
    }

    void deactivate(CanvasContext&) override { hoverCurve_.reset(); }
    void mouseDown(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseMoved(const ToolEvent& event, CanvasContext& canvas) override;
    void drawOverlay(GraphicsContext& gc, CanvasContext& canvas) override;

    const std::optional<Uuid>& hoverCurve() const { return hoverCurve_; }

private:
    Texts& texts_;
    std::optional<Uuid> hoverCurve_;
};

} // namespace quarn
