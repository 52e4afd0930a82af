/*
 * Writes a JSON value by walking it recursively and appending to a single string, so nested values
 * need no strings of their own. Numbers and strings go through helpers that throw EncodingError
 * for what has no canonical text. The write overloads let that error out, while rewrite turns it
 * into an empty result.
 */
#include "QuarnCore/Foundation/CanonicalJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"

namespace quarn::CanonicalJson {

namespace {

// Python's repr of a float: the shortest digits that read back, fixed notation
// while the decimal point lies within 16 digits, else d.ddde±XX.
void appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw EncodingError("A JSON number must be finite.");
    char buffer[64];
    // The scientific form is only a source of parts: 1234.5 arrives as "1.2345e+03" and is taken
    // apart into the digits 12345 and the exponent 3, from which either notation is built.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string sign;
    if (text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus is stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    const int point = exponent + 1; // digits before the decimal point
    out += sign;
    // 0.0001 has point -3 and stays fixed, with three zeros put before its digit; 0.00001 has
    // point -4 and becomes "1e-05". At the other end 1e15 has point 16 and is written out, while
    // 1e16 becomes "1e+16".
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits;
            out.append(static_cast<std::size_t>(point) - digits.size(), '0');
            // Keeps a float distinct from an integer: 100.0 has the single digit 1 and point 3, so
            // two zeros are added and the text is "100.0".
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
        return;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    char tail[16];
    // The exponent has at least two digits, as in "1e-07", and takes three where needed, as in
    // "1e+100".
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += tail;
}

// Length of the UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t n = 0;
    // The smallest code point that needs n bytes. A smaller result is an overlong form: E0 80 80
    // decodes to 0, below 0x800, and is refused.
    unsigned min = 0;
    unsigned cp = 0;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1Fu;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3;
        cp = lead & 0x0Fu;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Surrogates are refused too: ED A0 80 is well formed by its bits but decodes to U+D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void appendString(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // Sequences are checked and copied whole, so the switch below sees ASCII bytes only.
            const std::size_t n = sequenceLength(s, i);
            if (n == 0) throw EncodingError("A JSON text is not valid UTF-8.");
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

// A template because json and ordered_json are separate types with the same value kinds. Members
// are sorted here for both, so the insertion order an ordered_json keeps does not reach the text.
template <class J> void appendValue(std::string& out, const J& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(value.template get<std::int64_t>()); break;
    // Kept apart from signed integers, as values above the int64 maximum would not survive that
    // conversion.
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(value.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: appendDouble(out, value.template get<double>()); break;
    case nlohmann::json::value_t::string: appendString(out, value.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            appendValue(out, element);
        }
        out += ']';
        break;
    }
    case nlohmann::json::value_t::object: {
        // std::string compares as unsigned bytes, which is UTF-8 code point order.
        std::map<std::string_view, const J*> sorted;
        // The map holds views of the keys and pointers to the members, so nothing is copied;
        // `value` must stay unchanged until the loop below is done.
        for (auto it = value.begin(); it != value.end(); ++it) sorted[it.key()] = &it.value();
        out += '{';
        bool first = true;
        for (const auto& [key, member] : sorted) {
            if (!first) out += ',';
            first = false;
            appendString(out, key);
            out += ':';
            appendValue(out, *member);
        }
        out += '}';
        break;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: throw EncodingError("The value has no JSON text.");
    }
}

} // namespace

std::string write(const nlohmann::json& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

std::string write(const nlohmann::ordered_json& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

std::optional<std::string> rewrite(std::string_view text) {
    // The false argument makes a parse error come back as a discarded value instead of an
    // exception.
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    try {
        return write(value);
    } catch (const EncodingError&) {
        return std::nullopt;
    }
}

} // namespace quarn::CanonicalJson
