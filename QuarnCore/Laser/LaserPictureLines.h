#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Laser/LaserScanWriter.h"
#include "QuarnCore/Project/MoveList.h"

namespace quarn {

// Where the dots of a picture's scan lines lie.
struct LaserScanGeometry {
    double minX = 0, minY = 0;
    double cellWidth = 0, cellHeight = 0;
    bool vertical = false;

    double along() const { return vertical ? cellHeight : cellWidth; }
    // The line's position across the scan direction.
    double across(std::int64_t line) const {
        return vertical ? minX + (static_cast<double>(line) + 0.5) * cellWidth
                        : minY + (static_cast<double>(line) + 0.5) * cellHeight;
    }
    // The point `s` along the line.
    Vec2 pointAt(double across, double s) const { return vertical ? Vec2(across, minY + s) : Vec2(minX + s, across); }
};

// The scan lines of one picture kept as runs of dots: a few bytes a run in
// place of a move record per change of power. A piece is one line of one
// pass, decoded into exactly the moves the scan writer makes for it.
class LaserPictureLines final : public MoveBlock {
public:
    LaserScanGeometry geometry;
    LaserScanWriter writer; // no builder: it writes pieces only
    std::optional<float> passPower, feedScale;
    bool grey = false; // runs carry their own power
    std::int64_t passes = 1;

    // Appends a run of dots [from, to) to `bytes`; `previousEnd` is where the
    // line's previous run ended (0 before the first).
    static void putRun(std::vector<std::uint8_t>& bytes, std::int64_t previousEnd, std::int64_t from, std::int64_t to,
                       std::optional<float> power, bool grey);
    void reserve(std::size_t lines, std::size_t runBytes);
    // Adds a line whose runs were put in scan order; it is written reversed
    // when asked. `moves` is its count of moves.
    void addLine(std::int64_t index, bool reversed, const std::uint8_t* runs, std::size_t runBytes, std::size_t moves);
    // The line's runs in travel order.
    void runsOf(std::size_t line, std::vector<LaserScanRun>& out) const;
    std::size_t lines() const { return lines_.size(); }

    std::size_t size() const override { return static_cast<std::size_t>(passes) * starts_.back(); }
    std::size_t pieces() const override { return static_cast<std::size_t>(passes) * lines_.size(); }
    std::size_t pieceStart(std::size_t piece) const override;
    void decode(std::size_t piece, std::vector<Move>& out) const override;
    bool piecesStartWithRapids() const override { return true; }
    // From the line's first and last runs, widened by the run-ups and the lag correction.
    std::optional<Rect2> pieceBounds(std::size_t piece) const override;
    std::size_t bytes() const override;
    // The tally of one pass's lines in order, gathered as they were made;
    // every pass repeats it.
    void setPassTally(const MoveTally& pass);
    const MoveTally* tally() const override { return tally_ ? &*tally_ : nullptr; }

private:
    struct Line {
        std::uint32_t index;
        bool reversed;
        std::uint64_t at; // first byte of its runs
    };
    std::vector<Line> lines_;
    std::vector<std::uint64_t> starts_{0}; // moves of a pass before each line
    std::vector<std::uint8_t> runs_;
    std::optional<MoveTally> tally_;
};

} // namespace quarn
