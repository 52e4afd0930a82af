/*
 * Builds the dialog that shows and edits a TraceDetailSheetModel: a page for finding detail, a
 * page for outlining at a height, and a shared bottom part with the image route and the Trace
 * button. Control runs in a circle: a widget's handler calls a setter on the model, the model
 * emits changed, and refresh() writes the model's values back into the widgets. The refreshing_
 * flag breaks that circle for the sliders, whose setValue() would otherwise call the setters
 * again. Showing the sheet opens the model; hiding or destroying it closes the model, so that a
 * pending count is dropped.
 */
#include "QuarnUI/trace/TraceDetailSheet.h"

#include <cmath>

#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

// QSlider holds whole numbers, so both sliders run from 0 to this many steps. The handlers and
// refresh() scale in opposite directions and must share the same number.
constexpr int detailSteps = 1000;

// A choice tile: symbol over title over detail, tinted when on.
QToolButton* tile(const QString& title, const QString& detail, const std::string& symbol, const QString& id,
                  QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(id);
    b->setCheckable(true);
    b->setAutoExclusive(false);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(symbolIcon(symbol));
    b->setIconSize(QSize(17, 17));
    b->setText(title + "\n" + detail);
    // The button text has two lines; the accessible name is the title alone.
    b->setAccessibleName(title);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setStyleSheet("QToolButton { padding: 10px 4px; border-radius: 10px; border: 1px solid palette(mid); }"
                     "QToolButton:checked { background: rgba(10, 132, 255, 41); border: 1px solid "
                     "rgba(10, 132, 255, 153); color: palette(highlight); }");
    return b;
}

// The model's shaded picture with the level's outlines over it.
class LevelPreview : public QWidget {
public:
    // The model is held by reference and belongs to the sheet. The preview reads it only while
    // painting, so a change shows after an update() call.
    explicit LevelPreview(TraceDetailSheetModel& state, QWidget* parent) : QWidget(parent), state_(state) {
        setObjectName("traceDetail.preview");
        setFixedHeight(190);
        setAccessibleName("The model with the traced outlines over it");
    }

protected:
    // Draws the picture and the outlines through one shared mapping from model coordinates to
    // pixels, so they stay aligned at any widget width.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With no model or no frame, a unit square stands in, so the arithmetic below still has a
        // size to work with.
        const Rect2 f = state_.frameRect().value_or(Rect2(0, 0, 1, 1));
        const double fw = f.maxX - f.minX, fh = f.maxY - f.minY;
        // The smaller of the two ratios makes the whole frame fit. A 100 by 50 frame in a 400 by
        // 190 widget gives min(4, 3.8) = 3.8, so it is drawn 380 by 190 with 10 pixels free at
        // each side. The lower bound of 1e-9 prevents a division by zero for a frame without width
        // or height.
        const double scale = std::min(width() / std::max(fw, 1e-9), height() / std::max(fh, 1e-9));
        const double ox = (width() - fw * scale) / 2, oy = (height() - fh * scale) / 2;
        if (state_.picture()) p.drawImage(QRectF(ox, oy, fw * scale, fh * scale), *state_.picture());
        QPainterPath path;
        // All loops go into one path. With the odd-even rule, a loop inside another one cuts a
        // hole in the fill whichever way it winds.
        path.setFillRule(Qt::OddEvenFill);
        if (state_.loops())
            for (const auto& loop : *state_.loops()) {
                // One or two points enclose no area, and loop[0] below needs at least one point.
                if (loop.size() <= 2) continue;
                // Model y grows upward and widget y grows downward, so y is measured from maxY:
                // the point (minX, maxY) lands on (ox, oy), the top left corner of the picture.
                auto at = [&](Vec2 v) { return QPointF((v.x - f.minX) * scale + ox, (f.maxY - v.y) * scale + oy); };
                path.moveTo(at(loop[0]));
                for (std::size_t i = 1; i < loop.size(); ++i) path.lineTo(at(loop[i]));
                path.closeSubpath();
            }
        QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.22);
        p.fillPath(path, fill);
        p.setPen(QPen(accent, 1.5));
        p.drawPath(path);
    }

