#include "QuarnUI/preview/PreviewView.h"

#include <cstdlib>

#include <QButtonGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "QuarnCore/Export/CutProgramRender.h"
#include "QuarnCore/Export/ExportSettings.h"
#include "QuarnCore/Export/ExportSnapshot.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Foundation/ProcessMemory.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Tiling/Tiling.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/PreviewLabelStyle.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ComputeBudgetProvider.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/preview/CutAnimationBar.h"
#include "QuarnUI/preview/CutAnimationController.h"
#include "QuarnUI/preview/PreviewGLWidget.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

QToolButton* controlButton(const QString& title, const std::string& symbol, const QString& help, bool checkable,
                           QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(title);
    b->setIcon(symbolIcon(symbol));
    b->setToolTip(help);
    b->setCheckable(checkable);
    b->setAutoRaise(false);
    PreviewLabelStyle{false}.apply(*b);
    return b;
}

// The rounded translucent plate behind the captions and controls.
void plate(QWidget* w) {
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#%1 { background: palette(base); border-radius: 6px; }").arg(w->objectName()));
}

} // namespace

PreviewView::PreviewView(Facets model, QWidget* parent, PreviewBuilds::Spawn spawn)
    : QWidget(parent), model_(model), builds_(model.clock, spawn) {
    setObjectName("previewView");
    setAutoFillBackground(true);
    // The scene is made when the view is first shown: a window holding an
    // OpenGL widget, even a hidden one, composes every repaint of every view
    // through OpenGL, which a software driver does at a cost per frame.
    if (!PreviewGLWidget::openGLAvailable()) {
        showNoOpenGL();
    } else {
        // On the first idle turn, long before the preview is asked for.
        QTimer::singleShot(0, this, [] { PreviewGLWidget::buildProgramsAhead(); });
    }

    progress_ = new QLabel(QStringLiteral("Simulating cuts\u2026"), this);
    progress_->setObjectName("previewProgress");
    progress_->setContentsMargins(12, 8, 12, 8);
    plate(progress_);
    progress_->hide();

    tileRow_ = new QWidget(this);
    tileRow_->setObjectName("previewTileRow");
    plate(tileRow_);
    auto* tileLayout = new QHBoxLayout(tileRow_);
    tileLayout->setContentsMargins(6, 6, 6, 6);
    auto* tileTitle = new QLabel(QStringLiteral("Tile"), tileRow_);
    QFont small = tileTitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    tileTitle->setFont(small);
    tileLayout->addWidget(tileTitle);
    tileButtons_ = new QHBoxLayout;
    tileButtons_->setSpacing(0);
    tileLayout->addLayout(tileButtons_);
    tileLayout->addStretch(1);
    tileRow_->setToolTip(QStringLiteral("Show one tile's cuts as its files make them; the other tiles are dimmed. "
                                        "Simulate plays that tile's files."));
    tileRow_->hide();

    bottomRow_ = new QWidget(this);
    bottomRow_->setObjectName("previewBottomRow");
    auto* row = new QHBoxLayout(bottomRow_);
    row->setContentsMargins(0, 0, 0, 0);
    // Wrapped, not shortened: beside the controls of a 1280 x 800 window the
    // whole sentence needs a second line.
    caption_ = new QLabel(bottomRow_);
    caption_->setObjectName("previewCaption");
    caption_->setContentsMargins(6, 6, 6, 6);
    caption_->setFont(small);
    caption_->setWordWrap(true);
    caption_->setMinimumWidth(40);
    caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    plate(caption_);
    row->addWidget(caption_, 1);
    row->addSpacing(8);
    recalculate_ = controlButton(QStringLiteral("Recalculate"), "arrow.clockwise",
                                 QStringLiteral("Toolpaths recalculate by themselves after a change. Press to "
                                                "calculate them all again now."),
                                 false, bottomRow_);
    recalculate_->setObjectName("previewRecalculate");
    simulateButton_ = controlButton(QStringLiteral("Simulate"), "play.circle",
                                    QStringLiteral("Watch the bit cut the job, move by move, following the G-code "
                                                   "Save G-code writes"),
                                    true, bottomRow_);
    simulateButton_->setObjectName("previewSimulate");
    dimensionsButton_ = controlButton(QStringLiteral("Dimensions"), "ruler",
                                      QStringLiteral("Show or hide X and Y coordinates along the material edges "
                                                     "(\u2325\u2318D)"),
                                      true, bottomRow_);
    dimensionsButton_->setObjectName("previewDimensions");
    for (QToolButton* b : {recalculate_, simulateButton_, dimensionsButton_}) row->addWidget(b);
    auto* quality = new QWidget(bottomRow_);
    quality->setObjectName("previewQuality");
    quality->setFixedWidth(130);
    quality->setToolTip(QStringLiteral("Preview quality: Best simulates and meshes at higher resolution"));
    auto* qualityLayout = new QHBoxLayout(quality);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    qualityLayout->setSpacing(0);
    auto* group = new QButtonGroup(quality);
    for (PreviewQuality::Value v : PreviewQuality::choices) {
        auto* b = new QToolButton(quality);
        b->setText(QString::fromUtf8(PreviewQuality(v).label().data(), int(PreviewQuality(v).label().size())));
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        markSegment(b);
        group->addButton(b, v);
        qualityLayout->addWidget(b);
        (v == PreviewQuality::fast ? fastButton_ : bestButton_) = b;
    }
    row->addWidget(quality);
    // A caption of two lines makes the row taller: the controls keep their height.
    for (QWidget* control : {static_cast<QWidget*>(recalculate_), static_cast<QWidget*>(simulateButton_),
                             static_cast<QWidget*>(dimensionsButton_), quality})
        row->setAlignment(control, Qt::AlignVCenter);

    connect(recalculate_, &QToolButton::clicked, this, [this] { model_.generation.recalculateToolpaths(); });
    connect(simulateButton_, &QToolButton::toggled, this, [this](bool on) { setSimulate(on); });
    connect(dimensionsButton_, &QToolButton::toggled, this, [this](bool on) {
        if (on != model_.view.showDimensions())
            model_.view.setShowDimensions(on);
    });
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        model_.settings.setValue(qualityKey, std::string(PreviewQuality(PreviewQuality::Value(id)).rawValue()));
        refresh();
    });

    builds_.onMesh = [this](std::shared_ptr<const PreviewMesh> mesh) {
        ++stockGeneration_;
        if (scene_) scene_->setStock(std::move(mesh));
    };
    builds_.onBuildingChanged = [this] {
        progress_->setVisible(builds_.building() && !simulate_);
        place();
    };
    animation_ = new CutAnimationController(model_.clock, this, spawn, CutAnimation::engineQueue(),
                                            model_.budgetProvider.budget());
    bar_ = new CutAnimationBar(*animation_, this);
    bar_->hide();
    connect(animation_, &CutAnimationController::stockChanged, this, [this] { showAnimatedStock(); });
    connect(animation_, &CutAnimationController::patched, this, [this] {
        if (scene_) scene_->animatedStockPatched();
    });
    connect(animation_, &CutAnimationController::changed, this, [this] {
        if (!scene_ || !simulate_) return;
        scene_->setBit(animation_->animation().bit());
        scene_->update();
    });
    connect(animation_, &CutAnimationController::changed, this, [this] {
        // The bar's height follows its message and rows.
        if (simulate_) place();
    });
    connect(bar_, &CutAnimationBar::wholeJobToggled, this, [this](bool on) {
        model_.settings.setValue(wholeJobKey, on);
        refresh();
    });
    connect(bar_, &CutAnimationBar::playChosen, this, [this](MachineKind kind) {
        model_.settings.setValue(playKey, std::string(kind == MachineKind::laser ? "laser" : "router"));
        refresh();
    });
    connect(bar_, &CutAnimationBar::machinesRequested, this,
            [this] { model_.view.setSheetShown(ViewRequests::Sheet::jobSetup, true); });
    connect(&model_.changes, &ModelChanges::changed, this, [this] { refresh(); });
    connect(&model_.budgetProvider, &ComputeBudgetProvider::reasonChanged, this, [this] { refresh(); });
    applyPalette();
    refresh();
}

