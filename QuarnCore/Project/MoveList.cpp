/*
 * Keeps a run of machine moves as a chain of parts, each either plain records or a shared block
 * decoded a piece at a time, and answers questions about the whole. Parts are ordered by start
 * index, so a lookup finds the part by binary search, then the piece, then the move. Copies of a
 * list share records and blocks; a writer first takes records of its own, and a shift of a block
 * is stored beside it. Tallies of stretches join in order into the figures, which are kept until a
 * change drops them.
 */
#include "QuarnCore/Project/MoveList.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace quarn {

namespace {

// Binary search for the last piece that starts at or before move i. Empty pieces share a start
// with the next one, and taking the last skips them: with starts 0, 5, 5 in a block of 9, move 5
// gives piece 2, not the empty piece 1.
std::size_t pieceHolding(const MoveBlock& block, std::size_t i) {
    std::size_t lo = 0, hi = block.pieces();
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (block.pieceStart(mid) <= i) lo = mid;
        else hi = mid;
    }
    return lo;
}

thread_local std::size_t piecesDecoded = 0;

// Lets plain() and records() hand out a reference or pointer even where no records were ever made.
const std::vector<Move> noMoves;

} // namespace

// Books the length under the move's kind. A burning feed also marks its starting point, as the
// burn begins there; `from` is none for the first move of a tally, whose start is not known yet.
void MoveTally::addLength(const Move& m, double length, std::optional<Vec3> from) {
    switch (m.kind) {
    case MoveKind::rapid: rapidLength += length; break;
    case MoveKind::plunge: plungeLength += length; break;
    case MoveKind::feed: {
        const float scale = m.feedScale.value_or(1.0f);
        auto it = std::find_if(feedLengths.begin(), feedLengths.end(), [&](const auto& e) { return e.first == scale; });
        if (it == feedLengths.end()) it = feedLengths.insert(feedLengths.end(), {scale, 0.0});
        it->second += length;
        if ((!m.power || *m.power > 0) && from) burns = burns.including(from->xy());
        break;
    }
    }
}

void MoveTally::add(const Move& m) {
    // Read before `last` is overwritten below, as the previous target is where this move starts.
    const std::optional<Vec3> from = moves ? std::optional(last.to) : std::nullopt;
    if (moves == 0) first = m;
    ++moves;
    low = Vec3(std::min(low.x, m.to.x), std::min(low.y, m.to.y), std::min(low.z, m.to.z));
    high = Vec3(std::max(high.x, m.to.x), std::max(high.y, m.to.y), std::max(high.z, m.to.z));
    addLength(m, from ? from->distance(m.to) : 0.0, from);
    if (m.kind == MoveKind::feed) {
        if (!m.power || *m.power > 0) burns = burns.including(m.to.xy());
        if (!m.dwell) {
            feedLowZ = std::min(feedLowZ, m.to.z);
            feedHighZ = std::max(feedHighZ, m.to.z);
        }
    }
    if (m.dwell) dwellMs += *m.dwell;
    last = m;
}

void MoveTally::append(const MoveTally& next) {
    if (next.moves == 0) return;
    if (moves == 0) {
        *this = next;
        return;
    }
    // The first move of `next` was tallied as if it went nowhere.
    addLength(next.first, last.to.distance(next.first.to), last.to);
    moves += next.moves;
    low = Vec3(std::min(low.x, next.low.x), std::min(low.y, next.low.y), std::min(low.z, next.low.z));
    high = Vec3(std::max(high.x, next.high.x), std::max(high.y, next.high.y), std::max(high.z, next.high.z));
    burns = burns.unionWith(next.burns);
    feedLowZ = std::min(feedLowZ, next.feedLowZ);
    feedHighZ = std::max(feedHighZ, next.feedHighZ);
    rapidLength += next.rapidLength;
    plungeLength += next.plungeLength;
    dwellMs += next.dwellMs;
    for (const auto& fed : next.feedLengths) {
        auto it =
            std::find_if(feedLengths.begin(), feedLengths.end(), [&](const auto& e) { return e.first == fed.first; });
        if (it == feedLengths.end()) feedLengths.push_back(fed);
        else it->second += fed.second;
    }
    last = next.last;
}

// Only positions change: lengths, Z range and dwell are the same wherever the moves lie in XY, so
// they are copied as they are.
MoveTally MoveTally::shifted(Vec2 by) const {
    MoveTally t = *this;
    if (moves == 0) return t;
    const auto move = [&](Vec3 p) { return Vec3(p.x + by.x, p.y + by.y, p.z); };
    t.first.to = move(first.to);
    t.last.to = move(last.to);
    t.low = move(low);
    t.high = move(high);
    if (!burns.isEmpty()) t.burns = Rect2(burns.minX + by.x, burns.minY + by.y, burns.maxX + by.x, burns.maxY + by.y);
    return t;
}

