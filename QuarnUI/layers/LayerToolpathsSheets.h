#pragma once

#include <set>

#include <QDialog>

#include "QuarnCore/Project/LaserDepthOptions.h"
#include "QuarnCore/Layers/LayerDepthRow.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathKind.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class Document;
class ModelChanges;
class PluginHost;
class StepperRow;
class Stores;
class Toolpaths;
class ToolSearchField;

// One router toolpath per chosen layer, of one type and one bit, each cut to
// its layer's depth.
class RouterLayerToolpathsSheet : public QDialog {
    Q_OBJECT
public:
    struct Facets {
        PluginHost& plugins;
        Stores& stores;
        Toolpaths& toolpaths;
        const Document& document;
        ModelChanges& changes;
    };

    RouterLayerToolpathsSheet(Facets facets, QWidget* parent = nullptr);
    static QString kindLabel(const ToolpathKind& kind, const ToolpathRegistry& registry);
    // Rows with a depth and no reason, shallow first; the others in layer order.
    std::vector<LayerDepthRow> availableRows() const;
    std::vector<LayerDepthRow> unavailableRows() const;
    std::vector<LayerDepthRow> blockedRows() const;
    int count() const;
    QString createTitle() const;
    void setKind(const ToolpathKind& kind);
    void setTicked(const Uuid& layer, bool on);
    void allowTooDeep(const Uuid& layer);
    const ToolpathKind& kind() const { return kind_; }
    const Tool& tool() const { return tool_; }
    QPushButton* createButton() const { return create_; }
    QComboBox* typePicker() const { return type_; }
    ToolSearchField* toolSearch() const { return search_; }
    void refresh();

private:
    void openingDefaults();
    void create();

    Facets facets_;
    std::set<Uuid> ticked_, allowTooDeep_;
    ToolpathKind kind_{"pocket"};
    Tool tool_;
    QVBoxLayout* layers_;
    QWidget* layersBox_;
    QComboBox* type_;
    QLabel* bitName_;
    QLabel* bitDetail_;
    ToolSearchField* search_;
    QWidget* warningsBox_;
    QVBoxLayout* warnings_;
    QPushButton* create_;
};

// Laser toolpaths from the layers, with depths turned into power or passes and
// a live preview on a copy of the project.
class LaserLayerToolpathsSheet : public QDialog {
    Q_OBJECT
public:
    struct PreviewLine {
        Layer layer;
        double depth = 0;
    };
    LaserLayerToolpathsSheet(Toolpaths& toolpaths, const Document& document, ModelChanges& changes,
                             QWidget* parent = nullptr);
    std::vector<PreviewLine> preview() const;
    // "20%" or "2 passes" for a preview line.
    QString work(const PreviewLine& line) const;
    QString explanation() const;
    void setMode(LaserDepthMode mode);
    void setPasses(std::int64_t passes);
    void setUseDepths(bool on);
    void setLaser(const Tool& tool);
    std::int64_t passes() const { return options_.passes; }
    QPushButton* createButton() const { return create_; }
    void refresh();

private:
    void create();

    Toolpaths& toolpaths_;
    const Document& document_;
    std::vector<Tool> lasers_;
    Tool laser_;
    bool useDepths_ = true;
    LaserDepthOptions options_;
    QComboBox* laserPicker_;
    QCheckBox* useDepthsBox_;
    QWidget* depthControls_;
    QComboBox* modePicker_;
    StepperRow* passesRow_;
    QLabel* explanation_;
    QWidget* previewBox_;
    QVBoxLayout* previewLines_;
    QPushButton* create_;
};

// Offers both sheets to the window's presentations.
void registerLayerSheets(bool replacing = false);

} // namespace quarn
