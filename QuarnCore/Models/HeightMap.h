#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Models/TriangleList.h"

namespace quarn {

struct GrayImage;
enum class ModelFormat : int;

// A raster of heights, row 0 at the top: 0 is the lowest level, 1 the highest
// (nearest the viewer). The mask, when present, flags the covered cells
// (1 covered, 0 background); absent means every cell is covered.
struct HeightMap {
    using Mask = std::vector<std::uint8_t>;

    // Which model axis points at the viewer when a model is rasterised.
    enum class Orientation { top, bottom, front, back, left, right };
    static constexpr std::array<Orientation, 6> allOrientations{Orientation::top,  Orientation::bottom,
                                                                Orientation::front, Orientation::back,
                                                                Orientation::left,  Orientation::right};
    static std::string_view rawValue(Orientation o);
    static std::string_view label(Orientation o);
    static std::optional<Orientation> orientation(std::string_view rawValue);

    // The error of every model and height-map reader.
    class ImportError : public Error {
    public:
        enum class Kind { unreadable, empty };
        static ImportError unreadable(std::string reason);
        static ImportError empty();
        Kind kind() const { return kind_; }
        // The lower-case reason of `unreadable`; empty for `empty`.
        const std::string& reason() const { return reason_; }

    private:
        ImportError(Kind kind, std::string reason, const std::string& message);
        Kind kind_;
        std::string reason_;
    };

    struct CellBounds {
        std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool operator==(const CellBounds&) const = default;
    };
    struct Range {
        float lo = 0, hi = 0;
        bool operator==(const Range&) const = default;
    };
    struct Piece;
    // Extent across, extent up and depth of a rasterised model, in its units.
    struct Size3 {
        double across = 0, up = 0, depth = 0;
        bool operator==(const Size3&) const = default;
    };
    struct Conversion;

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<float> values;
    std::optional<Mask> mask;

    HeightMap() = default;
    // Precondition: values (and mask) hold width * height entries.
    HeightMap(std::int64_t width, std::int64_t height, std::vector<float> values);
    HeightMap(std::int64_t width, std::int64_t height, std::vector<float> values, std::optional<Mask> mask);
    // Stored maps hold at most this many cells; larger pictures are refused
    // before they are decoded.
    static constexpr std::int64_t maxStoredCells = 9'000'000;
    // Heights from their 16-bit PNG; throws ImportError.
    static HeightMap fromPNG(std::span<const std::uint8_t> pngData);
    // Heights plus an optional mask PNG, taken only when it fits and leaves out
    // at least one cell; throws ImportError for unreadable heights only.
    static HeightMap fromPNG(std::span<const std::uint8_t> pngData,
                             std::optional<std::span<const std::uint8_t>> maskPNGData);

    static HeightMap fromImage(const GrayImage& image, bool invert);
    static HeightMap fromImage(const GrayImage& image, bool invert, bool leaveOutBackground);
    static HeightMap fromImage(const GrayImage& image, bool invert, const Mask& mask);

    bool operator==(const HeightMap&) const = default;
    std::size_t hashValue() const;

    bool isCovered(std::int64_t x, std::int64_t y) const;
    double coveredFraction() const;
    std::optional<CellBounds> coveredBounds() const;
    std::optional<Range> heightRange() const;
    // Bilinear height at a fractional cell position; the map must have a cell.
    float sample(double x, double y) const;

    HeightMap cropped(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const;
    HeightMap fittedToFullRange() const;
    std::optional<std::vector<Piece>> footprintPieces(double minFraction) const;

    // The mask, or one covering every cell when the map has none.
    Mask coverage() const;
    // The same heights under another mask.
    HeightMap withMask(Mask m) const;

    // Footprint edits: the heights stay, only the mask changes, and a cell is
    // never covered that was not covered before.
    // Uncovers each covered cell for which `keeping(x, y)` is false; the
    // predicate is called once per covered cell, row by row from the top.
    HeightMap trimmed(const std::function<bool(std::int64_t x, std::int64_t y)>& keeping) const;
    // Morphological opening with a Euclidean disc of `radius` cells, the grid
    // edge counting as outside: bumps and necks narrower than the disc go.
    // A removed 4-connected piece larger than `keepArea` cells is put back.
    // A radius of 0 or less returns the map as it is.
    HeightMap openedFootprint(std::int64_t radius, std::optional<std::int64_t> keepArea = std::nullopt) const;
    // Only the cells of the pieces footprintPieces(minFraction) keeps; a map
    // without mask or without covered cells comes back as it is.
    HeightMap withoutSpecks(double minFraction) const;
    static std::optional<Mask> footprintMask(const GrayImage& image, float background);
    GrayImage shaded(double depthPerCell) const;

    std::optional<std::vector<std::uint8_t>> pngData() const;
    std::optional<std::vector<std::uint8_t>> maskPNGData() const;
    static std::optional<Mask> decodeMask(std::span<const std::uint8_t> pngData);

    // STL bytes to corners; throws ImportError.
    // Memory: 12 bytes per corner, less than the file itself (a binary record of 50
    // bytes gives 36; a text "vertex" line of at least 13 bytes gives 12), the list
    // holding up to twice that while a text file grows it. Callers check a binary
    // file's triangle count against their limit before reading.
    static TriangleList stlTriangles(std::span<const std::uint8_t> data);
    // The surface nearest the viewer from one side, `maxSide` cells along the
    // longer side. `cancelled`, when given, is polled about every `pollEvery`
    // cells visited and a raised flag ends it with CancelledError. Rows are
    // drawn in bands on the generation's workers, the same heights at every
    // worker count.
    // Memory: about 4 bytes per triangle on more than one worker, plus 9 bytes
    // per cell, the cells at most `maxRasterCells`; time: at most
    // `rasterWorkAllowed` cell visits, else ImportError naming the fix.
    static Conversion fromTriangles(const TriangleList& corners, Orientation orientation, std::int64_t maxSide,
                                    const std::atomic<bool>* cancelled = nullptr);
    static Conversion fromSTL(std::span<const std::uint8_t> data, Orientation orientation, std::int64_t maxSide,
                              const std::atomic<bool>* cancelled = nullptr);
    // A model file read with the application's triangle limit, then rasterised.
    static Conversion fromModel(std::span<const std::uint8_t> data, ModelFormat format, Orientation orientation,
                                std::int64_t maxSide, const std::atomic<bool>* cancelled = nullptr);

    static constexpr std::int64_t maxRasterCells = std::int64_t{1} << 26;
    // Cell visits (a triangle visits the cells of its box) allowed for a grid and
    // a number of triangles: `rasterDepth` layers over every cell plus
    // `rasterWorkPerTriangle` a triangle, at least `minRasterWork` and at most
    // `maxRasterWork`. A visit costs about 3 ns, so a model of at most 100,000
    // triangles at a side of 1,000 takes under a second however its copies are
    // stacked; a real model covers a cell a few times (a stack of sixty
    // full-size plates, 240).
    static std::int64_t rasterWorkAllowed(std::int64_t cells, std::int64_t triangles);
    static constexpr std::int64_t rasterDepth = 256;
    static constexpr std::int64_t rasterWorkPerTriangle = 64;
    static constexpr std::int64_t minRasterWork = std::int64_t{64} << 20;
    static constexpr std::int64_t maxRasterWork = std::int64_t{2'000'000'000};
    static constexpr std::int64_t pollEvery = std::int64_t{1} << 16;
};

struct HeightMap::Piece {
    HeightMap map;
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    bool operator==(const Piece&) const = default;
};

struct HeightMap::Conversion {
    HeightMap map;
    Size3 size;
};

} // namespace quarn
