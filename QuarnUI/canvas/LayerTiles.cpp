#include "QuarnUI/canvas/LayerTiles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include "QuarnUI/canvas/CanvasLayers.h"
#include "QuarnUI/model/BackgroundPool.h"

namespace quarn {

namespace {

// A step's bounds in device pixels of the image, rows from the top, grown by
// the antialiasing margin; empty when it lies wholly outside.
QRect stepPixels(const QImage& image, double pixelScale, double height, const QRectF& bounds) {
    const QRectF b = bounds.normalized();
    const double left = std::floor(b.left() * pixelScale) - LayerTiles::antialiasMargin;
    const double right = std::ceil(b.right() * pixelScale) + LayerTiles::antialiasMargin;
    const double top = std::floor((height - b.bottom()) * pixelScale) - LayerTiles::antialiasMargin;
    const double bottom = std::ceil((height - b.top()) * pixelScale) + LayerTiles::antialiasMargin;
    if (!(right >= 0 && bottom >= 0 && left < image.width() && top < image.height())) return {};
    const int x0 = static_cast<int>(std::max(0.0, left));
    const int y0 = static_cast<int>(std::max(0.0, top));
    const int x1 = static_cast<int>(std::min<double>(image.width() - 1, right));
    const int y1 = static_cast<int>(std::min<double>(image.height() - 1, bottom));
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// The tiles of an image whose grid lines pass through `origin` (device
// pixels, each within 0 … tileSize - 1): column 0 and row 0 are the strips
// before the first lines, empty when the origin is 0.
struct Grid {
    int width, height, ox, oy;
    Grid(const QImage& image, QPoint origin)
        : width(image.width()), height(image.height()), ox(origin.x()), oy(origin.y()) {}
    static int of(int v, int o) { return (v - o + LayerTiles::tileSize) / LayerTiles::tileSize; }
    int columnOf(int x) const { return of(x, ox); }
    int rowOf(int y) const { return of(y, oy); }
    int columns() const { return width > 0 ? columnOf(width - 1) + 1 : 0; }
    int rows() const { return height > 0 ? rowOf(height - 1) + 1 : 0; }
    QRect rect(int column, int row) const {
        const int x0 = std::max(0, ox + (column - 1) * LayerTiles::tileSize);
        const int y0 = std::max(0, oy + (row - 1) * LayerTiles::tileSize);
        const int x1 = std::min(width, ox + column * LayerTiles::tileSize);
        const int y1 = std::min(height, oy + row * LayerTiles::tileSize);
        return QRect(x0, y0, x1 - x0, y1 - y0);
    }
    std::size_t index(int column, int row) const { return static_cast<std::size_t>(row * columns() + column); }
    // Calls visit(column, row) for each tile the pixels meet.
    template <class Visit> void forTilesOf(const QRect& pixels, Visit visit) const {
        if (pixels.isEmpty()) return;
        for (int row = rowOf(pixels.top()); row <= rowOf(pixels.bottom()); ++row)
            for (int column = columnOf(pixels.left()); column <= columnOf(pixels.right()); ++column) visit(column, row);
    }
};

// The tile's pixels of an image at `bits`, viewed in place: nothing is copied
// or allocated, and the image object itself is not touched (it may move).
void paintOneTile(uchar* bits, qsizetype line, QImage::Format format, double pixelScale, double height,
                  const LayerStep* steps, const QRect& tile, const std::vector<std::uint32_t>& indices, QPointF shift) {
    QImage view(bits + static_cast<qsizetype>(tile.y()) * line + tile.x() * 4, tile.width(), tile.height(), line,
                format);
    view.fill(Qt::transparent);
    if (indices.empty()) return;
    QPainter painter(&view);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(-tile.x(), -tile.y());
    painter.scale(pixelScale, pixelScale);
    CanvasLayers::flipUp(painter, height);
    if (!shift.isNull()) painter.translate(shift);
    for (std::uint32_t i : indices) steps[i].paint(painter);
}

// For each tile, the steps that meet it, in list order.
std::vector<std::vector<std::uint32_t>> stepsOfTiles(const QImage& image, double pixelScale, double height,
                                                     const LayerSteps& steps, const std::vector<QRect>& tiles,
                                                     QPointF shift, QPoint origin) {
    const Grid grid(image, origin);
    std::vector<int> slotOf(static_cast<std::size_t>(grid.columns() * grid.rows()), -1);
    for (std::size_t k = 0; k < tiles.size(); ++k)
        slotOf[grid.index(grid.columnOf(tiles[k].x()), grid.rowOf(tiles[k].y()))] = static_cast<int>(k);
    std::vector<std::vector<std::uint32_t>> indices(tiles.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        grid.forTilesOf(stepPixels(image, pixelScale, height, steps[i].bounds.translated(shift)), [&](int column, int row) {
            const int slot = slotOf[grid.index(column, row)];
            if (slot >= 0) indices[static_cast<std::size_t>(slot)].push_back(static_cast<std::uint32_t>(i));
        });
    return indices;
}

// One tile of `bits` (an image of `format` with lines of `line` bytes): the
// backdrop, then each layer's same pixels over it.
void composeTile(uchar* bits, qsizetype line, QImage::Format format, const QColor& backdrop,
                 const std::vector<const QImage*>& layers, const QRect& tile) {
    QImage view(bits + static_cast<qsizetype>(tile.y()) * line + tile.x() * 4, tile.width(), tile.height(), line,
                format);
    QPainter painter(&view);
    painter.fillRect(view.rect(), backdrop);
    for (const QImage* layer : layers) painter.drawImage(QPoint(0, 0), *layer, tile);
}

// Runs work(0 … count - 1) and returns when all are done. The caller takes
// part: it runs the pieces itself while the canvas pool's threads that are
// free help, and waits at most for the pieces a helper already holds, never
// for a helper still queued behind other work, nor does it run anything else.
template <class Work> void onPoolThreads(std::size_t count, const Work& work) {
    if (count == 0) return;
    struct Shared {
        std::atomic<std::size_t> next{0}, done{0};
        std::size_t count = 0;
        QSemaphore last;
    };
    auto s = std::make_shared<Shared>();
    s->count = count;
    const Work* job = &work;
    // A piece is claimed before it runs: the caller returns only once every
    // claimed piece is done, so `job` is never read after that.
    auto runPieces = [](Shared& shared, const Work* w) {
        for (std::size_t k = shared.next++; k < shared.count; k = shared.next++) {
            try {
                (*w)(k);
            } catch (...) {
                // A tile that fails to paint stays as it was; the others still show.
            }
            if (++shared.done == shared.count) shared.last.release();
        }
    };
    QThreadPool& pool = canvasPool();
    const int helpers = static_cast<int>(std::min<std::size_t>(count - 1, static_cast<std::size_t>(std::max(0, pool.maxThreadCount()))));
    for (int h = 0; h < helpers; ++h)
        pool.start([s, job, runPieces] { runPieces(*s, job); });
    runPieces(*s, job);
    s->last.acquire();
}

} // namespace

std::vector<QRect> LayerTiles::allTiles(const QImage& image, QPoint origin) {
    const Grid grid(image, origin);
    std::vector<QRect> out;
    for (int row = 0; row < grid.rows(); ++row)
        for (int column = 0; column < grid.columns(); ++column)
            if (const QRect r = grid.rect(column, row); !r.isEmpty()) out.push_back(r);
    return out;
}

std::vector<QRect> LayerTiles::tilesMeeting(const QImage& image, double pixelScale, double height, const QRectF& bounds,
                                            QPoint origin) {
    const Grid grid(image, origin);
    std::vector<QRect> out;
    grid.forTilesOf(stepPixels(image, pixelScale, height, bounds),
                    [&](int column, int row) { out.push_back(grid.rect(column, row)); });
    return out;
}

std::vector<QRect> LayerTiles::changedTiles(const QImage& image, double pixelScale, double height,
                                            const LayerSteps& before, const LayerSteps& after, QPointF shift,
                                            QPoint origin) {
    if (before.size() != after.size()) return allTiles(image, origin);
    const Grid grid(image, origin);
    std::vector<char> dirty(static_cast<std::size_t>(grid.columns() * grid.rows()), 0);
    auto mark = [&](const QRectF& bounds) {
        grid.forTilesOf(stepPixels(image, pixelScale, height, bounds.translated(shift)),
                        [&](int column, int row) { dirty[grid.index(column, row)] = 1; });
    };
    for (std::size_t i = 0; i < after.size(); ++i) {
        const LayerStep& a = before[i];
        const LayerStep& b = after[i];
        if (a.key != 0 && a.key == b.key && a.bounds == b.bounds) continue;
        mark(a.bounds);
        mark(b.bounds);
    }
    std::vector<QRect> out;
    for (std::size_t t = 0; t < dirty.size(); ++t)
        if (dirty[t])
            if (const QRect r = grid.rect(static_cast<int>(t) % grid.columns(), static_cast<int>(t) / grid.columns());
                !r.isEmpty())
                out.push_back(r);
    return out;
}

void LayerTiles::paint(QImage& image, double pixelScale, double height, const LayerSteps& steps,
                       const std::vector<QRect>& tiles, QPointF shift, QPoint origin) {
    if (tiles.empty() || image.isNull()) return;
    const std::vector<std::vector<std::uint32_t>> indices =
        stepsOfTiles(image, pixelScale, height, steps, tiles, shift, origin);
    uchar* bits = image.bits(); // detaches here, before any piece writes
    const qsizetype line = image.bytesPerLine();
    const QImage::Format format = image.format();
    onPoolThreads(tiles.size(), [&](std::size_t k) {
        paintOneTile(bits, line, format, pixelScale, height, steps.data(), tiles[k], indices[k], shift);
    });
}

void LayerTiles::shift(QImage& image, QPoint by) {
    const int w = image.width(), h = image.height();
    const int dx = by.x(), dy = by.y();
    if (image.isNull() || by.isNull() || std::abs(dx) >= w || std::abs(dy) >= h) return;
    uchar* bits = image.bits();
    const qsizetype line = image.bytesPerLine();
    const int depth = image.depth() / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(w - std::abs(dx)) * static_cast<std::size_t>(depth);
    const qsizetype fromX = std::max(0, -dx) * depth, toX = std::max(0, dx) * depth;
    // Rows that receive pixels, in bands the pool copies at once.
    const int first = std::max(0, dy), end = std::min(h, h + dy);
    constexpr int bandRows = 64;
    const int bands = (end - first + bandRows - 1) / bandRows;
    auto bandOf = [&](int k) { return std::pair{first + k * bandRows, std::min(end, first + (k + 1) * bandRows)}; };
    // A band reads the rows dy above its own; those another band writes are
    // saved before any band writes.
    std::vector<std::vector<uchar>> saved(static_cast<std::size_t>(bands));
    auto foreign = [&](int row, int a, int b) { return row < a || row >= b; };
    if (dy != 0)
        onPoolThreads(static_cast<std::size_t>(bands), [&](std::size_t k) {
            const auto [a, b] = bandOf(static_cast<int>(k));
            std::vector<uchar>& out = saved[k];
            for (int r = a; r < b; ++r)
                if (foreign(r - dy, a, b)) {
                    const uchar* src = bits + (r - dy) * line + fromX;
                    out.insert(out.end(), src, src + rowBytes);
                }
        });
    onPoolThreads(static_cast<std::size_t>(bands), [&](std::size_t k) {
        const auto [a, b] = bandOf(static_cast<int>(k));
        // Rows moving down are written bottom first, so none is read after it is overwritten.
        std::size_t next = 0;
        const int count = b - a;
        std::vector<std::size_t> savedAt(static_cast<std::size_t>(count));
        for (int r = a; r < b; ++r)
            if (foreign(r - dy, a, b)) {
                savedAt[static_cast<std::size_t>(r - a)] = next;
                next += rowBytes;
            }
        for (int i = 0; i < count; ++i) {
            const int r = dy > 0 ? b - 1 - i : a + i;
            const uchar* src = foreign(r - dy, a, b) ? saved[k].data() + savedAt[static_cast<std::size_t>(r - a)]
                                                     : bits + (r - dy) * line + fromX;
            std::memmove(bits + r * line + toX, src, rowBytes);
        }
    });
}

std::vector<QRect> LayerTiles::uncoveredByShift(const QImage& image, QPoint by, QPoint origin) {
    const int w = image.width(), h = image.height();
    if (std::abs(by.x()) >= w || std::abs(by.y()) >= h) return allTiles(image, origin);
    std::vector<QRect> strips;
    if (by.x() > 0) strips.emplace_back(0, 0, by.x(), h);
    if (by.x() < 0) strips.emplace_back(w + by.x(), 0, -by.x(), h);
    if (by.y() > 0) strips.emplace_back(0, 0, w, by.y());
    if (by.y() < 0) strips.emplace_back(0, h + by.y(), w, -by.y());
    // Whole tiles: Qt's antialiased lines are cut at a tile's edges a little
    // differently from lines that run on, so a strip of its own would not
    // match what the rest of its tile shows.
    const Grid grid(image, origin);
    std::vector<QRect> out = mergedByTile(image, strips, origin);
    for (QRect& r : out) r = grid.rect(grid.columnOf(r.x()), grid.rowOf(r.y()));
    return out;
}

LayerTiles::WholeTiles LayerTiles::wholeTiles(const QImage& from, QPoint fromOrigin, const QImage& to,
                                              QPoint toOrigin, QPoint by) {
    const Grid before(from, fromOrigin), after(to, toOrigin);
    WholeTiles out;
    for (const QRect& tile : allTiles(to, toOrigin)) {
        const QRect source = tile.translated(-by);
        // A tile cut by either picture's edge painted other pixels than a whole one.
        const bool whole = from.rect().contains(source) &&
                           before.rect(before.columnOf(source.x()), before.rowOf(source.y())) == source &&
                           after.rect(after.columnOf(tile.x()), after.rowOf(tile.y())) == tile;
        (whole && from.format() == to.format() ? out.copied : out.rest).push_back(tile);
    }
    return out;
}

void LayerTiles::copyTiles(const QImage& from, QImage& to, QPoint by, const std::vector<QRect>& tiles) {
    if (tiles.empty()) return;
    uchar* bits = to.bits(); // detaches here, before any piece writes
    const qsizetype toLine = to.bytesPerLine(), fromLine = from.bytesPerLine();
    const int depth = to.depth() / 8;
    onPoolThreads(tiles.size(), [&](std::size_t k) {
        const QRect& tile = tiles[k];
        const std::size_t bytes = static_cast<std::size_t>(tile.width()) * static_cast<std::size_t>(depth);
        for (int y = tile.top(); y <= tile.bottom(); ++y)
            std::memcpy(bits + y * toLine + tile.x() * depth,
                        from.constBits() + (y - by.y()) * fromLine + (tile.x() - by.x()) * depth, bytes);
    });
}

void LayerTiles::copyShifted(const QImage& from, QImage& to, QPoint by) {
    const int w = to.width(), h = to.height();
    const int dx = by.x(), dy = by.y();
    if (from.isNull() || from.size() != to.size() || from.format() != to.format() || std::abs(dx) >= w ||
        std::abs(dy) >= h)
        return;
    uchar* bits = to.bits(); // detaches here, before any piece writes
    const uchar* source = from.constBits();
    const qsizetype toLine = to.bytesPerLine(), fromLine = from.bytesPerLine();
    const int depth = to.depth() / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(w - std::abs(dx)) * static_cast<std::size_t>(depth);
    const qsizetype fromX = std::max(0, -dx) * depth, toX = std::max(0, dx) * depth;
    const int first = std::max(0, dy), end = std::min(h, h + dy);
    constexpr int bandRows = 64;
    onPoolThreads(static_cast<std::size_t>((end - first + bandRows - 1) / bandRows), [&](std::size_t k) {
        const int a = first + static_cast<int>(k) * bandRows, b = std::min(end, a + bandRows);
        for (int r = a; r < b; ++r) std::memcpy(bits + r * toLine + toX, source + (r - dy) * fromLine + fromX, rowBytes);
    });
}

std::vector<QRect> LayerTiles::mergedByTile(const QImage& image, const std::vector<QRect>& rects, QPoint origin) {
    const Grid grid(image, origin);
    std::vector<QRect> byTile(static_cast<std::size_t>(grid.columns() * grid.rows()));
    const QRect all = image.rect();
    for (const QRect& given : rects) {
        const QRect r = given & all;
        grid.forTilesOf(r, [&](int column, int row) {
            QRect& slot = byTile[grid.index(column, row)];
            slot |= r & grid.rect(column, row);
        });
    }
    std::vector<QRect> out;
    for (const QRect& r : byTile)
        if (!r.isEmpty()) out.push_back(r);
    return out;
}

QPoint LayerTiles::gridOrigin(QPointF offset, double pixelScale, double height) {
    auto wrap = [](double v) {
        const auto whole = static_cast<long long>(std::floor(v + 1e-6));
        return static_cast<int>(((whole % tileSize) + tileSize) % tileSize);
    };
    return {wrap(offset.x() * pixelScale), wrap((height - offset.y()) * pixelScale)};
}

void LayerTiles::compose(QImage& target, const QColor& backdrop, const std::vector<const QImage*>& layers,
                         const std::vector<QRect>& tiles) {
    if (tiles.empty() || target.isNull()) return;
    uchar* bits = target.bits(); // detaches here, before any worker writes
    onPoolThreads(tiles.size(), [&](std::size_t k) {
        composeTile(bits, target.bytesPerLine(), target.format(), backdrop, layers, tiles[k]);
    });
}

namespace {
// Moves or copies in the pixels a layer's work keeps, before its tiles are painted.
void startFromKept(LayerTiles::Background::Layer& layer) {
    if (!layer.copies.empty())
        LayerTiles::copyTiles(layer.copyFrom, layer.image, layer.moved, layer.copies);
    else if (!layer.copyFrom.isNull())
        LayerTiles::copyShifted(layer.copyFrom, layer.image, layer.moved);
    else if (!layer.moved.isNull())
        LayerTiles::shift(layer.image, layer.moved);
    layer.copyFrom = QImage();
}
} // namespace

void LayerTiles::paintNow(Background::Layer& work, double pixelScale, double height) {
    startFromKept(work);
    paint(work.image, pixelScale, height, work.steps, work.tiles ? *work.tiles : allTiles(work.image, work.origin),
          work.stepShift, work.origin);
}

struct LayerTiles::Background::State {
    using Clock = std::chrono::steady_clock;
    double pixelScale = 1, height = 0;
    std::vector<Layer> layers;
    Target target;
    QColor backdrop;
    std::function<void()> finished;
    std::function<void(std::vector<QImage>)> unused;
    std::function<void(std::size_t, const QRect&)> beforeTile;
    Clock::time_point started;
    // The layers' tiles in one queue, the first layer's first.
    struct Item {
        std::size_t layer;
        QRect tile;
        std::vector<std::uint32_t> steps;
    };
    std::vector<Item> items;
    std::vector<std::atomic<std::size_t>> left; // tiles still to paint, by layer
    std::vector<QRect> composed;               // the target's tiles
    std::vector<const QImage*> sources;
    // Taken once, on the pool: bits() on a shared object from several
    // threads is not safe, and a shared picture is copied there.
    std::vector<uchar*> bits;
    uchar* targetBits = nullptr;
    int workers = 1;
    std::atomic<std::size_t> next{0}, painted{0}, nextComposed{0}, composedDone{0};
    std::atomic<bool> cancelled{false}, whole{false};
    // Set once `finished` has returned: a waiter that wakes on `whole` alone
    // may look for the frame it asks for before it is asked.
    bool told = false;
    // Wakes whoever waits for `told`.
    std::mutex wholeMutex;
    std::condition_variable wholeChanged;

    ~State() {
        if (!unused) return;
        std::vector<QImage> left;
        for (Layer& layer : layers)
            if (!layer.image.isNull()) left.push_back(std::move(layer.image));
        if (!target.image.isNull()) left.push_back(std::move(target.image));
        if (!left.empty()) unused(std::move(left));
    }

    // Below any other work on the pool (the canvas's pieces that a caller
    // takes part in): each run takes one tile and queues the next, so a
    // thread that finishes a tile serves waiting work first and nobody waits
    // for more than a tile. The run that paints the last tile starts the
    // composition, and the one that composes the last says it is done.
    static constexpr int priority = -1;
    // The pictures painted only in part start from their kept pixels.
    static void prepare(const std::shared_ptr<State>& s) {
        if (s->cancelled.load(std::memory_order_relaxed)) return;
        // Which steps meet which tile: work that grows with the design, so
        // not the caller's.
        for (std::size_t l = 0; l < s->layers.size(); ++l) {
            Layer& layer = s->layers[l];
            const std::vector<QRect> tiles = layer.tiles ? *layer.tiles : allTiles(layer.image, layer.origin);
            std::vector<std::vector<std::uint32_t>> steps =
                stepsOfTiles(layer.image, s->pixelScale, s->height, layer.steps, tiles, layer.stepShift, layer.origin);
            s->left[l] = tiles.size();
            for (std::size_t k = 0; k < tiles.size(); ++k) s->items.push_back({l, tiles[k], std::move(steps[k])});
        }
        s->composed = s->target.tiles ? *s->target.tiles : allTiles(s->target.image);
        s->workers = std::max(1, std::min(static_cast<int>(s->items.size()), canvasPool().maxThreadCount()));
        for (std::size_t l = 0; l < s->layers.size(); ++l) {
            Layer& layer = s->layers[l];
            const bool writes = !layer.tiles || !layer.tiles->empty() || !layer.moved.isNull() || !layer.copies.empty();
            s->bits.push_back(writes ? layer.image.bits() : nullptr);
            startFromKept(layer);
            s->sources.push_back(&layer.image);
        }
        if (!s->target.copyFrom.isNull()) {
            copyShifted(s->target.copyFrom, s->target.image, s->target.moved);
            s->target.copyFrom = QImage();
        } else if (!s->target.moved.isNull()) {
            shift(s->target.image, s->target.moved);
        }
        s->targetBits = s->target.image.bits();
        if (s->items.empty()) {
            startComposing(s);
            return;
        }
        for (int w = 0; w < s->workers; ++w) canvasPool().start([s] { paintTiles(s); }, priority);
    }
    static void paintTiles(const std::shared_ptr<State>& s) {
        const std::size_t k = s->next++;
        if (k >= s->items.size() || s->cancelled.load(std::memory_order_relaxed)) return;
        Item& item = s->items[k];
        if (s->beforeTile) s->beforeTile(item.layer, item.tile);
        Layer& layer = s->layers[item.layer];
        try {
            paintOneTile(s->bits[item.layer], layer.image.bytesPerLine(), layer.image.format(), s->pixelScale,
                         s->height, layer.steps.data(), item.tile, item.steps, layer.stepShift);
        } catch (...) {
            // A tile that fails to paint stays as it was; the others still show.
        }
        if (--s->left[item.layer] == 0)
            layer.seconds = std::chrono::duration<double>(Clock::now() - s->started).count();
        if (++s->painted == s->items.size()) {
            startComposing(s);
            return;
        }
        canvasPool().start([s] { paintTiles(s); }, priority);
    }
    static void startComposing(const std::shared_ptr<State>& s) {
        if (s->composed.empty()) {
            done(s);
            return;
        }
        const int workers = std::max(1, std::min(static_cast<int>(s->composed.size()), s->workers));
        for (int w = 0; w < workers; ++w) canvasPool().start([s] { composeTiles(s); }, priority);
    }
    static void composeTiles(const std::shared_ptr<State>& s) {
        const std::size_t k = s->nextComposed++;
        if (k >= s->composed.size() || s->cancelled.load(std::memory_order_relaxed)) return;
        try {
            composeTile(s->targetBits, s->target.image.bytesPerLine(), s->target.image.format(), s->backdrop,
                        s->sources, s->composed[k]);
        } catch (...) {
        }
        if (++s->composedDone == s->composed.size()) {
            done(s);
            return;
        }
        canvasPool().start([s] { composeTiles(s); }, priority);
    }
    static void done(const std::shared_ptr<State>& s) {
        // Whole before telling: whoever is told takes the pictures at once.
        s->whole.store(true, std::memory_order_release);
        if (s->finished) s->finished();
        {
            const std::lock_guard lock(s->wholeMutex);
            s->told = true;
        }
        s->wholeChanged.notify_all();
    }
};

namespace {
std::function<void(std::size_t, const QRect&)> backgroundTileHook;
} // namespace

void LayerTiles::setBackgroundTileHook(std::function<void(std::size_t, const QRect&)> hook) {
    backgroundTileHook = std::move(hook);
}

LayerTiles::Background::Background(std::shared_ptr<State> state) : state_(std::move(state)) {}

LayerTiles::Background::~Background() { cancel(); }

void LayerTiles::Background::cancel() {
    if (state_) state_->cancelled = true;
}

bool LayerTiles::Background::finished() const {
    return state_ && state_->whole.load(std::memory_order_acquire);
}

bool LayerTiles::Background::waitFinished(std::chrono::milliseconds within) const {
    if (!state_) return false;
    std::unique_lock lock(state_->wholeMutex);
    return state_->wholeChanged.wait_for(lock, within, [&] { return state_->told; });
}

std::vector<LayerTiles::Background::Layer>& LayerTiles::Background::layers() { return state_->layers; }

QImage& LayerTiles::Background::composite() { return state_->target.image; }

std::unique_ptr<LayerTiles::Background>
LayerTiles::paintInBackground(double pixelScale, double height, std::vector<Background::Layer> layers,
                              Background::Target target, const QColor& backdrop, std::function<void()> finished,
                              std::function<void(std::vector<QImage>)> unused) {
    auto s = std::make_shared<Background::State>();
    s->started = Background::State::Clock::now();
    s->pixelScale = pixelScale;
    s->height = height;
    s->layers = std::move(layers);
    s->target = std::move(target);
    s->backdrop = backdrop;
    s->finished = std::move(finished);
    s->unused = std::move(unused);
    s->beforeTile = backgroundTileHook;
    s->left = std::vector<std::atomic<std::size_t>>(s->layers.size());
    canvasPool().start([s] { Background::State::prepare(s); }, Background::State::priority);
    return std::unique_ptr<Background>(new Background(std::move(s)));
}

void LayerTiles::runOnPool(std::size_t count, const std::function<void(std::size_t)>& work) {
    onPoolThreads(count, work);
}

void LayerTiles::paintDirect(QPainter& painter, const LayerSteps& steps) {
    painter.save();
    for (const LayerStep& step : steps) step.paint(painter);
    painter.restore();
}

} // namespace quarn
