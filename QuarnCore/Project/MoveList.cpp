#include "QuarnCore/Project/MoveList.h"

#include <algorithm>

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

} // namespace

void MoveList::Part::decode(std::size_t piece, std::vector<Move>& out) const {
    block->decode(piece, out);
    for (Vec2 by : shifts)
        for (Move& m : out) m.to = Vec3(m.to.x + by.x, m.to.y + by.y, m.to.z);
}

MoveList::MoveList(std::vector<Move> moves) { append(std::move(moves)); }

MoveList& MoveList::operator=(std::vector<Move> moves) {
    parts_.clear();
    append(std::move(moves));
    return *this;
}

void MoveList::append(std::vector<Move> moves) {
    if (moves.empty()) return;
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
    Part p;
    p.block = std::move(block);
    p.start = size();
    parts_.push_back(std::move(p));
}

std::vector<Move>& MoveList::plainTail() {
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

const Move MoveList::front() const { return (*this)[0]; }
const Move MoveList::back() const { return (*this)[size() - 1]; }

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