// Turns lengths into minutes: 600 mm at scale 0.5 and a feed rate of 1200 is 600 / 600, or 1
// minute. The floor of 1 mm/min keeps a rate of 0 from dividing by zero. The rates are noted even
// for an empty tally, since summarize() and figures(rates) compare them.
MoveFigures MoveTally::figures(CutRates rates) const {
    MoveFigures f;
    f.moves = moves;
    f.rates = rates;
    if (moves == 0) return f;
    f.first = first;
    f.last = last;
    f.low = low;
    f.high = high;
    f.burns = burns;
    f.feedLowZ = feedLowZ;
    f.feedHighZ = feedHighZ;
    f.rapidLength = rapidLength;
    f.cutMinutes = plungeLength / std::max(rates.plunge, 1.0);
    for (const auto& [scale, length] : feedLengths)
        f.cutMinutes += length / std::max(static_cast<double>(scale) * rates.feed, 1.0);
    f.dwellMinutes = dwellMs / 1000 / 60;
    return f;
}

std::size_t MoveList::piecesDecodedOnThisThread() { return piecesDecoded; }

// One pass, part by part: a block that keeps its tally is joined as it is,
// the rest is walked span by span.
MoveFigures MoveList::gather(CutRates rates) const {
    MoveTally t;
    // In an empty list no part holds index 0, so the middle move stays at its default.
    const std::size_t middle = size() / 2;
    std::optional<Move> atMiddle;
    std::vector<Move> buffer;
    for (const Part& p : parts_) {
        const bool holdsMiddle = middle >= p.start && middle < p.start + p.size();
        if (p.block && p.block->tally()) {
            // A copy is shifted, because the block and its tally are shared with other lists. The
            // tally has no middle move, so at most one piece is decoded for it.
            MoveTally b = *p.block->tally();
            for (Vec2 by : p.shifts) b = b.shifted(by);
            t.append(b);
            if (holdsMiddle) atMiddle = (*this)[middle];
            continue;
        }
        std::size_t index = p.start;
        // `index` is the list index of the span's first move, so it has to advance by every span,
        // including those before the middle.
        const auto take = [&](std::span<const Move> span) {
            if (middle >= index && middle < index + span.size()) atMiddle = span[middle - index];
            index += span.size();
            for (const Move& m : span) t.add(m);
        };
        if (!p.block) {
            take(p.plain());
            continue;
        }
        for (std::size_t k = 0; k < p.block->pieces(); ++k) {
            p.decode(k, buffer);
            take(buffer);
        }
    }
    MoveFigures f = t.figures(rates);
    if (atMiddle) f.middle = *atMiddle;
    return f;
}

void MoveList::summarize(CutRates rates) {
    if (figures_ && figures_->rates == rates) return;
    figures_ = std::make_shared<const MoveFigures>(gather(rates));
}

// Without kept figures the rates are 0, so the cut time comes out at the floor of 1 mm/min.
MoveFigures MoveList::figures() const { return figures_ ? *figures_ : gather({}); }

MoveFigures MoveList::figures(CutRates rates) const {
    if (figures_ && figures_->rates == rates) return *figures_;
    return gather(rates);
}

const std::vector<Move>& MoveList::Part::plain() const {
    return moves ? *moves : noMoves;
}

// Copy on write: records that another list also holds are copied before they are handed out for
// changing. A part without records gets an empty vector, which plainTail() relies on for a new
// part.
std::vector<Move>& MoveList::Part::own() {
    if (!moves) moves = std::make_shared<std::vector<Move>>();
    else if (moves.use_count() > 1) moves = std::make_shared<std::vector<Move>>(*moves);
    // Alone: the reads of a copy dropped on another thread come before these writes.
    else std::atomic_thread_fence(std::memory_order_acquire);
    return *moves;
}

// The shifts are added after decoding, since the block itself is never changed.
void MoveList::Part::decode(std::size_t piece, std::vector<Move>& out) const {
    ++piecesDecoded;
    block->decode(piece, out);
    for (Vec2 by : shifts)
        for (Move& m : out) m.to = Vec3(m.to.x + by.x, m.to.y + by.y, m.to.z);
}

MoveList::MoveList(std::vector<Move> moves) { append(std::move(moves)); }

MoveList& MoveList::operator=(std::vector<Move> moves) {
    parts_.clear();
    figures_.reset();
    append(std::move(moves));
    return *this;
}

void MoveList::append(std::vector<Move> moves) {
    if (moves.empty()) return;
    figures_.reset();
    if (!parts_.empty() && !parts_.back().block) {
        auto& last = parts_.back().own();
        last.insert(last.end(), moves.begin(), moves.end());
    } else {
        Part p;
        p.moves = std::make_shared<std::vector<Move>>(std::move(moves));
        // Taken before the part joins the chain, because size() reads the last part.
        p.start = size();
        parts_.push_back(std::move(p));
    }
}

