#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/SurfaceDetail.h"

namespace quarn {

class DistanceField;
class Project;
struct PlacedModel;
struct Tool;

// The height surface a relief toolpath machines: the selected placed models
// with their emboss and engrave details, and optionally a cleared floor.
// Heights are mm, 0 at the top of the material, negative below. Immutable once
// built; read from many threads without locks.
struct ReliefSurface {
    // One emboss or engrave detail over the design plane, as a signed distance
    // field of its closed shapes or of its strokes.
    struct DetailField {
        static constexpr double fieldMargin = 3.0;             // mm
        static constexpr std::int64_t maxCells = 4'000'000;

        SurfaceDetail detail;
        bool open = false;                           // the field of the strokes
        std::shared_ptr<const DistanceField> field;  // positive inside a closed loop
        Rect2 bounds;                                // the field is sampled only inside

        // How far p lies outside the detail's shape (negative inside).
        double distanceOutside(Vec2 p) const;
        // The height change the detail makes at p; 0 where it makes none.
        double offset(Vec2 p) const;
    };

    struct Entry {
        HeightMap map;
        Rect2 rect;
        double depth = 0;
        std::vector<DetailField> details;
        double hMax = 0;        // tallest emboss
        double engraveMax = 0;  // deepest engraving

        Entry(HeightMap map, Rect2 rect, double depth, std::vector<DetailField> details);

        // Per pixel of the map (row 0 at the top): whether some detail raises
        // it and whether some detail sinks it; absent without details.
        std::optional<std::pair<HeightMap::Mask, HeightMap::Mask>> detailCells() const;
        // The raise + sink of the details at p, less hMax; 0 without details.
        double detailTerm(Vec2 p) const;
        // The nearest pixel's mask value; true without a mask.
        bool maskAllows(Vec2 p) const;
        // Continuous pixel coordinates of p, pixel centres at half-pixel positions.
        std::pair<double, double> pixelAt(Vec2 p) const;
    };

    // A bit sampled around its axis: offsets and the profile height above the tip there.
    struct Footprint {
        struct Sample {
            Vec2 offset;
            double height = 0;
        };
        // The finest spacing any relief pass uses; a spacing that is not a
        // finite number above 0 is raised to it.
        static constexpr double minSpacing = 0.05;  // mm

        // What a footprint keeps to find the contact between its samples.
        struct Contact;

        std::vector<Sample> points;
        std::shared_ptr<const Contact> contact;  // absent: the samples alone

        Footprint() = default;
        Footprint(const Tool& tool, double spacing);
        // The same samples, and the tip then rises from the best ones to the
        // contact between them, so a surface that bends between samples is
        // not cut into (within `contactTolerance`).
        static Footprint exact(const Tool& tool, double spacing);
        static constexpr double contactTolerance = 2e-4;  // mm, the finest search step
        // The largest distance of a sample from the axis.
        double radius() const;
    };

    // The cleared floor around the models, on a grid over the board whose row 0
    // runs along the board's bottom edge.
    struct Background {
        static constexpr double minCell = 0.1, maxCell = 0.5;  // mm
        static constexpr double maxGridCells = 8'000'000;
        static constexpr double coarsening = 1.25;
        static constexpr double loopTolerance = 0.02;  // mm

        Rect2 board;
        double floor = 0;
        std::optional<double> band;
        bool clip = false;
        Rect2 area;
        double cell = 0;
        std::int64_t nx = 0, ny = 0;
        std::vector<std::uint8_t> onModel;
        std::vector<float> toFloor;  // mm from a model cell to the nearest floor cell
        std::vector<float> toModel;  // mm from a floor cell to the nearest model cell

        Background(const ReliefSurface& surface, Rect2 board, double floor, std::optional<double> band, bool clip);

        // The cell of a point on the board (edges included).
        std::optional<std::int64_t> index(Vec2 p) const;
        // Closed loops around the models at `distance` mm.
        std::vector<std::vector<Vec2>> offsetLoops(double distance) const;
        // The lowest tip height the floor demands at p; -inf where it does not constrain the bit.
        double toolZ(Vec2 p, const Footprint& footprint, const ReliefSurface& surface) const;
        // The cell size of a floor over `board` for a surface of `surfaceCell`.
        static double cellFor(double surfaceCell, const Rect2& board);
    };

    static constexpr double defaultCellSize = 0.2;  // mm, with no entries
    static constexpr std::int64_t compositeRefineLimit = 1'000'000;
    static constexpr std::int64_t batchChunk = 2048;

    std::vector<Entry> entries;
    double cellSize = defaultCellSize;
    std::optional<double> detailCellSize;
    std::optional<Background> background;
    bool engraveOnClearedMargin = false;

    ReliefSurface() = default;
    // The models framed by the listed paths, in that order. Ids that frame no
    // model, name no path or have an empty frame are skipped; a stored height
    // map that does not decode throws its error.
    ReliefSurface(const Project& project, const std::vector<Uuid>& frameIDs);
    // The given entries less those without pixels or with an empty frame; the
    // cell sizes follow from them.
    explicit ReliefSurface(std::vector<Entry> entries);

    // The fields of a model's details for a model pixel of `cellSize` mm.
    static std::vector<DetailField> detailFields(const Project& project, const PlacedModel& model, double cellSize);

    // The finished surface height; absent off every model.
    std::optional<double> z(Vec2 p) const;
    // An entry's height grid with its details baked in, and the depth its 0…1 spans.
    std::pair<HeightMap, double> compositeMap(std::size_t entry) const;

    double modelDepth() const;
    double maxDepth() const;
    double embossHeight() const;
    bool hasDetail() const;
    bool hasMask() const;
    std::vector<Rect2> frames() const;

    bool modelCovers(Vec2 p) const;
    bool covers(Vec2 p) const;
    bool detailCovers(Vec2 p, double within) const;

    // The lowest height at which the bit's tip may stand at p.
    double toolZ(Vec2 p, const Footprint& footprint, double modelOffset) const;
    // The same for many points, in chunks of batchChunk run in parallel.
    std::vector<double> toolZ(std::span<const Vec2> points, const Footprint& footprint, double modelOffset) const;
    // The [begin, end) point ranges of a batch of `count` points.
    static std::vector<std::pair<std::int64_t, std::int64_t>> batchChunks(std::int64_t count);

    // A copy with a floor; unless keepFrame, each model is cleared to its shape.
    ReliefSurface withBackground(Rect2 board, double floor, std::optional<double> band, bool clip,
                                 bool keepFrame) const;
    // The model part of a picture with a flat border (true = model); absent
    // when the picture has no such border.
    static std::optional<HeightMap::Mask> shapeMask(const HeightMap& map, double depth,
                                                    const HeightMap::Mask* raised = nullptr);

private:
    void deriveCellSizes();
    // The drop-cutter rule over the models alone; -inf when no sample lands on one.
    double modelTipHeight(Vec2 p, const Footprint& footprint) const;
    // The same, raised from the samples to the contact between them.
    double contactTipHeight(Vec2 p, const Footprint& footprint) const;
    // The exact contact with one entry's bilinear surface, at least `found`.
    static double bilinearContact(const Entry& entry, Vec2 p, const Footprint::Contact& contact, double found);
};

} // namespace quarn
