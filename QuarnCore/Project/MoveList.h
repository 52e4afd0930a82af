#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Move.h"

namespace quarn {

struct MoveTally;

// Moves kept in a form of their own and given out a piece at a time, each
// piece decoded whole: a picture's scan lines are held as runs of dots, not as
// a record per change of power. Immutable once made, so lists share it.
class MoveBlock {
public:
    virtual ~MoveBlock() = default;
    virtual std::size_t size() const = 0;
    virtual std::size_t pieces() const = 0;
    // Index within the block of the piece's first move; pieceStart(pieces()) is size().
    virtual std::size_t pieceStart(std::size_t piece) const = 0;
    // Replaces `out` with the piece's moves.
    virtual void decode(std::size_t piece, std::vector<Move>& out) const = 0;
    // True when every piece's first move is a rapid.
    virtual bool piecesStartWithRapids() const = 0;
    virtual std::size_t bytes() const = 0;
    // The tally of all its moves when it was made with them, else null, so
    // that a list's figures need not decode it.
    virtual const MoveTally* tally() const { return nullptr; }
    // A box holding every XY target of the piece when the block can tell
    // without decoding it, else none; empty for a piece without moves.
    virtual std::optional<Rect2> pieceBounds(std::size_t) const { return std::nullopt; }
};

// The tool rates a list's time is gathered at (mm/min).
struct CutRates {
    double plunge = 0, feed = 0;
    bool operator==(const CutRates&) const = default;
};

// What the views ask of a whole list, gathered in one pass over it, so that
// a list kept as blocks need not be decoded again to answer them.
struct MoveFigures {
    std::size_t moves = 0;
    Move first, middle, last; // moves 0, size / 2 and size - 1; defaults when empty
    // Every target; low above high when there is none.
    Vec3 low{inf, inf, inf}, high{-inf, -inf, -inf};
    // XY of the feeds that burn (no power, or above 0) and of where each starts.
    Rect2 burns = Rect2::empty;
    // Z of the feeds without a dwell; low above high when there is none.
    double feedLowZ = inf, feedHighZ = -inf;
    double rapidLength = 0; // mm, each rapid from the previous target
    // Plunges and feeds timed at `rates` (each at least 1 mm/min), and dwells.
    CutRates rates;
    double cutMinutes = 0, dwellMinutes = 0;

    static constexpr double inf = std::numeric_limits<double>::infinity();
};

// A stretch of moves' share of the figures, gathered on its own: stretches
// tallied apart (a picture's lines on the generation's workers) join in
// order into the tally of the whole. Lengths are kept apart from the rates
// they are timed at.
struct MoveTally {
    std::size_t moves = 0;
    Move first, last;
    Vec3 low{MoveFigures::inf, MoveFigures::inf, MoveFigures::inf};
    Vec3 high{-MoveFigures::inf, -MoveFigures::inf, -MoveFigures::inf};
    Rect2 burns = Rect2::empty;
    double feedLowZ = MoveFigures::inf, feedHighZ = -MoveFigures::inf;
    double rapidLength = 0, plungeLength = 0; // mm
    double dwellMs = 0;
    // mm fed at each feed scale (1 for a feed without one); a list holds few.
    std::vector<std::pair<float, double>> feedLengths;

    // Adds a move after those tallied.
    void add(const Move& m);
    // Adds the moves of `next`, which follow these.
    void append(const MoveTally& next);
    // The same moves shifted by `by` in XY.
    MoveTally shifted(Vec2 by) const;
    // The figures at `rates`; the middle move is left to the caller.
    MoveFigures figures(CutRates rates) const;

private:
    void addLength(const Move& m, double length, std::optional<Vec3> from);
};

// The moves of a result in machine order: plain records, blocks, or both.
// Readers iterate it (a move at a time, or a span at a time with
// forEachSpan) and never need to know how it is held.
class MoveList {
public:
    class const_iterator;
    using value_type = Move;
    using iterator = const_iterator;

    MoveList() = default;
    MoveList(std::vector<Move> moves); // NOLINT(google-explicit-constructor): results are built from lists
    MoveList(std::initializer_list<Move> moves) : MoveList(std::vector<Move>(moves)) {}
    MoveList& operator=(std::vector<Move> moves);
    MoveList& operator=(std::initializer_list<Move> moves) { return *this = std::vector<Move>(moves); }

    // Appends a plain stretch or a block after what is there.
    void append(std::vector<Move> moves);
    void append(std::shared_ptr<const MoveBlock> block);
    void push_back(const Move& m) { plainTail().push_back(m); }
    template <class... A> void emplace_back(A&&... a) { plainTail().emplace_back(std::forward<A>(a)...); }

