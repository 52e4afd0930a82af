/*
 * Holds the settings for tracing a placed model, keeps a quick count or outline preview up to
 * date, and starts the full trace. load() reads the height map once, and each setter that changes
 * a value calls recount(), which works on a reduced copy through the executor. Results come back
 * through the application's event loop and are dropped if a newer count, close() or the destructor
 * has overtaken them. The stop flag in inFlight_, the number in serial_ and the shared alive_ flag
 * decide that. run() ignores the preview and passes the model's id and the settings to the
 * toolpaths.
 */
#include "QuarnUI/trace/TraceDetailSheetModel.h"

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnPlatform/Images/GrayImageBitmap.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {

// The default executor. Its pool has a single thread, so counts run one after another and a long
// one delays those behind it. The pool is created on first use, shared by all callers and never
// deleted.
void countOnWorker(std::function<void()> work) {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    pool->start(std::move(work));
}

// Only exactly 1 takes the singular: 0 gives "0 lines" and 1 gives "1 line".
std::string counted(std::int64_t n, const char* one, const char* many) {
    return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

constexpr const char* quickLook = "A quick look at a small copy of the model; the trace itself works on every cell.";

} // namespace

// An empty executor selects the worker thread. Even an executor that runs the work at once
// delivers its result later, because recount() queues it on the event loop.
TraceDetailSheetModel::TraceDetailSheetModel(Facets facets, Executor executor, QObject* parent)
    : QObject(parent), facets_(facets), executor_(executor ? std::move(executor) : Executor(countOnWorker)) {}

// Jobs may outlive this object. They share the flag behind alive_, so clearing it tells a result
// that is still queued not to touch the model.
TraceDetailSheetModel::~TraceDetailSheetModel() {
    *alive_ = false;
    close();
}

// Drops the running count: the flag stops a job before it posts, and the new serial makes a result
// already posted stale. Calling it again does no harm, which matters because hiding and both
// destructors do so.
void TraceDetailSheetModel::close() {
    if (inFlight_) inFlight_->store(true);
    inFlight_.reset();
    ++serial_;
}

// Picks the model by priority: the one named by traceDetailModelID, then the selected one, then
// the first in the project. An id that matches no model falls through to the selection.
std::optional<PlacedModel> TraceDetailSheetModel::placed() const {
    const Project& p = facets_.document.project();
    if (const auto& id = facets_.toolpaths.traceDetailModelID())
        for (const PlacedModel& m : *p.models)
            if (m.id == *id) return m;
    if (auto selected = p.selectedModel(facets_.editing.selection())) return selected;
    if (!p.models->empty()) return p.models->front();
    return std::nullopt;
}

// The model's area is the bounds of its frame path. The result is empty if there is no model or
// its path cannot be found.
std::optional<Rect2> TraceDetailSheetModel::frameRect() const {
    const auto m = placed();
    if (!m) return std::nullopt;
    const VectorPath* frame = facets_.document.project().path(m->frameID);
    if (!frame) return std::nullopt;
    return frame->bounds();
}

// Works once per object. The request to start at height is used up here, so it does not carry over
// to the next sheet, and the mode is set before load() so that the first count is for the right
// one.
void TraceDetailSheetModel::open() {
    if (opened_) return;
    opened_ = true;
    if (facets_.toolpaths.traceDetailStartsAtHeight) mode_ = Mode::height;
    facets_.toolpaths.traceDetailStartsAtHeight = false;
    load();
    Q_EMIT changed();
}

// Reads the full map in the calling thread. If that throws, range, level and picture keep their
// earlier values and no count starts.
void TraceDetailSheetModel::load() {
    const auto m = placed();
    if (!m) return;
    HeightMap full;
    try {
        full = m->heightMap();
    } catch (const std::exception&) {
        return;
    }
    // A flat or unknown range is not taken over, so range_ keeps its previous limits.
    if (const auto r = ReliefTrace::heightRange(full, m->depth); r && r->lo < r->hi) range_ = *r;
    // Needs range_ from the line above: without a default level, a range of 2 to 10 starts at 6.
    level_ = ReliefTrace::defaultLevel(full, m->depth).value_or((range_.lo + range_.hi) / 2);
    const HeightMap small = ReliefDetail::downsample(full, countSide);
    if (const auto frame = frameRect()) {
        // Cell width in model units, which relates depth to sideways distance for the shading: a
        // frame 100 wide with 200 columns gives 0.5, and a depth of 5 is then 10 per cell. Fewer
        // than two columns count as one, which avoids dividing by zero.
        const double cell = (frame->maxX - frame->minX) / static_cast<double>(small.width < 2 ? 1 : small.width);
        const double depthPerCell = m->depth / std::max(cell, 0.000001);
        std::optional<std::vector<bool>> mask;
        if (small.mask) mask = std::vector<bool>(small.mask->begin(), small.mask->end());
        const QImage image = GrayImageBitmap::masked(small.shaded(depthPerCell), mask);
        if (!image.isNull()) picture_ = image;
    }
    map_ = std::move(full);
    // Jobs get a shared, constant copy, so the map they read stays alive and unchanged even after
    // this object is gone.
    shared_ = std::make_shared<const HeightMap>(*map_);
    recount();
}

// Replaces the running count with a new one for the current settings. Without a model, a loaded
// map or a frame it does nothing.
void TraceDetailSheetModel::recount() {
    const auto m = placed();
    const auto frame = frameRect();
    if (!m || !shared_ || !frame) return;
    // The old job is told to stop before its flag is replaced, since afterwards nothing here could
    // reach it.
    if (inFlight_) inFlight_->store(true);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    inFlight_ = stop;
    counting_ = true;
    ++countsStarted_;
    const std::uint64_t serial = ++serial_;
    QPointer<TraceDetailSheetModel> self(this);
    std::shared_ptr<bool> alive = alive_;
    // Everything the job needs is copied into it, so the worker never reads this object's fields
    // while the user changes them.
    executor_([self, alive, stop, serial, mode = mode_, map = shared_, rect = *frame, depth = m->depth,
               options = options_, levelOptions = levelOptions()] {
        const HeightMap small = ReliefDetail::downsample(*map, countSide);
        const std::int64_t side = std::max(small.width, small.height);
        std::optional<Count> count;
        std::optional<std::vector<std::vector<Vec2>>> loops;
        // Only the current mode is worked out; the other result stays empty, and the stored value
        // for that mode is left as it was.
        if (mode == Mode::height) {
            loops = ReliefTrace::contours(small, depth, levelOptions, rect, 0);
        } else {
            const ReliefTrace::Result r = ReliefTrace::trace(small, rect, depth, options);
            count = Count{r.lineCount(), r.shapeCount()};
        }
        // Checked once, after the work: a superseded count runs to its end.
        if (stop->load()) return;
        // Posted to the application object, which does not depend on the sheet's lifetime; the
        // model itself is touched only inside the queued call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, stop, serial, side, count = std::move(count), loops = std::move(loops)]() mutable {
                // Tested again because the model may have been closed, changed or destroyed
                // between posting and this call.
                if (!*alive || !self || stop->load() || self->serial_ != serial) return;
                self->inFlight_.reset();
                self->lastCountSide_ = side;
                if (loops) self->loops_ = std::move(loops);
                if (count) self->count_ = count;
                self->counting_ = false;
                Q_EMIT self->changed();
            },
            Qt::QueuedConnection);
    });
    Q_EMIT changed();
}

