#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Preview/PreviewContent.h"
#include "QuarnCore/Preview/PreviewFraming.h"
#include "QuarnUI/preview/PreviewBuilds.h"

class QLabel;
class QToolButton;
class QHBoxLayout;

namespace quarn {

class AdviceCard;
class ComputeBudgetProvider;
class CutAnimationBar;
class CutAnimationController;
class Document;
class Editing;
class Exports;
class Generation;
class Machines;
class ModelChanges;
class PreviewGLWidget;
class SettingsStore;
class TaskQueue;
class ViewRequests;

// The 3D mode of the main window: the carved stock of the visible results,
// rebuilt whenever its key changes, with the caption, the advice, the tile
// picker and the controls (recalculate, simulate, dimensions, quality) over
// it. Without an OpenGL 3.3 context it says so in one line; the controls
// keep working.
class PreviewView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* qualityKey = "preview.quality";
    static constexpr const char* noOpenGLText = "The 3D preview needs OpenGL 3.3.";
    static constexpr const char* wholeJobKey = "simulate.wholeJob";
    static constexpr const char* playKey = "simulate.play";

    // What the cut animation may spend: cells, vertices along the longer
    // side and bytes of checkpoints.
    struct AnimationBudget {
        std::int64_t cells = 0;
        int meshVertices = 0;
        std::int64_t memory = 0;
        bool operator==(const AnimationBudget&) const = default;
    };
    static AnimationBudget animationBudget(bool preferFastPreview);

    // What the preview reads and changes of the application model.
    struct Facets {
        SettingsStore& settings;
        TaskQueue& clock;
        ComputeBudgetProvider& budgetProvider;
        Generation& generation;
        const Exports& exports;
        const Document& document;
        const Editing& editing;
        ViewRequests& view;
        const Machines& machines;
        ModelChanges& changes;
    };

    explicit PreviewView(Facets model, QWidget* parent = nullptr,
                         PreviewBuilds::Spawn spawn = PreviewBuilds::detachedThreads());
    ~PreviewView() override;

    PreviewQuality chosenQuality() const;
    PreviewQuality quality() const;
    // Tiles of the job; 0 above the tiling's limit, where the whole job shows.
    std::int64_t tileCount() const;
    std::int64_t effectiveTile() const;
    std::int64_t previewTile() const { return previewTile_; }
    void setPreviewTile(std::int64_t tile);
    std::string key() const;
    std::string dimensionsKey() const;
    std::string caption() const;
    bool simulate() const { return simulate_; }
    void setSimulate(bool on);
    bool building() const { return builds_.building(); }
    // Changes whenever the G-code the animation plays would change.
    std::string animationKey() const;
    void loadAnimation();
    // Loads asked of the animation so far.
    int animationLoads() const { return animationLoads_; }
    bool wholeJob() const;
    MachineKind playMachine() const;
    CutAnimationController& animation() const { return *animation_; }
    CutAnimationBar* bar() const { return bar_; }
    // How far up from the bottom edge the rows along it reach (the controls,
    // the tiles, the animation bar), so floating panels keep clear of them.
    int bottomRowsHeight() const { return bottomRowsHeight_; }
    // A panel floating over the view: the scene's picture is framed where
    // the panel covers none of it, following the panel as it shows, hides,
    // grows and is dropped in a new place.
    void keepSceneClearOf(QWidget* panel);
    // Where the scene's picture is drawn in the view.
    const PreviewFraming::Framing& framing() const { return framing_; }

Q_SIGNALS:
    void bottomRowsMoved();

public:
    // Builds handed on to the scene, and dimension drawings made.
    int stockGeneration() const { return stockGeneration_; }
    int dimensionsGeneration() const { return dimensionsGeneration_; }

    // None without OpenGL, and while the view is away.
    PreviewGLWidget* scene() const { return scene_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void changeEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildIfNeeded();
    void rebuildDimensions();
    void showNoOpenGL();
    void rebuildTileRow();
    void place();
    void applyPalette();
    void refreshAnimation();
    void bindBar();
    void showAnimatedStock();
    void releaseStocks();
    void makeScene();

    Facets model_;
    PreviewBuilds builds_;
    PreviewGLWidget* scene_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* caption_ = nullptr;
    QWidget* bottomRow_ = nullptr;
    QWidget* tileRow_ = nullptr;
    QHBoxLayout* tileButtons_ = nullptr;
    AdviceCard* advice_ = nullptr;
    std::optional<PreviewContent::Advice> shownAdvice_;
    QToolButton* recalculate_ = nullptr;
    QToolButton* simulateButton_ = nullptr;
    QToolButton* dimensionsButton_ = nullptr;
    QToolButton* fastButton_ = nullptr;
    QToolButton* bestButton_ = nullptr;
    CutAnimationController* animation_ = nullptr;
    CutAnimationBar* bar_ = nullptr;
    std::string lastAnimationKey_;
    bool lastComputing_ = false;
    bool animationCheckQueued_ = false;
    int bottomRowsHeight_ = 0;
    int animationLoads_ = 0;
    bool simulate_ = false;
    bool sceneQueued_ = false; // made on the turn after the first show
    std::int64_t previewTile_ = 0;
    std::int64_t shownTileCount_ = -1;
    std::string shownDimensionsKey_;
    std::optional<PreviewDimensions::Drawing> drawing_;
    QPointer<QWidget> clearOf_;
    PreviewFraming::Framing framing_;
    int stockGeneration_ = 0;
    int dimensionsGeneration_ = 0;
};

} // namespace quarn
