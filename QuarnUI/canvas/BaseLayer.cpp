/*
 * Builds the canvas background as an ordered list of paint steps, each a rectangle in view points
 * plus a closure that captures what it draws. steps() walks the sheet, pictures, models and
 * toolpaths, and asks the per-object caches for pixels and paths, filling them on a miss. Slow
 * work can go to the two callbacks: the object is then left out of the listing until
 * pictureDecoded or toolpathPathsMade stores the answer and raises a counter. revision() hashes
 * the state behind the drawing, those counters included, so a changed value calls for a new
 * listing. Both walk the toolpaths through the same visitor and so agree on which ones show.
 */
#include "QuarnUI/canvas/BaseLayer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <QPainter>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Laser/BurnMap.h"
#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Preview/WoodTextures.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/canvas/GrayBitmap.h"
#include "QuarnUI/canvas/ThinStroke.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// The result can be null, and callers test for it: revision() then adds no bounds, and steps()
// leaves the picture or model out.
const VectorPath* framePath(const Project& project, const Uuid& frameID) { return project.path(frameID); }

// The toolpaths whose previews show: visible, on a visible layer (or none), with a result.
template <class Visit>
void forEachPreviewed(const Document& document, const Generation& generation, LayerMembership::ToolpathLayerMemo* memo,
                      Visit visit) {
    const Project& project = document.project();
    const std::vector<ToolpathSpec>& specs = *project.toolpaths;
    // Every toolpath's layer in one pass over the changed paths: this runs on every redraw.
    const std::vector<Uuid> layerIDs = LayerMembership::layerIDsOfToolpaths(*project.layers, project.paths, specs, memo);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const ToolpathSpec& spec = specs[i];
        if (!spec.visible) continue;
        // layerIDs runs parallel to specs, so the one index serves both; skipping entries while
        // building either list would pair a toolpath with the wrong layer.
        const Layer* layer = LayerMembership::layer(*project.layers, layerIDs[i]);
        if (layer && !layer->visible) continue;
        auto found = generation.results().find(spec.id);
        if (found == generation.results().end()) continue;
        // Visits follow the order of the specs, which sets the order of the steps and of the
        // hashing, so moving a toolpath in the list changes the revision too.
        visit(spec, found->second);
    }
}

// There is no flip here because the painter is y-up like the sheet. At scale 2 and offset (10,
// 20), a rectangle from (0, 0) to (50, 30) becomes (10, 20) to (110, 80).
QRectF viewRectAt(double scale, QPointF offset, const Rect2& r) {
    const QPointF a(offset.x() + scale * r.minX, offset.y() + scale * r.minY);
    const QPointF b(offset.x() + scale * r.maxX, offset.y() + scale * r.maxY);
    return QRectF(a, b).normalized();
}

// Negative zero also equals 0, so both zeros give the same text and a cache key doesn't change
// over a sign. The default format is the shortest that reads back to the same double, so two
// different values never share a text.
std::string numberText(double v) { return fmt::format("{}", v == 0 ? 0.0 : v); }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double v) { return std::round(v); }

} // namespace

void drawImageUpright(QPainter& painter, const QRectF& r, const QImage& image) {
    painter.save();
    // In a y-up painter bottom(), the larger y, is the upper edge on screen. With r from y 20 to
    // 80, image row 0 lands at 80, and the flip below makes later rows run down towards 20.
    painter.translate(r.left(), r.bottom());
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, r.width(), r.height()), image);
    painter.restore();
}

BaseLayer::BaseLayer(PictureDecoder decoder, PathsMaker pathsMaker)
    : decoder_(std::move(decoder)), pathsMaker_(std::move(pathsMaker)) {}

