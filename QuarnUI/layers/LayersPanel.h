#pragma once

#include <QWidget>

#include "QuarnCore/Panels/PanelLayout.h"
#include "QuarnUI/layers/LayersList.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace quarn {

class TaskQueue;
class FloatingPanelPill;
class PanelCollapseButton;

// The Design tab's Layers section: the docked panel (header, list, footer)
// while docked and shown, else a row that docks or shows it.
class LayersPanel : public QWidget {
    Q_OBJECT
public:
    using Facets = LayersList::Facets;

    explicit LayersPanel(Facets facets, QWidget* parent = nullptr);
    void refresh();
    LayersList* list() const { return list_; }
    QPushButton* placeholderButton() const { return placeholderButton_; }
    QCheckBox* colorByLayer() const { return colorByLayer_; }
    QToolButton* moveSelection() const { return moveSelection_; }

private:
    Facets facets_;
    QWidget* docked_;
    QWidget* placeholder_;
    QPushButton* placeholderButton_;
    LayersList* list_;
    QCheckBox* colorByLayer_;
    QToolButton* moveSelection_;
};

// The panel over the canvas: a card with the list, or folded into a pill;
// anchored to a corner of the work area and dragged anywhere inside it.
class FloatingLayersPanel : public QWidget {
    Q_OBJECT
public:
    using Facets = LayersList::Facets;

    static constexpr int cardWidth = 260;
    FloatingLayersPanel(Facets facets, TaskQueue& clock, QWidget* parent);
    const Facets& facets() const { return facets_; }
    // Sizes and places itself in its parent for the margins.
    void place(const PanelMargins& margins);
    void refresh();
    static int listHeight(double contentHeight, double areaHeight, const PanelMargins& margins);
    FloatingPanelPill* pill() const { return pill_; }
    QWidget* card() const { return card_; }
    QScrollArea* scroll() const { return scroll_; }
    LayersList* list() const { return list_; }
    PanelCollapseButton* collapseButton() const { return collapse_; }
    QWidget* grabBar() const { return grab_; }
    // The hook's menu, while it is shown.
    class QMenu* hookMenu() const { return hookMenu_; }
    // Where the hook asked the menu to open, in global coordinates (the
    // toolkit may shift it to keep it on the screen).
    QPoint hookPoint() const { return hookPoint_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void startHook();
    void popUpHookMenu();

    Facets facets_;
    TaskQueue& clock_;
    FloatingPanelPill* pill_ = nullptr;
    QWidget* card_;
    QWidget* grab_;
    PanelCollapseButton* collapse_ = nullptr;
    QScrollArea* scroll_;
    LayersList* list_;
    QPoint pressGlobal_;
    QPoint pressOrigin_;
    bool pressed_ = false;
    bool dragging_ = false;
    bool overGrab_ = false;
    bool pillState_ = false;
    int lastCount_ = -1;
    QSize areaSize_;
    PanelMargins margins_;
    QMenu* hookMenu_ = nullptr;
    QPoint hookPoint_;
};

} // namespace quarn
