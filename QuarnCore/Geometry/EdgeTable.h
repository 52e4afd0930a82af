#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace quarn {

// A flat hash table from an integer edge key to a value: open addressing with
// linear probing, no allocation per entry. Marching-squares passes insert
// hundreds of thousands of crossings at a time, where node-based maps spend
// most of their time in the allocator. The key INT64_MIN is reserved.
template <class V> class EdgeTable {
public:
    using Key = std::int64_t;

    EdgeTable() = default;
    EdgeTable(std::initializer_list<std::pair<Key, V>> entries) {
        reserve(entries.size());
        for (const auto& [k, v] : entries) (*this)[k] = v;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Room for n entries without rehashing.
    void reserve(std::size_t n) {
        std::size_t want = 16;
        while (want < 2 * n) want *= 2;
        if (want > keys_.size()) rehash(want);
    }

    const V* find(Key key) const {
        if (keys_.empty()) return nullptr;
        for (std::size_t s = slotOf(key);; s = (s + 1) & mask_) {
            if (keys_[s] == key) return &values_[s];
            if (keys_[s] == vacant) return nullptr;
        }
    }
    V* find(Key key) { return const_cast<V*>(std::as_const(*this).find(key)); }
    bool contains(Key key) const { return find(key) != nullptr; }

    // The entry for key, inserting a default value when absent; `inserted`
    // tells which. The pointer stays valid until the next insertion.
    struct Slot {
        V* value;
        bool inserted;
    };
    Slot tryEmplace(Key key) {
        if (2 * (size_ + 1) > keys_.size()) rehash(keys_.empty() ? 16 : 2 * keys_.size());
        std::size_t s = slotOf(key);
        for (; keys_[s] != vacant; s = (s + 1) & mask_)
            if (keys_[s] == key) return {&values_[s], false};
        keys_[s] = key;
        values_[s] = V{};
        ++size_;
        return {&values_[s], true};
    }
    V& operator[](Key key) { return *tryEmplace(key).value; }

    // Every key, in no particular order.
    std::vector<Key> keys() const {
        std::vector<Key> out;
        out.reserve(size_);
        for (const Key k : keys_)
            if (k != vacant) out.push_back(k);
        return out;
    }

private:
    static constexpr Key vacant = std::numeric_limits<Key>::min();

    std::size_t slotOf(Key key) const {
        // Fibonacci hashing spreads the runs of neighbouring edge keys.
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9e3779b97f4a7c15ULL) >> shift_);
    }

    void rehash(std::size_t capacity) {
        std::vector<Key> oldKeys(capacity, vacant);
        std::vector<V> oldValues(capacity);
        oldKeys.swap(keys_);
        oldValues.swap(values_);
        mask_ = capacity - 1;
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c /= 2) --shift_;
        for (std::size_t s = 0; s < oldKeys.size(); ++s) {
            if (oldKeys[s] == vacant) continue;
            std::size_t t = slotOf(oldKeys[s]);
            while (keys_[t] != vacant) t = (t + 1) & mask_;
            keys_[t] = oldKeys[s];
            values_[t] = std::move(oldValues[s]);
        }
    }

    std::vector<Key> keys_;
    std::vector<V> values_;
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
    int shift_ = 64;
};

} // namespace quarn
