#pragma once

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace quarn::detail {

// The kit's registries: plain lists in registration order, no lock. An entry
// with an id already present replaces the first such entry in place.
template <class Entry> class KitList {
public:
    using Ptr = std::shared_ptr<Entry>;

    void put(Ptr entry) {
        const auto id = entry->id();
        const auto it = std::find_if(items_.begin(), items_.end(), [&](const Ptr& e) { return e->id() == id; });
        if (it != items_.end())
            *it = std::move(entry);
        else
            items_.push_back(std::move(entry));
    }
    // Every entry with the id goes; false when there was none.
    bool remove(std::string_view id) {
        return std::erase_if(items_, [&](const Ptr& e) { return e->id() == id; }) > 0;
    }
    Ptr find(std::string_view id) const {
        const auto it = std::find_if(items_.begin(), items_.end(), [&](const Ptr& e) { return e->id() == id; });
        return it == items_.end() ? nullptr : *it;
    }
    const std::vector<Ptr>& items() const { return items_; }

private:
    std::vector<Ptr> items_;
};

} // namespace quarn::detail
