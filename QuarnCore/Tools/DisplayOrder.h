#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

// The one ordering of every list of names shown in a picker or menu:
// placeholders first, actions last, sizes by their measure, digit runs as
// numbers, graded scales in their order; ties keep the caller's order.
namespace DisplayOrder {

enum class Ordering { ascending, same, descending };

struct Pin {
    enum class Group { first, middle, last };
    Group group = Group::middle;
    int index = 0; // into firstWords or lastWords; 0 for middle
    static Pin first(int i) { return {Group::first, i}; }
    static Pin last(int i) { return {Group::last, i}; }
    static Pin middle() { return {}; }
    bool operator==(const Pin&) const = default;
};

struct Key {
    std::string raw;       // trimmed label
    std::string rawNFC;    // canonical form of raw, for the last text comparison
    std::string folded;    // case and diacritics folded, lower-cased (UTF-8)
    std::u32string scalars; // folded as scalars
    Pin pin;
    std::optional<double> measure; // millimetres
};

inline constexpr std::array<std::string_view, 10> firstWords{
    "none", "nothing", "off", "auto", "automatic", "default", "any", "all", "my tools", "choose"};
inline constexpr std::array<std::string_view, 7> lastWords{"custom", "other", "add", "new", "manage", "edit", "more"};
// Graded word lists, tried in this order.
const std::vector<std::vector<std::string_view>>& scales();

Key key(std::string_view label);
// Trimmed, folded under a fixed locale and lower-cased.
std::string folded(std::string_view label);
Pin pin(std::string_view folded);
std::optional<double> leadingMeasure(std::string_view folded);
// Index into scales() of the first scale covering every label.
std::optional<std::size_t> commonScale(const std::vector<std::string_view>& folded);
Ordering natural(std::string_view a, std::string_view b);
// Whether a goes before b; the positions break the last tie.
bool precedes(const Key& a, std::size_t ia, const Key& b, std::size_t ib, std::optional<std::size_t> scale);
// The display permutation of prepared keys: result[k] is the input index
// shown k-th.
std::vector<std::size_t> order(const std::vector<Key>& keys);

template <class Range, class LabelOf>
auto sorted(const Range& items, LabelOf&& labelOf) {
    using T = std::decay_t<decltype(*std::begin(items))>;
    std::vector<T> in(std::begin(items), std::end(items));
    std::vector<Key> keys;
    keys.reserve(in.size());
    for (const auto& item : in) keys.push_back(key(std::string_view(labelOf(item))));
    std::vector<T> out;
    out.reserve(in.size());
    for (std::size_t i : order(keys)) out.push_back(std::move(in[i]));
    return out;
}

std::vector<std::string> sorted(const std::vector<std::string>& labels);
bool isSorted(const std::vector<std::string>& labels);

} // namespace DisplayOrder
} // namespace quarn
