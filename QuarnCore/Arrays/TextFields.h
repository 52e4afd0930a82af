#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Project/JobField.h"

namespace quarn {

class Project;

// The values one substitution of placeholders reads.
struct TextFieldValues {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t weekday = 1; // 1 = Sunday
    std::string file;
    std::int64_t counter = 1;
    std::string material;
    std::string job;
    std::vector<JobField> jobFields;
    std::int64_t positionOffset = 0; // the copy number for an array copy

    // The project at that moment, in the time zone named by its IANA id. An
    // absent or empty file name reads as "Untitled".
    static TextFieldValues of(const Project& project, const std::optional<std::string>& fileName,
                              std::chrono::system_clock::time_point date, std::string_view timeZone);
    // Copy n shows the counter n higher and job-field values n positions on.
    TextFieldValues forCopy(std::int64_t n) const;
    // The same time of day, whole days later (earlier when negative).
    TextFieldValues shifted(std::int64_t days) const;

    bool operator==(const TextFieldValues&) const = default;
};

// Placeholders in braces: built-in fields ("{date}", "{serial:4}"...) and job
// fields by their exact name.
namespace TextFields {

struct Part {
    enum class Kind { literal, field, jobField };
    Kind kind = Kind::literal;
    std::string text; // the literal text, or the field's name
    std::optional<std::string> format;

    static Part literal(std::string t) { return {Kind::literal, std::move(t), std::nullopt}; }
    static Part field(std::string name, std::optional<std::string> format = std::nullopt) {
        return {Kind::field, std::move(name), std::move(format)};
    }
    static Part jobField(std::string name) { return {Kind::jobField, std::move(name), std::nullopt}; }
    bool operator==(const Part&) const = default;
};

inline constexpr std::string_view counterKey = "quarn.textCounter";
inline constexpr std::string_view defaultDatePattern = "yyyy-MM-dd";
inline constexpr std::string_view defaultTimePattern = "HH:mm";
extern const std::array<std::string_view, 12> monthNames;
extern const std::array<std::string_view, 7> dayNames;

struct MenuItem {
    std::string_view token;
    std::string_view title;
};
extern const std::array<MenuItem, 10> menu;

std::vector<Part> parse(std::string_view text, const std::vector<JobField>& fields);
std::string substitute(std::string_view text, const TextFieldValues& values);

// A text read once and filled in for many copies: what only the copy number
// changes (counter, serial, list and number fields) is left open, the rest is
// filled in here, and a list's entries are split once.
class Template {
public:
    Template(std::string_view text, const TextFieldValues& values);
    // The same as substitute(text, values.forCopy(n)).
    std::string forCopy(std::int64_t n) const;

private:
    struct Piece {
        enum class Kind { fixed, counter, serial, list, number };
        Kind kind = Kind::fixed;
        std::string text;                 // fixed text
        std::int64_t width = 0;           // serial
        std::optional<JobField> field;    // list and number
        std::vector<std::string> entries; // list
    };
    std::vector<Piece> pieces_;
    std::int64_t counter_ = 0;
    std::int64_t offset_ = 0;
};
std::string format(const TextFieldValues& values, std::string_view pattern);
bool containsFields(std::string_view text, const std::vector<JobField>& fields);
inline bool containsFields(std::string_view text, const TextFieldValues& values) {
    return containsFields(text, values.jobFields);
}
bool usesCounter(std::string_view text);
bool usesClock(std::string_view text);
std::vector<std::string> jobFieldNames(std::string_view text, const std::vector<JobField>& fields);
// Leading zeros up to `width` digits; the sign does not count.
std::string pad(std::int64_t value, std::int64_t width);

} // namespace TextFields

} // namespace quarn

template <> struct std::hash<quarn::TextFieldValues> {
    std::size_t operator()(const quarn::TextFieldValues& v) const noexcept;
};