    std::size_t size() const { return parts_.empty() ? 0 : parts_.back().start + parts_.back().size(); }
    bool empty() const { return size() == 0; }
    // Copies, const so that changing one does not compile: edit() gives
    // moves to change.
    const Move front() const;
    const Move back() const;
    // Direct on plain moves; a block decodes the piece that holds it.
    const Move operator[](std::size_t i) const;

    const_iterator begin() const;
    const_iterator end() const;

    // Every move in order, as spans of consecutive moves.
    template <class F> void forEachSpan(F&& take) const;
    // The spans one at a time, empty ones included: a plain stretch is one,
    // a block gives one a piece; a block's span is decoded into `buffer`.
    std::size_t spanCount() const;
    std::span<const Move> spanAt(std::size_t k, std::vector<Move>& buffer) const;
    // A box holding every XY target of span k, known without decoding it, or
    // none; and whether the first move from span k on is a rapid (or none is left).
    std::optional<Rect2> spanBounds(std::size_t k) const;
    bool spanStartsWithRapid(std::size_t k) const;
    // True when every span after the first starts with a rapid, so a reader
    // that reads runs of feeds can take the spans one by one.
    bool spansBreakAtRapids() const;

    // The records themselves when the list holds nothing else, else null.
    const std::vector<Move>* records() const;
    // The moves as plain records, to change them; blocks are decoded, and
    // records shared with a copy are copied first. The reference holds until
    // the list is copied or changed another way.
    std::vector<Move>& edit();
    std::vector<Move> toVector() const;
    // Moves every target by `by` in XY, keeping blocks as they are.
    void translate(Vec2 by);
    // Bytes held by the records and blocks.
    std::size_t bytes() const;
    bool hasBlocks() const;

    // Gathers the figures once (on the worker that made the list) and keeps
    // them until the list changes; copies share them.
    void summarize(CutRates rates = {});
    // The kept figures, else gathered now in one pass; their time is at the
    // rates they were gathered at.
    MoveFigures figures() const;
    // The same, with the time at `rates`.
    MoveFigures figures(CutRates rates) const;
    // The kept figures, or null.
    const MoveFigures* summary() const { return figures_.get(); }
    // Pieces of blocks decoded on the calling thread so far, so that a test
    // can tell which thread turned a compact list back into moves.
    static std::size_t piecesDecodedOnThisThread();

    bool operator==(const MoveList& other) const;

private:
    struct Part {
        // Plain records, shared by copies of the list until one changes them:
        // a result handed to an export is not copied move by move.
        std::shared_ptr<std::vector<Move>> moves;
        std::shared_ptr<const MoveBlock> block;
        std::vector<Vec2> shifts; // applied in order to every decoded move
        std::size_t start = 0;
        std::size_t size() const { return block ? block->size() : moves ? moves->size() : 0; }
        const std::vector<Move>& plain() const;
        // The records to change, this part's alone.
        std::vector<Move>& own();
        void decode(std::size_t piece, std::vector<Move>& out) const;
    };
    std::vector<Part> parts_;
    std::shared_ptr<const MoveFigures> figures_; // dropped by every change
    std::size_t partAt(std::size_t i) const;
    MoveFigures gather(CutRates rates) const;
    std::vector<Move>& plainTail();
    friend class const_iterator;
};

// Reads the list a piece at a time; a reference it gives stays valid until it
// moves on.
class MoveList::const_iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Move;
    using difference_type = std::ptrdiff_t;
    using pointer = const Move*;
    using reference = const Move&;

    // Copies share the decoded piece (algorithms take iterators by value at
    // every step); one moving on to another piece decodes into its own.
    const_iterator() = default;
    const_iterator(const const_iterator&) = default;
    const_iterator(const_iterator&&) noexcept = default;
    const_iterator& operator=(const const_iterator&) = default;
    const_iterator& operator=(const_iterator&&) noexcept = default;

    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    const_iterator& operator++() {
        ++index_;
        if (++at_ == stop_) next();
        return *this;
    }
    const_iterator operator++(int) {
        const_iterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

private:
    friend class MoveList;
    const_iterator(const MoveList* list, std::size_t index);
    void next();
    void load();
    const MoveList* list_ = nullptr;
    std::size_t index_ = 0, part_ = 0, piece_ = 0;
    const Move* at_ = nullptr;
    const Move* stop_ = nullptr;
    std::shared_ptr<std::vector<Move>> buffer_; // never changed while shared
};

template <class F> void MoveList::forEachSpan(F&& take) const {
    std::vector<Move> buffer;
    for (const Part& p : parts_) {
        if (!p.block) {
            if (!p.plain().empty()) take(std::span<const Move>(p.plain()));
            continue;
        }
        for (std::size_t k = 0; k < p.block->pieces(); ++k) {
            p.decode(k, buffer);
            if (!buffer.empty()) take(std::span<const Move>(buffer));
        }
    }
}

} // namespace quarn
