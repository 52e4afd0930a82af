/*
 * Shows a picture engraving before and after processing, scaled to the pane. follow() hands over
 * the toolpath, request() compares the render's inputs with the last ones and asks the preview
 * model for a render when they differ, and landed() takes the model's answer. showPicture() writes
 * the picture, caption and detail from the model's current state, so the other methods change
 * their state first and call it afterwards. Zoom is a factor on the fitted size, and a 1:1 press
 * that needs more detail is finished by landed().
 */
#include "QuarnUI/toolpaths/editor/LaserImagePicturePane.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/ToolpathEditor/ToolpathEditorRules.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/toolpaths/editor/EditorRowParts.h"
#include "QuarnUI/toolpaths/editor/LaserImageSection.h"

namespace quarn {

namespace R = ToolpathEditorRules;

namespace {
// The zoom slider works in hundredths of a logarithmic step.
constexpr int zoomTicks = 1000;
// Slider ticks follow the logarithm of the zoom, so equal moves multiply it by equal factors:
// minZoom gives 0, maxZoom gives 1000, and 500 stands for the square root of their product. The
// zoom must be above zero.
int zoomPosition(double zoom) {
    return int(std::lround(std::log(zoom / R::minZoom) / std::log(R::maxZoom / R::minZoom) * zoomTicks));
}
// The inverse of zoomPosition(), apart from the rounding to whole ticks: a zoom sent there and
// back can come out slightly different, which setZoom() has to allow for.
double zoomAt(int position) { return R::minZoom * std::pow(R::maxZoom / R::minZoom, double(position) / zoomTicks); }
} // namespace

LaserImagePicturePane::LaserImagePicturePane(TaskQueue& clock, const Exports& exports, const Document& document,
                                             LaserImagePreviewModel::Executor executor, QWidget* parent)
    : QWidget(parent), exports_(exports), document_(document), preview_(clock, std::move(executor)) {
    setObjectName("picturePane");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("picture.scroll");
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Base);
    QPalette white = scroll_->palette();
    white.setColor(QPalette::Base, Qt::white);
    scroll_->setPalette(white);
    // Made without a parent because setWidget() below takes ownership. The scroll area is not set
    // to resize its widget, so showPicture() gives the label its size.
    image_ = new QLabel;
    image_->setObjectName("picture.image");
    image_->setAlignment(Qt::AlignCenter);
    // Its words are drawn on the white paper in either scheme: in the light
    // scheme's grey. On the area's field colour a label writes in the text role.
    ViewStyle::tint(image_, [](QPalette& p) { p.setColor(QPalette::Text, lightPalette().color(QPalette::PlaceholderText)); });
    scroll_->setWidget(image_);
    // The viewport is watched for wheel, pinch and its own resizes; the scroll area's resize is
    // watched separately for the busy bar, which sits in no layout.
    scroll_->viewport()->installEventFilter(this);
    scroll_->installEventFilter(this);
    column->addWidget(scroll_, 1);
    // A thin busy bar over the picture's top edge while a render runs.
    progress_ = new QProgressBar(scroll_);
    progress_->setObjectName("picture.progress");
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    progress_->hide();

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    // Segment 1, After, is selected at the start and has to agree with showBefore_ being false.
    QWidget* show = EditorRowParts::segmentedRow("Show", {"Before", "After"}, 1, [this](int i) {
        showBefore_ = i == 0;
        showPicture();
    }, this, false);
    show->setToolTip("Before: the picture as placed. After: as it will burn, with every setting applied.");
    show->setFixedWidth(140);
    controls->addWidget(show);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("picture.zoom");
    slider_->setRange(0, zoomTicks);
    // Set before valueChanged is connected: the handler calls showPicture(), which uses the
    // caption and detail labels made further down.
    slider_->setValue(zoomPosition(zoom_));
    slider_->setToolTip("Zoom the preview (pinch works too)");
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        zoom_ = R::heldZoom(zoomAt(position));
        showPicture();
    });
    controls->addWidget(slider_, 1);
    oneToOne_ = new QPushButton("1:1", this);
    oneToOne_->setObjectName("picture.oneToOne");
    oneToOne_->setToolTip("One output dot per screen point, with every dot rendered");
    oneToOne_->setAutoDefault(false);
    connect(oneToOne_, &QPushButton::clicked, this, [this] { oneToOne(); });
    controls->addWidget(oneToOne_);
    auto* fitButton = new QPushButton("Fit", this);
    fitButton->setObjectName("picture.fit");
    fitButton->setToolTip("Fit the whole picture in the pane");
    fitButton->setAutoDefault(false);
    connect(fitButton, &QPushButton::clicked, this, [this] { fit(); });
    controls->addWidget(fitButton);
    column->addLayout(controls);
    caption_ = InspectorStyle::secondaryText(QString(), true, this);
    caption_->setObjectName("picture.caption");
    caption_->setWordWrap(true);
    column->addWidget(caption_);
    detail_ = InspectorStyle::secondaryText(QString(), true, this);
    detail_->setObjectName("picture.detail");
    column->addWidget(detail_);
    connect(&preview_, &LaserImagePreviewModel::changed, this, [this] { landed(); });
    showPicture();
}

