#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointer>

#include "QuarnCore/Foundation/Uuid.h"

class QThreadPool;

namespace quarn {

class Document;
class ModelChanges;
struct PlacedModel;
class Project;
class VectorPath;

namespace Thumbnails {
inline constexpr int modelSide = 64;
// The image scaled so its longer side is maxSide, sides rounded half away from zero, at least 1.
QImage shrink(const QImage& image, int maxSide);
// The paths fitted and centred in the rectangle, y turned downward.
QPainterPath outline(const std::vector<VectorPath>& paths, const QRectF& rect);
// The text that decides whether a model's thumbnail must be drawn again;
// empty when the project has no model with the id.
std::string modelKey(const Project& project, const Uuid& modelID);
// The shaded relief, masked and shrunk to 64 px; a null image when it cannot be made.
QImage renderModel(const PlacedModel& model, const Project& project);
// The text that decides whether a placed picture's thumbnail must be drawn
// again; empty when the project has no picture with the id.
std::string pictureKey(const Project& project, const Uuid& imageID);
// The placed picture scaled to cover `size`, its proportions kept; a null image when damaged or absent.
QImage renderPicture(const Project& project, const Uuid& imageID, QSize size);
} // namespace Thumbnails

// Renders a thumbnail on a low-priority thread and keeps the image of the
// newest key; a render whose key changed meanwhile stores nothing.
class Thumbnail : public QObject {
    Q_OBJECT
public:
    // The text that decides whether to draw again; empty when there is nothing to draw.
    using Key = std::function<std::string(const Project&)>;
    // Runs on the pool with a copy of the project.
    using Render = std::function<QImage(const Project&)>;
    using ModelRenderer = std::function<QImage(const PlacedModel&, const Project&)>;

    Thumbnail(const Document& document, ModelChanges& changes, Key key, Render render, QObject* parent = nullptr);
    // A placed model's thumbnail.
    Thumbnail(const Document& document, ModelChanges& changes, Uuid modelID, QObject* parent = nullptr,
              ModelRenderer renderer = Thumbnails::renderModel);
    ~Thumbnail() override;
    const QImage& image() const { return image_; }
    const std::string& key() const { return key_; }
    int renders() const { return renders_; }
    // Starts a render when the key changed since the last one.
    void update();
    static QThreadPool& pool();

Q_SIGNALS:
    void imageChanged();

private:
    const Document& document_;
    Key keyOf_;
    Render render_;
    std::string key_;
    QImage image_;
    int renders_ = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace quarn