// Like the other setters, returns early on an unchanged value, so a field that commits the same
// value again starts no new count.
void TraceDetailSheetModel::setMode(Mode m) {
    if (mode_ == m) return;
    mode_ = m;
    recount();
    Q_EMIT changed();
}

void TraceDetailSheetModel::setOptions(const ReliefTrace::Options& o) {
    if (options_ == o) return;
    options_ = o;
    recount();
    Q_EMIT changed();
}

void TraceDetailSheetModel::setLevel(double mm) {
    if (level_ == mm) return;
    level_ = mm;
    recount();
    Q_EMIT changed();
}

void TraceDetailSheetModel::setRaised(bool v) {
    if (raised_ == v) return;
    raised_ = v;
    recount();
    Q_EMIT changed();
}

// A result that has not arrived yet is not the same as an empty one: without a count or loops this
// is false.
bool TraceDetailSheetModel::nothingFound() const {
    if (mode_ == Mode::height) return loops_ && loops_->empty();
    return count_ && count_->lines + count_->shapes == 0;
}

std::string TraceDetailSheetModel::subtitle() const {
    if (!placed()) return "Select a 3D model first.";
    return mode_ == Mode::detail ? "Finds the lettering, lines and shapes already in this model and makes them vectors."
                                 : "Outlines everything that stands above a height you pick, or sinks below it, such "
                                   "as raised lettering or a logo.";
}

