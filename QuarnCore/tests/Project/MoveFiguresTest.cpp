#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "../Laser/LaserStrategyFixture.h"
#include "../Relief/ReliefFixture.h"
#include "QuarnCore/Project/MoveList.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

using namespace quarn;

namespace {

// Scan lines of a picture: each piece a rapid to the line's start, then
// feeds whose power steps through 0 (a gap), with the given feed scale.
class ScanBlock final : public MoveBlock {
public:
    ScanBlock(int lines, int runs, double y0, std::optional<float> feedScale)
        : lines_(lines), runs_(runs), y0_(y0), feedScale_(feedScale) {}
    std::size_t size() const override { return static_cast<std::size_t>(lines_) * (runs_ + 1); }
    std::size_t pieces() const override { return static_cast<std::size_t>(lines_); }
    std::size_t pieceStart(std::size_t piece) const override { return std::min(piece, pieces()) * (runs_ + 1); }
    void decode(std::size_t piece, std::vector<Move>& out) const override {
        out.clear();
        const double y = y0_ + 0.1 * static_cast<double>(piece);
        const bool back = piece % 2 == 1;
        const auto x = [&](int i) { return back ? 2.0 * runs_ - 2.0 * i : 2.0 * i; };
        out.emplace_back(MoveKind::rapid, Vec3(x(0), y, 0));
        for (int i = 1; i <= runs_; ++i)
            out.emplace_back(MoveKind::feed, Vec3(x(i), y, 0), static_cast<float>(i % 3) / 2, feedScale_);
    }
    bool piecesStartWithRapids() const override { return true; }
    std::size_t bytes() const override { return 0; }

private:
    int lines_, runs_;
    double y0_;
    std::optional<float> feedScale_;
};

// The same lines with their tally kept when made, as a generator keeps a
// picture's: the list's figures join it without decoding a line.
class TalliedScanBlock final : public MoveBlock {
public:
    TalliedScanBlock(int lines, int runs, double y0, std::optional<float> feedScale)
        : lines_(lines, runs, y0, feedScale) {
        std::vector<Move> piece;
        for (std::size_t k = 0; k < lines_.pieces(); ++k) {
            lines_.decode(k, piece);
            for (const Move& m : piece) tally_.add(m);
        }
    }
    std::size_t size() const override { return lines_.size(); }
    std::size_t pieces() const override { return lines_.pieces(); }
    std::size_t pieceStart(std::size_t piece) const override { return lines_.pieceStart(piece); }
    void decode(std::size_t piece, std::vector<Move>& out) const override { lines_.decode(piece, out); }
    bool piecesStartWithRapids() const override { return true; }
    std::size_t bytes() const override { return 0; }
    const MoveTally* tally() const override { return &tally_; }

private:
    ScanBlock lines_;
    MoveTally tally_;
};

std::vector<Move> routerMoves() {
    return {{MoveKind::rapid, {5, 5, 5}},
            {MoveKind::plunge, {5, 5, -1.5}},
            {MoveKind::feed, {20, 5, -1.5}, std::nullopt, 0.5f},
            {MoveKind::feed, {20, 9, -3}, std::nullopt, std::nullopt, 250.0}, // a dwell: no focus range
            {MoveKind::feed, {-4, 9, -2}},
            {MoveKind::rapid, {-4, 9, 5}}};
}

// The figures as a reader walking the moves one at a time finds them.
struct Walked {
    std::size_t moves = 0;
    Vec3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    Rect2 burns = Rect2::empty;
    double reliefRange = 0;
    Move first, last;
    double seconds = 0;
};

Walked walk(const ToolpathResult& r, double rapidRate) {
    Walked w;
    double feedLow = 1e300, feedHigh = -1e300, minutes = 0;
    std::optional<Vec3> previous;
    for (const Move& m : r.moves) {
        if (w.moves++ == 0) w.first = m;
        w.last = m;
        w.low = {std::min(w.low.x, m.to.x), std::min(w.low.y, m.to.y), std::min(w.low.z, m.to.z)};
        w.high = {std::max(w.high.x, m.to.x), std::max(w.high.y, m.to.y), std::max(w.high.z, m.to.z)};
        if (m.kind == MoveKind::feed && (!m.power || *m.power > 0)) {
            w.burns = w.burns.including(m.to.xy());
            if (previous) w.burns = w.burns.including(previous->xy());
        }
        if (m.kind == MoveKind::feed && !m.dwell) {
            feedLow = std::min(feedLow, m.to.z);
            feedHigh = std::max(feedHigh, m.to.z);
        }
        const double rate = m.kind == MoveKind::rapid    ? rapidRate
                            : m.kind == MoveKind::plunge ? std::max(r.tool.plungeRate, 1.0)
                                                         : std::max(m.feedScale.value_or(1.0f) * r.tool.feedRate, 1.0);
        const double d = previous ? std::hypot(m.to.x - previous->x, m.to.y - previous->y, m.to.z - previous->z) : 0;
        minutes += d / rate + m.dwell.value_or(0) / 60000;
        previous = m.to;
    }
    w.reliefRange = feedHigh >= feedLow ? feedHigh - feedLow : 0;
    w.seconds = minutes * 60;
    return w;
}

void expectFigures(const MoveFigures& f, const Walked& w) {
    EXPECT_EQ(f.moves, w.moves);
    if (w.moves == 0) {
        EXPECT_GT(f.low.x, f.high.x);
        EXPECT_TRUE(f.burns.isEmpty());
        return;
    }
    EXPECT_EQ(f.first, w.first);
    EXPECT_EQ(f.last, w.last);
    for (const auto& [a, b] : {std::pair{f.low, w.low}, std::pair{f.high, w.high}}) {
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
    }
    EXPECT_EQ(f.burns.isEmpty(), w.burns.isEmpty());
    if (!w.burns.isEmpty()) {
        EXPECT_EQ(f.burns.minX, w.burns.minX);
        EXPECT_EQ(f.burns.minY, w.burns.minY);
        EXPECT_EQ(f.burns.maxX, w.burns.maxX);
        EXPECT_EQ(f.burns.maxY, w.burns.maxY);
    }
    EXPECT_EQ(f.feedHighZ >= f.feedLowZ ? f.feedHighZ - f.feedLowZ : 0.0, w.reliefRange);
}

struct ListCase {
    const char* what;
    MoveList (*make)();
};

const ListCase listCases[] = {
    {"empty", [] { return MoveList(); }},
    {"router records", [] { return MoveList(routerMoves()); }},
    {"a picture's lines alone", [] {
         MoveList l;
         l.append(std::make_shared<ScanBlock>(7, 5, 10, std::nullopt));
         return l;
     }},
    // A rapid between two blocks, records on either side: the previous target
    // is carried across every span.
    {"records, two blocks and records", [] {
         MoveList l(routerMoves());
         l.append(std::make_shared<ScanBlock>(4, 3, 30, 0.5f));
         l.push_back({MoveKind::rapid, {0, 0, 4}});
         l.append(std::make_shared<ScanBlock>(3, 6, -8, std::nullopt));
         l.append(routerMoves());
         return l;
     }},
    {"a translated block", [] {
         MoveList l;
         l.append(std::make_shared<ScanBlock>(5, 4, 2, 2.0f));
         l.translate({-3.25, 7.5});
         return l;
     }},
    // Kept tallies joined to the records around them, shifted where the list was.
    {"records, tallied blocks and records", [] {
         MoveList l(routerMoves());
         l.append(std::make_shared<TalliedScanBlock>(4, 3, 30, 0.5f));
         l.push_back({MoveKind::plunge, {1, 0, -4}});
         l.append(std::make_shared<TalliedScanBlock>(5, 6, -8, std::nullopt));
         l.append(std::make_shared<TalliedScanBlock>(3, 2, 12, 2.0f));
         l.append(routerMoves());
         return l;
     }},
    {"a translated tallied block", [] {
         MoveList l;
         l.push_back({MoveKind::feed, {1, 1, 0}});
         l.append(std::make_shared<TalliedScanBlock>(5, 4, 2, 2.0f));
         l.translate({-3.25, 7.5});
         l.translate({0.5, -1});
         return l;
     }},
    {"feeds at power 0 only", [] {
         return MoveList(std::vector<Move>{{MoveKind::rapid, {0, 0, 0}}, {MoveKind::feed, {4, 0, 0}, 0.0f}});
     }},
};

// Kept or gathered on the spot, the figures are what a walk over the moves
// finds, and the estimate is the walk's time at every rapid rate.
TEST(MoveFigures, MatchAWalkOverTheMoves) {
    for (const ListCase& c : listCases) {
        SCOPED_TRACE(c.what);
        ToolpathResult r;
        r.tool.feedRate = 1200;
        r.tool.plungeRate = 300;
        r.moves = c.make();
        const Walked w = walk(r, 5000);
        expectFigures(r.moves.figures(), w);
        EXPECT_EQ(r.moves.summary(), nullptr);
        r.summarize();
        ASSERT_NE(r.moves.summary(), nullptr);
        expectFigures(*r.moves.summary(), w);
        if (!r.moves.empty()) {
            EXPECT_EQ(r.moves.summary()->middle, r.moves[r.moves.size() / 2]);
        }
        for (const double rapidRate : {5000.0, 800.0}) {
            const double walked = walk(r, rapidRate).seconds;
            EXPECT_NEAR(r.estimatedSeconds(0, rapidRate), walked, 1e-12 * std::max(1.0, walked)) << rapidRate;
        }
    }
}

// Once kept, the figures, the estimate, the first and the last move come
// without decoding a single line again; a copy shares them.
TEST(MoveFigures, KeptFiguresDecodeNothing) {
    ToolpathResult r;
    r.tool.feedRate = 3000;
    r.moves.append(std::make_shared<ScanBlock>(400, 50, 0, std::nullopt));
    r.summarize();
    const ToolpathResult copy = r;
    const std::size_t before = MoveList::piecesDecodedOnThisThread();
    (void)copy.moves.figures();
    (void)copy.estimatedSeconds(5, 6000);
    EXPECT_EQ(copy.moves.front().kind, MoveKind::rapid);
    EXPECT_EQ(copy.moves.back().to.y, 0.1 * 399);
    EXPECT_EQ(MoveList::piecesDecodedOnThisThread(), before);
    // Gathered without being kept, they walk every line.
    ToolpathResult plain;
    plain.moves.append(std::make_shared<ScanBlock>(400, 50, 0, std::nullopt));
    (void)plain.moves.figures();
    EXPECT_EQ(MoveList::piecesDecodedOnThisThread(), before + 400);
}

// A generated picture's figures are tallied beside its lines on the
// generation's workers: keeping them decodes at most the middle line, and
// they are what a walk over the decoded moves finds.
TEST(MoveFigures, APicturesFiguresComeWithItsGeneration) {
    const PlacedImage image = lasertest::ringPicture(210, 150);
    struct Case {
        const char* what;
        ParameterValues values;
    };
    using PV = ParameterValue;
    const Case cases[] = {
        {"grey", {{"imageMode", PV::ofString("grayscale")}}},
        {"dithered", {{"imageMode", PV::ofString("jarvis")}}},
        {"two passes down, no overscan",
         {{"imageMode", PV::ofString("halftone")}, {"scanAngle", PV::ofString("90")}, {"passes", PV::ofInteger(2)},
          {"overscan", PV::ofDouble(0)}}},
    };
    for (const Case& c : cases)
        for (const int workers : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(workers) + " workers");
            ToolpathSpec spec = lasertest::laserSpec("laser-image");
            spec.tool.plungeRate = 500;
            spec.parameters = c.values;
            spec.parameters.set("lineInterval", 0.2);
            spec.pathIDs = {image.frameID};
            Project p;
            p.job.thickness = 3;
            p.paths.push_back(VectorPath(image.frameID, lasertest::rect(4, 6, 42, 30), true));
            p.images.mutate().push_back(image);
            ToolpathResult r = quarn::testing::withWorkers(
                workers, [&] { return ToolpathGenerator::generate(spec, p, ToolpathRegistry::shared()); });
            ASSERT_TRUE(r.moves.hasBlocks());
            const std::size_t before = MoveList::piecesDecodedOnThisThread();
            r.summarize();
            EXPECT_LE(MoveList::piecesDecodedOnThisThread(), before + 1);
            const Walked w = walk(r, 6000);
            expectFigures(*r.moves.summary(), w);
            EXPECT_EQ(r.moves.summary()->middle, r.moves[r.moves.size() / 2]);
            EXPECT_NEAR(r.estimatedSeconds(0, 6000), w.seconds, 1e-9 * w.seconds);
            // Moved on the sheet, the kept tally moves with it.
            r.moves.translate({12.5, -3});
            r.summarize();
            expectFigures(*r.moves.summary(), walk(r, 6000));
        }
}

