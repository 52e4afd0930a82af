#include "QuarnUI/canvas/LayerTiles.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include "QuarnUI/canvas/CanvasLayers.h"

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

int tileColumns(const QImage& image) { return (image.width() + LayerTiles::tileSize - 1) / LayerTiles::tileSize; }
int tileRows(const QImage& image) { return (image.height() + LayerTiles::tileSize - 1) / LayerTiles::tileSize; }

QRect tileRect(const QImage& image, int column, int row) {
    const int x = column * LayerTiles::tileSize, y = row * LayerTiles::tileSize;
    return QRect(x, y, std::min(LayerTiles::tileSize, image.width() - x), std::min(LayerTiles::tileSize, image.height() - y));
}

// Calls visit(column, row) for each tile a step's pixels meet.
template <class Visit> void forTilesOf(const QRect& pixels, Visit visit) {
    if (pixels.isEmpty()) return;
    for (int row = pixels.top() / LayerTiles::tileSize; row <= pixels.bottom() / LayerTiles::tileSize; ++row)
        for (int column = pixels.left() / LayerTiles::tileSize; column <= pixels.right() / LayerTiles::tileSize; ++column)
            visit(column, row);
}

void paintOneTile(QImage& image, double pixelScale, double height, const LayerSteps& steps, const QRect& tile,
                  const std::vector<std::uint32_t>& indices) {
    // A view of the tile's pixels in place: nothing is copied or allocated.
    QImage view(image.bits() + static_cast<qsizetype>(tile.y()) * image.bytesPerLine() + tile.x() * 4, tile.width(),
                tile.height(), image.bytesPerLine(), image.format());
    view.fill(Qt::transparent);
    if (indices.empty()) return;
    QPainter painter(&view);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(-tile.x(), -tile.y());
    painter.scale(pixelScale, pixelScale);
    CanvasLayers::flipUp(painter, height);
    for (std::uint32_t i : indices) steps[i].paint(painter);
}

// Runs work(0 … count - 1) on the global pool's threads and waits for all.
template <class Work> void onPoolThreads(std::size_t count, Work work) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int workers = std::max(1, std::min(static_cast<int>(count), pool->maxThreadCount()));
    std::atomic<std::size_t> next{0};
    QSemaphore done;
    for (int w = 0; w < workers; ++w)
        pool->start([&] {
            for (std::size_t k = next++; k < count; k = next++) {
                try {
                    work(k);
                } catch (...) {
                    // A tile that fails to paint stays as it was; the others still show.
                }
            }
            done.release();
        });
    done.acquire(workers);
}

} // namespace

std::vector<QRect> LayerTiles::allTiles(const QImage& image) {
    std::vector<QRect> out;
    for (int row = 0; row < tileRows(image); ++row)
        for (int column = 0; column < tileColumns(image); ++column) out.push_back(tileRect(image, column, row));
    return out;
}

std::vector<QRect> LayerTiles::tilesMeeting(const QImage& image, double pixelScale, double height, const QRectF& bounds) {
    std::vector<QRect> out;
    forTilesOf(stepPixels(image, pixelScale, height, bounds),
               [&](int column, int row) { out.push_back(tileRect(image, column, row)); });
    return out;
}

std::vector<QRect> LayerTiles::changedTiles(const QImage& image, double pixelScale, double height,
                                            const LayerSteps& before, const LayerSteps& after) {
    if (before.size() != after.size()) return allTiles(image);
    const int columns = tileColumns(image);
    std::vector<char> dirty(static_cast<std::size_t>(columns * tileRows(image)), 0);
    auto mark = [&](const QRectF& bounds) {
        forTilesOf(stepPixels(image, pixelScale, height, bounds),
                   [&](int column, int row) { dirty[static_cast<std::size_t>(row * columns + column)] = 1; });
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
        if (dirty[t]) out.push_back(tileRect(image, static_cast<int>(t) % columns, static_cast<int>(t) / columns));
    return out;
}

void LayerTiles::paint(QImage& image, double pixelScale, double height, const LayerSteps& steps,
                       const std::vector<QRect>& tiles) {
    if (tiles.empty() || image.isNull()) return;
    image.bits(); // detaches here, before any worker writes
    const int columns = tileColumns(image);
    std::vector<int> slotOf(static_cast<std::size_t>(columns * tileRows(image)), -1);
    for (std::size_t k = 0; k < tiles.size(); ++k)
        slotOf[static_cast<std::size_t>((tiles[k].y() / tileSize) * columns + tiles[k].x() / tileSize)] =
            static_cast<int>(k);
    std::vector<std::vector<std::uint32_t>> indices(tiles.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        forTilesOf(stepPixels(image, pixelScale, height, steps[i].bounds), [&](int column, int row) {
            const int slot = slotOf[static_cast<std::size_t>(row * columns + column)];
            if (slot >= 0) indices[static_cast<std::size_t>(slot)].push_back(static_cast<std::uint32_t>(i));
        });

    onPoolThreads(tiles.size(), [&](std::size_t k) { paintOneTile(image, pixelScale, height, steps, tiles[k], indices[k]); });
}

void LayerTiles::compose(QImage& target, const QColor& backdrop, const std::vector<const QImage*>& layers,
                         const std::vector<QRect>& tiles) {
    if (tiles.empty() || target.isNull()) return;
    target.bits(); // detaches here, before any worker writes
    onPoolThreads(tiles.size(), [&](std::size_t k) {
        const QRect& tile = tiles[k];
        QImage view(target.bits() + static_cast<qsizetype>(tile.y()) * target.bytesPerLine() + tile.x() * 4,
                    tile.width(), tile.height(), target.bytesPerLine(), target.format());
        QPainter painter(&view);
        painter.fillRect(view.rect(), backdrop);
        for (const QImage* layer : layers) painter.drawImage(QPoint(0, 0), *layer, tile);
    });
}

void LayerTiles::paintDirect(QPainter& painter, const LayerSteps& steps) {
    painter.save();
    for (const LayerStep& step : steps) step.paint(painter);
    painter.restore();
}

} // namespace quarn