void LaserImagePicturePane::follow(const ToolpathSpec& spec, std::optional<double> calculatedSeconds) {
    spec_ = spec;
    calculatedSeconds_ = calculatedSeconds;
    request();
}

// Looks the picture up afresh in the document on each call, then goes on only if the key differs
// from the last one. key_ starts empty and an empty optional equals no key, so the first call goes
// through even without a picture.
void LaserImagePicturePane::request() {
    picture_.reset();
    if (const auto found = LaserImageSection::picture(spec_, document_.project()))
        picture_ = LaserImagePreviewModel::Picture{found->first, found->second};
    Key key{picture_ ? std::optional<Uuid>(picture_->image.id) : std::nullopt,
            picture_ ? std::optional<Rect2>(picture_->frame) : std::nullopt, spec_.parameters, spec_.tool.feedRate,
            fullDetail_};
    if (key_ == key) return;
    key_ = key;
    const auto choice = JobOutputMachines::laserChoice(exports_.exportContext());
    const double rapid = choice.machine ? choice.machine->rapidRate : LaserMachine::generic().rapidRate;
    preview_.refresh(picture_, spec_.parameters, spec_.tool.feedRate, rapid, fullDetail_);
    showPicture();
}

void LaserImagePicturePane::landed() {
    // The count tells a newly shown render from a signal about something else. A pending 1:1 stays
    // pending until the count has moved and there is an After image to measure.
    if (preview_.rendersShown() != shown_) {
        shown_ = preview_.rendersShown();
        if (oneToOnePending_ && preview_.after()) {
            oneToOnePending_ = false;
            setZoom(R::oneToOneZoom(scroll_->viewport()->width(), scroll_->viewport()->height(),
                                    preview_.preview() ? preview_.preview()->raster.columns : 1,
                                    preview_.preview() ? preview_.preview()->raster.rows : 1,
                                    preview_.preview() ? preview_.preview()->outputColumns : 1));
        }
    }
    showPicture();
}

void LaserImagePicturePane::setZoom(double zoom) {
    zoom_ = R::heldZoom(zoom);
    // Without the blocker the slider's handler would run and put the tick's rounded zoom in place
    // of the exact one in zoom_.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(zoomPosition(zoom_));
    showPicture();
}

// With full detail on, the zoom is set at once. Otherwise the press turns it on, which changes the
// key and so gets past the comparison in request(); landed() sets the zoom when the render
// arrives.
void LaserImagePicturePane::oneToOne() {
    if (!preview_.after()) return;
    if (fullDetail_) {
        setZoom(R::oneToOneZoom(scroll_->viewport()->width(), scroll_->viewport()->height(),
                                preview_.preview()->raster.columns, preview_.preview()->raster.rows,
                                preview_.preview()->outputColumns));
        return;
    }
    fullDetail_ = true;
    oneToOnePending_ = true;
    request();
}