std::uint64_t BaseLayer::revision(const Document& document, const Generation& generation, const ViewRequests& requests,
                                  std::uint64_t appearanceRevision, std::uint64_t picturesDecoded,
                                  LayerMembership::ToolpathLayerMemo* memo) {
    const Project& project = document.project();
    Hasher h;
    h.add(static_cast<std::int64_t>(appearanceRevision));
    h.add(static_cast<std::int64_t>(picturesDecoded));
    h.addHashed(project.job);
    h.add(requests.showToolpaths());
    // Asks for the tile in the same way as steps(), so the hash follows the wood that will be
    // painted.
    const auto wood = requests.showWoodGrain() ? WoodTextures::canvasTile(project.job) : std::nullopt;
    h.add(wood.has_value());
    if (wood) {
        h.add(wood->periodX).add(wood->periodY).add(wood->luminance);
        // The tile's address stands for its pixels, which avoids hashing them all. The hash
        // therefore only has meaning within one run of the program.
        h.add(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(wood->image.get())));
    }
    forEachPreviewed(document, generation, memo, [&](const ToolpathSpec& spec, const ToolpathResult& result) {
        h.addHashed(spec.id);
        // A recomputed result can have the same number of moves and the same ends, so the result's
        // own revision has to go in as well.
        h.add(static_cast<std::int64_t>(generation.resultRevision(spec.id)));
        h.add(static_cast<std::int64_t>(result.moves.size()));
        // front() and back() must not be called on an empty list; an empty result is told apart by
        // its zero count alone.
        if (!result.moves.empty()) {
            h.add(result.moves.front().to.x).add(result.moves.front().to.y);
            h.add(result.moves.back().to.x).add(result.moves.back().to.y).add(result.moves.back().to.z);
        }
        h.add(result.tool.isLaser()).add(result.tool.laserPower).add(result.tool.diameter);
        // The pointer turns non-null once a map is kept. That alone changes the revision, so the
        // burn picture held back while the map was pending gets listed.
        if (result.tool.isLaser()) h.add(generation.burnMap(spec.id) != nullptr);
    });
    // Bounds are enough, since pictures and models are drawn into the frame's bounding rectangle
    // and not clipped to its outline.
    auto addFrame = [&](const Uuid& frameID) {
        if (const VectorPath* frame = framePath(project, frameID)) {
            const Rect2 b = frame->bounds();
            h.add(b.minX).add(b.minY).add(b.maxX).add(b.maxY);
        }
    };
    // The picture's bytes are not hashed: an id stands for fixed pixels here, as it does in the
    // cache of picture(). Pixels that arrive later show up through picturesDecoded.
    for (const PlacedImage& image : *project.images) {
        h.addHashed(image.id);
        addFrame(image.frameID);
    }
    for (const PlacedModel& placed : *project.models) {
        h.addHashed(placed.id);
        h.add(placed.depth);
        // The flag goes in ahead of the bytes so that a model without a mask and one with an empty
        // mask hash differently.
        h.add(placed.mask.has_value());
        if (placed.mask) h.add(std::string_view(reinterpret_cast<const char*>((*placed.mask)->data()), (*placed.mask)->size()));
        h.add(static_cast<std::int64_t>(project.detailSignature(placed)));
        addFrame(placed.frameID);
    }
    return h.value();
}

const std::array<QColor, BaseLayer::shadeCount>& BaseLayer::depthShades() {
    // Built on first use and shared from then on; the language makes the initialisation of a local
    // static thread-safe.
    static const std::array<QColor, shadeCount> shades = [] {
        std::array<QColor, shadeCount> out;
        for (int i = 0; i < shadeCount; ++i) {
            // Takes the middle of each shade's band. Shade 0 has w = 0.03125, a pale blue with
            // saturation 0.37 and value 0.94; shade 15 has w = 0.96875, a deep one with 0.88 and
            // 0.51.
            const double w = (i + 0.5) / shadeCount;
            out[static_cast<std::size_t>(i)] =
                QColor::fromHsvF(0.6f, static_cast<float>(0.35 + 0.55 * w), static_cast<float>(0.95 - 0.45 * w), 0.9f);
        }
        return out;
    }();
    return shades;
}

