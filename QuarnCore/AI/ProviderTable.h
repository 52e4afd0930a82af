#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::detail {

// Entries by id in order of first registration, safe on any thread. A second
// registration under an id replaces the entry and keeps its place.
template <class Entry> class ProviderTable {
public:
    using Ptr = std::shared_ptr<Entry>;

    void add(Ptr entry) {
        const std::lock_guard guard(lock_);
        std::string id = entry->id();
        if (!entries_.contains(id)) order_.push_back(id);
        entries_[std::move(id)] = std::move(entry);
    }
    void remove(std::string_view id) {
        const std::lock_guard guard(lock_);
        if (const auto it = entries_.find(id); it != entries_.end()) entries_.erase(it);
        std::erase(order_, id);
    }
    Ptr find(std::string_view id) const {
        const std::lock_guard guard(lock_);
        const auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : it->second;
    }
    std::vector<Ptr> all() const {
        const std::lock_guard guard(lock_);
        std::vector<Ptr> out;
        out.reserve(order_.size());
        for (const std::string& id : order_)
            if (const auto it = entries_.find(id); it != entries_.end()) out.push_back(it->second);
        return out;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> order_;
    std::map<std::string, Ptr, std::less<>> entries_;
};

} // namespace quarn::detail
