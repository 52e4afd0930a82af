#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "QuarnKit/Design/DesignTool.h"

class QWidget;

namespace quarn {

// Cuts a stray bump off a placed 3D model: the user loops round it and every
// model cell inside the loop goes, with the scraps the cut leaves. One
// "Trim 3D Model" step a loop.
class ModelTrimTool : public QObject, public DesignTool {
    Q_OBJECT
public:
    static inline const std::string toolID = "com.quarn.vector.trim-model";
    static inline const std::string stepLabel = "Trim 3D Model";
    static inline const std::string noModelNote = "There is no 3D model to trim.";
    static inline const std::string nothingInsideNote = "Nothing of a 3D model was inside that loop.";
    // A loop keeps at most this many points; later moves are dropped and the loop still closes.
    static constexpr std::size_t maxLoopPoints = 100'000;
    static constexpr double lineWidth = 1.5; // view points

    // The options panel, installed by the widget library.
    static inline std::function<QWidget*(ModelTrimTool&, QWidget*)> panelFactory;

    std::vector<Vec2> stroke; // the loop being drawn, world

    std::string id() const override { return toolID; }
    std::string label() const override { return "Trim"; }
    std::string symbol() const override { return "scissors"; }
    std::string hint() const override;
    std::optional<ToolOptions> optionsView() override;

    void deactivate(CanvasContext& canvas) override;
    void mouseDown(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseDragged(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseUp(const ToolEvent& event, CanvasContext& canvas) override;
    void drawOverlay(GraphicsContext& gc, CanvasContext& canvas) override;

    const std::optional<std::string>& note() const { return note_; }

Q_SIGNALS:
    void optionsChanged();

private:
    void setNote(std::optional<std::string> note);
    void trim(CanvasContext& canvas);

    std::optional<std::string> note_;
};

} // namespace quarn
