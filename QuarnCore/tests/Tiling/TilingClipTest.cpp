#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <span>

#include "QuarnCore/Laser/LaserPictureLines.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Tiling/Tiling.h"

using namespace quarn;

namespace {

Move rapid(double x, double y, double z) { return Move(MoveKind::rapid, {x, y, z}); }
Move plunge(double x, double y, double z) { return Move(MoveKind::plunge, {x, y, z}); }
Move feed(double x, double y, double z) { return Move(MoveKind::feed, {x, y, z}); }

ToolpathResult resultOf(std::vector<Move> moves) {
    ToolpathResult r;
    r.specID = Uuid::random();
    r.tool.name = "Bit";
    r.moves = std::move(moves);
    r.warnings = {"kept"};
    return r;
}

TEST(Clip, NothingToCut) {
    const Rect2 tile(0, 0, 100, 100);
    EXPECT_FALSE(Tiling::clip(resultOf({}), tile, 5, false));
    EXPECT_FALSE(Tiling::clip(resultOf({rapid(200, 200, 5), plunge(200, 200, -1), feed(300, 200, -1)}), tile, 5,
                              false));
    // rapids alone cut nothing, even across the tile
    EXPECT_FALSE(Tiling::clip(resultOf({rapid(-10, 50, 5), rapid(200, 50, 5)}), tile, 5, false));
}

TEST(Clip, InsideIsShiftedAndApproachedSafely) {
    const auto r = resultOf({rapid(120, 30, 5), rapid(120, 30, 1), plunge(120, 30, -2), feed(150, 30, -2),
                             feed(150, 60, -2), rapid(150, 60, 5)});
    const auto c = Tiling::clip(r, Rect2(100, 20, 200, 120), 5, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->specID, r.specID);
    EXPECT_EQ(c->warnings, r.warnings);
    const std::vector<Move> expected = {rapid(20, 10, 5),   rapid(20, 10, 1),   plunge(20, 10, -2),
                                        feed(50, 10, -2),   feed(50, 40, -2),   rapid(50, 40, 5)};
    EXPECT_EQ(c->moves, expected);
}

TEST(Clip, CrossingFeedsEnterAtTheEdge) {
    // a ramp from outside into the tile: entry at the edge, Z interpolated there
    const auto ramp = Tiling::clip(resultOf({rapid(-10, 50, 5), plunge(-10, 50, 0), feed(10, 50, -2)}),
                                   Rect2(0, 0, 100, 100), 5, false);
    ASSERT_TRUE(ramp);
    const std::vector<Move> rampMoves = {rapid(0, 50, 5), rapid(0, 50, 1), plunge(0, 50, -1), feed(10, 50, -2),
                                         rapid(10, 50, 5)};
    EXPECT_EQ(ramp->moves, rampMoves);

    // through the whole tile and back: cut to each edge, lifted between
    const auto across = Tiling::clip(
        resultOf({rapid(-50, 50, 5), plunge(-50, 50, -1), feed(150, 50, -1), feed(150, 60, -1), feed(-50, 60, -1)}),
        Rect2(0, 0, 100, 100), 5, true);
    ASSERT_TRUE(across);
    const std::vector<Move> acrossMoves = {
        rapid(0, 50, 5),   plunge(0, 50, 1), plunge(0, 50, -1), feed(100, 50, -1), rapid(100, 50, 5),
        rapid(100, 60, 5), rapid(100, 60, 1), plunge(100, 60, -1), feed(0, 60, -1),  rapid(0, 60, 5)};
    EXPECT_EQ(across->moves, acrossMoves);
}

TEST(Clip, DwellsKeepTheirPowerInsideOnly) {
    Move inside = feed(10, 10, 0);
    inside.power = 0.5f;
    inside.feedScale = 0.8f;
    inside.dwell = 200;
    Move outside = feed(500, 10, 0);
    outside.dwell = 300;
    const auto c = Tiling::clip(resultOf({rapid(10, 10, 0), inside, rapid(500, 10, 0), outside}),
                                Rect2(0, 0, 100, 100), 5, false);
    ASSERT_TRUE(c);
    int dwells = 0;
    for (const Move& m : c->moves)
        if (m.dwell) {
            ++dwells;
            EXPECT_EQ(*m.dwell, 200);
            EXPECT_EQ(m.power, 0.5f);
            EXPECT_EQ(m.feedScale, 0.8f);
            EXPECT_EQ(m.to, Vec3(10, 10, 0));
        }
    EXPECT_EQ(dwells, 1);
}

// Distance from p to the segment a–b in 3D.
double segmentDistance(Vec3 p, Vec3 a, Vec3 b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double len2 = dx * dx + dy * dy + dz * dz;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return p.distance(Vec3(a.x + t * dx, a.y + t * dy, a.z + t * dz));
}

// Every tile's cuts stay inside the tile; together, shifted back, they cover
// every cut of the whole toolpath.
TEST(Clip, TilesCoverTheWholeCut) {
    JobSetup job;
    job.width = 1000;
    job.height = 700;
    TilingSettings t;
    t.enabled = true;
    t.tileWidth = 600;
    t.tileHeight = 600;
    t.overlap = 20;
    const auto tiles = Tiling::tiles(job, t);
    ASSERT_EQ(tiles.size(), 4u);

    std::mt19937 rng(3);
    std::uniform_real_distribution<double> x(0, 1000), y(0, 700), z(-6, 0);
    std::vector<Move> moves;
    for (int run = 0; run < 40; ++run) {
        const Vec2 start(x(rng), y(rng));
        moves.push_back(rapid(start.x, start.y, 5));
        moves.push_back(plunge(start.x, start.y, z(rng)));
        for (int k = 0; k < 6; ++k) moves.push_back(feed(x(rng), y(rng), z(rng)));
        moves.push_back(rapid(moves.back().to.x, moves.back().to.y, 5));
    }
    const auto whole = resultOf(moves);

    std::vector<std::pair<Vec3, Vec3>> cuts; // shifted back to job coordinates
    for (const Tile& tile : tiles) {
        const auto c = Tiling::clip(whole, tile.rect, 5, false);
        ASSERT_TRUE(c);
        Vec3 prev(0, 0, 5);
        for (const Move& m : c->moves) {
            if (m.kind != MoveKind::rapid) {
                EXPECT_GE(m.to.x, -1e-9);
                EXPECT_GE(m.to.y, -1e-9);
                EXPECT_LE(m.to.x, tile.rect.width() + 1e-9);
                EXPECT_LE(m.to.y, tile.rect.height() + 1e-9);
                const Vec3 o(tile.rect.minX, tile.rect.minY, 0);
                cuts.push_back({Vec3(prev.x + o.x, prev.y + o.y, prev.z), Vec3(m.to.x + o.x, m.to.y + o.y, m.to.z)});
            }
            prev = m.to;
        }
    }
    Vec3 prev = moves.front().to;
    for (const Move& m : moves) {
        if (m.kind == MoveKind::rapid) {
            prev = m.to;
            continue;
        }
        for (int s = 0; s <= 20; ++s) {
            const double f = s / 20.0;
            const Vec3 p(prev.x + f * (m.to.x - prev.x), prev.y + f * (m.to.y - prev.y),
                         prev.z + f * (m.to.z - prev.z));
            double best = 1e9;
            for (const auto& [a, b] : cuts) best = std::min(best, segmentDistance(p, a, b));
            EXPECT_LT(best, 1e-6) << p.x << ", " << p.y << ", " << p.z;
        }
        prev = m.to;
    }
}

// Lines held as pieces of a block, each starting with a rapid.
class LinesBlock final : public MoveBlock {
public:
    explicit LinesBlock(std::vector<std::vector<Move>> lines) : lines_(std::move(lines)) {
        starts_.push_back(0);
        for (const auto& l : lines_) starts_.push_back(starts_.back() + l.size());
    }
    std::size_t size() const override { return starts_.back(); }
    std::size_t pieces() const override { return lines_.size(); }
    std::size_t pieceStart(std::size_t piece) const override { return starts_[std::min(piece, pieces())]; }
    void decode(std::size_t piece, std::vector<Move>& out) const override { out = lines_[piece]; }
    bool piecesStartWithRapids() const override { return true; }
    std::size_t bytes() const override { return 0; }

private:
    std::vector<std::vector<Move>> lines_;
    std::vector<std::size_t> starts_;
};

// A picture's lines kept in a block are clipped to each tile as the same
// moves as their records are, though the tile keeps no records of its own.
TEST(Clip, MovesHeldInABlockGiveEachTileTheSameMoves) {
    std::vector<std::vector<Move>> lines;
    std::vector<Move> plain;
    std::mt19937 random(5);
    for (int row = 0; row < 40; ++row) {
        const double y = 3.0 + row * 2.3;
        const bool back = row % 2 == 1;
        std::vector<Move> line{Move(MoveKind::rapid, {back ? 112.0 : -2.0, y, 0})};
        for (int k = 0; k <= 22; ++k) {
            const double x = back ? 110.0 - k * 5 : k * 5.0;
            const float power = static_cast<float>(random() % 5) / 4.0f;
            line.emplace_back(MoveKind::feed, Vec3(x, y, 0), power);
        }
        if (row == 7) line.clear(); // a line that burns nothing
        if (!line.empty()) lines.push_back(line);
        plain.insert(plain.end(), line.begin(), line.end());
    }
    ToolpathResult held = resultOf({});
    held.moves.append(std::make_shared<LinesBlock>(lines));
    held.moves.push_back(rapid(0, 0, 5));
    plain.push_back(rapid(0, 0, 5));
    const ToolpathResult records = resultOf(plain);
    ASSERT_EQ(held.moves, records.moves);

    int tiles = 0;
    for (const Rect2& tile : {Rect2(0, 0, 40, 30), Rect2(35, 25, 75, 55), Rect2(70, 50, 110, 95),
                              Rect2(200, 200, 240, 230), Rect2(-10, -10, 130, 110)}) {
        const auto fromHeld = Tiling::clip(held, tile, 5, true);
        const auto fromRecords = Tiling::clip(records, tile, 5, true);
        ASSERT_EQ(fromHeld.has_value(), fromRecords.has_value()) << tile.minX;
        if (!fromHeld) continue;
        ++tiles;
        EXPECT_TRUE(fromHeld->moves.hasBlocks());
        EXPECT_EQ(fromHeld->moves.toVector(), fromRecords->moves.toVector()) << tile.minX << ", " << tile.minY;
        std::vector<Move> bySpan;
        fromHeld->moves.forEachSpan([&](std::span<const Move> s) { bySpan.insert(bySpan.end(), s.begin(), s.end()); });
        EXPECT_EQ(bySpan, fromRecords->moves.toVector());
        EXPECT_EQ(fromHeld->warnings, records.warnings);
    }
    EXPECT_EQ(tiles, 4);
}

// A grey picture's 60 lines, 100 mm long and 0.5 mm apart, alternate lines
// run back, with run-ups that the floor at 0 shortens and a lag correction.
std::shared_ptr<LaserPictureLines> pictureLines(bool vertical) {
    auto lines = std::make_shared<LaserPictureLines>();
    lines->geometry = {.minX = 0, .minY = 0, .cellWidth = 0.5, .cellHeight = 0.5, .vertical = vertical};
    lines->writer.overscan = 2;
    lines->writer.scanOffset = 0.3;
    lines->writer.floor = Vec2(0, 0);
    lines->grey = true;
    std::mt19937 random(11);
    for (int line = 0; line < 60; ++line) {
        std::vector<std::uint8_t> bytes;
        std::int64_t end = 0;
        // A run every few dots, some lines burning near one end only.
        const std::int64_t first = line % 7 == 3 ? 150 : 0, last = line % 5 == 2 ? 40 : 200;
        for (std::int64_t at = first + static_cast<std::int64_t>(random() % 6); at + 3 < last;) {
            const std::int64_t to = at + 1 + static_cast<std::int64_t>(random() % 3);
            LaserPictureLines::putRun(bytes, end, at, to, static_cast<float>(random() % 9) / 8.0f, true);
            end = to;
            at = to + 1 + static_cast<std::int64_t>(random() % 25);
        }
        LaserPictureLines once = *lines;
        once.addLine(line, line % 2 == 1, bytes.data(), bytes.size(), 0);
        std::vector<Move> moves;
        once.decode(once.pieces() - 1, moves);
        lines->addLine(line, line % 2 == 1, bytes.data(), bytes.size(), moves.size());
    }
    return lines;
}

// A tile takes from a picture only the lines that reach it: the others are
// not decoded, neither to learn the tile's share nor to read it, and the
// tile's moves are those its records give.
TEST(Clip, APicturesLinesClearOfATileAreNotDecodedForIt) {
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical lines" : "horizontal lines");
        const auto lines = pictureLines(vertical);
        // Every target of a line lies in the box it gives without decoding.
        std::vector<Move> moves;
        for (std::size_t k = 0; k < lines->pieces(); ++k) {
            lines->decode(k, moves);
            const Rect2 box = *lines->pieceBounds(k);
            for (const Move& m : moves)
                EXPECT_TRUE(m.to.x >= box.minX && m.to.x <= box.maxX && m.to.y >= box.minY &&
                            m.to.y <= box.maxY)
                    << "line " << k << " at " << m.to.x << ", " << m.to.y;
        }
        ToolpathResult held = resultOf({});
        held.moves.append(lines);
        held.moves.push_back(rapid(0, 0, 5));
        const ToolpathResult records = resultOf(held.moves.toVector());

        // The lines within a run-up and the lag correction of the tile across it.
        const auto reaching = [&](const Rect2& tile) {
            std::size_t n = 0;
            for (int line = 0; line < 60; ++line) {
                const double at = 0.25 + 0.5 * line;
                if (vertical ? at >= tile.minX - 2.3 && at <= tile.maxX + 2.3
                             : at >= tile.minY - 2.3 && at <= tile.maxY + 2.3)
                    ++n;
            }
            return n;
        };
        // The tiles of horizontal lines, turned for vertical ones.
        const auto turned = [&](Rect2 r) { return vertical ? Rect2(r.minY, r.minX, r.maxY, r.maxX) : r; };
        struct Case {
            Rect2 tile;
            bool anyLine; // any line reaches it along as well
        };
        const Case cases[] = {
            {Rect2(0, 0, 40, 10), true},        {Rect2(35, 12, 75, 20), true}, {Rect2(70, 22, 110, 40), true},
            {Rect2(-30, 9, -10, 20), false}, // the floor keeps every run-up out of it
            {Rect2(200, 200, 240, 230), false},
        };
        for (Case c : cases) {
            c.tile = turned(c.tile);
            const std::size_t before = MoveList::piecesDecodedOnThisThread();
            const auto fromHeld = Tiling::clip(held, c.tile, 5, false);
            const std::size_t measured = MoveList::piecesDecodedOnThisThread() - before;
            const auto fromRecords = Tiling::clip(records, c.tile, 5, false);
            ASSERT_EQ(fromHeld.has_value(), fromRecords.has_value()) << c.tile.minX;
            // And the first line once, for the list's first move, where the clip starts.
            EXPECT_LE(measured, (c.anyLine ? reaching(c.tile) : 0) + 1)
                << "lines decoded to learn the share of the tile at " << c.tile.minX;
            if (!fromHeld)
                continue;
            const std::size_t read = MoveList::piecesDecodedOnThisThread();
            EXPECT_EQ(fromHeld->moves.toVector(), fromRecords->moves.toVector())
                << c.tile.minX << ", " << c.tile.minY;
            // Each of the tile's 60 pieces is asked for, and only those that reach it decode a line.
            EXPECT_LE(MoveList::piecesDecodedOnThisThread() - read, 60 + reaching(c.tile)) << c.tile.minX;
        }
    }
}

} // namespace