PreviewView::~PreviewView() = default;

void PreviewView::makeScene() {
    scene_ = new PreviewGLWidget(this);
    scene_->setObjectName("previewScene");
    connect(scene_, &PreviewGLWidget::unavailable, this, [this] { showNoOpenGL(); });
    connect(scene_, &PreviewGLWidget::uploadFailed, this, [this] { builds_.clearBuilding(); });
    scene_->lower();
    scene_->setBackground(palette().color(QPalette::Window));
    shownDimensionsKey_.clear();
    place();
    scene_->show();
}

void PreviewView::showNoOpenGL() {
    if (!message_) {
        message_ = new QLabel(QString::fromUtf8(noOpenGLText), this);
        message_->setObjectName("previewNoOpenGL");
        message_->setAlignment(Qt::AlignCenter);
        message_->lower();
    }
    if (scene_) scene_->hide();
    message_->show();
    place();
}

PreviewQuality PreviewView::chosenQuality() const {
    const auto raw = model_.settings.string(qualityKey);
    if (raw == "fast") return PreviewQuality::fast;
    if (raw == "best") return PreviewQuality::best;
    return model_.budgetProvider.budget().preferFastPreview ? PreviewQuality::fast : PreviewQuality::best;
}

PreviewQuality PreviewView::quality() const {
    if (!model_.generation.computing().empty() || !model_.budgetProvider.reason().empty()) return PreviewQuality::draft;
    return chosenQuality();
}