namespace {

// A cut's ends, for telling a retraced one: its points as written.
struct CutEnds {
    // The direction counts: a line cut from A to B and the same line cut back from B to A are two
    // different keys.
    double x0, y0, x1, y1;
    // Compares the doubles with ==, under which -0 equals 0. The hash has to treat the two alike,
    // or equal keys would start probing at different slots.
    bool operator==(const CutEnds&) const = default;
};

// How often each line was drawn, in one block of slots probed in turn: a
// many-pass job asks millions of times about a few thousand lines, and a
// node per line (std::unordered_map) costs a cache miss on each.
class LineCounts {
public:
    // The caller must raise the count it gets, because a slot left at 0 still reads as empty
    // although used_ already includes it. The reference holds only until the next call, which may
    // move the slots.
    int& operator[](const CutEnds& key) {
        // Keeps at least half of the slots empty, so probes stay short and find() is sure to reach
        // an empty one. The first call makes 1024 slots, and the table doubles before a 513th line
        // goes in.
        if (2 * (used_ + 1) > slots_.size()) grow();
        Slot& slot = find(key);
        if (slot.count == 0) {
            slot.key = key;
            ++used_;
        }
        return slot.count;
    }

private:
    struct Slot {
        CutEnds key{};
        int count = 0; // 0: empty
    };
    static std::uint64_t hash(const CutEnds& c) {
        std::uint64_t h = 0;
        // -0 and 0 are one point. Round figures leave the low bits zero, so
        // each value is mixed through every bit (splitmix64's finish).
        for (double v : {c.x0, c.y0, c.x1, c.y1}) {
            // Each value is added to the hash so far before mixing, so the order matters and
            // swapped coordinates give another hash.
            h += std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v) + 0x9E3779B97F4A7C15ull;
            h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
            h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
            h ^= h >> 31;
        }
        return h;
    }
    Slot& find(const CutEnds& key) {
        // The mask works as a modulus only for a power of two, which holds because the table
        // starts at 1024 and only doubles. grow() must have run once before this is called.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask)
            if (slots_[i].count == 0 || slots_[i].key == key) return slots_[i];
    }
    void grow() {
        // The new size is worked out before the exchange, while slots_ still has the old one.
        // used_ stays as it is, since the same lines are put back.
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(1024, 2 * slots_.size())));
        for (const Slot& slot : old)
            if (slot.count != 0) find(slot.key) = slot;
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// For each move, whether it is drawn: a cut that the last two drawings of
// the same line, later in the list, paint over is not.
std::vector<bool> drawnCuts(const std::vector<Move>& moves) {
    const std::size_t n = moves.size();
    // Everything starts as drawn and only retraced cuts are cleared. Move 0 has no move before it
    // to give a start point, so it keeps true.
    std::vector<bool> drawn(n, true);
    LineCounts later;
    // Walks backwards so that the count means later drawings. If moves 3, 7, 11 and 15 cut the
    // same line, 15 and 11 count 1 and 2 and stay, while 7 and 3 are hidden. At the shades' 0.9
    // opacity two coats cover 1 - 0.1 * 0.1 = 99 percent.
    for (std::size_t i = n; i-- > 1;) {
        const Vec3& from = moves[i - 1].to;
        const Move& m = moves[i];
        // Rapids aren't cuts, and a straight plunge has no length in the plane; neither is
        // counted, and both keep their true.
        if (m.kind == MoveKind::rapid || (from.x == m.to.x && from.y == m.to.y)) continue;
        if (++later[CutEnds{from.x, from.y, m.to.x, m.to.y}] > 2) drawn[i] = false;
    }
    return drawn;
}

// The moves as records: a list kept as blocks is decoded once, not on each walk.
const std::vector<Move>& recordsOf(const MoveList& list, std::vector<Move>& decoded) {
    // The reference returned points either into the list or into decoded, so the caller has to
    // keep both alive while it reads the moves.
    if (const std::vector<Move>* records = list.records()) return *records;
    decoded = list.toVector();
    return decoded;
}

} // namespace

BaseLayer::ToolpathPaths BaseLayer::makeToolpathPaths(const ToolpathResult& result, const JobSetup& job) {
    return makeToolpathPaths(result, job.safeZ);
}

BaseLayer::ToolpathPaths BaseLayer::makeToolpathPaths(const ToolpathResult& result, double safeZ) {
    ToolpathPaths out;
    if (result.moves.empty()) return out;
    std::vector<Move> decoded;
    const std::vector<Move>& moves = recordsOf(result.moves, decoded);
    // Starting at 0 means that moves entirely above the surface give a depth of 0, not a negative
    // one.
    double lowest = 0;
    for (const Move& m : moves) lowest = std::min(lowest, m.to.z);
    // The floor prevents a division by zero and keeps shallow work pale: with a deepest point of
    // -0.04 the range is 0.1, so that cut gets 0.4 of the scale, shade 6, and not the darkest.
    const double range = std::max(-std::min(0.0, lowest), minDepthRange);
    const std::vector<bool> drawn = drawnCuts(moves);

    // The first move's own end serves as its start, so it draws no line in from an unknown
    // position. Its height before the move is taken as safeZ.
    QPointF prev(moves.front().to.x, moves.front().to.y);
    double prevZ = safeZ;
    std::optional<QPainterPath> cut;
    int cutShade = 0;
    int cutSegments = 0;
    QPainterPath rapid;
    int rapidSegments = 0;
    // Closes the run in progress, if it has segments. With cut reset, the next shown cut opens a
    // new path at prev.
    auto flushCut = [&] {
        if (cut && cutSegments > 0) out.cuts.emplace_back(cutShade, *cut);
        cut.reset();
        cutSegments = 0;
    };
    std::size_t i = 0;
    for (const Move& m : moves) {
        // The index advances for every move, whatever its kind; otherwise the flags would slip
        // against the moves.
        const bool shown = drawn[i++];
        const QPointF to(m.to.x, m.to.y);
        if (m.kind == MoveKind::rapid) {
            flushCut();
            if (to != prev) {
                // A moveTo precedes each lineTo even when rapids join up, so the elements come in
                // pairs. steps() relies on that when it reads the ends two at a time.
                rapid.moveTo(prev);
                rapid.lineTo(to);
                if (++rapidSegments == segmentsPerPath) {
                    out.rapids.push_back(rapid);
                    rapid = QPainterPath();
                    rapidSegments = 0;
                }
            }
        } else if (!shown) {
            // A hidden cut breaks the run, but prev and prevZ still advance below, so the next
            // shown cut starts where this one ended and no line bridges the gap.
            flushCut();
        } else {
            // The deeper end decides, so a ramp is coloured by its lowest point, and heights above
            // the surface clamp to 0. With a range of 8, going from -2 to -3 gives 0.375 and shade
            // 6.
            const double frac = std::clamp(-std::min(m.to.z, prevZ) / range, 0.0, 1.0);
            // The deepest cut has a fraction of 1, which would give 16, one past the last shade,
            // so it is held at 15.
            const int shade = std::min(shadeCount - 1, static_cast<int>(std::floor(shadeCount * frac)));
            // A run also ends at segmentsPerPath, which keeps each path's bounds small. The new
            // path starts at prev, so neighbouring runs still meet.
            if (!cut || shade != cutShade || cutSegments == segmentsPerPath) {
                flushCut();
                cut.emplace();
                cut->moveTo(prev);
                cutShade = shade;
            }
            cut->lineTo(to);
            ++cutSegments;
        }
        prev = to;
        prevZ = m.to.z;
    }
    flushCut();
    if (rapidSegments > 0) out.rapids.push_back(rapid);
    return out;
}

