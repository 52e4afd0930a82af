#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/ToolpathResult.h"

namespace quarn {

// The toolpath results by toolpath id. Each result is stored once and never
// changed after it is in: a new result replaces the old one whole. So copying
// the table costs a reference count per toolpath, however many moves there
// are, and a copy may be read on another thread while this one goes on.
// Reads look like a const std::map<Uuid, ToolpathResult>.
class ResultTable {
    using Map = std::map<Uuid, std::shared_ptr<const ToolpathResult>>;

public:
    struct Entry {
        const Uuid& first;
        const ToolpathResult& second;
    };

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = Entry;
        struct pointer {
            Entry entry;
            const Entry* operator->() const { return &entry; }
        };

        const_iterator() = default;
        explicit const_iterator(Map::const_iterator it) : it_(it) {}
        Entry operator*() const { return {it_->first, *it_->second}; }
        pointer operator->() const { return {**this}; }
        const_iterator& operator++() { return ++it_, *this; }
        const_iterator operator++(int) { auto c = *this; ++it_; return c; }
        const_iterator& operator--() { return --it_, *this; }
        const_iterator operator--(int) { auto c = *this; --it_; return c; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }

    private:
        friend class ResultTable;
        Map::const_iterator it_;
    };
    using iterator = const_iterator;

    ResultTable() = default;
    explicit ResultTable(std::map<Uuid, ToolpathResult> results) {
        for (auto& [id, result] : results) set(id, std::move(result));
    }

    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    const_iterator begin() const { return const_iterator(map_.begin()); }
    const_iterator end() const { return const_iterator(map_.end()); }
    const_iterator find(const Uuid& id) const { return const_iterator(map_.find(id)); }
    bool contains(const Uuid& id) const { return map_.contains(id); }
    std::size_t count(const Uuid& id) const { return map_.count(id); }
    const ToolpathResult& at(const Uuid& id) const {
        const auto it = map_.find(id);
        if (it == map_.end()) throw std::out_of_range("no result for the toolpath");
        return *it->second;
    }

    // The toolpath's result itself, for readers that outlive this table's
    // entry (a worker); null when it has none.
    std::shared_ptr<const ToolpathResult> shared(const Uuid& id) const {
        const auto it = map_.find(id);
        return it == map_.end() ? nullptr : it->second;
    }

    // Adds the result, or replaces the toolpath's result whole.
    void set(const Uuid& id, ToolpathResult result) {
        map_.insert_or_assign(id, std::make_shared<const ToolpathResult>(std::move(result)));
    }
    // The toolpath's result in `from`, shared rather than copied; nothing when it has none.
    void share(const ResultTable& from, const Uuid& id) {
        if (const auto it = from.map_.find(id); it != from.map_.end()) map_.insert_or_assign(id, it->second);
    }
    std::size_t erase(const Uuid& id) { return map_.erase(id); }
    const_iterator erase(const_iterator it) { return const_iterator(map_.erase(it.it_)); }
    void clear() { map_.clear(); }

    // Two tables holding the same results, shared or equal.
    friend bool operator==(const ResultTable& a, const ResultTable& b) {
        if (a.size() != b.size()) return false;
        for (auto i = a.map_.begin(), j = b.map_.begin(); i != a.map_.end(); ++i, ++j)
            if (i->first != j->first || (i->second != j->second && *i->second != *j->second)) return false;
        return true;
    }

private:
    Map map_;
};

} // namespace quarn