void MoveList::append(std::shared_ptr<const MoveBlock> block) {
    if (!block || block->size() == 0) return;
    figures_.reset();
    Part p;
    p.block = std::move(block);
    p.start = size();
    parts_.push_back(std::move(p));
}

// Records to add to at the end of the list. Only the last part may grow, since the start of each
// later part would otherwise be wrong.
std::vector<Move>& MoveList::plainTail() {
    figures_.reset();
    if (parts_.empty() || parts_.back().block) {
        Part p;
        p.start = size();
        parts_.push_back(std::move(p));
    }
    return parts_.back().own();
}

// Finds the first part that starts after i and steps back one: with starts 0, 10 and 25, move 12
// gives part 1. The list must not be empty, or the subtraction wraps.
std::size_t MoveList::partAt(std::size_t i) const {
    const auto it = std::upper_bound(parts_.begin(), parts_.end(), i,
                                     [](std::size_t at, const Part& p) { return at < p.start; });
    return static_cast<std::size_t>(it - parts_.begin()) - 1;
}

const Move MoveList::front() const { return figures_ && figures_->moves ? figures_->first : (*this)[0]; }
const Move MoveList::back() const { return figures_ && figures_->moves ? figures_->last : (*this)[size() - 1]; }

// Each read from a block decodes a whole piece into a local buffer, hence the copy returned.
// Walking a block by index repeats that for every move; an iterator decodes each piece once.
const Move MoveList::operator[](std::size_t i) const {
    const Part& p = parts_[partAt(i)];
    const std::size_t at = i - p.start;
    if (!p.block) return p.plain()[at];
    const std::size_t piece = pieceHolding(*p.block, at);
    std::vector<Move> moves;
    p.decode(piece, moves);
    return moves[at - p.block->pieceStart(piece)];
}

MoveList::const_iterator MoveList::begin() const { return const_iterator(this, 0); }
MoveList::const_iterator MoveList::end() const { return const_iterator(this, size()); }

std::size_t MoveList::spanCount() const {
    std::size_t n = 0;
    for (const Part& p : parts_) n += p.block ? p.block->pieces() : 1;
    return n;
}

// Counts k down past the spans of each part: after one plain part, span 2 is piece 1 of the block
// that follows. A block's span points into `buffer` and ends with its next reuse, while a plain
// one points into the list's own records. A k past the end gives an empty span.
std::span<const Move> MoveList::spanAt(std::size_t k, std::vector<Move>& buffer) const {
    for (const Part& p : parts_) {
        const std::size_t n = p.block ? p.block->pieces() : 1;
        if (k >= n) {
            k -= n;
            continue;
        }
        if (!p.block) return p.plain();
        p.decode(k, buffer);
        return buffer;
    }
    return {};
}

std::optional<Rect2> MoveList::spanBounds(std::size_t k) const {
    for (const Part& p : parts_) {
        const std::size_t n = p.block ? p.block->pieces() : 1;
        if (k >= n) {
            k -= n;
            continue;
        }
        if (!p.block) return std::nullopt;
        std::optional<Rect2> box = p.block->pieceBounds(k);
        // The block's box does not know this list's shifts, so they are added as decode() would
        // add them. An empty box is left as it is.
        if (box && !box->isEmpty())
            for (Vec2 by : p.shifts) *box = Rect2(box->minX + by.x, box->minY + by.y, box->maxX + by.x, box->maxY + by.y);
        return box;
    }
    return std::nullopt;
}

bool MoveList::spanStartsWithRapid(std::size_t k) const {
    for (const Part& p : parts_) {
        const std::size_t n = p.block ? p.block->pieces() : 1;
        if (k >= n) {
            k -= n;
            continue;
        }
        // The first move from span k on: empty spans pass it on.
        if (p.block) {
            // A piece that starts at size() has no moves left in it or after it, so the question
            // passes to the next part.
            if (p.block->pieceStart(k) < p.block->size()) return p.block->piecesStartWithRapids();
        } else if (!p.plain().empty()) {
            return p.plain().front().kind == MoveKind::rapid;
        }
        // From the next part on, the search begins at its first span.
        k = 0;
    }
    return true;
}

bool MoveList::spansBreakAtRapids() const {
    bool first = true;
    for (const Part& p : parts_) {
        if (p.block) {
            // A plain first part is exempt, as nothing comes before it. Later plain parts hold at
            // least one move, because append() drops empty lists and plainTail() is filled at
            // once, so front() is valid.
            if (!p.block->piecesStartWithRapids()) return false;
        } else if (!first && p.plain().front().kind != MoveKind::rapid) {
            return false;
        }
        first = false;
    }
    return true;
}

