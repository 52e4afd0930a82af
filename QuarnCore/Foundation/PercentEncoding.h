#pragma once

#include <string>
#include <string_view>

namespace quarn {

// `text` with every byte `keep` refuses written as "%XX" (upper-case hex).
template <class Keep> std::string percentEncoded(std::string_view text, Keep keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace quarn
