#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QObject>

#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/CanvasDecoration.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignTool.h"
#include "QuarnVectorToolsPlugin/Dimension.h"

class QWidget;

namespace quarn {

class DesignHost;
class SettingsStore;

// Measures between two points, the ends snapping to vector nodes, and keeps
// measurements as dimensions when asked. Also selects, moves, re-kinds and
// deletes kept dimensions; each change is one step of the host's history.
class MeasureTool : public QObject, public DesignTool {
    Q_OBJECT
public:
    static inline const std::string toolID = "com.quarn.vector.measure";
    static inline const std::string keepKey = "measure.keep";
    static inline const std::string kindKey = "measure.kind";
    static constexpr double fingerReach = 18; // view points
    static constexpr double preciseReach = 8;
    static constexpr double shortestMeasure = 3;
    static constexpr double keptOffset = 14;

    // The options panel, installed by the widget library.
    static inline std::function<QWidget*(MeasureTool&, QWidget*)> panelFactory;

    std::string id() const override { return toolID; }
    std::string label() const override { return "Measure"; }
    std::string symbol() const override { return "lines.measurement.horizontal"; }
    std::string hint() const override;
    std::optional<ToolOptions> optionsView() override;

    void activate(CanvasContext& canvas) override;
    void deactivate(CanvasContext& canvas) override;
    void mouseDown(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseDragged(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseUp(const ToolEvent& event, CanvasContext& canvas) override;
    bool keyDown(const ToolKey& key, CanvasContext& canvas) override;
    void drawOverlay(GraphicsContext& gc, CanvasContext& canvas) override;

    // Observed state.
    bool keep() const { return keep_; }
    void setKeep(bool keep);
    Dimension::Kind kind() const { return kind_; }
    // Also gives the selected dimension the kind.
    void setKind(Dimension::Kind kind);
    const std::optional<std::string>& readout() const { return readout_; }
    const std::optional<Uuid>& selectedDimension() const { return selectedDimension_; }
    int dimensionCount() const { return dimensionCount_; }

    Dimension::Anchor anchor(const ToolEvent& event, CanvasContext& canvas) const;
    std::optional<Uuid> dimensionHit(Vec2 world, CanvasContext& canvas) const;
    void deleteSelected();
    void setKindOfSelected(Dimension::Kind kind);
    void removeAll();

Q_SIGNALS:
    void optionsChanged();

private:
    struct Measuring {
        Dimension::Anchor start;
        Vec2 end;
    };
    struct MovingDimension {
        Uuid id;
        Project before;
        bool moved = false;
    };

    CanvasContext* canvas() const;
    void remember(CanvasContext& canvas);
    void readSettings(DesignHost& host);
    void setReadout(std::optional<std::string> text);
    void setSelectedDimension(std::optional<Uuid> id);
    void refreshCount(const Project& project);
    // One step: the stored set through `change`, written back in place.
    void editDimensions(DesignHost& host, const std::function<void(DimensionSet&)>& change);

    bool keep_ = false;
    Dimension::Kind kind_ = Dimension::Kind::aligned;
    std::optional<std::string> readout_;
    std::optional<Uuid> selectedDimension_;
    int dimensionCount_ = 0;
    std::variant<std::monostate, Measuring, MovingDimension> drag_;
    std::optional<std::pair<Vec2, Vec2>> last_;
    SettingsStore* settings_ = nullptr;
    RememberedCanvas canvas_;
};

// Draws the project's kept dimensions: extension lines, the dimension line,
// arrowheads and the length in the job's units.
class DimensionDecoration : public CanvasDecoration {
public:
    static inline const std::string decorationID = "com.quarn.vector.dimensions";
    static constexpr double extensionGap = 3;      // view points
    static constexpr double extensionOvershoot = 4;
    static constexpr double arrowLength = 7;
    static constexpr double arrowHalfWidth = 2.5;
    static constexpr double shortestArrowedLine = 12;

    std::string id() const override { return decorationID; }
    void draw(GraphicsContext& gc, CanvasContext& canvas) override;
};

} // namespace quarn
