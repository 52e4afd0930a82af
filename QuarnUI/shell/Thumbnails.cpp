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

namespace quarn {

QImage Thumbnails::shrink(const QImage& image, int maxSide) {
    if (image.isNull()) return {};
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
        const double cell = std::max(0.000001, frameWidth / static_cast<double>(map.width));
        const QImage img = grayBitmap(map.shaded(depth / cell), map.mask ? &*map.mask : nullptr);
        if (img.isNull()) return {};
        return shrink(img, modelSide);
    } catch (const std::exception&) {
        return {};
    }
}

QImage Thumbnails::picture(const Project& project, const Uuid& imageID) {
    for (const PlacedImage& i : *project.images)
        if (i.id == imageID) {
            QImage img;
            qtpictures::load(img, std::span(i.png->data(), i.png->size()), pictureFormats::png);
            return img;
        }
    return {};
}

QThreadPool& ModelThumbnail::pool() {
    static QThreadPool* p = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(2);
        pool->setThreadPriority(QThread::LowPriority);
        return pool;
    }();
    return *p;
}

ModelThumbnail::ModelThumbnail(const Document& document, ModelChanges& changes, Uuid modelID, QObject* parent,
                               Renderer renderer)
    : QObject(parent), document_(document), modelID_(modelID), renderer_(std::move(renderer)) {
    connect(&changes, &ModelChanges::changed, this, [this](ModelChanges::Change c) {
        if (c & ModelChanges::Topic::Project) update();
    });
    update();
}

ModelThumbnail::~ModelThumbnail() { ++*generation_; }

void ModelThumbnail::update() {
    const std::string key = Thumbnails::modelKey(document_.project(), modelID_);
    if (key == key_) return;
    key_ = key;
    const std::uint64_t gen = ++*generation_;
    if (key.empty()) return;
    const Project project = document_.project();
    std::optional<PlacedModel> placed;
    for (const PlacedModel& m : *project.models)
        if (m.id == modelID_) placed = m;
    if (!placed || !project.path(placed->frameID)) {
        image_ = QImage();
        Q_EMIT imageChanged();
        return;
    }
    ++renders_;
    QPointer<ModelThumbnail> self(this);
    auto generation = generation_;
    Renderer render = renderer_;
    pool().start([self, generation, gen, render, placed = *placed, project] {
        QImage img = render(placed, project);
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
