#pragma once

#include <vector>

#include <unicode/utf8.h>

namespace quarn::tooltext {

template <class F> void forEachCodePoint(std::string_view s, F&& f) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        std::int32_t c;
        U8_NEXT(b, i, length, c);
        f(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    }
}

} // namespace quarn::tooltext
