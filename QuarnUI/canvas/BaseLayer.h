#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainterPath>

#include "QuarnCore/Foundation/Cow.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Preview/WoodTexture.h"
#include "QuarnUI/canvas/LayerTiles.h"

class QPainter;

namespace quarn {

class Document;
class Generation;
class ViewRequests;
class CanvasView;
struct JobSetup;
struct PlacedImage;
struct PlacedModel;
struct ToolpathResult;
class ResultTable;

// The sheet, grid, origin, pictures, shaded models and toolpath previews,
// with the per-object caches behind them. Paints into a y-up painter.
class BaseLayer {
public:
    struct ToolpathPaths {
        std::vector<QPainterPath> rapids;                // world mm
        std::vector<std::pair<int, QPainterPath>> cuts; // shade 0…15, world mm
    };

    static constexpr int shadeCount = 16;
    static constexpr int segmentsPerPath = 8;
    static constexpr double axisLength = 24; // points
    static constexpr double pictureAlpha = 0.85;
    static constexpr double minDepthRange = 0.1;

    // Decodes a placed picture's PNG off the main thread and hands the pixels
    // back to pictureDecoded on it.
    using PictureDecoder = std::function<void(const Uuid& id, Cow<std::vector<std::uint8_t>> png)>;
    // Makes a large toolpath's paths (makeToolpathPaths) off the main thread
    // and hands them back to toolpathPathsMade on it, with the key asked for.
    using PathsMaker = std::function<void(const Uuid& id, std::string key,
                                          std::shared_ptr<const ToolpathResult> result, double safeZ)>;
    // Results of fewer moves are made in place: they cost less than a frame.
    static constexpr std::size_t movesMadeInPlace = 50'000;
    // Without a decoder or a maker, pictures and paths are made in place.
    explicit BaseLayer(PictureDecoder decoder = {}, PathsMaker pathsMaker = {});

    // The revision the base layer is keyed by. Toolpath results enter through
    // the model's per-toolpath result revision, models through their surface
    // details, so a recomputed toolpath or reshaped model never shows stale.
    // With `memo`, the toolpaths' layers are read from the paths that changed
    // since its last use.
    // `picturesDecoded` counts the pictures that came back from the decoder.
    static std::uint64_t revision(const Document& document, const Generation& generation, const ViewRequests& requests,
                                  std::uint64_t appearanceRevision, std::uint64_t picturesDecoded = 0,
                                  LayerMembership::ToolpathLayerMemo* memo = nullptr);
    // For revision, kept by the canvas that owns this layer.
    LayerMembership::ToolpathLayerMemo& toolpathLayers() { return toolpathLayers_; }

    // The layer's steps for the view's scale at view offset `offset`, with
    // pens for `pixelScale` device pixels a point.
    LayerSteps steps(const Document& document, const Generation& generation, const ViewRequests& requests,
                     const CanvasView& view, double pixelScale, QPointF offset);

    // Cached by toolpath; the key holds the result's revision. None while the
    // maker works on them.
    const ToolpathPaths* toolpathPaths(const Uuid& id, const ToolpathResult& result, const JobSetup& job,
                                       std::uint64_t resultRevision, const ResultTable& results);
    // A cut that a later one retraces (a pass above the last of a pocket) is
    // drawn only by the last two that draw it: the shades' alpha shows no more
    // through two, and a many-pass job would paint each line once a pass.
    static ToolpathPaths makeToolpathPaths(const ToolpathResult& result, double safeZ);
    static ToolpathPaths makeToolpathPaths(const ToolpathResult& result, const JobSetup& job);
    void toolpathPathsMade(const Uuid& id, const std::string& key, ToolpathPaths paths);
    static const std::array<QColor, shadeCount>& depthShades();

    // A placed picture's pixels, decoded once per id; none while the decoder
    // works on them, or when they cannot be decoded.
    const QImage* picture(const PlacedImage& image);
    void pictureDecoded(const Uuid& id, QImage pixels);
    std::uint64_t picturesDecoded() const { return picturesDecoded_; }
    // Pictures decoded and paths made off the main thread, which revision() takes.
    std::uint64_t landedOffThread() const { return picturesDecoded_ + pathsMade_; }
    // Whether a toolpath's paths are being made on the pool.
    bool makingPaths() const { return !makingPaths_.empty(); }
    bool hasToolpathCache(const Uuid& id) const { return toolpathCache_.count(id) != 0; }
    bool hasBurnCache(const Uuid& id) const { return burnCache_.count(id) != 0; }

private:
    LayerMembership::ToolpathLayerMemo toolpathLayers_;
    struct CachedPaths {
        std::string key;
        ToolpathPaths paths;
    };
    struct CachedBurn {
        std::string key;
        QImage image;
        Rect2 rect;
    };
    struct CachedModel {
        double depth = 0;
        std::optional<std::vector<std::uint8_t>> mask;
        std::int64_t detail = 0;
        QImage image;
    };

    // The burn picture, made when its key changed; none when nothing burns.
    const CachedBurn* burnImage(const Uuid& id, const ToolpathResult& result, std::uint64_t resultRevision,
                                const Generation& generation);
    const QImage* shadedModel(const Document& document, const PlacedModel& placed, const Rect2& frame);

    std::shared_ptr<const WoodTexture::TileImage> woodSource_;
    QImage woodImage_;
    PictureDecoder decoder_;
    std::map<Uuid, QImage> imageCache_; // a null image for one that cannot be decoded
    std::set<Uuid> decoding_;
    std::uint64_t picturesDecoded_ = 0;
    std::map<Uuid, CachedModel> modelCache_;
    std::map<Uuid, CachedBurn> burnCache_;
    std::map<Uuid, CachedPaths> toolpathCache_;
    PathsMaker pathsMaker_;
    std::map<Uuid, std::string> makingPaths_; // the key each is being made for
    std::uint64_t pathsMade_ = 0;
};

// Draws an image (rows from the top) upright into a y-up view rectangle.
void drawImageUpright(QPainter& painter, const QRectF& viewRect, const QImage& image);

} // namespace quarn