const std::vector<Move>* MoveList::records() const {
    if (parts_.empty()) return &noMoves;
    return parts_.size() == 1 && !parts_.front().block ? &parts_.front().plain() : nullptr;
}

// Flattens the list to a single plain part starting at 0, so its size may change freely through
// the reference. The figures are dropped only here: a change made through the reference after a
// later summarize() would leave them stale.
std::vector<Move>& MoveList::edit() {
    figures_.reset();
    if (parts_.size() != 1 || parts_.front().block) {
        // Decoded before the parts are cleared, since it reads from them.
        std::vector<Move> all = toVector();
        parts_.clear();
        Part p;
        p.moves = std::make_shared<std::vector<Move>>(std::move(all));
        parts_.push_back(std::move(p));
    }
    return parts_.front().own();
}

std::vector<Move> MoveList::toVector() const {
    std::vector<Move> out;
    out.reserve(size());
    forEachSpan([&](std::span<const Move> s) { out.insert(out.end(), s.begin(), s.end()); });
    return out;
}

void MoveList::translate(Vec2 by) {
    figures_.reset();
    const auto shift = [by](Move m) {
        m.to = Vec3(m.to.x + by.x, m.to.y + by.y, m.to.z);
        return m;
    };
    for (Part& p : parts_) {
        if (p.block) {
            // Nothing is decoded. Each shift is kept apart and added in turn, just as plain
            // records are shifted call by call, so both round alike.
            p.shifts.push_back(by);
        } else if (p.moves && p.moves.use_count() > 1) {
            // Shared: the shifted moves go straight into records of this list's own.
            auto moved = std::make_shared<std::vector<Move>>(p.moves->size());
            std::transform(p.moves->begin(), p.moves->end(), moved->begin(), shift);
            p.moves = std::move(moved);
        } else {
            for (Move& m : p.own()) m = shift(m);
        }
    }
}

// Counts reserved capacity, not just moves in use. Records and blocks shared between lists count
// in full for each of them.
std::size_t MoveList::bytes() const {
    std::size_t n = parts_.capacity() * sizeof(Part);
    for (const Part& p : parts_) n += p.block ? p.block->bytes() : p.plain().capacity() * sizeof(Move);
    return n;
}

bool MoveList::hasBlocks() const {
    return std::any_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.block != nullptr; });
}

// Parts are compared first, which needs no decoding when both lists hold the same block with the
// same shifts. A mismatch there proves nothing, as equal moves may be records in one list and a
// block in the other, so the moves themselves then decide.
bool MoveList::operator==(const MoveList& other) const {
    if (size() != other.size()) return false;
    if (parts_.size() == other.parts_.size()) {
        bool same = true;
        for (std::size_t i = 0; i < parts_.size() && same; ++i) {
            const Part &a = parts_[i], &b = other.parts_[i];
            same = a.block == b.block && a.shifts == b.shifts &&
                   (a.block || a.moves == b.moves || a.plain() == b.plain());
        }
        if (same) return true;
    }
    return std::equal(begin(), end(), other.begin());
}

// An iterator at the end loads nothing; equality looks at the index alone, so it still compares
// properly.
MoveList::const_iterator::const_iterator(const MoveList* list, std::size_t index) : list_(list), index_(index) {
    if (index_ >= list_->size()) return;
    part_ = list_->partAt(index_);
    load();
}

// Points at the move index_, which lies in part part_.
void MoveList::const_iterator::load() {
    const Part& p = list_->parts_[part_];
    const std::size_t at = index_ - p.start;
    if (!p.block) {
        // Plain records are read in place, without a buffer. When at_ reaches stop_, operator++
        // calls next().
        at_ = p.plain().data() + at;
        stop_ = p.plain().data() + p.plain().size();
        return;
    }
    piece_ = pieceHolding(*p.block, at);
    // Pieces without moves are passed over.
    while (p.block->pieceStart(piece_ + 1) <= at) ++piece_;
    // A copy of this iterator may still point into the shared buffer, so decoding over it would
    // change the move that copy reads.
    if (!buffer_ || buffer_.use_count() > 1) buffer_ = std::make_shared<std::vector<Move>>();
    p.decode(piece_, *buffer_);
    at_ = buffer_->data() + (at - p.block->pieceStart(piece_));
    stop_ = buffer_->data() + buffer_->size();
}

void MoveList::const_iterator::next() {
    if (index_ >= list_->size()) {
        at_ = stop_ = nullptr;
        return;
    }
    const Part& p = list_->parts_[part_];
    // operator++ has already advanced index_, so it may now lie in the next part. One step is
    // enough, since parts after the first hold moves.
    if (index_ >= p.start + p.size()) ++part_;
    load();
}

} // namespace quarn