std::int64_t PreviewView::tileCount() const {
    const JobSetup& job = model_.document.project().job;
    if (!job.tiling.enabled) return 1;
    const std::int64_t n = Tiling::count(job, job.tiling);
    return n > Tiling::maxTiles ? 0 : n;
}

std::int64_t PreviewView::effectiveTile() const {
    const std::int64_t n = tileCount();
    return n >= 2 && previewTile_ >= 1 && previewTile_ <= n ? previewTile_ : 0;
}

void PreviewView::setPreviewTile(std::int64_t tile) {
    if (tile == previewTile_) return;
    previewTile_ = tile;
    refresh();
}

std::string PreviewView::key() const {
    return PreviewContent::key(model_.document.project(), model_.generation.results(), quality(), effectiveTile());
}

std::string PreviewView::dimensionsKey() const {
    const JobSetup& job = model_.document.project().job;
    std::string k = model_.view.showDimensions() ? "true|" : "false|";
    k += std::to_string(job.width) + "x" + std::to_string(job.height) + "x" + std::to_string(job.thickness) + "|" +
         std::string(job.units.rawValue()) + "|" + std::string(job.xyOrigin.rawValue()) + "|";
    if (const auto s = PreviewDimensions::measuredSelection(model_.editing.selectionBounds()))
        k += std::to_string(s->minX) + "," + std::to_string(s->minY) + "," + std::to_string(s->maxX) + "," +
             std::to_string(s->maxY);
    return k;
}

std::string PreviewView::caption() const {
    const std::string body = PreviewContent::caption(model_.document.project(), model_.generation.results(), model_.generation.computing());
    const std::string tile = PreviewContent::tileCaption(previewTile_, tileCount());
    return tile.empty() ? body : tile + " " + body;
}

void PreviewView::setSimulate(bool on) {
    if (on == simulate_) return;
    simulate_ = on;
    // Until the animation publishes a stock the static one stays on screen
    // and its build carries on.
    simulateButton_->setChecked(on);
    progress_->setVisible(builds_.building() && !simulate_);
    bar_->setVisible(on);
    if (on) {
        bindBar();
        lastAnimationKey_ = animationKey();
        lastComputing_ = !model_.generation.computing().empty();
        loadAnimation();
    } else {
        animation_->animation().setPlaying(false);
        animation_->animation().cancelClock();
    }
    showAnimatedStock();
    place();
}

void PreviewView::showAnimatedStock() {
    if (!scene_) return;
    if (simulate_ && animation_->animation().stock()) {
        scene_->setAnimatedStock(animation_->animation().stock());
        scene_->setBit(animation_->animation().bit());
    } else {
        scene_->setAnimatedStock(nullptr);
    }
}