private:
    // Owned by the sheet, not by this widget.
    TraceDetailSheetModel& state_;
};

} // namespace

// Creates the widgets without their live values; the refresh() at the end fills them in. The
// height map is not read here but on the first show, when showEvent() calls open().
TraceDetailSheet::TraceDetailSheet(Facets facets, QWidget* parent, TraceDetailSheetModel::Executor executor)
    : QDialog(parent), state_(facets, std::move(executor)) {
    setObjectName("TraceDetailSheet");
    setWindowTitle("Trace Model Detail");
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = InspectorStyle::sheetTitle("Trace Model Detail", this);
    title->setContentsMargins(20, 20, 20, 0);
    column->addWidget(title);
    subtitle_ = InspectorStyle::secondaryText({}, false, this);
    subtitle_->setObjectName("traceDetail.subtitle");
    subtitle_->setWordWrap(true);
    subtitle_->setContentsMargins(20, 2, 20, 0);
    column->addWidget(subtitle_);
    // The handlers capture this pointer to the sheet's own member, so it stays valid as long as
    // the sheet is whole. The destructor takes care of the fields that could still use it later.
    TraceDetailSheetModel* s = &state_;
    using Mode = TraceDetailSheetModel::Mode;
    // The order of the two labels matters: index 0 is detail and 1 is height here, in modeButtons_
    // as refresh() reads it, and in the order the pages are added to pages_.
    QWidget* picker = SheetParts::segmented(
        {qs(TraceDetailSheetModel::modeLabel(Mode::detail)), qs(TraceDetailSheetModel::modeLabel(Mode::height))},
        modeButtons_, [s](std::size_t i) { s->setMode(i == 0 ? Mode::detail : Mode::height); }, this);
    picker->setObjectName("traceDetail.mode");
    picker->setContentsMargins(20, 12, 20, 0);
    column->addWidget(picker);

    // Read once, so the length fields are built with the units the project has at this moment.
    const Units units = facets.document.project().job.units;
    pages_ = new QStackedWidget(this);
    // Find detail.
    auto* detail = new QWidget(pages_);
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(20, 12, 20, 0);
    auto* whichRow = new QHBoxLayout;
    whichRow->setSpacing(8);
    struct WhichTile {
        const char* title;
        const char* detail;
        const char* symbol;
        ReliefTrace::Which which;
    };
    // refresh() compares tile i with ReliefTrace::allWhich[i], so this list has to keep the same
    // order as that array.
    for (const WhichTile& t : {WhichTile{"Ridges", "Stands up", "arrow.up.to.line.compact", ReliefTrace::Which::ridges},
                               WhichTile{"Valleys", "Sinks in", "arrow.down.to.line.compact", ReliefTrace::Which::valleys},
                               WhichTile{"Both", "Either way", "arrow.up.and.down", ReliefTrace::Which::both}}) {
        QToolButton* b = tile(t.title, t.detail, t.symbol, QString("traceDetail.which.") + t.title, detail);
        // The value of t.which is copied into the handler, because t refers to a temporary list
        // that is gone after the loop. The handler changes a copy of the options and hands it back
        // whole, so that setOptions() can compare old and new.
        connect(b, &QToolButton::clicked, this, [s, which = t.which] {
            ReliefTrace::Options o = s->options();
            o.which = which;
            s->setOptions(o);
        });
        whichTiles_.push_back(b);
        whichRow->addWidget(b);
    }
    detailColumn->addLayout(whichRow);
    auto* settings = new QGroupBox(detail);
    auto* settingsForm = new QFormLayout(settings);
    auto* sensitivityRow = new QWidget(settings);
    auto* sh = new QHBoxLayout(sensitivityRow);
    sh->setContentsMargins(0, 0, 0, 0);
    sensitivity_ = new QSlider(Qt::Horizontal, sensitivityRow);
    sensitivity_->setObjectName("traceDetail.sensitivity");
    sensitivity_->setRange(0, detailSteps);
    sensitivityValue_ = new QLabel(sensitivityRow);
    sensitivityValue_->setObjectName("traceDetail.sensitivityValue");
    sensitivityValue_->setFixedWidth(44);
    sensitivityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sensitivityValue_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    sh->addWidget(sensitivity_, 1);
    sh->addWidget(sensitivityValue_);
    // Turns a step into a sensitivity: 0 gives r.lo, 1000 gives r.hi and 250 lies a quarter of the
    // way between them.
    connect(sensitivity_, &QSlider::valueChanged, this, [this, s](int v) {
        // refresh() moves the slider too. Without this test, a value typed or set between two
        // steps would be replaced by the nearest step.
        if (refreshing_) return;
        const auto r = TraceDetailSheetModel::sensitivityRange;
        ReliefTrace::Options o = s->options();
        // The multiplication has to come before the division: v / detailSteps alone is an integer
        // division and gives 0 for every step below the last.
        o.sensitivity = r.lo + (r.hi - r.lo) * v / detailSteps;
        s->setOptions(o);
    });
    settingsForm->addRow("Sensitivity", sensitivityRow);
    settingsForm->addRow(SheetParts::caption("Lower finds fainter detail, and more specks.", settings));
    // Makes a getter and setter pair for one length in the options, chosen by a pointer to member.
    // The setter copies the current options first, so the other settings keep their values.
    auto optionField = [s](double ReliefTrace::Options::*field) {
        return RealBinding{[s, field] { return s->options().*field; },
                           [s, field](double v) {
                               ReliefTrace::Options o = s->options();
                               o.*field = v;
                               s->setOptions(o);
                           }};
    };
    QWidget* lines = makeLengthField("Lines up to", optionField(&ReliefTrace::Options::maxLineWidth), units, settings);
    lines->setObjectName("traceDetail.maxLineWidth");
    settingsForm->addRow("Lines up to", lines);
    settingsForm->addRow(SheetParts::caption(
        "Lines this wide or narrower come back as center lines; anything wider as an outline.", settings));
    QWidget* shorter =
        makeLengthField("Ignore shorter than", optionField(&ReliefTrace::Options::minLength), units, settings);
    shorter->setObjectName("traceDetail.minLength");
    settingsForm->addRow("Ignore shorter than", shorter);
    detailColumn->addWidget(settings);
    // The blank text is a placeholder; refresh() sets the headline and the message.
    countCard_ = new AdviceCard(AdviceTone::tip, {}, " ", QString("scribble.variable"), std::nullopt, nullptr, detail);
    countCard_->setObjectName("traceDetail.countCard");
    detailColumn->addWidget(countCard_);
    detailColumn->addStretch(1);
    pages_->addWidget(detail);

    // At a height.
    auto* heightPage = new QWidget(pages_);
    auto* heightColumn = new QVBoxLayout(heightPage);
    heightColumn->setContentsMargins(20, 12, 20, 0);
    preview_ = new LevelPreview(state_, heightPage);
    heightColumn->addWidget(preview_);
    auto* sideRow = new QHBoxLayout;
    sideRow->setSpacing(8);
    // Raised comes first because refresh() treats sideTiles_[0] as raised and sideTiles_[1] as
    // sunk.
    for (bool raised : {true, false}) {
        QToolButton* b = raised ? tile("Raised above it", "Lettering, logos", "arrow.up.to.line.compact",
                                       "traceDetail.raised", heightPage)
                                : tile("Sunk below it", "Carved-in shapes", "arrow.down.to.line.compact",
                                       "traceDetail.sunk", heightPage);
        connect(b, &QToolButton::clicked, this, [s, raised] { s->setRaised(raised); });
        sideTiles_.push_back(b);
        sideRow->addWidget(b);
    }
    heightColumn->addLayout(sideRow);
    auto* heightBox = new QGroupBox(heightPage);
    auto* heightForm = new QFormLayout(heightBox);
    height_ = new QSlider(Qt::Horizontal, heightBox);
    height_->setObjectName("traceDetail.height");
    height_->setRange(0, detailSteps);
    // The same scaling as for sensitivity, but the range is asked for on each move, since it
    // changes once the model's height map has been loaded.
    connect(height_, &QSlider::valueChanged, this, [this, s](int v) {
        if (refreshing_) return;
        const auto r = s->range();
        s->setLevel(r.lo + (r.hi - r.lo) * v / detailSteps);
    });
    heightForm->addRow("Height", height_);
    // Edits the same level as the slider above it, but takes exact values that need not fall on
    // one of the slider's steps.
    QWidget* levelField = makeLengthField(
        "Height above the base", {[s] { return s->level(); }, [s](double v) { s->setLevel(v); }}, units, heightBox);
    levelField->setObjectName("traceDetail.level");
    heightForm->addRow("Height above the base", levelField);
    heightCaption_ = SheetParts::caption({}, heightBox);
    heightCaption_->setObjectName("traceDetail.heightCaption");
    heightForm->addRow(heightCaption_);
    // Bound to the same minLength option as the field on the detail page, so a change made on one
    // page shows on the other.
    QWidget* shorter2 =
        makeLengthField("Ignore shorter than", optionField(&ReliefTrace::Options::minLength), units, heightBox);
    heightForm->addRow("Ignore shorter than", shorter2);
    heightColumn->addWidget(heightBox);
    levelCard_ = new AdviceCard(AdviceTone::tip, {}, " ", QString("square.on.circle"), std::nullopt, nullptr, heightPage);
    levelCard_->setObjectName("traceDetail.levelCard");
    heightColumn->addWidget(levelCard_);
    heightColumn->addStretch(1);
    pages_->addWidget(heightPage);
    column->addWidget(pages_);

    // Common last section.
    auto* asImageRow = new QHBoxLayout;
    asImageRow->setContentsMargins(20, 12, 20, 0);
    auto* asImageText = new QVBoxLayout;
    auto* asImageTitle = new QLabel("Or trace it as a picture", this);
    QFont semibold = asImageTitle->font();
    semibold.setWeight(QFont::DemiBold);
    asImageTitle->setFont(semibold);
    asImageText->addWidget(asImageTitle);
    asImageText->addWidget(SheetParts::caption(
        "Opens the model's depth map in Image to Vectors, high parts in white. The vectors land on the model.", this));
    asImageRow->addLayout(asImageText, 1);
    asImage_ = new QPushButton("Trace as an Image…", this);
    asImage_->setObjectName("traceDetail.asImage");
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take the Enter key from Trace.
    asImage_->setAutoDefault(false);
    connect(asImage_, &QPushButton::clicked, this, [s] { s->traceAsImage(); });
    asImageRow->addWidget(asImage_);
    column->addLayout(asImageRow);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 20, 20, 20);
    bar->addWidget(InspectorStyle::caption("Undo removes the traced vectors.", InspectorStyle::Tone::secondary, this), 1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("traceDetail.cancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(cancel);
    trace_ = new QPushButton("Trace", this);
    trace_->setObjectName("traceDetail.trace");
    trace_->setDefault(true);
    // The sheet is not closed here; run() emits dismissRequested when it has finished, and that is
    // connected to accept() below.
    connect(trace_, &QPushButton::clicked, this, [s] { s->run(); });
    bar->addWidget(trace_);
    column->addLayout(bar);

    // A count finishes later on the event loop and reports through this same signal, so refresh()
    // also runs without any user action.
    connect(&state_, &TraceDetailSheetModel::changed, this, [this] { refresh(); });
    connect(&state_, &TraceDetailSheetModel::dismissRequested, this, &QDialog::accept);
    refresh();
}

// Members are destroyed before QWidget deletes its children, so a field left to the base class
// would commit into a state_ that no longer exists.
TraceDetailSheet::~TraceDetailSheet() {
    state_.close();
    // The fields commit through this sheet when they hide: they leave while it is whole.
    qDeleteAll(findChildren<CommittingNumberField*>());
}

// This runs on each show, but open() loads the model only the first time, so settings survive
// hiding and showing again.
void TraceDetailSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    state_.open();
}