const BaseLayer::ToolpathPaths* BaseLayer::toolpathPaths(const Uuid& id, const ToolpathResult& result,
                                                         const JobSetup& job, std::uint64_t resultRevision,
                                                         const ResultTable& results) {
    // The key names everything the paths depend on: the result by its revision, size and end
    // points, and the safe height that makeToolpathPaths takes.
    std::string key = fmt::format("{}|{}", resultRevision, result.moves.size());
    const Vec3 first = result.moves.empty() ? Vec3{} : result.moves.front().to;
    const Vec3 last = result.moves.empty() ? Vec3{} : result.moves.back().to;
    for (double v : {first.x, first.y, first.z, last.x, last.y, last.z, job.safeZ}) key += "|" + numberText(v);
    auto found = toolpathCache_.find(id);
    if (found != toolpathCache_.end() && found->second.key == key) return &found->second.paths;
    if (pathsMaker_ && result.moves.size() >= movesMadeInPlace) {
        // Millions of moves take the maker a while: the layer shows the
        // toolpath once they are back, never a drawing of an older result.
        if (found != toolpathCache_.end()) toolpathCache_.erase(found);
        auto making = makingPaths_.find(id);
        // Listings repeat while the maker works, so a request goes out only for a key not yet
        // asked for. If no shared result is found nothing is recorded, and the next listing tries
        // again.
        if (making == makingPaths_.end() || making->second != key) {
            if (const auto shared = results.shared(id)) {
                // Recorded before the maker is called, because toolpathPathsMade accepts paths
                // only for a key it finds here, even if they are handed back at once.
                makingPaths_[id] = key;
                pathsMaker_(id, key, shared, job.safeZ);
            }
        }
        return nullptr;
    }
    // Forgets any request for an earlier, larger result of this toolpath, so that its late paths
    // are turned away and can't replace the ones made here.
    makingPaths_.erase(id);
    toolpathCache_[id] = CachedPaths{key, makeToolpathPaths(result, job)};
    // Keep the entry just made even while pruning.
    if (toolpathCache_.size() > results.size() + 16) {
        for (auto it = toolpathCache_.begin(); it != toolpathCache_.end();)
            it = (it->first != id && results.count(it->first) == 0) ? toolpathCache_.erase(it) : std::next(it);
    }
    // Map entries don't move when others come or go, so the pointer holds until this toolpath's
    // entry is replaced or erased.
    return &toolpathCache_[id].paths;
}

void BaseLayer::toolpathPathsMade(const Uuid& id, const std::string& key, ToolpathPaths paths) {
    // Made for a result since replaced or gone: the newer one is on its way.
    const auto making = makingPaths_.find(id);
    if (making == makingPaths_.end() || making->second != key) return;
    makingPaths_.erase(making);
    toolpathCache_[id] = CachedPaths{key, std::move(paths)};
    // Raises landedOffThread(), so a revision that takes it changes and the paths get listed.
    ++pathsMade_;
}

const QImage* BaseLayer::picture(const PlacedImage& image) {
    auto found = imageCache_.find(image.id);
    // A null image in the cache records a failed decode: it is reported as no picture and isn't
    // tried again while the entry stays.
    if (found != imageCache_.end()) return found->second.isNull() ? nullptr : &found->second;
    // decoding_ holds the ids in flight, so that repeated listings ask the decoder once for each
    // picture.
    if (decoder_) {
        // A picture of thousands of pixels a side costs a decode that must not stop the window.
        if (decoding_.insert(image.id).second) decoder_(image.id, image.png);
        return nullptr;
    }
    // A failed read becomes a null image and is cached like any other, which gives the in-place
    // route the same memory of failures.
    QImage decoded =
        readShownPicture(std::span(image.png->data(), image.png->size()), pictureFormats::png).value_or(QImage());
    const QImage& kept = imageCache_[image.id] = std::move(decoded);
    return kept.isNull() ? nullptr : &kept;
}

