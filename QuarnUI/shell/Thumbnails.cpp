/*
 * Draws small preview images for placed models and pictures, and vector outlines for paths, and
 * decides when a preview is stale. The free functions build a text key from the state a preview
 * depends on, or render the image itself. A Thumbnail compares the key on every project change,
 * and when it differs sends a render to a small shared pool with its own copy of the project. The
 * result returns through the application's event loop, where a generation counter decides whether
 * it is still the newest.
 */
#include "QuarnUI/shell/Thumbnails.h"

#include <cmath>

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnUI/canvas/GrayBitmap.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Images/ReadPictures.h"

namespace quarn {

QImage Thumbnails::shrink(const QImage& image, int maxSide) {
    if (image.isNull()) return {};
    // The floor of 1 keeps the division below defined. An image of 400 by 100 with maxSide 64
    // gives s = 0.16 and a result of 64 by 16; one of 1000 by 3 would round to a height of 0 and
    // is held at 1.
    const int longest = std::max({image.width(), image.height(), 1});
    const double s = static_cast<double>(maxSide) / longest;
    const int w = std::max(1, static_cast<int>(std::round(image.width() * s)));
    const int h = std::max(1, static_cast<int>(std::round(image.height() * s)));
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, w, h), image);
    return out;
}

QPainterPath Thumbnails::outline(const std::vector<VectorPath>& paths, const QRectF& r) {
    Rect2 b = Rect2::empty;
    for (const VectorPath& p : paths) b = b.unionWith(p.bounds());
    QPainterPath out;
    if (b.isEmpty() || r.width() <= 0 || r.height() <= 0) return out;
    const double w = b.width(), h = b.height();
    // One scale serves both axes, so the tighter side wins: bounds of 20 by 20 in a rectangle of
    // 100 by 50 give k = min(5, 2.5) = 2.5, and the spare 50 px of width is split into 25 on each
    // side. The 1e-9 floors keep a zero side from dividing by zero.
    const double k = std::min(r.width() / std::max(w, 1e-9), r.height() / std::max(h, 1e-9));
    const double ox = r.x() + (r.width() - w * k) / 2, oy = r.y() + (r.height() - h * k) / 2;
    auto map = [&](Vec2 v) { return QPointF((v.x - b.minX) * k + ox, (b.maxY - v.y) * k + oy); };
    for (const VectorPath& p : paths) {
        const auto& pts = p.points();
        if (pts.size() < 2) continue;
        out.moveTo(map(pts.front()));
        for (std::size_t i = 1; i < pts.size(); ++i) out.lineTo(map(pts[i]));
        if (p.closed()) out.closeSubpath();
    }
    return out;
}

std::string Thumbnails::modelKey(const Project& project, const Uuid& modelID) {
    for (const PlacedModel& m : *project.models)
        if (m.id == modelID) {
            char depth[64];
            // Seventeen significant digits tell any two different doubles apart, so even the
            // smallest change of depth changes the key.
            std::snprintf(depth, sizeof depth, "%.17g", m.depth);
            return m.id.string() + "|" + depth + "|" + std::to_string(m.mask ? (*m.mask)->size() : 0) + "|" +
                   std::to_string(project.detailSignature(m));
        }
    return {};
}

QImage Thumbnails::renderModel(const PlacedModel& model, const Project& project) {
    const VectorPath* frame = project.path(model.frameID);
    if (!frame) return {};
    const double frameWidth = frame->bounds().width();
    try {
        const auto [map, depth] = model.detailedHeightMap(project);
        if (map.width <= 0 || map.height <= 0) return {};
        // The relief is shaded in units of cells, so depth is divided by the width of one cell. A
        // frame 50 wide over 200 columns has cells of 0.25, and a depth of 2 becomes 8 cells.
        const double cell = std::max(0.000001, frameWidth / static_cast<double>(map.width));
        const QImage img = grayBitmap(map.shaded(depth / cell), map.mask ? &*map.mask : nullptr);
        if (img.isNull()) return {};
        return shrink(img, modelSide);
    } catch (const std::exception&) {
        // An exception leaving a pool thread would end the process, so a failed relief becomes a
        // null image.
        return {};
    }
}

