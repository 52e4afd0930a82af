#include "QuarnCore/AI/LooseJson.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn::looseJson {

using Json = nlohmann::json;

namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::optional<double> numberFromText(std::string_view raw) {
    const std::string trimmed = text::trim(raw, " \t");
    // strtod would skip leading line breaks; they mean the text is not a number.
    if (trimmed.empty() || std::isspace(static_cast<unsigned char>(trimmed.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(trimmed.c_str(), &end, cLocale());
    if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
    return value;
}

// A recursive reader of the JSON the general parser accepts, for texts of
// plain ASCII strings. Anything else (escapes, other bytes in strings, deep
// nesting, numbers out of range, any error) makes it give up, and the general
// parser decides: so it never accepts what that refuses, and the values it
// makes are the ones that would make.
class QuickJsonReader {
public:
    QuickJsonReader(std::string_view text, std::string_view pairsKey)
        : at_(text.data()), end_(text.data() + text.size()), pairsKey_(pairsKey) {}

    std::optional<PairedObject> read() {
        PairedObject out;
        skipSpace();
        if (at_ != end_ && *at_ == '{') {
            if (!object(out.object, &out.pairs)) return std::nullopt;
        } else if (!value(out.object)) {
            return std::nullopt;
        }
        skipSpace();
        if (at_ != end_) return std::nullopt;
        return out;
    }

private:
    static constexpr int deepest = 64;

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }

    bool take(char c) {
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - at_) < w.size() || std::string_view(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    // The text of a string without escapes and of ASCII alone, past its quotes.
    bool plainString(std::string_view& out) {
        if (!take('"')) return false;
        const char* start = at_;
        for (; at_ != end_; ++at_) {
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(at_ - start));
                ++at_;
                return true;
            }
            if (c < 0x20 || c == '\\' || c >= 0x80) return false;
        }
        return false;
    }

    // A number token as the JSON grammar has it, then its value as the
    // general parser stores it: whole numbers as 64-bit integers (so "-0" is
    // 0), others as the nearest double; non-finite ones give up. `out` may be
    // null where only the double is wanted.
    bool number(Json* out, double& asDouble) {
        const char* start = at_;
        const auto digits = [&] {
            const char* first = at_;
            while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
            return at_ != first;
        };
        const bool negative = take('-');
        if (take('0')) {
        } else if (at_ != end_ && *at_ >= '1' && *at_ <= '9') {
            digits();
        } else {
            return false;
        }
        bool whole = true;
        if (take('.')) {
            if (!digits()) return false;
            whole = false;
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            if (!take('+')) take('-');
            if (!digits()) return false;
            whole = false;
        }
        if (whole) {
            if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(start, at_, v).ec == std::errc()) {
                    if (out) *out = v;
                    asDouble = static_cast<double>(v);
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(start, at_, v).ec == std::errc()) {
                    if (out) *out = v;
                    asDouble = static_cast<double>(v);
                    return true;
                }
            }
        }
        double v = 0;
        if (std::from_chars(start, at_, v).ec != std::errc() || !std::isfinite(v)) return false;
        if (out) *out = v;
        asDouble = v;
        return true;
    }

    bool pairNumber(double& v) { return number(nullptr, v); }

    // A list whose every element is a list of exactly two numbers; on
    // anything else the reader steps back to where the list began.
    bool pairList(std::vector<Vec2>& out) {
        const char* start = at_;
        const auto fail = [&] {
            at_ = start;
            out.clear();
            return false;
        };
        if (!take('[')) return fail();
        skipSpace();
        if (take(']')) return true;
        for (;;) {
            double x = 0, y = 0;
            if (!take('[')) return fail();
            skipSpace();
            if (!pairNumber(x)) return fail();
            skipSpace();
            if (!take(',')) return fail();
            skipSpace();
            if (!pairNumber(y)) return fail();
            skipSpace();
            if (!take(']')) return fail();
            out.emplace_back(x, y);
            skipSpace();
            if (take(']')) return true;
            if (!take(',')) return fail();
            skipSpace();
        }
    }

    // Members as the general parser keeps them: the last of a repeated key wins.
    bool object(Json& out, std::optional<std::vector<Vec2>>* pairs) {
        if (++depth_ > deepest || !take('{')) return false;
        out = Json::object();
        skipSpace();
        if (!take('}')) {
            for (;;) {
                std::string_view key;
                if (!plainString(key)) return false;
                skipSpace();
                if (!take(':')) return false;
                skipSpace();
                if (pairs && key == pairsKey_) {
                    std::vector<Vec2> list;
                    if (pairList(list)) {
                        *pairs = std::move(list);
                        out.erase(std::string(key));
                    } else {
                        Json member;
                        if (!value(member)) return false;
                        pairs->reset();
                        out[std::string(key)] = std::move(member);
                    }
                } else {
                    Json member;
                    if (!value(member)) return false;
                    out[std::string(key)] = std::move(member);
                }
                skipSpace();
                if (take('}')) break;
                if (!take(',')) return false;
                skipSpace();
            }
        }
        --depth_;
        return true;
    }

    bool array(Json& out) {
        if (++depth_ > deepest || !take('[')) return false;
        out = Json::array();
        skipSpace();
        if (!take(']')) {
            for (;;) {
                Json element;
                if (!value(element)) return false;
                out.push_back(std::move(element));
                skipSpace();
                if (take(']')) break;
                if (!take(',')) return false;
                skipSpace();
            }
        }
        --depth_;
        return true;
    }

    bool value(Json& out) {
        if (at_ == end_) return false;
        switch (*at_) {
        case '{': return object(out, nullptr);
        case '[': return array(out);
        case '"': {
            std::string_view s;
            if (!plainString(s)) return false;
            out = std::string(s);
            return true;
        }
        case 't': out = true; return word("true");
        case 'f': out = false; return word("false");
        case 'n': out = nullptr; return word("null");
        default: {
            double ignored = 0;
            return number(&out, ignored);
        }
        }
    }

    const char* at_;
    const char* end_;
    std::string_view pairsKey_;
    int depth_ = 0;
};

} // namespace