void BaseLayer::pictureDecoded(const Uuid& id, QImage pixels) {
    // Drops pixels that nobody is waiting for, such as a second answer for one id. Pixels for a
    // picture deleted in the meantime are kept for now, and the next steps() prunes them.
    if (decoding_.erase(id) == 0) return;
    imageCache_[id] = std::move(pixels);
    ++picturesDecoded_;
}

const QImage* BaseLayer::shadedModel(const Document& document, const PlacedModel& placed, const Rect2& frame) {
    const Project& project = document.project();
    const std::int64_t sig = project.detailSignature(placed);
    std::optional<std::vector<std::uint8_t>> mask;
    // Copies the mask's bytes, so the cache compares by content and a later edit to the model
    // can't alter the stored key.
    if (placed.mask) mask = **placed.mask;
    auto found = modelCache_.find(placed.id);
    if (found != modelCache_.end() && found->second.depth == placed.depth && found->second.mask == mask &&
        found->second.detail == sig)
        return &found->second.image;
    try {
        auto [map, depth] = placed.detailedHeightMap(project);
        // An empty map is not cached, so the model is tried again at the next listing.
        if (map.width <= 0 || map.height <= 0) return nullptr;
        // Millimetres per map cell, with a floor so that a frame of no width doesn't divide by
        // zero. A frame 100 mm wide over 200 cells gives 0.5, so a depth of 10 mm is shaded as 20
        // cells.
        const double cell = std::max((frame.maxX - frame.minX) / static_cast<double>(map.width), 0.000001);
        QImage image = grayBitmap(map.shaded(depth / cell), map.mask ? &*map.mask : nullptr);
        if (image.isNull()) return nullptr;
        CachedModel& entry = modelCache_[placed.id] = CachedModel{placed.depth, mask, sig, std::move(image)};
        return &entry.image;
    } catch (const std::exception&) {
        // A model whose height map or shading throws is left out, and the rest of the sheet is
        // still listed.
        return nullptr;
    }
}

const BaseLayer::CachedBurn* BaseLayer::burnImage(const Uuid& id, const ToolpathResult& result,
                                                   std::uint64_t resultRevision, const Generation& generation) {
    // The map made off the main thread; while it is made, none is drawn
    // rather than the picture's moves walked here.
    const std::optional<BurnMap>* kept = generation.burnMap(id);
    // kept has three states: null when no map is held, a pointer to an empty optional when one was
    // made and nothing burns, and a pointer to a map. Only the first, with none pending, leads to
    // a map being made here.
    if (!kept && generation.burnMapPending(id)) return nullptr;
    const Vec3 last = result.moves.empty() ? Vec3{} : result.moves.back().to;
    // The power and diameter are in the key because the burn depends on the tool as well as on the
    // moves.
    const std::string key = fmt::format("{}|{}|{}|{}|{}|{}", resultRevision, result.moves.size(), numberText(last.x),
                                        numberText(last.y), numberText(result.tool.laserPower),
                                        numberText(result.tool.diameter));
    auto found = burnCache_.find(id);
    if (found == burnCache_.end() || found->second.key != key) {
        const std::optional<BurnMap> made = kept ? std::nullopt : BurnMap::make({result}, Generation::burnMaxSide);
        const std::optional<BurnMap>& map = kept ? *kept : made;
        if (!map) {
            // Nothing burns any more, so the picture of an earlier result must not stay behind.
            burnCache_.erase(id);
            return nullptr;
        }
        QImage image(static_cast<int>(map->width), static_cast<int>(map->height), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return nullptr; // the cache stays as it was
        // A burn level's colour, worked out once for each of the 256 levels:
        // the map has millions of cells, all of them drawn on the main thread.
        static const std::array<QRgb, 256> colours = [] {
            // Level 0 is left at zero, fully transparent, so unburnt wood shows through.
            std::array<QRgb, 256> out{};
            auto byte = [](double x) { return std::clamp(static_cast<int>(x), 0, 255); };
            for (int v = 1; v < 256; ++v) {
                const double b = v / 255.0;
                const double a = 0.7 * b + 0.25;
                // The format is premultiplied, so each colour channel is scaled by the alpha.
                // Level 51 has b = 0.2 and a = 0.39, giving (28, 17, 7) at alpha 99; level 255 is
                // black at alpha 242.
                out[v] = qRgba(byte((1 - b) * 90 * a), byte((1 - b) * 55 * a), byte((1 - b) * 25 * a), byte(255 * a));
            }
            return out;
        }();
        for (std::int64_t u = 0; u < map->height; ++u) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(u)));
            // Image rows run from the top and map rows from the bottom, so with 100 rows, image
            // row 0 reads map row 99.
            for (std::int64_t j = 0; j < map->width; ++j) row[j] = colours[map->level(j, map->height - 1 - u)];
        }
        found = burnCache_.insert_or_assign(id, CachedBurn{key, std::move(image), map->rect}).first;
    }
    return &found->second;
}

