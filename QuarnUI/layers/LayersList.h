#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "QuarnCore/Foundation/Cow.h"
#include "QuarnCore/Foundation/CowList.h"
#include "QuarnCore/Project/Project.h"

class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QVBoxLayout;

namespace quarn {

class Document;
class Editing;
class ElidingLabel;
class Layers;
class LayersPanelState;
class ModelChanges;
class PluginHost;
class Toolpaths;
class ViewRequests;

// Vector counts and toolpath lists (cut order) of every layer, worked out in
// one pass and kept while the project's layers, paths and toolpaths stay the same.
class LayerContents {
public:
    // True when a count or a toolpath list differs from the last update.
    bool update(const Project& project);
    std::size_t vectors(const Uuid& layer) const;
    const std::vector<ToolpathSpec>& toolpaths(const Uuid& layer) const;

private:
    void countChunk(const Project& project, std::size_t chunk, int sign);

    Cow<std::vector<Layer>> layers_;
    Cow<std::vector<ToolpathSpec>> toolpathList_;
    CowList<VectorPath> paths_;
    bool known_ = false;
    std::unordered_map<Uuid, std::size_t> layerIndex_;
    // Per chunk of the path list, how many of its paths each layer holds, so a
    // moved path recounts only its chunk.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> chunkCounts_;
    std::vector<std::size_t> vectors_; // by layer index
    std::unordered_map<Uuid, std::vector<ToolpathSpec>> toolpaths_;
};

// "1 toolpath · 1 vector".
QString countsText(std::size_t toolpaths, std::size_t vectors);
// The row is drawn hovered: under the pointer, or named by the launch hook.
bool rowHovered(bool hovering, const Uuid& id, const LayersPanelState& panel);

// A small symbol button of a row, with its help text.
class RowControl : public QToolButton {
public:
    RowControl(const char* name, QWidget* parent);
    void set(const std::string& symbol, const QString& help);
    const std::string& symbol() const { return symbol_; }

private:
    std::string symbol_;
};

// The parts both row kinds share: hover, drag source, drop target.
class LayersRowBase : public QFrame {
    Q_OBJECT
public:
    // What the rows and the list they sit in read and change.
    struct Facets {
        PluginHost& plugins;
        Toolpaths& toolpaths;
        Document& document;
        Editing& editing;
        Layers& layers;
        LayersPanelState& layersPanelState;
        ViewRequests& view;
        ModelChanges& changes;
    };

    LayersRowBase(Facets facets, QWidget* parent);
    bool hovering() const { return hovering_; }
    bool dropTarget() const { return dropTarget_; }
    // The drag's payload, or none while the row may not be dragged.
    virtual QMimeData* dragData() const = 0;
    virtual QPixmap dragPixmap() const = 0;

protected:
    virtual Uuid rowID() const = 0;
    virtual Uuid dropLayer() const = 0;
    virtual std::optional<Uuid> dropBefore() const = 0;
    virtual void refreshHot() = 0;
    bool hot() const;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void paintEvent(QPaintEvent*) override;
    virtual QColor background() const = 0;

    Facets facets_;
    QPoint pressAt_;
    bool pressed_ = false;
    bool hovering_ = false;
    bool dropTarget_ = false;
};

// One layer: colour dot, name, depth badge, state marks and counts, and the
// controls strip while hovered.
class LayerRow : public LayersRowBase {
    Q_OBJECT
public:
    LayerRow(Facets facets, QWidget* parent);
    void show(const Layer& layer, std::size_t index, std::size_t layerCount, std::size_t vectors,
              std::size_t toolpaths, bool active, bool folded);
    const Layer& layer() const { return layer_; }
    QString accessibilityText() const;
    // Named actions for assistive technologies, in their order.
    std::vector<std::pair<QString, std::function<void()>>> accessibilityActions();
    void fillMenu(QMenu& menu);
    void beginRename();
    void finishRename();
    bool renaming() const { return renaming_; }
    bool active() const { return active_; }
    void activate();
    QMimeData* dragData() const override;
    QPixmap dragPixmap() const override;
    static QString laserSummary(const Layer& layer, Units units);

protected:
    Uuid rowID() const override { return layer_.id; }
    Uuid dropLayer() const override { return layer_.id; }
    std::optional<Uuid> dropBefore() const override { return std::nullopt; }
    void refreshHot() override;
    QColor background() const override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    // The name keeps its width first: the counts turn compact, then the name is cut with "…".
    void fitTexts();
    void moveBy(int step);
    void toggleFold();
    void showPopover();

