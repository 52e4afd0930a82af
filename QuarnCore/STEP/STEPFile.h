#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// One parameter value of a clear-text exchange file instance, kept as written:
// names and enumerations upper-cased, strings decoded.
struct STEPValue {
    enum class Kind : std::uint8_t { ref, integer, real, string, enumeration, list, typed, omitted, derived };

    Kind kind = Kind::omitted;
    std::int64_t number = 0;       // ref, integer
    double realValue = 0;          // real
    std::string text;              // string, enumeration, typed (its name)
    std::vector<STEPValue> items;  // list; typed holds its one inner value here

    static STEPValue ref(std::int64_t id) { return {Kind::ref, id, 0, {}, {}}; }
    static STEPValue integer(std::int64_t v) { return {Kind::integer, v, 0, {}, {}}; }
    static STEPValue real(double v) { return {Kind::real, 0, v, {}, {}}; }
    static STEPValue string(std::string s) { return {Kind::string, 0, 0, std::move(s), {}}; }
    static STEPValue enumeration(std::string s) { return {Kind::enumeration, 0, 0, std::move(s), {}}; }
    static STEPValue list(std::vector<STEPValue> v) { return {Kind::list, 0, 0, {}, std::move(v)}; }
    static STEPValue typed(std::string name, STEPValue inner);
    static STEPValue omitted() { return {}; }
    static STEPValue derived() { return {Kind::derived, 0, 0, {}, {}}; }

    // Integers widen; typed values answer with their inner value.
    std::optional<double> asDouble() const;
    // A real only when whole and below 2^63 in magnitude.
    std::optional<std::int64_t> asInt() const;
    // .T. and .F. only.
    std::optional<bool> asBool() const;
    const std::vector<STEPValue>* asList() const { return kind == Kind::list ? &items : nullptr; }
    std::optional<std::int64_t> refID() const {
        return kind == Kind::ref ? std::optional<std::int64_t>(number) : std::nullopt;
    }
    const std::string* asString() const { return kind == Kind::string ? &text : nullptr; }
    const std::string* enumValue() const { return kind == Kind::enumeration ? &text : nullptr; }
    const STEPValue& inner() const { return items.front(); } // typed only

    // Reals compare numerically, so NaN equals nothing and +0 equals -0.
    bool operator==(const STEPValue& o) const;
};

struct STEPEntity {
    struct Part {
        std::string name; // upper-cased
        std::vector<STEPValue> args;
        bool operator==(const Part&) const = default;
    };

    std::int64_t id = 0;
    std::vector<Part> parts; // one per partial entity of a complex instance

    const std::string& name() const;
    const std::vector<STEPValue>& args() const;
    bool isComplex() const { return parts.size() > 1; }
    const Part* part(std::string_view upperName) const;
    bool has(std::string_view upperName) const { return part(upperName) != nullptr; }
    // Argument i of the first part; omitted outside the list.
    const STEPValue& operator[](std::int64_t i) const;

    bool operator==(const STEPEntity&) const = default;
};

class STEPError : public Error {
public:
    enum class Kind { syntax, notPart21, truncated, tooLarge };

    static STEPError syntax(int line, const std::string& message);
    static STEPError notPart21();
    static STEPError truncated();
    static STEPError tooLarge(std::size_t bytes);

    Kind kind() const { return kind_; }
    int line() const { return line_; }
    const std::string& message() const { return message_; }
    std::string description() const { return what(); }
    bool operator==(const STEPError& o) const {
        return kind_ == o.kind_ && line_ == o.line_ && message_ == o.message_;
    }

private:
    STEPError(Kind kind, int line, std::string message, const std::string& description)
        : Error(description), kind_(kind), line_(line), message_(std::move(message)) {}
    Kind kind_;
    int line_;
    std::string message_;
};

// A parsed exchange file (ISO 10303-21 clear text). Syntax only: no schema is
// known and no reference is resolved.
//
// Memory: an instance costs about 600 bytes once read (470 for a Cartesian
// point: its map node, its part and three values in a list) and every value
// 72 bytes plus its text. An instance takes at least seven bytes of text and a
// value two, so a file of n bytes holds at most about 90·n bytes, inside the
// goal of 256 MB per MB read. parse refuses files above 1 GiB and past 5
// million instances, which bounds the instances to about 3 GB: files that
// large come from CAD programs at 40-60 bytes an instance, so 5 million is a
// file of 200-300 MB.
struct STEPFile {
    std::vector<std::string> schema;
    std::map<std::string, std::vector<STEPValue>> header;
    std::unordered_map<std::int64_t, STEPEntity> entities;
    // The size of the text it was read from; the extraction's budgets grow with it.
    std::size_t sourceBytes = 0;

    static constexpr std::size_t maxBytes = std::size_t(1) << 30;
    static constexpr std::size_t maxEntities = 5'000'000;
    static constexpr int maxNesting = 256;

    // Whether the first 256 bytes start (after a byte-order mark and white space)
    // with the exchange-file marker.
    static bool sniff(std::string_view data);
    // Throws STEPError; nothing partial is returned.
    static STEPFile parse(std::string_view data);

    const STEPEntity* entity(std::int64_t id) const;
    const STEPEntity* entity(const STEPValue& v) const;

    // Exposed for tests: the string escapes of the format.
    static std::string decode(std::string_view bytes);
};

} // namespace quarn

template <> struct std::hash<quarn::STEPValue> {
    std::size_t operator()(const quarn::STEPValue& v) const noexcept;
};
template <> struct std::hash<quarn::STEPEntity> {
    std::size_t operator()(const quarn::STEPEntity& e) const noexcept;
};