// Every change drops the kept figures, so none is ever read stale, and the
// figures asked for then are the changed list's.
TEST(MoveFigures, EveryChangeDropsTheKeptFigures) {
    struct Change {
        const char* what;
        void (*apply)(MoveList&);
    };
    const Change changes[] = {
        {"a move pushed", [](MoveList& l) { l.push_back({MoveKind::feed, {90, 90, -7}}); }},
        {"a move emplaced", [](MoveList& l) { l.emplace_back(MoveKind::feed, Vec3(-90, 1, 0)); }},
        {"records appended", [](MoveList& l) { l.append(routerMoves()); }},
        {"a block appended", [](MoveList& l) { l.append(std::make_shared<ScanBlock>(2, 2, 50, std::nullopt)); }},
        {"translated", [](MoveList& l) { l.translate({10, -10}); }},
        {"edited", [](MoveList& l) { l.edit().front().to.z = 40; }},
        {"replaced", [](MoveList& l) { l = std::vector<Move>{{MoveKind::feed, {1, 2, 3}}}; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        ToolpathResult r;
        r.tool.feedRate = 1000;
        r.tool.plungeRate = 250;
        r.moves.append(std::make_shared<ScanBlock>(3, 4, 0, std::nullopt));
        r.summarize();
        const ToolpathResult kept = r;
        c.apply(r.moves);
        EXPECT_EQ(r.moves.summary(), nullptr);
        expectFigures(r.moves.figures(), walk(r, 5000));
        EXPECT_NEAR(r.estimatedSeconds(0, 5000), walk(r, 5000).seconds, 1e-9);
        // The copy taken before keeps its own figures.
        ASSERT_NE(kept.moves.summary(), nullptr);
        expectFigures(*kept.moves.summary(), walk(kept, 5000));
    }
}

// A result whose tool changed after it was summarized is timed at the tool's
// rates, not the kept ones.
TEST(MoveFigures, EstimateFollowsTheToolsRates) {
    ToolpathResult r;
    r.tool.feedRate = 1000;
    r.tool.plungeRate = 100;
    r.moves = routerMoves();
    r.summarize();
    r.tool.feedRate = 250;
    r.tool.plungeRate = 0; // timed at the 1 mm/min floor
    EXPECT_NEAR(r.estimatedSeconds(0, 5000), walk(r, 5000).seconds, 1e-9);
}

} // namespace