// Shown as a whole percentage: 0.35 gives "35%".
std::string TraceDetailSheetModel::sensitivityText() const {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", options_.sensitivity * 100);
    return text;
}

std::string TraceDetailSheetModel::heightCaption() const {
    const Units units = facets_.document.project().job.units;
    return "Measured up from the model's lowest point. This model is " + units.format(range_.lo) + " to " +
           units.format(range_.hi) + " " + std::string(units.abbreviation()) + " tall.";
}

// The order of the tests matters: an earlier count stays visible while a new one runs, and
// "Looking…" appears only before the first result.
std::string TraceDetailSheetModel::countHeadline(bool hasMap, const std::optional<Count>& count, bool counting) {
    if (!hasMap) return "Reading the model…";
    if (!count) return counting ? "Looking…" : "Nothing found yet";
    if (count->lines + count->shapes == 0) return "Nothing found";
    return "About " + counted(count->lines, "line", "lines") + " and " + counted(count->shapes, "shape", "shapes");
}

std::string TraceDetailSheetModel::countMessage(bool hasMap, const std::optional<Count>& count) {
    if (count && hasMap) {
        if (count->lines + count->shapes > 0)
            return "A quick look at a small copy of the model. Trace works on every cell, so it may find a little "
                   "more. The vectors are selected afterwards, ready for Emboss & Engrave.";
        return "Try a lower sensitivity, or a wider line width. A smooth model with no lettering or lines has nothing "
               "to trace.";
    }
    return quickLook;
}

// Loops with a negative signed area are holes, the rest are shapes. Three loops, one of them
// negative, give "About 2 shapes and 1 hole".
std::string TraceDetailSheetModel::levelHeadline(bool hasMap, const std::optional<Loops>& loops, bool counting) {
    if (!hasMap) return "Reading the model…";
    if (loops) {
        if (loops->empty()) return "Nothing found";
        std::int64_t holes = 0;
        for (const auto& loop : *loops)
            if (points::signedArea(loop) < 0) ++holes;
        const auto shapes = static_cast<std::int64_t>(loops->size()) - holes;
        std::string s = "About " + counted(shapes, "shape", "shapes");
        if (holes > 0) s += " and " + counted(holes, "hole", "holes");
        return s;
    }
    return counting ? "Looking…" : "Nothing found yet";
}

// The advice depends on the side: a lower level leaves more standing above it, a higher one more
// below it.
std::string TraceDetailSheetModel::levelMessage(bool hasMap, const std::optional<Loops>& loops, bool raised) {
    if (hasMap && loops) {
        if (!loops->empty())
            return "The outlines are drawn on the model above. Holes, like the middle of an O, are kept. The vectors "
                   "are selected afterwards, ready for Emboss & Engrave.";
        return raised ? "Nothing stands above this height. Try a lower one."
                      : "Nothing sinks below this height. Try a higher one.";
    }
    return quickLook;
}

// Runs the trace for the current mode in the calling thread and asks the sheet to close in either
// case. If no vectors were made, the alert is set first, as the sheet can no longer explain it.
void TraceDetailSheetModel::run() {
    const auto m = placed();
    if (!m) return;
    std::size_t n = 0;
    std::string message;
    if (mode_ == Mode::detail) {
        n = facets_.toolpaths.traceModelDetail(m->id, options_);
        message = "Nothing was found at these settings. Try a lower sensitivity or a wider line width.";
    } else {
        n = facets_.toolpaths.traceModelLevel(m->id, levelOptions());
        message = raised_ ? "Nothing stands above that height. Try a lower one."
                          : "Nothing sinks below that height. Try a higher one.";
    }
    if (n == 0)
        facets_.messages.setAlert(
            Messages::AlertMessage{Uuid::random(), "Trace Model Detail", message, std::nullopt});
    Q_EMIT dismissRequested();
}

// Unlike run(), this emits no dismissRequested of its own.
void TraceDetailSheetModel::traceAsImage() {
    const auto m = placed();
    if (!m) return;
    facets_.imports.traceDepthMapAsImage(m->id, true);
}

} // namespace quarn
