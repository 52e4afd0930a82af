#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "QuarnCore/Foundation/CowList.h"

namespace quarn {

// A value worked out for each chunk of a CowList, kept while that chunk is
// the same storage: for a list a few elements apart from the last one seen,
// only the chunks holding those elements are worked out again. The memo holds
// the chunks it saw, so they are never written in place or reused.
template <class T, class V> class ChunkMemo {
public:
    // Brings the memo up to `list`: chunk c's value is kept when the chunk is
    // the storage seen last at c, else it becomes make(first, end), the
    // chunk's element range.
    template <class Make> void update(const CowList<T>& list, Make&& make) {
        const std::size_t n = list.chunkCount();
        slots_.resize(n);
        for (std::size_t c = 0; c < n; ++c) {
            Slot& slot = slots_[c];
            if (slot.chunk && slot.chunk->sharesStorageWith(list.chunk(c))) continue;
            const std::size_t first = c * CowList<T>::chunkSize;
            const std::size_t end = std::min(list.size(), first + CowList<T>::chunkSize);
            slot.chunk.reset();
            slot.value = make(first, end);
            slot.chunk = list.chunk(c);
        }
    }
    void clear() { slots_.clear(); }
    std::size_t size() const { return slots_.size(); }
    const V& operator[](std::size_t c) const { return slots_[c].value; }

private:
    struct Slot {
        std::optional<Cow<std::vector<T>>> chunk;
        V value{};
    };
    std::vector<Slot> slots_;
};

} // namespace quarn
