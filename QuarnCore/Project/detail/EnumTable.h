#pragma once

// One spelling of an enumeration (its raw value, its label…) as a table checked
// at compile time against the enumeration's list of all cases. Light enough
// for any file; the JSON readers are in EnumJson.h.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quarn::detail {

// `all` is the list of every case that sits beside the enumeration; the rows
// must name the same cases in the same order. A row left out is a compile
// error (the two lengths differ), and so is a row out of place.
template <class E, std::size_t N> class EnumTable {
  public:
    using Row = std::pair<E, std::string_view>;

    consteval EnumTable(const std::array<E, N>& all, const Row (&rows)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            if (rows[i].first != all[i]) throw "the rows must list every case in the order of the list of all cases";
            rows_[i] = rows[i];
        }
    }

    // "" for a value that is no case.
    constexpr std::string_view operator[](E e) const {
        for (const Row& r : rows_)
            if (r.first == e) return r.second;
        return {};
    }
    constexpr std::optional<E> find(std::string_view text) const {
        for (const Row& r : rows_)
            if (r.second == text) return r.first;
        return std::nullopt;
    }

  private:
    std::array<Row, N> rows_{};
};

} // namespace quarn::detail