    // What the row was last drawn from; an equal refresh draws nothing.
    struct Drawn {
        Layer layer;
        std::size_t index, layerCount, vectors, toolpaths;
        bool active, folded, dark, hooked, popover;
        Units units;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> drawn_;
    Layer layer_;
    std::size_t index_ = 0, layerCount_ = 1, vectors_ = 0, toolpaths_ = 0;
    bool active_ = false, folded_ = false, renaming_ = false, hasDepth_ = false;
    QLabel* handle_;
    QToolButton* dot_;
    ElidingLabel* name_;
    QLineEdit* edit_;
    QLabel* badge_;
    QLabel* hiddenMark_;
    QLabel* lockedMark_;
    QLabel* counts_;
    QLabel* chevron_;
    QWidget* controls_;
    RowControl *add_, *output_, *visible_, *lock_, *fold_;
    QToolButton* more_;
    QPointer<QFrame> popover_;
};

// One toolpath under its layer: name, "off" or its cut number, its menu.
class LayerToolpathRow : public LayersRowBase {
    Q_OBJECT
public:
    LayerToolpathRow(Facets facets, QWidget* parent);
    void show(const ToolpathSpec& spec, const Layer& layer, std::optional<std::int64_t> number);
    const ToolpathSpec& spec() const { return spec_; }
    QString kindText() const;
    QString accessibilityText() const;
    std::vector<std::pair<QString, std::function<void()>>> accessibilityActions();
    void fillMenu(QMenu& menu);
    QMimeData* dragData() const override;
    QPixmap dragPixmap() const override;

protected:
    Uuid rowID() const override { return spec_.id; }
    Uuid dropLayer() const override { return layer_.id; }
    std::optional<Uuid> dropBefore() const override { return spec_.id; }
    void refreshHot() override;
    QColor background() const override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void changeEvent(QEvent*) override;

private:
    bool isLaser() const;
    bool exported() const;

    struct Drawn {
        ToolpathSpec spec;
        Layer layer;
        std::optional<std::int64_t> number;
        bool exported, laser, dark, hooked;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> drawn_;
    ToolpathSpec spec_;
    Layer layer_;
    std::optional<std::int64_t> number_;
    QLabel* handle_;
    ElidingLabel* name_;
    QLabel* badge_;
    QToolButton* more_;
};

// Every layer's row, each followed by its toolpath rows unless folded. Rows
// are kept by id across refreshes, so rename, hover and drop state survive.
class LayersList : public QWidget {
    Q_OBJECT
public:
    using Facets = LayersRowBase::Facets;

    LayersList(Facets facets, bool floating, QWidget* parent = nullptr);
    void refresh();
    LayerRow* layerRow(const Uuid& id) const;
    LayerToolpathRow* toolpathRow(const Uuid& id) const;
    // The rows in their shown order.
    std::vector<QWidget*> rows() const { return order_; }

private:
    Facets facets_;
    bool floating_;
    QVBoxLayout* column_;
    LayerContents contents_;
    struct Inputs {
        std::set<Uuid> folded;
        std::optional<Uuid> active, hover, adding;
        Units units;
        bool dark;
        bool operator==(const Inputs&) const = default;
    };
    std::optional<Inputs> inputs_;
    std::map<Uuid, LayerRow*> layerRows_;
    std::map<Uuid, LayerToolpathRow*> toolpathRows_;
    std::vector<QWidget*> order_;
};

// Rows' accessibility: one element with its label, selected state and named actions.
void installLayersAccessibility();

} // namespace quarn
