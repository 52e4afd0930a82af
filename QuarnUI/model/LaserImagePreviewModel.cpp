/*
 * Turns a picture and its engraving parameters into before and after images with size and time
 * texts. refresh() numbers a request and holds it on the clock for the debounce; start() then
 * renders it through the executor and queues the outcome to the application's thread. There the
 * outcome is shown, dropped as outdated, or followed by the request waiting in next_. The worker
 * uses only what it captured, so the members need no lock as long as refresh() is called on that
 * same thread.
 */
#include "QuarnUI/model/LaserImagePreviewModel.h"
#include "QuarnPlatform/Images/QtPictures.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <variant>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Laser/LaserParameters.h"

namespace quarn {

// One finished render, moved into the members in one go so that pictures and texts shown together
// come from the same request.
struct LaserImagePreviewModel::Rendered {
    LaserImagePreview preview;
    // Decoded here, off the main thread, which only takes them over.
    std::optional<QImage> after, before;
    double seconds = 0;
};

namespace {

// Normal priority: the user is waiting on the picture.
void runOnPreviewPool(std::function<void()> work) {
    // Made on first use and never deleted, so no pool destructor waits at exit for a running
    // render. Models without their own executor share it, so two of them can render at once.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    pool->start(std::move(work));
}

// Gives none both for missing bytes and for bytes that don't load; the render still counts as
// successful then, just without that picture.
std::optional<QImage> decodedPNG(const std::optional<std::vector<std::uint8_t>>& png) {
    if (!png) return std::nullopt;
    QImage image;
    if (!qtpictures::load(image, *png, pictureFormats::png)) return std::nullopt;
    return image;
}

} // namespace

GrayImage LaserImagePreviewModel::afterImage(const LaserImageRaster& raster) {
    std::vector<float> pixels(raster.darkness.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const double d = raster.darkness[i];
        // Darkness 0.25 gives 0.75, 1.4 is capped and gives 0, and -1 gives 1.
        pixels[i] = d < 0 ? 1.0f : static_cast<float>(1 - std::min(d, 1.0));
    }
    return GrayImage(raster.columns, raster.rows, std::move(pixels));
}

LaserImagePreviewModel::LaserImagePreviewModel(TaskQueue& clock, Executor executor, QObject* parent)
    : QObject(parent), clock_(clock), executor_(executor ? std::move(executor) : Executor(runOnPreviewPool)) {}

LaserImagePreviewModel::~LaserImagePreviewModel() {
    *alive_ = false;
    // Neither call waits for the render. If it still finishes, its queued outcome finds alive_
    // false and leaves the model alone.
    if (pending_) clock_.cancel(*pending_);
    if (inFlight_) inFlight_->cancel();
}

void LaserImagePreviewModel::refresh(const std::optional<Picture>& picture, const ParameterValues& parameters,
                                     double feedRate, double rapidRate, bool fullDetail) {
    if (pending_) {
        clock_.cancel(*pending_);
        pending_.reset();
    }
    // Raised even when the picture is gone, so an outcome already queued no longer matches and is
    // dropped.
    const std::uint64_t serial = ++serial_;
    if (!picture) {
        // Otherwise the landing of the cancelled render would start the waiting request and bring
        // a picture back.
        next_.reset();
        if (inFlight_) inFlight_->cancel();
        after_.reset();
        before_.reset();
        preview_.reset();
        sizeText_.clear();
        timeText_.clear();
        problem_.reset();
        rendering_ = false;
        Q_EMIT changed();
        return;
    }
    Request request{serial, *picture, parameters, feedRate, rapidRate, fullDetail ? fullDetailSides : sides};
    QPointer<LaserImagePreviewModel> self(this);
    pending_ = clock_.after(debounce, [self, request = std::move(request)]() mutable {
        if (!self || self->serial_ != request.serial) return;
        self->pending_.reset();
        self->rendering_ = true;
        Q_EMIT self->changed();
        if (self->inFlight_) {
            // One render at a time: the old one stops, then this one starts.
            self->inFlight_->cancel();
            // Replaces a request already waiting: with A rendering, B and then C arriving, B never
            // renders.
            self->next_ = std::move(request);
            return;
        }
        self->start(std::move(request));
    });
}

void LaserImagePreviewModel::start(Request request) {
    ++rendersStarted_;
    // Shared by the worker, the queued outcome and inFlight_. Cancelling it stops the worker at
    // its next check, and its address tells the landing which render it belongs to.
    auto context = std::make_shared<GenerationContext>();
    inFlight_ = context;
    QPointer<LaserImagePreviewModel> self(this);
    std::shared_ptr<bool> alive = alive_;
    executor_([self, alive, context, request = std::move(request)] {
        using Outcome = std::variant<Rendered, std::string>;
        Outcome outcome;
        try {
            outcome = GenerationContext::run(context, [&] {
                const ParameterValues& v = request.parameters;
                Rendered r;
                r.preview = LaserImagePreview::make(request.picture.image, request.picture.frame, v, request.maxSide);
                context->checkCancelled();
                r.after = decodedPNG(afterImage(r.preview.raster).pngData());
                context->checkCancelled();
                r.before = decodedPNG(r.preview.source.pngData());
                const bool vertical = v.stringValue(LaserImageStrategy::scanAngle()) == "90";
                // A pass count of 0 or less is timed as 1.
                r.seconds = LaserImagePreview::estimateSeconds(
                    r.preview.outputColumns, r.preview.outputRows, request.picture.frame, request.feedRate,
                    request.rapidRate, vertical, v.boolValue(LaserImageStrategy::bidirectional()),
                    v.doubleValue(LaserParameters::overscan()),
                    std::max<std::int64_t>(1, v.integer(LaserParameters::passes())));
                return r;
            });
        } catch (const CancellationError&) {
            outcome = std::string(); // superseded: dropped below
        } catch (const std::exception& e) {
            outcome = std::string(e.what());
        }
        // Queued to the application object because the model may be destroyed while the worker
        // runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, context, serial = request.serial, outcome = std::move(outcome)]() mutable {
                if (!*alive || !self) return;
                LaserImagePreviewModel& m = *self;
                if (m.inFlight_ == context) m.inFlight_.reset();
                // Whatever the old render produced is discarded here, even if it finished.
                // rendering_ stays true across the handover.
                if (m.next_) {
                    // A newer request was waiting for this render to stop.
                    Request next = std::move(*m.next_);
                    m.next_.reset();
                    m.start(std::move(next));
                    return;
                }
                // Covers a refresh still in its delay: the serial has moved on but next_ is empty.
                // rendering_ is left for the newer request to clear.
                if (m.serial_ != serial || context->isCancelled()) return;
                m.rendering_ = false;
                if (auto* r = std::get_if<Rendered>(&outcome)) {
                    m.after_ = std::move(r->after);
                    m.before_ = std::move(r->before);
                    // Both texts must be taken before the preview is moved away below.
                    m.sizeText_ = r->preview.sizeText();
                    m.timeText_ = LaserImagePreview::timeText(r->seconds);
                    m.preview_ = std::move(r->preview);
                    m.problem_.reset();
                } else {
                    // A failure also clears the earlier pictures, so the problem never stands
                    // beside an outdated result.
                    m.after_.reset();
                    m.before_.reset();
                    m.preview_.reset();
                    m.sizeText_.clear();
                    m.timeText_.clear();
                    m.problem_ = std::get<std::string>(outcome);
                }
                // Failures count too; superseded renders don't.
                ++m.rendersShown_;
                Q_EMIT m.changed();
            },
            Qt::QueuedConnection);
    });
}

} // namespace quarn
