// A 16 M-dot grey picture (4,000 lines of 4,000 dots, 200 mm square, every
// dot a run of its own power) split into 3 x 3 tiles as a tiled save splits
// it: each tile's share learnt, then its moves read once, as the files are
// written. Against a peer that holds the same lines in a block that cannot
// tell where a line lies without decoding it, so that every tile decodes
// every line twice, as the save did before. Prints both in turns and the moves
// the tiles hold. Goal: the tiles read in a third of the peer's time or less.

#include <random>

#include <benchmark/benchmark.h>

#include "QuarnCore/Laser/LaserPictureLines.h"
#include "QuarnCore/Tiling/Tiling.h"
#include "Turns.h"

namespace {

using namespace quarn;

constexpr int side = 4000;

std::shared_ptr<const LaserPictureLines> picture() {
    auto lines = std::make_shared<LaserPictureLines>();
    lines->geometry = {.minX = 0, .minY = 0, .cellWidth = 0.05, .cellHeight = 0.05, .vertical = false};
    lines->writer.overscan = 2;
    lines->writer.floor = Vec2(0, 0);
    lines->grey = true;
    std::mt19937 random(3);
    std::vector<std::uint8_t> bytes;
    std::vector<Move> moves;
    for (int line = 0; line < side; ++line) {
        bytes.clear();
        for (std::int64_t at = 0; at < side; ++at)
            LaserPictureLines::putRun(bytes, at, at, at + 1, 0.1f + static_cast<float>(random() % 200) / 250.0f, true);
        LaserPictureLines once;
        once.geometry = lines->geometry;
        once.writer = lines->writer;
        once.grey = true;
        once.addLine(line, line % 2 == 1, bytes.data(), bytes.size(), 0);
        once.decode(0, moves);
        lines->addLine(line, line % 2 == 1, bytes.data(), bytes.size(), moves.size());
    }
    return lines;
}

// The same lines, telling nothing of where they lie.
class Unbounded final : public MoveBlock {
public:
    explicit Unbounded(std::shared_ptr<const MoveBlock> lines) : lines_(std::move(lines)) {}
    std::size_t size() const override { return lines_->size(); }
    std::size_t pieces() const override { return lines_->pieces(); }
    std::size_t pieceStart(std::size_t piece) const override { return lines_->pieceStart(piece); }
    void decode(std::size_t piece, std::vector<Move>& out) const override { lines_->decode(piece, out); }
    bool piecesStartWithRapids() const override { return lines_->piecesStartWithRapids(); }
    std::size_t bytes() const override { return lines_->bytes(); }

private:
    std::shared_ptr<const MoveBlock> lines_;
};

ToolpathResult resultOf(std::shared_ptr<const MoveBlock> block) {
    ToolpathResult r;
    r.specID = Uuid::random();
    r.moves.append(std::move(block));
    r.moves.push_back(Move(MoveKind::rapid, {0, 0, 5}));
    return r;
}

// Each tile's share, then its moves read span by span; the moves of all tiles.
std::size_t readTiles(const ToolpathResult& r) {
    std::size_t moves = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const Rect2 tile(column * 70.0, row * 70.0, column * 70.0 + 70, row * 70.0 + 70);
            const auto clipped = Tiling::clip(r, tile, 5, false);
            if (!clipped) continue;
            clipped->moves.forEachSpan([&](std::span<const Move> s) { moves += s.size(); });
        }
    return moves;
}

void BM_TiledPictureInTurns(benchmark::State& state) {
    const auto lines = picture();
    const ToolpathResult ours = resultOf(lines), peer = resultOf(std::make_shared<Unbounded>(lines));
    std::size_t oursMoves = 0, peerMoves = 0;
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            5, [&] { oursMoves = readTiles(ours); }, [&] { peerMoves = readTiles(peer); });
        bench::reportTurns(state, "16 M dots read as 3 x 3 tiles", "lines decoded for every tile", 1, t);
    }
    state.counters["moves"] = double(oursMoves);
    if (oursMoves != peerMoves) state.SkipWithError("the tiles hold other moves than the peer's");
}

} // namespace

BENCHMARK(BM_TiledPictureInTurns)->Unit(benchmark::kSecond)->Iterations(1);