std::string Thumbnails::pictureKey(const Project& project, const Uuid& imageID) {
    // A placed picture's PNG is replaced, never written in place: its storage names it.
    for (const PlacedImage& i : *project.images)
        if (i.id == imageID)
            return i.id.string() + "|" + std::to_string(reinterpret_cast<std::uintptr_t>(i.png->data())) + "|" +
                   std::to_string(i.png->size());
    return {};
}

QImage Thumbnails::renderPicture(const Project& project, const Uuid& imageID, QSize size) {
    for (const PlacedImage& i : *project.images) {
        if (i.id != imageID) continue;
        const std::span<const std::uint8_t> png(i.png->data(), i.png->size());
        // Read at about the size shown, never whole: a placed photo is
        // thousands of pixels a side. Its own PNG's header gives its size.
        const auto facts = readPictureFacts(png);
        if (!facts || facts->width <= 0 || facts->height <= 0 || size.isEmpty()) return {};
        // The larger ratio makes the picture cover both sides, and the cap of 1 avoids reading it
        // enlarged. For 4000 by 3000 shown at 200 by 200 the ratios are 0.05 and 0.0667, so the
        // longer side is read at 267 px and the shorter at about 200.
        const double scale = std::min(1.0, std::max(double(size.width()) / double(facts->width),
                                                     double(size.height()) / double(facts->height)));
        const int side = std::max(1, int(std::ceil(double(std::max(facts->width, facts->height)) * scale)));
        const auto read = readUprightPicture(png, side);
        if (!read) return {};
        // Expanding keeps the proportions, so the result can exceed `size` on one side; the caller
        // has to crop it.
        return read->scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    return {};
}

QThreadPool& Thumbnail::pool() {
    // Deliberately a pointer that is not deleted: a pool's destructor waits for its running tasks,
    // which would hold up exit.
    static QThreadPool* p = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(2);
        pool->setThreadPriority(QThread::LowPriority);
        return pool;
    }();
    return *p;
}

Thumbnail::Thumbnail(const Document& document, ModelChanges& changes, Key key, Render render, QObject* parent)
    : QObject(parent), document_(document), keyOf_(std::move(key)), render_(std::move(render)) {
    connect(&changes, &ModelChanges::changed, this, [this](ModelChanges::Change c) {
        if (c & ModelChanges::Topic::Project) update();
    });
    update();
}

// Both closures hold the id, not the model, and look it up again in the project they are handed.
// The renderer therefore works on the model inside the pool's copy, and a model whose frame path
// is gone gives a null image.
Thumbnail::Thumbnail(const Document& document, ModelChanges& changes, Uuid modelID, QObject* parent,
                     ModelRenderer renderer)
    : Thumbnail(
          document, changes, [modelID](const Project& project) { return Thumbnails::modelKey(project, modelID); },
          [modelID, renderer = std::move(renderer)](const Project& project) {
              for (const PlacedModel& m : *project.models)
                  if (m.id == modelID && project.path(m.frameID)) return renderer(m, project);
              return QImage();
          },
          parent) {}

// Results still queued hold the shared counter, which outlives this object, and find their number
// outdated.
Thumbnail::~Thumbnail() { ++*generation_; }

void Thumbnail::update() {
    const std::string key = keyOf_(document_.project());
    if (key == key_) return;
    key_ = key;
    // Raised before the empty check, so a model or picture that disappears also invalidates the
    // render still running for it. If key A starts as 1 and key B as 2, A's late result compares 1
    // with 2 and is dropped.
    const std::uint64_t gen = ++*generation_;
    if (key.empty()) return;
    ++renders_;
    QPointer<Thumbnail> self(this);
    auto generation = generation_;
    pool().start([self, generation, gen, render = render_, project = document_.project()] {
        QImage img = render(project);
        // Posting to qApp moves the check, the store and the signal to the application's thread,
        // so image_ needs no lock.
        QMetaObject::invokeMethod(
            qApp, [self, generation, gen, img = std::move(img)] {
                // A newer key started another render: this one stores nothing.
                if (!self || generation->load() != gen) return;
                self->image_ = img;
                Q_EMIT self->imageChanged();
            },
            Qt::QueuedConnection);
    });
}

} // namespace quarn