// Drops the pending count, since nobody is looking at its result.
void TraceDetailSheet::hideEvent(QHideEvent* event) {
    state_.close();
    QDialog::hideEvent(event);
}

// Writes the model's state into the widgets and never the other way round. Anything the model can
// change has to be set here, as the handlers do not update other widgets themselves.
void TraceDetailSheet::refresh() {
    refreshing_ = true;
    const bool hasModel = state_.placed().has_value();
    subtitle_->setText(qs(state_.subtitle()));
    const bool height = state_.mode() == TraceDetailSheetModel::Mode::height;
    modeButtons_[0]->setChecked(!height);
    modeButtons_[1]->setChecked(height);
    // A new stack already stands at index 0, so the index test alone would skip the sizing on the
    // first call in detail mode. The "sized" property is unset at that point and reads as false.
    if (pages_->currentIndex() != (height ? 1 : 0) || !pages_->property("sized").toBool()) {
        // The sheet is as tall as the mode it shows.
        pages_->setCurrentIndex(height ? 1 : 0);
        // A stacked widget sizes itself for its largest page. With the Ignored policy a hidden
        // page no longer counts, so the shorter mode gets a shorter sheet.
        for (int i = 0; i < pages_->count(); ++i)
            pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                             i == pages_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        pages_->setProperty("sized", true);
        // The stack is resized first, then the sheet around it.
        pages_->adjustSize();
        adjustSize();
    }
    const ReliefTrace::Options& o = state_.options();
    for (std::size_t i = 0; i < whichTiles_.size(); ++i)
        whichTiles_[i]->setChecked(ReliefTrace::allWhich[i] == o.which);
    sideTiles_[0]->setChecked(state_.raised());
    sideTiles_[1]->setChecked(!state_.raised());
    const auto sr = TraceDetailSheetModel::sensitivityRange;
    // The reverse of the slider handler: a value halfway through the range gives step 500.
    // Rounding instead of truncating keeps a step from slipping down by one through floating-point
    // error.
    sensitivity_->setValue(static_cast<int>(std::lround((o.sensitivity - sr.lo) / (sr.hi - sr.lo) * detailSteps)));
    sensitivityValue_->setText(qs(state_.sensitivityText()));
    const auto r = state_.range();
    // An empty range would divide by zero, so the slider then rests at 0. With a range of 2 to 10,
    // a slider level of 4 gives (4 - 2) / 8 * 1000 = 250.
    height_->setValue(r.hi > r.lo ? static_cast<int>(std::lround((state_.sliderLevel() - r.lo) / (r.hi - r.lo) * detailSteps))
                                  : 0);
    heightCaption_->setText(qs(state_.heightCaption()));
    countCard_->setHeadline(qs(state_.countHeadline()));
    countCard_->setMessage(qs(state_.countMessage()));
    levelCard_->setHeadline(qs(state_.levelHeadline()));
    levelCard_->setMessage(qs(state_.levelMessage()));
    // The field with the focus is left alone, so a count that finishes while the user types does
    // not overwrite the entry.
    for (auto* field : findChildren<CommittingNumberField*>())
        if (!field->hasFocus()) field->refresh();
    asImage_->setEnabled(hasModel);
    trace_->setEnabled(state_.canTrace());
    // The preview keeps no copy of the outlines, so it has to be repainted to show new ones.
    preview_->update();
    // Cleared last, after both sliders have been set; from here on their signals count as user
    // input again.
    refreshing_ = false;
}

} // namespace quarn