PreviewView::AnimationBudget PreviewView::animationBudget(bool preferFastPreview) {
    if (preferFastPreview) return {300'000, 360, 48LL * 1024 * 1024};
    return {800'000, 560, 160LL * 1024 * 1024};
}

bool PreviewView::wholeJob() const { return model_.settings.boolean(wholeJobKey).value_or(true); }

MachineKind PreviewView::playMachine() const {
    return model_.settings.string(playKey).value_or("router") == "laser" ? MachineKind::laser : MachineKind::router;
}

std::string PreviewView::animationKey() const {
    const Project& p = model_.document.project();
    std::string k;
    bool first = true;
    for (const ToolpathSpec& spec : *p.toolpaths) {
        if (!spec.exportEnabled) continue;
        const Layer* layer = p.layer(p.layerID(spec));
        if (layer && !layer->output) continue;
        if (!first) k += ",";
        first = false;
        k += spec.id.string();
        const auto it = model_.generation.results().find(spec.id);
        if (it == model_.generation.results().end()) {
            k += "-none";
            continue;
        }
        const auto& moves = it->second.moves;
        const Vec3 last = moves.empty() ? Vec3() : moves.back().to;
        k += "-" + std::to_string(moves.size()) + "-" + std::to_string(last.x) + "-" + std::to_string(last.y) + "-" +
             std::to_string(std::hash<Tool>{}(it->second.tool));
    }
    const SettingsStore& settings = model_.settings;
    const ExportContext context = model_.exports.exportContext();
    const auto routerPost = model_.exports.jobRouterPost();
    const auto laserPost = model_.exports.jobLaserPost();
    const auto id = [](const std::optional<Uuid>& u) { return u ? u->string() : std::string(); };
    const bool both = model_.exports.canSimulateBothMachines();
    k += "|" + std::to_string(std::hash<JobSetup>{}(p.job));
    k += "|" + std::to_string(routerPost ? std::hash<PostProcessor>{}(*routerPost) : 0);
    k += "|" + std::to_string(laserPost ? std::hash<PostProcessor>{}(*laserPost) : 0);
    k += std::string("|") + (ExportSettings::writesArcs(settings) ? "true" : "false");
    k += std::string("|") + (ExportSettings::spindleOn(settings) ? "true" : "false");
    k += "|" + std::to_string(settings.number(ExportSettings::spindleDelayKey).value_or(5.0));
    k += "|" + SimulatePrograms::parkKey(model_.exports.toolChangeSettings(), JobOutputMachines::routerChoice(context).machine);
    k += "|" + id(model_.machines.routers().selectedID());
    k += std::string("|") + (wholeJob() && both ? "true" : "false");
    k += "|" + settings.string(playKey).value_or("router");
    k += "|" + id(model_.machines.lasers().selectedID());
    k += "|tile" + std::to_string(previewTile_);
    return k;
}

void PreviewView::loadAnimation() {
    ++animationLoads_;
    const AnimationBudget b = animationBudget(model_.budgetProvider.budget().preferFastPreview);
    const JobSetup& job = model_.document.project().job;
    if (Tiling::count(job, job.tiling) < 2) {
        animation_->animation().load(model_.exports.jobSimulateProgramRenders(wholeJob(), playMachine(), effectiveTile()),
                                     job, animationKey(), b.cells, b.meshVertices, b.memory,
                                     model_.exports.simulateMissingMachineMessage());
        return;
    }
    // A tiled job's files clip every result to each tile: they are planned
    // on the build's thread, from a copy of what the plan reads.
    std::vector<CutAnimation::Render> plan{
        [snapshot = model_.exports.exportSnapshot(), whole = wholeJob(), play = playMachine(), tile = effectiveTile()] {
            std::vector<CutProgram> programs;
            for (const CutProgramRender& r : SimulatePrograms::jobRenders(snapshot->context(), whole, play, tile)) {
                std::vector<CutProgram> p = r.render();
                programs.insert(programs.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
            }
            return programs;
        }};
    animation_->animation().load(std::move(plan), job, animationKey(), b.cells, b.meshVertices, b.memory,
                                 model_.exports.simulateMissingMachineMessage());
}

void PreviewView::bindBar() {
    const bool both = model_.exports.canSimulateBothMachines();
    bar_->setMachines(QString::fromStdString(model_.exports.simulateMachinesTitle(wholeJob(), playMachine())));
    bar_->setWholeJob(both ? std::optional<bool>(wholeJob()) : std::nullopt);
    bar_->setPlay(both && !wholeJob() ? std::optional<MachineKind>(playMachine()) : std::nullopt);
}

void PreviewView::refreshAnimation() {
    bindBar();
    const bool computing = !model_.generation.computing().empty();
    const std::string k = animationKey();
    const bool reload = (k != lastAnimationKey_ || computing != lastComputing_) && !computing;
    lastAnimationKey_ = k;
    lastComputing_ = computing;
    if (reload) loadAnimation();
}

void PreviewView::rebuildIfNeeded() {
    const std::string k = key();
    if (k == builds_.builtKey()) return;
    PreviewBuildInput in;
    in.job = model_.document.project().job;
    const std::int64_t tile = effectiveTile();
    // A tile's clipping grows with the moves: it is made with the build.
    auto results = model_.exports.previewResultsLater(tile);
    if (tile > 0) in.tile = Tiling::tiles(in.job, in.job.tiling)[static_cast<std::size_t>(tile - 1)].rect;
    in.quality = quality();
    if (scene_) {
        // Room for what the build makes, so that its upload only writes: the
        // shown results' room holds a tile's too.
        PreviewBuildInput whole = in;
        whole.results = model_.exports.previewResultsLater(0)();
        const PreviewReservation room = previewReservation(whole);
        scene_->reserveTexture(room.texture[0], room.texture[1]);
        scene_->reserveMesh(room.surface[0], room.surface[1]);
    }
    builds_.request(k, model_.budgetProvider.budget(),
                    [in = std::move(in), results = std::move(results)](const GenerationContext& c) {
                        PreviewBuildInput cut = in;
                        cut.results = results();
                        return simulatePreview(cut, c);
                    });
}

void PreviewView::rebuildDimensions() {
    const std::string k = dimensionsKey();
    if (k == shownDimensionsKey_) return;
    shownDimensionsKey_ = k;
    ++dimensionsGeneration_;
    if (model_.view.showDimensions())
        drawing_ = PreviewDimensions::make(model_.document.project().job,
                                           PreviewDimensions::measuredSelection(model_.editing.selectionBounds()));
    else
        drawing_.reset();
    if (scene_) scene_->setDimensions(drawing_);
}

void PreviewView::rebuildTileRow() {
    const std::int64_t n = tileCount();
    if (n == shownTileCount_) return;
    shownTileCount_ = n;
    while (QLayoutItem* item = tileButtons_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    tileRow_->setVisible(n >= 2);
    if (n < 2) return;
    auto* group = new QButtonGroup(tileRow_);
    for (std::int64_t t = 0; t <= n; ++t) {
        auto* b = new QToolButton(tileRow_);
        b->setText(t == 0 ? QStringLiteral("All") : QString::number(t));
        b->setCheckable(true);
        b->setObjectName(QStringLiteral("previewTile%1").arg(t));
        group->addButton(b, static_cast<int>(t));
        tileButtons_->addWidget(b);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { setPreviewTile(id); });
}

void PreviewView::refresh() {
    rebuildTileRow();
    // A tile that no longer exists goes back to the whole job.
    if (previewTile_ != effectiveTile()) previewTile_ = effectiveTile();
    if (tileRow_->isVisible())
        if (auto* b = tileRow_->findChild<QToolButton*>(QStringLiteral("previewTile%1").arg(previewTile_)))
            b->setChecked(true);
    // The caption names a toolpath being calculated, and its name may come from elsewhere.
    if (const QString text = OutsideText::line(caption()).text(); text != caption_->text()) {
        caption_->setText(text);
        place();
    }
    dimensionsButton_->setChecked(model_.view.showDimensions());
    const PreviewQuality chosen = chosenQuality();
    fastButton_->setChecked(chosen == PreviewQuality::fast);
    bestButton_->setChecked(chosen == PreviewQuality::best);
    const bool stale = model_.generation.hasStaleToolpaths();
    ViewStyle::tint(recalculate_, [stale](QPalette& p) {
        if (stale) p.setColor(QPalette::ButtonText, ViewStyle::warningText(p));
    });

    const auto advice = PreviewContent::advice(model_.document.project(), model_.generation.results());
    const bool adviceChanged = advice.has_value() != shownAdvice_.has_value() ||
                               (advice && (advice->headline != shownAdvice_->headline || advice->message != shownAdvice_->message));
    if (adviceChanged) {
        delete advice_;
        advice_ = nullptr;
        shownAdvice_ = advice;
        if (advice) {
            advice_ = new AdviceCard(AdviceTone::warning, QString::fromStdString(advice->headline),
                                     QString::fromStdString(advice->message), std::nullopt, std::nullopt, nullptr, this);
            advice_->setObjectName("previewAdvice");
            advice_->setMaximumWidth(440);
            advice_->show();
        }
    }
    if (isVisible()) {
        rebuildIfNeeded();
        rebuildDimensions();
    }
    // The model reports a finished toolpath as two changes in a row (not
    // computing, then its result): the animation looks once they are both in.
    if (simulate_ && !animationCheckQueued_) {
        animationCheckQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                animationCheckQueued_ = false;
                // A hidden view loads nothing: showing it again does.
                if (simulate_ && isVisible()) refreshAnimation();
            },
            Qt::QueuedConnection);
    }
    place();
}

void PreviewView::place() {
    if (!bottomRow_) return; // still being built
    const QRect r = rect();
    if (scene_) scene_->setGeometry(r);
    if (message_) message_->setGeometry(r);
    const int pad = 10;
    // As tall as the controls, or as the caption's lines at the width the row gives it.
    const int bottomWidth = std::max(0, r.width() - 2 * pad);
    int bottomHeight = 0;
    for (int i = 0; QLayoutItem* item = bottomRow_->layout()->itemAt(i); ++i)
        if (item->widget() != caption_) bottomHeight = std::max(bottomHeight, item->sizeHint().height());
    bottomRow_->setGeometry(pad, r.bottom() - pad - bottomHeight, bottomWidth, bottomHeight);
    bottomRow_->layout()->activate();
    bottomHeight = std::max(bottomHeight, caption_->heightForWidth(caption_->width()));
    int y = r.bottom() - pad - bottomHeight;
    bottomRow_->setGeometry(pad, y, bottomWidth, bottomHeight);
    if (tileRow_->isVisible()) {
        const int h = tileRow_->sizeHint().height();
        y -= h + 6;
        tileRow_->setGeometry(pad, y, std::max(0, r.width() - 2 * pad), h);
    }
    if (bar_ && bar_->isVisible()) {
        const int w = std::max(0, r.width() - 2 * pad);
        bar_->resize(w, bar_->height());
        const int h = bar_->layout()->hasHeightForWidth() ? bar_->layout()->totalHeightForWidth(w)
                                                           : bar_->sizeHint().height();
        y -= h + 6;
        bar_->setGeometry(pad, y, w, h);
    }
    if (const int reach = r.bottom() + 1 - y; reach != bottomRowsHeight_) {
        bottomRowsHeight_ = reach;
        Q_EMIT bottomRowsMoved();
    }
    // A scene moved aside for a panel keeps clear of the rows along the bottom edge too.
    framing_ = {};
    if (isVisible() && clearOf_ && clearOf_->isVisible()) {
        const QRect panel(mapFromGlobal(clearOf_->mapToGlobal(QPoint(0, 0))), clearOf_->size());
        const JobSetup& job = model_.document.project().job;
        framing_ = PreviewFraming::clearOf(
            PreviewFraming::sceneBounds(job, drawing_ ? &*drawing_ : nullptr, r.width(), r.height()),
            Rect2(panel.left(), panel.top(), panel.left() + panel.width(), panel.top() + panel.height()),
            Rect2(0, 0, r.width(), y));
    }
    if (scene_) scene_->setFraming(framing_);
    if (advice_) {
        const int w = std::min(440, r.width() - 2 * pad);
        const int h = advice_->heightForWidth(w) > 0 ? advice_->heightForWidth(w) : advice_->sizeHint().height();
        y -= h + 6;
        advice_->setGeometry((r.width() - w) / 2, y, w, h);
    }
    progress_->adjustSize();
    progress_->move((r.width() - progress_->width()) / 2, (r.height() - progress_->height()) / 2);
    for (QWidget* w : {static_cast<QWidget*>(progress_), tileRow_, bottomRow_, static_cast<QWidget*>(bar_)}) w->raise();
    if (advice_) advice_->raise();
    // Icon-only controls when the titled ones leave the caption no room.
    const bool narrow = r.width() < 640;
    for (QToolButton* b : {recalculate_, simulateButton_, dimensionsButton_}) PreviewLabelStyle{narrow}.apply(*b);
}

void PreviewView::applyPalette() {
    // The under-page colour: a shade darker than the scheme's window, worked out again in each scheme.
    ViewStyle::tint(this, [](QPalette& pal) {
        const QColor window = pal.color(QPalette::Window);
        pal.setColor(QPalette::Window, window.lightness() > 128 ? window.darker(108) : window.darker(130));
    });
    if (scene_) scene_->setBackground(palette().color(QPalette::Window));
}

void PreviewView::resizeEvent(QResizeEvent*) { place(); }

void PreviewView::keepSceneClearOf(QWidget* panel) {
    if (clearOf_) clearOf_->removeEventFilter(this);
    clearOf_ = panel;
    if (panel) panel->installEventFilter(this);
    place();
}

bool PreviewView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clearOf_) {
        const QEvent::Type t = event->type();
        // A panel being dragged moves the scene once, where it is dropped.
        const bool dragged = t == QEvent::Move && (QGuiApplication::mouseButtons() & Qt::LeftButton);
        if (!dragged && (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide)) place();
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewView::showEvent(QShowEvent*) {
    // A turn of its own: making the scene switches the window to drawing
    // through OpenGL and sets the scene's context up, each a frame's worth
    // of work on a software driver, which the view's first paint need not wait for.
    if (!scene_ && !message_ && !sceneQueued_ && PreviewGLWidget::openGLAvailable()) {
        sceneQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            sceneQueued_ = false;
            if (scene_ || message_ || !isVisible()) return;
            makeScene();
            refresh();
        });
    }
    if (const auto request = model_.view.previewTileRequest()) {
        model_.view.setPreviewTileRequest(std::nullopt);
        const std::int64_t n = tileCount();
        previewTile_ = n >= 2 && *request >= 1 && *request <= n ? *request : 0;
    }
    refresh();
    if (const auto at = model_.view.simulateAt()) {
        model_.view.setSimulateAt(std::nullopt);
        animation_->animation().setStartFraction(*at);
        animation_->animation().setPlayWhenReady(std::getenv("QUARN_SIMULATE_PLAY") != nullptr);
        setSimulate(true);
    }
}

