/*
 * Reads one streamed chat-completions chunk into an OpenAIChunk, with a fast path and a fallback.
 * `read` first tries QuickChunkReader, which walks the text once and picks out the few members
 * needed without building a tree. When that reader gives up, the text goes to looseJson and
 * `fromTree` takes the same members from the tree. The two paths have to agree on what counts as
 * absent, skipped or out of range, so a change to one needs its twin in the other.
 */
#include "QuarnAIPlugin/Chat/OpenAIChunk.h"

#include <charconv>

#include "QuarnCore/AI/LooseJson.h"

namespace quarn::openAIChunk {

using Json = nlohmann::json;

namespace {

// Fractions such as 12.0 are not integers here and give nullopt. A value above INT64_MAX is
// refused before the conversion, which would otherwise turn it negative.
std::optional<std::int64_t> wireInteger(const Json& object, std::string_view key) {
    const Json* value = looseJson::member(object, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return value->get<std::int64_t>();
}

// Reads a chunk the way the general parser would, giving up on anything it
// does not take on; every give-up sends the text to that parser, so this
// reader never accepts what it refuses.
class QuickChunkReader {
  public:
    // Keeps pointers into the text, which must outlive the reader. Decoded strings are copied into
    // the chunk.
    explicit QuickChunkReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    // Good for one call, since it moves the result out. nullopt means the text was not taken on,
    // not that it is bad JSON; anything but blanks after the closing brace also gives up.
    std::optional<OpenAIChunk> read() {
        space();
        if (at_ == end_ || *at_ != '{') return std::nullopt;
        unsigned seen = 0;
        if (!object([&](std::string_view key) { return top(key, seen); })) return std::nullopt;
        space();
        if (at_ != end_) return std::nullopt;
        return std::move(out_);
    }

  private:
    // Bounds the recursion: a 65th nested object or array gives up.
    static constexpr int deepest = 64;
    // Integers of more digits may not fit 64 bits; the general parser reads them.
    static constexpr std::ptrdiff_t longestInteger = 18;

    const char* at_;
    const char* end_;
    int depth_ = 0;
    OpenAIChunk out_;

    void space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }

    bool take(char c) {
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    // The zero returned at the end matches no character tested for, so callers need no separate
    // check for the end.
    char peek() const { return at_ == end_ ? '\0' : *at_; }

    // Each member key once: a repeated one is the last value's in the tree.
    static bool first(unsigned& seen, unsigned bit) {
        if (seen & bit) return false;
        seen |= bit;
        return true;
    }

    // The callback is called with the position on the value and must consume exactly that value.
    // Depth is not restored on failure, which is harmless because any failure ends the whole read.
    // After a comma the loop demands another key, so {"a":1,} gives up.
    template <class Member> bool object(Member&& member) {
        if (!take('{') || ++depth_ > deepest) return false;
        space();
        if (!take('}')) {
            while (true) {
                space();
                std::string_view key;
                if (!plainKey(key)) return false;
                space();
                if (!take(':')) return false;
                space();
                if (!member(key)) return false;
                space();
                if (take(',')) continue;
                if (take('}')) break;
                return false;
            }
        }
        --depth_;
        return true;
    }

    // Like `object`, but hands the callback the element's position. A trailing comma fails because
    // no value starts with a closing bracket.
    template <class Element> bool array(Element&& element) {
        if (!take('[') || ++depth_ > deepest) return false;
        space();
        if (!take(']')) {
            for (std::size_t i = 0;; ++i) {
                space();
                if (!element(i)) return false;
                space();
                if (take(',')) continue;
                if (take(']')) break;
                return false;
            }
        }
        --depth_;
        return true;
    }

    // One UTF-8 sequence past ASCII, checked as strictly as the general parser does.
    bool multiByte() {
        // The lead byte sets how many bytes follow and, for four of them, a narrower range for the
        // second. That shuts out overlong forms, surrogates and codes above U+10FFFF: E0 80 80
        // fails because its second byte must be at least A0.
        const auto lead = static_cast<unsigned char>(*at_);
        int need = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Too few bytes left for the sequence; nothing is read past the end.
        if (end_ - at_ <= need) return false;
        for (int i = 1; i <= need; ++i) {
            const auto c = static_cast<unsigned char>(at_[i]);
            if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return false;
        }
        at_ += need + 1;
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool fourHex(unsigned& unit) {
        if (end_ - at_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex(at_[i]);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        at_ += 4;
        return true;
    }

    // Expects a code that is no surrogate and at most 0x10FFFF, which `escape` ensures. For 0xE9
    // it writes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Starts just after the backslash. With a null `out` the escape is still checked in full, so
    // skipped text meets the same rules as text that is kept.
    bool escape(std::string* out) {
        if (at_ == end_) return false;
        const char c = *at_++;
        char plain = 0;
        switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            unsigned unit = 0;
            if (!fourHex(unit)) return false;
            unsigned code = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                unsigned low = 0;
                if (!take('\\') || !take('u') || !fourHex(low) || low < 0xDC00 || low > 0xDFFF) return false;
                code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            }
            if (out) appendUtf8(*out, code);
            return true;
        }
        default: return false;
        }
        if (out) *out += plain;
        return true;
    }

    // A string value, its text decoded into `out` unless that is null.
    bool string(std::string* out) {
        if (!take('"')) return false;
        while (true) {
            // Plain ASCII is gathered as a run and appended in one go; quotes, backslashes,
            // control characters and multi-byte sequences stop the run.
            const char* run = at_;
            while (at_ != end_) {
                const auto c = static_cast<unsigned char>(*at_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++at_;
            }
            if (out) out->append(run, at_);
            if (at_ == end_) return false;
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                ++at_;
                return true;
            }
            // JSON allows no raw control characters inside a string.
            if (c < 0x20) return false;
            if (c == '\\') {
                ++at_;
                if (!escape(out)) return false;
                continue;
            }
            const char* start = at_;
            if (!multiByte()) return false;
            if (out) out->append(start, at_);
        }
    }

    // A key without escapes: an escaped one may spell a key read here.
    bool plainKey(std::string_view& key) {
        if (peek() != '"') return false;
        const char* start = at_ + 1;
        if (!string(nullptr)) return false;
        // The position is now past the closing quote, hence the one taken off. The view points
        // into the chunk's own text, so no key is copied.
        key = std::string_view(start, static_cast<std::size_t>(at_ - 1 - start));
        return key.find('\\') == std::string_view::npos;
    }

    // An integer of few enough digits; fractions and exponents give up.
    bool integer(std::int64_t* value) {
        const char* start = at_;
        take('-');
        const char* digits = at_;
        // A zero has to stand alone: for 01 the next character is a digit, and the test below
        // gives up.
        if (peek() == '0') {
            ++at_;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9') ++at_;
        } else {
            return false;
        }
        // The sign is not counted, as `digits` starts after it.
        if (at_ - digits > longestInteger) return false;
        const char next = peek();
        // This holds for skipped values too, so one fraction anywhere in the chunk sends all of it
        // to the general parser.
        if (next == '.' || next == 'e' || next == 'E' || (next >= '0' && next <= '9')) return false;
        if (value) return std::from_chars(start, at_, *value).ec == std::errc{};
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // Passes over one value of any kind while still checking its syntax. Whatever starts like none
    // of the others is tried as an integer, which fails on stray characters and at the end of the
    // text.
    bool skip() {
        switch (peek()) {
        case '{': return object([this](std::string_view) { return skip(); });
        case '[': return array([this](std::size_t) { return skip(); });
        case '"': return string(nullptr);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return integer(nullptr);
        }
    }

    // A member read only when it is a string; anything else is skipped.
    bool textOrSkip(std::optional<std::string>& out) {
        if (peek() != '"') return skip();
        // Set before decoding, so an empty string stays distinct from a missing or null member.
        out.emplace();
        return string(&*out);
    }

    bool integerOrSkip(std::optional<std::int64_t>& out) {
        // A leading minus or digit commits to reading an integer; 1.5 then makes the whole read
        // give up instead of being skipped.
        if (peek() != '-' && (peek() < '0' || peek() > '9')) return skip();
        out.emplace();
        return integer(&*out);
    }

    // Each key has its own bit in `seen`, and nested objects keep their own set. A member of an
    // unexpected type, such as a null usage, is skipped and leaves its fields unset, as in
    // `fromTree`.
    bool top(std::string_view key, unsigned& seen) {
        if (key == "error") {
            if (!first(seen, 1)) return false;
            if (peek() != '{') return skip();
            out_.errorObject = true;
            unsigned inner = 0;
            return object([&](std::string_view k) {
                if (k != "message") return skip();
                return first(inner, 1) && textOrSkip(out_.errorMessage);
            });
        }
        if (key == "usage") {
            if (!first(seen, 2)) return false;
            if (peek() != '{') return skip();
            unsigned inner = 0;
            return object([&](std::string_view k) {
                if (k == "prompt_tokens") return first(inner, 1) && integerOrSkip(out_.promptTokens);
                if (k == "completion_tokens") return first(inner, 2) && integerOrSkip(out_.completionTokens);
                return skip();
            });
        }
        if (key == "choices") {
            if (!first(seen, 4)) return false;
            if (peek() != '[') return skip();
            return array([&](std::size_t i) {
                // Later choices are checked for syntax and dropped. A first element that is not an
                // object leaves `choice` false.
                if (i != 0 || peek() != '{') return skip();
                out_.choice = true;
                unsigned inner = 0;
                return object([&](std::string_view k) { return choice(k, inner); });
            });
        }
        return skip();
    }

    bool choice(std::string_view key, unsigned& seen) {
        if (key == "finish_reason") return first(seen, 1) && textOrSkip(out_.finishReason);
        if (key != "delta") return skip();
        if (!first(seen, 2)) return false;
        if (peek() != '{') return skip();
        out_.delta = true;
        unsigned inner = 0;
        return object([&](std::string_view k) {
            if (k == "content") return first(inner, 1) && textOrSkip(out_.content);
            if (k != "tool_calls") return skip();
            if (!first(inner, 2)) return false;
            if (peek() != '[') return skip();
            // Elements that are not objects add no entry, so the list holds only real fragments,
            // in the order they came.
            return array([&](std::size_t) {
                if (peek() != '{') return skip();
                return toolCall(out_.toolCalls.emplace_back());
            });
        });
    }

    bool toolCall(ToolCallDelta& call) {
        unsigned seen = 0;
        return object([&](std::string_view key) {
            if (key == "id") return first(seen, 1) && textOrSkip(call.id);
            if (key == "index") {
                if (!first(seen, 2)) return false;
                std::optional<std::int64_t> index;
                if (!integerOrSkip(index)) return false;
                // No index and an index out of range stay apart, because the accumulator finds a
                // slot for the first and drops the second. The position is meaningful only with
                // Index::at.
                if (index) {
                    const bool inside = *index >= 0 && *index <= maxIndex;
                    call.index = inside ? ToolCallDelta::Index::at : ToolCallDelta::Index::outside;
                    call.position = inside ? static_cast<std::size_t>(*index) : 0;
                }
                return true;
            }
            // Kept as the tree writes it: the general parser's work.
            if (key == "extra_content") return first(seen, 4) && peek() != '{' && peek() != '[' && skip();
            if (key != "function") return skip();
            // Bit 8 follows 1, 2 and 4 for id, index and extra_content; the function's own keys
            // start again at 1.
            if (!first(seen, 8)) return false;
            if (peek() != '{') return skip();
            unsigned inner = 0;
            return object([&](std::string_view k) {
                if (k == "name") return first(inner, 1) && textOrSkip(call.name);
                if (k == "arguments") return first(inner, 2) && textOrSkip(call.arguments);
                return skip();
            });
        });
    }
};

} // namespace

// Makes from a parsed tree what `toolCall` makes from text, and also takes extra_content that is
// an object or array, which the quick reader leaves to this path.
ToolCallDelta delta(const Json& object) {
    ToolCallDelta out;
    out.id = looseJson::string(object, "id");
    if (const Json* function = looseJson::member(object, "function")) {
        out.name = looseJson::string(*function, "name");
        out.arguments = looseJson::string(*function, "arguments");
    }
    if (const Json* index = looseJson::member(object, "index"); index && index->is_number_integer()) {
        // An unsigned value is compared as unsigned, since one near 2^64 would turn negative as a
        // signed number. The conversion below runs only once the value is known to be in range.
        const bool inside = index->is_number_unsigned()
                                ? index->get<std::uint64_t>() <= std::uint64_t(maxIndex)
                                : index->get<std::int64_t>() >= 0 && index->get<std::int64_t>() <= maxIndex;
        out.index = inside ? ToolCallDelta::Index::at : ToolCallDelta::Index::outside;
        out.position = inside ? static_cast<std::size_t>(index->get<std::int64_t>()) : 0;
    }
    if (const Json* extra = looseJson::member(object, "extra_content"); extra && (extra->is_object() || extra->is_array()))
        out.extra = looseJson::write(*extra);
    return out;
}

// A document that is not an object gives an empty chunk rather than a failure, and a handler finds
// no choice in it.
OpenAIChunk fromTree(const Json& value) {
    OpenAIChunk out;
    if (!value.is_object()) return out;
    // Errors and usage are read before the choices are looked at, so a chunk with an empty choices
    // list still delivers them.
    if (const Json* error = looseJson::member(value, "error"); error && error->is_object()) {
        out.errorObject = true;
        out.errorMessage = looseJson::string(*error, "message");
    }
    if (const Json* usage = looseJson::member(value, "usage"); usage && usage->is_object()) {
        out.promptTokens = wireInteger(*usage, "prompt_tokens");
        out.completionTokens = wireInteger(*usage, "completion_tokens");
    }
    // Without a first choice that is an object, what was gathered so far is the whole result.
    const Json* choices = looseJson::member(value, "choices");
    if (!choices || !choices->is_array() || choices->empty() || !choices->front().is_object()) return out;
    const Json& choice = choices->front();
    out.choice = true;
    if (const Json* delta = looseJson::member(choice, "delta"); delta && delta->is_object()) {
        out.delta = true;
        out.content = looseJson::string(*delta, "content");
        if (const Json* calls = looseJson::member(*delta, "tool_calls"); calls && calls->is_array())
            for (const Json& call : *calls)
                if (call.is_object()) out.toolCalls.push_back(openAIChunk::delta(call));
    }
    out.finishReason = looseJson::string(choice, "finish_reason");
    return out;
}

std::optional<OpenAIChunk> quickRead(std::string_view text) {
    return QuickChunkReader(text).read();
}

std::optional<OpenAIChunk> read(std::string_view text) {
    // The text is walked a second time only when the quick reader gave up. nullopt from here means
    // that looseJson could not parse it either.
    if (auto quick = quickRead(text)) return quick;
    const auto tree = looseJson::parse(text);
    if (!tree) return std::nullopt;
    return fromTree(*tree);
}

} // namespace quarn::openAIChunk
