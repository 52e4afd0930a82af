#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

struct TextFieldValues;

// A named value placed in texts and barcodes as "{name}".
struct JobField {
    enum class Kind { text, list, number, choice, date };
    static constexpr std::array<Kind, 5> allKinds{Kind::text, Kind::list, Kind::number, Kind::choice, Kind::date};
    static std::string_view kindID(Kind kind);
    static std::string_view label(Kind kind);
    static bool hasPosition(Kind kind) { return kind == Kind::list || kind == Kind::number; }
    static std::optional<Kind> kindFromID(std::string_view id);
    // A date moves at most this many days either way, also when read from a file.
    static constexpr std::int64_t maxShiftDays = 3650;

    Uuid id = Uuid::random();
    std::string name;
    Kind kind = Kind::text;
    bool askBeforeRunning = false;
    std::string text;
    std::string values; // entries of a list, options of a choice
    std::string chosen;
    std::int64_t start = 1;
    std::int64_t step = 1;
    std::int64_t digits = 0;
    std::string datePattern = "yyyy-MM-dd";
    std::int64_t shiftDays = 0;
    std::int64_t position = 0;

    std::string token() const { return "{" + name + "}"; }

    std::vector<std::string> entries() const;
    // `chosen` when it is an entry, else the first entry, else empty.
    std::string chosenOption() const;
    // The value at position + offset; text, choice and date fields ignore both.
    std::string value(std::int64_t offset, const TextFieldValues& values) const;
    // A list's value at position + offset among its entries (split once by the caller); empty without entries.
    std::string listEntry(const std::vector<std::string>& entries, std::int64_t offset) const;
    // A number field's value at position + offset.
    std::string numberValue(std::int64_t offset) const;
    std::vector<std::string> preview(std::int64_t count, const TextFieldValues& values) const;
    std::string nextValueLabel(const TextFieldValues& values) const;
    // Where a number field shows n; none when it never does or the position
    // would not fit 64 bits.
    std::optional<std::int64_t> positionFor(std::int64_t number) const;
    // For a list with entries: the entries from the current one to the end.
    std::optional<std::int64_t> valuesLeft() const;

    bool operator==(const JobField&) const = default;

    // All thirteen keys written, the kind under "type". Only "name" is required;
    // an unknown type reads as text, a negative position as 0, a day shift
    // is held to maxShiftDays.
    nlohmann::json toJson() const;
    static JobField fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::JobField> {
    std::size_t operator()(const quarn::JobField& f) const noexcept;
};
