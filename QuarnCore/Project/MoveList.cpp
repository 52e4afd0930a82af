#include "QuarnCore/Project/MoveList.h"

#include <algorithm>
#include <optional>

namespace quarn {

namespace {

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

// One pass, span by span, carrying the previous target across spans.
MoveFigures gather(const MoveList& list, CutRates rates) {
    MoveFigures f;
    f.moves = list.size();
    f.rates = rates;
    if (f.moves == 0) return f;
    const std::size_t middle = f.moves / 2;
    const double plungeRate = std::max(rates.plunge, 1.0);
    double dwellMs = 0;
    std::size_t index = 0;
    std::optional<Vec3> previous;
    list.forEachSpan([&](std::span<const Move> span) {
        for (const Move& m : span) {
            if (index == 0) f.first = m;
            if (index == middle) f.middle = m;
            ++index;
            const Vec3 from = previous.value_or(m.to);
            f.low = Vec3(std::min(f.low.x, m.to.x), std::min(f.low.y, m.to.y), std::min(f.low.z, m.to.z));
            f.high = Vec3(std::max(f.high.x, m.to.x), std::max(f.high.y, m.to.y), std::max(f.high.z, m.to.z));
            const double length = from.distance(m.to);
            switch (m.kind) {
            case MoveKind::rapid: f.rapidLength += length; break;
            case MoveKind::plunge: f.cutMinutes += length / plungeRate; break;
            case MoveKind::feed: {
                f.cutMinutes += length / std::max(static_cast<double>(m.feedScale.value_or(1.0f)) * rates.feed, 1.0);
                if (!m.power || *m.power > 0) {
                    f.burns = f.burns.including(m.to.xy());
                    if (previous) f.burns = f.burns.including(previous->xy());
                }
                if (!m.dwell) {
                    f.feedLowZ = std::min(f.feedLowZ, m.to.z);
                    f.feedHighZ = std::max(f.feedHighZ, m.to.z);
                }
                break;
            }
            }
            if (m.dwell) dwellMs += *m.dwell;
            previous = m.to;
        }
        f.last = span.back();
    });
    f.dwellMinutes = dwellMs / 1000 / 60;
    return f;
}

} // namespace

std::size_t MoveList::piecesDecodedOnThisThread() { return piecesDecoded; }

void MoveList::summarize(CutRates rates) {
    if (figures_ && figures_->rates == rates) return;
    figures_ = std::make_shared<const MoveFigures>(gather(*this, rates));
}

MoveFigures MoveList::figures() const { return figures_ ? *figures_ : gather(*this, {}); }

MoveFigures MoveList::figures(CutRates rates) const {
    if (figures_ && figures_->rates == rates) return *figures_;
    return gather(*this, rates);
}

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
        auto& last = parts_.back().moves;
        last.insert(last.end(), moves.begin(), moves.end());
    } else {
        Part p;
        p.moves = std::move(moves);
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

std::vector<Move>& MoveList::plainTail() {
    figures_.reset();
    if (parts_.empty() || parts_.back().block) {
        Part p;
        p.start = size();
        parts_.push_back(std::move(p));
    }
    return parts_.back().moves;
}

std::size_t MoveList::partAt(std::size_t i) const {
    const auto it = std::upper_bound(parts_.begin(), parts_.end(), i,
                                     [](std::size_t at, const Part& p) { return at < p.start; });
    return static_cast<std::size_t>(it - parts_.begin()) - 1;
}

const Move MoveList::front() const { return figures_ && figures_->moves ? figures_->first : (*this)[0]; }
const Move MoveList::back() const { return figures_ && figures_->moves ? figures_->last : (*this)[size() - 1]; }

const Move MoveList::operator[](std::size_t i) const {
    const Part& p = parts_[partAt(i)];
    const std::size_t at = i - p.start;
    if (!p.block) return p.moves[at];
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

std::span<const Move> MoveList::spanAt(std::size_t k, std::vector<Move>& buffer) const {
    for (const Part& p : parts_) {
        const std::size_t n = p.block ? p.block->pieces() : 1;
        if (k >= n) {
            k -= n;
            continue;
        }
        if (!p.block) return p.moves;
        p.decode(k, buffer);
        return buffer;
    }
    return {};
}

bool MoveList::spansBreakAtRapids() const {
    bool first = true;
    for (const Part& p : parts_) {
        if (p.block) {
            if (!p.block->piecesStartWithRapids()) return false;
        } else if (!first && p.moves.front().kind != MoveKind::rapid) {
            return false;
        }
        first = false;
    }
    return true;
}

const std::vector<Move>* MoveList::records() const {
    static const std::vector<Move> none;
    if (parts_.empty()) return &none;
    return parts_.size() == 1 && !parts_.front().block ? &parts_.front().moves : nullptr;
}

std::vector<Move>& MoveList::edit() {
    figures_.reset();
    if (parts_.size() != 1 || parts_.front().block) {
        std::vector<Move> all = toVector();
        parts_.clear();
        Part p;
        p.moves = std::move(all);
        parts_.push_back(std::move(p));
    }
    return parts_.front().moves;
}

std::vector<Move> MoveList::toVector() const {
    std::vector<Move> out;
    out.reserve(size());
    forEachSpan([&](std::span<const Move> s) { out.insert(out.end(), s.begin(), s.end()); });
    return out;
}

void MoveList::translate(Vec2 by) {
    figures_.reset();
    for (Part& p : parts_) {
        if (p.block) p.shifts.push_back(by);
        else
            for (Move& m : p.moves) m.to = Vec3(m.to.x + by.x, m.to.y + by.y, m.to.z);
    }
}

std::size_t MoveList::bytes() const {
    std::size_t n = parts_.capacity() * sizeof(Part);
    for (const Part& p : parts_) n += p.block ? p.block->bytes() : p.moves.capacity() * sizeof(Move);
    return n;
}

bool MoveList::hasBlocks() const {
    return std::any_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.block != nullptr; });
}

bool MoveList::operator==(const MoveList& other) const {
    if (size() != other.size()) return false;
    if (parts_.size() == other.parts_.size()) {
        bool same = true;
        for (std::size_t i = 0; i < parts_.size() && same; ++i) {
            const Part &a = parts_[i], &b = other.parts_[i];
            same = a.block == b.block && a.shifts == b.shifts && (a.block || a.moves == b.moves);
        }
        if (same) return true;
    }
    return std::equal(begin(), end(), other.begin());
}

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
        at_ = p.moves.data() + at;
        stop_ = p.moves.data() + p.moves.size();
        return;
    }
    piece_ = pieceHolding(*p.block, at);
    // Pieces without moves are passed over.
    while (p.block->pieceStart(piece_ + 1) <= at) ++piece_;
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
    if (index_ >= p.start + p.size()) ++part_;
    load();
}

} // namespace quarn