void LaserImagePicturePane::fit() {
    fullDetail_ = false;
    // Cleared along with the detail, or a full-detail render landing later would jump from the
    // fitted view to 1:1.
    oneToOnePending_ = false;
    setZoom(1);
    request();
}

void LaserImagePicturePane::showPicture() {
    progress_->setVisible(preview_.rendering());
    progress_->raise();
    oneToOne_->setEnabled(preview_.after().has_value());
    const std::optional<QImage>& shown = showBefore_ ? preview_.before() : preview_.after();
    if (shown) {
        const std::int64_t columns = preview_.preview() ? preview_.preview()->raster.columns : 1;
        const std::int64_t rows = preview_.preview() ? preview_.preview()->raster.rows : 1;
        const auto [w, h] = R::fitSize(scroll_->viewport()->width(), scroll_->viewport()->height(), columns, rows);
        // Each side is at least one pixel, as a thin picture could round to nothing. A fitted 300
        // by 200 at zoom 2 becomes 600 by 400, so a raster of 500 columns keeps sharp dots; at
        // zoom 1.5 it has 450 pixels for 500 columns and is smoothed.
        const QSize size(std::max(1, int(std::lround(w * zoom_))), std::max(1, int(std::lround(h * zoom_))));
        // Dots stay sharp squares once each takes a point or more.
        const Qt::TransformationMode mode = size.width() >= columns ? Qt::FastTransformation : Qt::SmoothTransformation;
        image_->setPixmap(QPixmap::fromImage(shown->scaled(size, Qt::IgnoreAspectRatio, mode)));
        image_->resize(size);
        image_->setText(QString());
    } else {
        image_->setPixmap(QPixmap());
        // No picture gets the hint, a problem leaves the paper blank because the caption states
        // it, and anything else counts as rendering.
        image_->setText(!picture_ ? QString("Select a picture's frame to engrave it.")
                        : preview_.problem() ? QString()
                                             : QString("Rendering\u2026"));
        image_->adjustSize();
    }
    QPalette p = caption_->palette();
    if (preview_.problem()) {
        p.setColor(QPalette::WindowText, ViewStyle::problemText(p));
        caption_->setPalette(p);
        caption_->setForegroundRole(QPalette::WindowText);
        caption_->setText(QString::fromStdString(*preview_.problem()));
        detail_->clear();
    } else {
        caption_->setPalette(palette());
        caption_->setForegroundRole(QPalette::PlaceholderText);
        caption_->setText(preview_.sizeText().empty()
                              ? QString()
                              : QString::fromStdString(LaserImagePreview::captionText(
                                    preview_.sizeText(), preview_.timeText(), calculatedSeconds_)));
        detail_->setText(preview_.sizeText().empty() ? QString()
                         : preview_.preview() && preview_.preview()->reduced
                             ? QString("Preview at fewer dots than the output; the toolpath uses every dot.")
                             : QString("Every output dot is shown."));
    }
}

// Returning true stops an event from going on to the scroll area, so zooming does not scroll as
// well; wheel events without the modifier pass through.
bool LaserImagePicturePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_ && event->type() == QEvent::Resize) progress_->setGeometry(0, 0, scroll_->width(), 4);
    if (watched == scroll_->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // The exponent makes steps reversible within the zoom limits: a wheel notch of 120
                // multiplies the zoom by about 1.2, and a notch of -120 divides it by the same.
                setZoom(zoom_ * std::pow(1.0015, wheel->angleDelta().y()));
                return true;
            }
        } else if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                setZoom(zoom_ * (1 + gesture->value()));
                return true;
            }
        } else if (event->type() == QEvent::Resize) {
            showPicture();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LaserImagePicturePane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showPicture();
}

} // namespace quarn
