#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

class STEPValue;

// A run of parameter values held by the file they were read from.
class STEPList {
public:
    STEPList() = default;
    STEPList(const STEPValue* data, std::size_t size) : data_(data), size_(std::uint32_t(size)) {}
    template <std::size_t N> STEPList(const STEPValue (&values)[N]) : STEPList(values, N) {}

    const STEPValue* begin() const { return data_; }
    const STEPValue* end() const;
    std::reverse_iterator<const STEPValue*> rbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const STEPValue*> rend() const { return std::reverse_iterator(begin()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const STEPValue& operator[](std::size_t i) const;
    // Throws std::out_of_range past the end.
    const STEPValue& at(std::size_t i) const;
    const STEPValue& front() const;
    const STEPValue& back() const;

    bool operator==(const STEPList& o) const;

private:
    const STEPValue* data_ = nullptr;
    std::uint32_t size_ = 0;
};

// A list, or none: reads like a pointer to one. Unlike std::optional, * gives a
// copy of the view, so "for (auto& v : *value.asList())" does not dangle.
class STEPMaybeList {
public:
    STEPMaybeList() = default;
    explicit STEPMaybeList(STEPList list) : list_(list), present_(true) {}
    explicit operator bool() const { return present_; }
    STEPList operator*() const { return list_; }
    const STEPList* operator->() const { return &list_; }

private:
    STEPList list_;
    bool present_ = false;
};

// One parameter value of a clear-text exchange file instance, kept as written:
// names and enumerations upper-cased, strings decoded. Sixteen bytes: texts and
// list items stay in the storage of the file (or, for the factories, of the
// caller), which has to outlive the value.
class STEPValue {
public:
    enum class Kind : std::uint8_t { ref, integer, real, string, enumeration, list, typed, omitted, derived };

    Kind kind = Kind::omitted;

    STEPValue() {} // omitted
    static STEPValue ref(std::int64_t id) { return STEPValue(Kind::ref, id); }
    static STEPValue integer(std::int64_t v) { return STEPValue(Kind::integer, v); }
    static STEPValue real(double v);
    static STEPValue string(std::string_view s) { return text(Kind::string, s); }
    static STEPValue enumeration(std::string_view s) { return text(Kind::enumeration, s); }
    static STEPValue list(STEPList items);
    // nameAndInner holds the type's name (an enumeration) and then its one inner value.
    static STEPValue typed(const STEPValue* nameAndInner);
    static STEPValue omitted() { return {}; }
    static STEPValue derived() { return STEPValue(Kind::derived, 0); }

    // Integers widen; typed values answer with their inner value.
    std::optional<double> asDouble() const;
    // A real only when whole and below 2^63 in magnitude.
    std::optional<std::int64_t> asInt() const;
    // .T. and .F. only.
    std::optional<bool> asBool() const;
    STEPMaybeList asList() const { return kind == Kind::list ? STEPMaybeList({items_, size_}) : STEPMaybeList(); }
    std::optional<std::int64_t> refID() const {
        return kind == Kind::ref ? std::optional<std::int64_t>(number_) : std::nullopt;
    }
    std::optional<std::string_view> asString() const {
        return kind == Kind::string ? std::optional<std::string_view>(textView()) : std::nullopt;
    }
    std::optional<std::string_view> enumValue() const {
        return kind == Kind::enumeration ? std::optional<std::string_view>(textView()) : std::nullopt;
    }
    double realValue() const { return kind == Kind::real ? real_ : 0; }
    std::string_view typeName() const { return items_[0].textView(); } // typed only
    const STEPValue& inner() const { return items_[1]; }                // typed only

    // Reals compare numerically, so NaN equals nothing and +0 equals -0.
    bool operator==(const STEPValue& o) const;

private:
    friend struct std::hash<STEPValue>;

    STEPValue(Kind k, std::int64_t n) : kind(k), number_(n) {}
    static STEPValue text(Kind k, std::string_view s);
    std::string_view textView() const { return {text_, size_}; }

    std::uint32_t size_ = 0; // text bytes or list items
    union {
        std::int64_t number_ = 0; // ref, integer
        double real_;
        const char* text_;        // string, enumeration
        const STEPValue* items_;  // list; typed: its name, then its inner value
    };
};

inline const STEPValue* STEPList::end() const { return data_ + size_; }
inline const STEPValue& STEPList::operator[](std::size_t i) const { return data_[i]; }
inline const STEPValue& STEPList::front() const { return data_[0]; }
inline const STEPValue& STEPList::back() const { return data_[size_ - 1]; }

struct STEPEntity {
    struct Part {
        std::string_view name; // upper-cased
        STEPList args;
        bool operator==(const Part&) const = default;
    };

    std::int64_t id = 0;
    std::span<const Part> parts; // one per partial entity of a complex instance

    std::string_view name() const;
    STEPList args() const;
    bool isComplex() const { return parts.size() > 1; }
    const Part* part(std::string_view upperName) const;
    bool has(std::string_view upperName) const { return part(upperName) != nullptr; }
    // Argument i of the first part; omitted outside the list.
    const STEPValue& operator[](std::int64_t i) const;

    bool operator==(const STEPEntity& o) const;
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
// Memory: values, parts and texts sit in blocks the file shares with its copies,
// with names and short texts kept once. An instance costs 24 bytes in `entities`
// (twice that while it grows), 32 a part and up to 16 in the index by number; a
// value costs 16 bytes, a typed value 48, a string its decoded bytes. A Cartesian
// point of 55 bytes of text takes about 155. An instance takes at least seven
// bytes of text and a value two, so a file of n bytes holds at most about 20·n
// bytes (typed values nested as "A(A(A(" at 48 bytes a level of three), well
// inside the goal of 256 MB per MB read. parse refuses files above 1 GiB and past
// 5 million instances written (a later one of the same number counts too).
struct STEPFile {
    std::vector<std::string> schema;
    std::map<std::string, STEPList> header;
    // In the order of their numbers, one a number: a later instance of the same
    // number replaces the earlier one.
    std::vector<STEPEntity> entities;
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

    struct Storage;

private:
    friend class STEPParser;
    std::shared_ptr<const Storage> storage_;
    // Index into entities by number less firstID_, plus one; empty when the
    // numbers are too sparse, and entity() searches instead.
    std::vector<std::uint32_t> slots_;
    std::int64_t firstID_ = 0;
};

} // namespace quarn

template <> struct std::hash<quarn::STEPValue> {
    std::size_t operator()(const quarn::STEPValue& v) const noexcept;
};
template <> struct std::hash<quarn::STEPEntity> {
    std::size_t operator()(const quarn::STEPEntity& e) const noexcept;
};
