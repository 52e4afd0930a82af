#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QWidget>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Toolpaths/ZZeroAdvice.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnUI/model/ToolpathSuggestion.h"

class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

#include "QuarnCore/Layers/ToolpathMachines.h"

namespace quarn {

class Document;
class Editing;
class ElidingLabel;
class Exports;
class Generation;
class ModelChanges;
class PluginHost;
class ShownRowsLayout;
class Toolpaths;
class ViewRequests;


// The sentence about toolpaths that could not be calculated, with a button
// that deletes them; the button sits under the text when stacked.
class FailedToolpathsLine : public QWidget {
    Q_OBJECT
public:
    FailedToolpathsLine(const QString& text, std::int64_t count, bool stacked, std::function<void()> remove,
                        QWidget* parent = nullptr);
    void set(const QString& text, std::int64_t count);
    QLabel* textLabel() const { return text_; }
    QPushButton* deleteButton() const { return button_; }

private:
    QLabel* text_;
    QPushButton* button_;
};

// The menu item that moves a toolpath to another layer comes from the layers
// panel; until it is installed the item shows disabled. A row hands it the
// facets it was built from.
using MoveToLayerMenuFactory =
    std::function<QMenu*(const Document&, Toolpaths&, ModelChanges&, const ToolpathSpec&, QWidget* parent)>;
void setMoveToLayerMenuFactory(MoveToLayerMenuFactory factory);
// The installed factory; empty until installed.
const MoveToLayerMenuFactory& moveToLayerMenu();

// What every row of a refresh reads of the model, read once: the cut-order
// numbers and the Z-zero advice (each costs a pass over the whole job).
struct ToolpathListReads {
    std::map<Uuid, std::int64_t> numbers;
    std::optional<ZZeroAdvice> zZero; // none while dismissed
    static ToolpathListReads of(const Toolpaths& toolpaths, const Exports& exports);
};

// One toolpath: its line (tick, cut number, name, bit and depth, layer,
// status, show and delete), the notices under it, and its context menu.
// Rows are reused: update() refills them from the model.
class ToolpathRow : public QFrame {
    Q_OBJECT
public:
    struct Facets {
        const PluginHost& plugins;
        Toolpaths& toolpaths;
        Generation& generation;
        const Exports& exports;
        Document& document;
        Editing& editing;
        ViewRequests& view;
        ModelChanges& changes;
    };

    ToolpathRow(Facets facets, std::function<void()> editOnTap, QWidget* parent = nullptr);
    // False, touching no widget, when nothing the row shows has changed.
    bool update(const ToolpathSpec& spec, std::optional<std::int64_t> orderNumber,
                const std::optional<ZZeroAdvice>& zZero);

    const ToolpathSpec& spec() const { return spec_; }
    bool isLaser() const;
    bool layerOutputOff() const;
    QCheckBox* exportToggle() const { return export_; }
    QLabel* numberLabel() const { return number_; }
    ElidingLabel* nameLabel() const { return name_; }
    QLabel* adviceDot() const { return dot_; }
    QLabel* outputOffBadge() const { return outputOff_; }
    QWidget* layerLine() const { return layerLine_; }
    ElidingLabel* layerLabel() const { return layerName_; }
    QLabel* layerLock() const { return layerLock_; }
    QLabel* layerHidden() const { return layerHidden_; }
    QLabel* detailLabel() const { return detail_; }
    QLabel* statusLabel() const { return status_; }
    QWidget* busyIndicator() const { return busy_; }
    QToolButton* visibleButton() const { return eye_; }
    QToolButton* deleteButton() const { return trash_; }
    // The notices under the line; none while absent.
    QLabel* errorText() const { return errorText_; }
    QLabel* warningText() const { return warningText_; }
    QWidget* focusCard() const { return focusCard_; }
    QWidget* suggestionBox() const { return suggestion_; }
    QWidget* zZeroCard() const { return zZero_; }
    // The context menu as it would open now.
    QMenu* makeMenu(QWidget* parent);
    double lineOpacity() const;
    QWidget* line() const { return line_; }

protected:
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Everything update() reads of the model, to tell when it has news.
    struct Inputs {
        ToolpathSpec spec;
        std::optional<std::int64_t> number;
        std::uint64_t resultRevision = 0;
        std::optional<std::string> error;
        std::optional<std::vector<BitAdvisor::Finding>> advice;
        std::optional<ToolpathSuggestion> suggestion;
        std::optional<ZZeroAdvice> zZero;
        std::optional<Layer> layer;
        std::size_t layers = 0;
        JobSetup job;
        bool laser = false, computing = false, autoRecalcPending = false, zZeroDismissed = false;
        double seconds = 0;
        bool operator==(const Inputs&) const = default;
    };
    Inputs inputs(const ToolpathSpec& spec, std::optional<std::int64_t> orderNumber,
                  const std::optional<ZZeroAdvice>& zZero) const;
    void refreshNotices(const std::optional<ZZeroAdvice>& zZero);

    Facets facets_;
    std::function<void()> editOnTap_;
    ToolpathSpec spec_;
    std::optional<std::int64_t> number_n_;
    QWidget* line_;
    QGraphicsOpacityEffect* opacity_;
    QVBoxLayout* column_;
    QCheckBox* export_;
    QLabel* number_;
    ElidingLabel* name_;
    QLabel* dot_;
    QLabel* outputOff_;
    QWidget* layerLine_;
    QLabel* swatch_;
    ElidingLabel* layerName_;
    QLabel* layerLock_;
    QLabel* layerHidden_;
    QLabel* detail_;
    QLabel* status_;
    QWidget* busy_;
    QToolButton* eye_;
    QToolButton* trash_;
    QLabel* errorText_ = nullptr;
    QLabel* warningText_ = nullptr;
    QWidget* focusCard_ = nullptr;
    QWidget* suggestion_ = nullptr;
    QWidget* zZero_ = nullptr;
    std::string noticeKey_;
    std::optional<Inputs> shown_; // none until filled, and after a palette or style change
};

// The rows of one machine's toolpaths, with the order hint above them and
// the estimated time below.
class MachineToolpathList : public QWidget {
    Q_OBJECT
public:
    // With editOnTap a single click on a row calls it; without, a double click edits.
    using Facets = ToolpathRow::Facets;

    MachineToolpathList(Facets facets, MachineKind kind, std::function<void(const Uuid&)> editOnTap = {},
                        QWidget* parent = nullptr);
    // The model's reads are made once by the caller and shared by every list.
    void update(const std::vector<ToolpathSpec>& specs, const ToolpathListReads& reads);

    // The hint's "Cut Order" is a link in its text.
    QLabel* orderHint() const { return hint_; }
    QLabel* timeLine() const { return time_; }
    std::vector<ToolpathRow*> rows() const;
    ToolpathRow* row(const Uuid& id) const;
    // Rows refilled since the list was made: a burst of results refills the
    // rows they change, not every row at each.
    std::size_t refills() const { return refills_; }

private:
    Facets facets_;
    MachineKind kind_;
    std::function<void(const Uuid&)> editOnTap_;
    QLabel* hint_;
    ShownRowsLayout* rowsLayout_;
    QLabel* time_;
    std::map<Uuid, ToolpathRow*> rows_;
    std::vector<Uuid> order_;
    std::size_t refills_ = 0;
};

} // namespace quarn