void PreviewView::hideEvent(QHideEvent* e) {
    animation_->animation().setPlaying(false);
    animation_->animation().cancelClock();
    // A minimised window keeps its stocks; leaving for the 2D view does not.
    if (!e->spontaneous()) releaseStocks();
}

void PreviewView::releaseStocks() {
    // The stocks, their meshes and the animation's engine are most of what
    // the application holds, and the 2D view shows none of them: a return
    // builds them again. The scene goes with its context: a driver keeps
    // what a context last drew with, and its compiled shaders, until the
    // context ends.
    builds_.forget();
    animation_->animation().release();
    lastAnimationKey_.clear();
    // The C library keeps the freed pages for later: hand them back, and
    // again once the scene and its driver state are gone.
    ProcessMemory::giveBack();
    if (scene_) {
        scene_->hide();
        connect(scene_, &QObject::destroyed, [] { ProcessMemory::giveBack(); });
        scene_->deleteLater();
        scene_ = nullptr;
    }
}

void PreviewView::changeEvent(QEvent* e) {
    // The tint has given the view the new scheme's under-page colour; the scene's backdrop follows it.
    if (e->type() == QEvent::PaletteChange && scene_) scene_->setBackground(palette().color(QPalette::Window));
    QWidget::changeEvent(e);
}

} // namespace quarn
