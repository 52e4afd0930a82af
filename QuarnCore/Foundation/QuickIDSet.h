#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

// A set of ids only asked what it holds, over thousands of paths: open
// addressing in a power-of-two table, without a node per id or a division
// per question.
class QuickIDSet {
public:
    QuickIDSet() = default;
    template <class It> QuickIDSet(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    void insert(const Uuid& id) {
        if (2 * (count_ + 1) > ids_.size()) grow(std::max<std::size_t>(16, 2 * ids_.size()));
        std::size_t at = slot(id);
        for (; held_[at]; at = (at + 1) & (ids_.size() - 1))
            if (ids_[at] == id) return;
        held_[at] = 1;
        ids_[at] = id;
        ++count_;
    }
    bool contains(const Uuid& id) const {
        if (count_ == 0) return false;
        for (std::size_t at = slot(id); held_[at]; at = (at + 1) & (ids_.size() - 1))
            if (ids_[at] == id) return true;
        return false;
    }
    bool empty() const { return count_ == 0; }
    // Empty, keeping its room.
    void clear() {
        std::fill(held_.begin(), held_.end(), 0);
        count_ = 0;
    }
    // Room for `n` ids without growing on the way.
    void reserve(std::size_t n) {
        std::size_t size = 16;
        while (size < 2 * n) size *= 2;
        if (size > ids_.size()) grow(size);
    }

private:
    std::size_t slot(const Uuid& id) const { return UuidQuickHash{}(id) & (ids_.size() - 1); }
    void grow(std::size_t size) {
        std::vector<Uuid> ids = std::move(ids_);
        std::vector<char> held = std::move(held_);
        ids_.assign(size, Uuid{});
        held_.assign(ids_.size(), 0);
        count_ = 0;
        for (std::size_t k = 0; k < ids.size(); ++k)
            if (held[k]) insert(ids[k]);
    }
    std::vector<Uuid> ids_;
    std::vector<char> held_;
    std::size_t count_ = 0;
};

} // namespace quarn