LayerSteps BaseLayer::steps(const Document& document, const Generation& generation, const ViewRequests& requests,
                            const CanvasView& view, double pixelScale, QPointF offset) {
    const Project& project = document.project();
    const JobSetup& job = project.job;
    const CanvasColors& colors = view.colors();
    const double scale = view.scale();
    auto viewRect = [&](const Rect2& r) { return viewRectAt(scale, offset, r); };
    // The offset is the sheet's lower-left corner in the y-up view, so top() is the lower edge on
    // screen and bottom() the upper one.
    const QRectF sheet(offset, QSizeF(scale * job.width, scale * job.height));
    LayerSteps out;

    // 1. The sheet: the wood photo tiled over white and lightened a little,
    // or a flat colour without a photo.
    const auto wood = requests.showWoodGrain() ? WoodTextures::canvasTile(job) : std::nullopt;
    if (wood) {
        // The conversion runs only when the tile itself changes. Holding woodSource_ also keeps
        // the old tile alive, so a new one can't turn up at the same address.
        if (woodSource_ != wood->image) {
            woodSource_ = wood->image;
            // This QImage only wraps the tile's buffer; converting to another format gives
            // woodImage_ pixels of its own.
            woodImage_ = QImage(wood->image->rgba.data(), wood->image->width, wood->image->height,
                                wood->image->width * 4, QImage::Format_RGBA8888)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        // Everything is captured by value, since the step is painted after steps() has returned.
        // Copying a QImage shares its pixels, so that costs little.
        out.push_back({sheet, [sheet, offset, scale, tile = *wood, image = woodImage_](QPainter& p) {
                           p.save();
                           p.setClipRect(sheet);
                           p.fillRect(sheet, Qt::white);
                           p.setOpacity(0.88);
                           p.setRenderHint(QPainter::SmoothPixmapTransform);
                           // One repeat of the tile covers period mm, its top row at the top.
                           QBrush brush(image);
                           QTransform t;
                           // The calls apply to a point in reverse order: pixels become
                           // millimetres with y flipped, move up by one period, then scale and
                           // shift into the view. Pixel row 0 thus lands periodY mm above the
                           // sheet's lower edge, and the last row meets that edge.
                           t.translate(offset.x(), offset.y());
                           t.scale(scale, scale);
                           t.translate(0, tile.periodY);
                           t.scale(tile.periodX / image.width(), -tile.periodY / image.height());
                           brush.setTransform(t);
                           p.fillRect(sheet, brush);
                           p.setOpacity(1);
                           // Darker photos get more white: a luminance of 0.5 gives 0.165. From
                           // about 0.61 up it stays at 0.08, and from 0.32 down at 0.3.
                           const double lighten = std::clamp((0.72 - tile.luminance) * 0.75, 0.08, 0.3);
                           p.fillRect(sheet, QColor::fromRgbF(1, 1, 1, static_cast<float>(lighten)));
                           p.restore();
                       }});
    } else {
        out.push_back({sheet, [sheet](QPainter& p) { p.fillRect(sheet, QColor::fromRgbF(0.96f, 0.91f, 0.80f, 1.0f)); }});
    }

    // 2. Grid on half-point positions so one-point lines stay sharp.
    {
        // The step must be above zero, since both loops below end only when the position passes
        // the sheet's edge.
        const double g = view.gridStep();
        std::vector<QLineF> grid;
        for (std::int64_t i = 0;; ++i) {
            const double x = static_cast<double>(i) * g;
            // The tolerance keeps the line on the far edge: with a step of 0.1 and a width of 0.3,
            // 3 * 0.1 comes out slightly above 0.3 and would be dropped.
            if (x > job.width + 0.000001) break;
            // At scale 2 and offset 3.3, x = 10 gives 23.3, then 23, then 23.5, so a one-point
            // line fills exactly 23 to 24.
            const double vx = roundHalfAway(scale * x + offset.x()) + 0.5;
            grid.emplace_back(vx, sheet.top(), vx, sheet.bottom());
        }
        for (std::int64_t i = 0;; ++i) {
            const double y = static_cast<double>(i) * g;
            if (y > job.height + 0.000001) break;
            const double vy = roundHalfAway(scale * y + offset.y()) + 0.5;
            grid.emplace_back(sheet.left(), vy, sheet.right(), vy);
        }
        out.push_back({sheet, [sheet, grid = std::move(grid)](QPainter& p) {
                           p.save();
                           p.setClipRect(sheet);
                           p.setRenderHint(QPainter::Antialiasing, false);
                           p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.07f), 1));
                           p.drawLines(grid.data(), static_cast<int>(grid.size()));
                           p.restore();
                       }});
    }

    // 3. Outline.
    out.push_back({sheet.adjusted(-1, -1, 1, 1), [sheet](QPainter& p) {
                       p.setPen(QPen(QColor::fromRgbF(0.35f, 0.35f, 0.35f, 1.0f), 1));
                       p.setBrush(Qt::NoBrush);
                       // Half a point out, the one-point pen covers the strip just outside the
                       // sheet and none of the sheet itself; the step's rectangle is one point
                       // larger for that reason.
                       p.drawRect(sheet.adjusted(-0.5, -0.5, 0.5, 0.5));
                   }});

    // 4. Origin axes, a fixed length at every zoom.
    const Vec2 originAt = job.originOffset();
    const QPointF origin(offset.x() + scale * originAt.x, offset.y() + scale * originAt.y);
    // The pen is 2 points wide and reaches one point past the lines, so the rectangle grows by one
    // on each side.
    out.push_back({QRectF(origin, QSizeF(axisLength, axisLength)).adjusted(-1, -1, 1, 1),
                   [origin, red = colors.systemRed, green = colors.systemGreen](QPainter& p) {
                       p.setPen(QPen(red, 2));
                       p.drawLine(origin, origin + QPointF(axisLength, 0));
                       p.setPen(QPen(green, 2));
                       p.drawLine(origin, origin + QPointF(0, axisLength));
                   }});

    // 5. Pictures. Each step holds its pictures' pixels (a shared copy): a
    // paint still running on the pool when the next listing replaces a cache
    // entry reads what it was listed with.
    for (const PlacedImage& image : *project.images) {
        const VectorPath* frame = framePath(project, image.frameID);
        if (!frame) continue;
        const QImage* pixels = picture(image);
        if (!pixels) continue;
        const QRectF r = viewRect(frame->bounds());
        out.push_back({r, [r, pixels = *pixels](QPainter& p) {
                           p.save();
                           p.setOpacity(pictureAlpha);
                           p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                           drawImageUpright(p, r, pixels);
                           p.restore();
                       }});
    }

    // A picture gone from the project (deleted, or its placing undone) lets go
    // of its pixels: a redo decodes it again.
    std::erase_if(imageCache_, [&](const auto& entry) {
        // Runs after the picture steps were added, which is harmless to them because each holds
        // its own shared copy of the pixels.
        return std::none_of(project.images->begin(), project.images->end(),
                            [&](const PlacedImage& image) { return image.id == entry.first; });
    });

    // 6. Shaded models.
    for (const PlacedModel& placed : *project.models) {
        const VectorPath* frame = framePath(project, placed.frameID);
        if (!frame) continue;
        const Rect2 bounds = frame->bounds();
        if (const QImage* shaded = shadedModel(document, placed, bounds)) {
            const QRectF r = viewRect(bounds);
            out.push_back({r, [r, shaded = *shaded](QPainter& p) {
                               p.save();
                               p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                               drawImageUpright(p, r, shaded);
                               p.restore();
                           }});
        }
    }

    // 8. Toolpath previews, in view points: the cached paths are in millimetres.
    // A toolpath gone with its result (deleted, or its step undone) lets go of
    // its drawing: nothing asks for that again, and an undone import's
    // toolpaths would keep theirs for the session.
    const ResultTable& results = generation.results();
    std::erase_if(toolpathCache_, [&](const auto& entry) { return results.count(entry.first) == 0; });
    // Dropping the request also means that paths still being made for a removed toolpath are
    // turned away on arrival.
    std::erase_if(makingPaths_, [&](const auto& entry) { return results.count(entry.first) == 0; });
    std::erase_if(burnCache_, [&](const auto& entry) { return results.count(entry.first) == 0; });
    // Comes after the pruning, so that drawings of removed toolpaths are released even while
    // previews are switched off.
    if (!requests.showToolpaths())
        return out;
    const QTransform toView(scale, 0, 0, scale, offset.x(), offset.y());
    forEachPreviewed(document, generation, &toolpathLayers_, [&](const ToolpathSpec& spec, const ToolpathResult& result) {
        const std::uint64_t revision = generation.resultRevision(spec.id);
        if (result.tool.isLaser()) {
            if (const CachedBurn* burn = burnImage(spec.id, result, revision, generation)) {
                const QRectF r = viewRect(burn->rect);
                out.push_back({r, [r, image = burn->image](QPainter& p) {
                                   p.save();
                                   p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                                   drawImageUpright(p, r, image);
                                   p.restore();
                               }});
            }
            // A laser toolpath shows as its burn picture or not at all; its moves aren't drawn as
            // lines.
            return;
        }
        if (result.moves.empty()) return;
        const ToolpathPaths* made = toolpathPaths(spec.id, result, job, revision, generation.results());
        if (!made) return;
        const ToolpathPaths& paths = *made;
        // Cosmetic pens keep their width in device pixels at any zoom.
        QPen pen;
        // With 2 device pixels a point the pen is 2 pixels, one point wide; below 1 it stays at
        // one whole pixel so that lines don't fade.
        pen.setWidthF(std::max(1.0, pixelScale));
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::RoundCap);
        // Half the pen beyond the line, in points.
        const double reach = 0.5 * std::max(1.0, pixelScale) / pixelScale + 0.5;
        // The toolpath's cut points in one block, in drawing order: tiles read
        // them as a stream rather than from thousands of allocations.
        auto pool = std::make_shared<std::vector<QPointF>>();
        {
            // Counting first lets the pool be reserved in one go, so it isn't reallocated and
            // copied as the points are added.
            std::size_t total = 0;
            for (const auto& cut : paths.cuts) total += static_cast<std::size_t>(cut.second.elementCount());
            pool->reserve(total);
        }
        for (const auto& [shade, path] : paths.cuts) {
            // A cut path is one run of lines: its points straight from the elements.
            const std::size_t first = pool->size();
            const int count = path.elementCount();
            // The infinities let the first point set all four limits. With no points they would
            // give a meaningless size, hence the separate empty case below.
            double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
            for (int e = 0; e < count; ++e) {
                const QPainterPath::Element el = path.elementAt(e);
                // Mapped to view points once here, so painting a tile does no transforming.
                const QPointF& q = pool->emplace_back(toView.map(QPointF(el.x, el.y)));
                minX = std::min(minX, q.x());
                maxX = std::max(maxX, q.x());
                minY = std::min(minY, q.y());
                maxY = std::max(maxY, q.y());
            }
            // Widened so the pen isn't cut off at the edge of the step: at a pixelScale of 2,
            // reach is 0.5 * 2 / 2 + 0.5 = 1 point.
            const QRectF bounds = (count == 0 ? QRectF() : QRectF(minX, minY, maxX - minX, maxY - minY))
                                      .adjusted(-reach, -reach, reach, reach);
            pen.setColor(depthShades()[static_cast<std::size_t>(shade)]);
            // Each step takes a slice of the pool, by start and count. The shared pointer keeps
            // the whole block alive until the last of these steps is gone.
            out.push_back({bounds, [pen, points = std::shared_ptr<const std::vector<QPointF>>(pool), first,
                                    count](QPainter& p) {
                               const QPointF* line = points->data() + first;
                               // When ThinStroke reports that it has drawn the line, the work is
                               // done; otherwise the painter draws the same points as a polyline.
                               if (ThinStroke::stroke(p, line, static_cast<std::size_t>(count), false, pen)) return;
                               p.setPen(pen);
                               p.setBrush(Qt::NoBrush);
                               p.drawPolyline(line, count);
                           }});
        }
        // Changed only after the cut steps have taken their copies of the pen, so cuts stay solid.
        // Dash lengths count in pen widths, so a 2-pixel pen gives dashes and gaps of 6 pixels.
        pen.setColor(CanvasColors::withAlpha(colors.systemRed, 0.35));
        pen.setDashPattern({3, 3});
        for (const QPainterPath& path : paths.rapids) {
            QPainterPath inView = toView.map(path);
            const QRectF bounds = inView.boundingRect().adjusted(-reach, -reach, reach, reach);
            QPolygonF ends;
            for (int e = 0; e < inView.elementCount(); ++e) ends << QPointF(inView.elementAt(e).x, inView.elementAt(e).y);
            out.push_back({bounds, [pen, ends = std::move(ends)](QPainter& p) {
                               // A path of its own per painter: a shared one caches lazily.
                               QPainterPath segments;
                               // Takes two ends at a time, one rapid per pair. Stepping by one
                               // would also join the end of one rapid to the start of the next,
                               // across cuts.
                               for (qsizetype e = 0; e + 1 < ends.size(); e += 2) {
                                   segments.moveTo(ends[e]);
                                   segments.lineTo(ends[e + 1]);
                               }
                               p.setPen(pen);
                               p.setBrush(Qt::NoBrush);
                               p.drawPath(segments);
                           }});
        }
    });
    return out;
}

} // namespace quarn