std::optional<PairedObject> quickParseKeepingPairs(std::string_view text, std::string_view pairsKey) {
    return QuickJsonReader(text, pairsKey).read();
}

std::optional<PairedObject> parseKeepingPairs(std::string_view text, std::string_view pairsKey) {
    if (auto quick = quickParseKeepingPairs(text, pairsKey)) return quick;
    std::optional<Json> value = parse(text);
    if (!value) return std::nullopt;
    return PairedObject{std::move(*value), std::nullopt};
}

namespace {

// The code unit of a "\\uXXXX" escape at `at`, or -1.
int escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    unsigned unit = 0;
    const char* digits = text.data() + at + 2;
    const auto read = std::from_chars(digits, digits + 4, unit, 16);
    return read.ec == std::errc{} && read.ptr == digits + 4 ? int(unit) : -1;
}

// A half of a surrogate pair escaped alone ("\ud800") makes the whole text
// unreadable to the strict parser, though the text around it is whole: it
// is read as U+FFFD, as bytes that are no UTF-8 already are. None when the
// text holds no such half.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
    std::optional<std::string> out;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') inString = !inString;
        if (!inString || c != '\\') continue;
        const int unit = escapedUnit(text, i);
        if (unit < 0) {
            ++i; // the escaped character, whatever it is
            continue;
        }
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        const int next = high ? escapedUnit(text, i + 6) : -1;
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
            i += 11;
            continue;
        }
        if (high || low) {
            if (!out) out.emplace(text);
            out->replace(i, 6, "\\ufffd");
        }
        i += 5;
    }
    return out;
}

} // namespace

std::optional<Json> parse(std::string_view text) {
    Json value = quarn::json::tryParse(text);
    if (value.is_discarded()) {
        const auto mended = withLoneSurrogatesReplaced(text);
        if (!mended) return std::nullopt;
        value = quarn::json::tryParse(*mended);
        if (value.is_discarded()) return std::nullopt;
    }
    return value;
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> number(const Json& value) {
    std::optional<double> out;
    if (value.is_number()) out = value.get<double>();
    else if (value.is_boolean()) out = value.get<bool>() ? 1.0 : 0.0;
    else if (value.is_string()) out = numberFromText(value.get_ref<const std::string&>());
    if (out && !std::isfinite(*out)) return std::nullopt;
    return out;
}

std::optional<double> number(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value ? number(*value) : std::nullopt;
}

std::optional<bool> boolean(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) {
        const double n = value.get<double>();
        if (n == 1) return true;
        if (n == 0) return false;
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string lower = text::asciiLower(value.get_ref<const std::string&>());
        return lower == "true" || lower == "yes" || lower == "1";
    }
    return std::nullopt;
}

std::optional<bool> boolean(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value ? boolean(*value) : std::nullopt;
}

std::optional<std::string> string(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string write(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

} // namespace quarn::looseJson
