#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/JobField.h"

namespace quarn {

struct TextFieldValues;

// Functions over single job fields and lists of them.
namespace JobFields {

extern const std::array<std::string_view, 7> builtInNames;
extern const std::array<std::string_view, 4> datePatterns;

// Entries separated by commas and line feeds (a carriage return with line
// feed too); double quotes protect commas, line ends and spaces.
std::vector<std::string> splitList(std::string_view text);
// a modulo b in 0 to b - 1; b must not be 0.
std::int64_t wrap(std::int64_t a, std::int64_t b);
// The message that explains why the name cannot be taken; none when it can.
std::optional<std::string> nameProblem(std::string_view name, const std::vector<JobField>& among,
                                       const std::optional<Uuid>& id = std::nullopt);
std::string freshName(std::string_view base, const std::vector<JobField>& among);
std::string renameToken(std::string_view text, std::string_view from, std::string_view to);
// The fields whose tokens stand in the texts, in the order of the list.
std::vector<JobField> used(const std::vector<std::string>& texts, const std::vector<JobField>& fields);

struct CivilDate {
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
    bool operator==(const CivilDate&) const = default;
};
// Days from 1970-01-01 on the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
CivilDate civilFromDays(std::int64_t days);

// Notes and summaries. Copies map a field's id to the number of values one run uses.
using Copies = std::map<Uuid, std::int64_t>;
std::string pluralName(const JobField& field);
std::string wrapNote(const JobField& field);
std::optional<std::string> runSplit(const JobField& field, std::int64_t perRun);
std::optional<std::string> shortRunNote(const JobField& field, std::int64_t left, std::int64_t layout);
// One G-code comment line per field; every value stays on its line.
std::vector<std::string> headerComments(const std::vector<JobField>& fields, const TextFieldValues& values,
                                        const Copies& copies);
std::string summary(const std::vector<JobField>& fields, const TextFieldValues& values, const Copies& copies);
std::string shownValue(const JobField& field, const TextFieldValues& values, std::int64_t copies,
                       std::string_view joiner);
struct MenuItem {
    std::string token;
    std::string title;
    bool operator==(const MenuItem&) const = default;
};
std::vector<MenuItem> menuItems(const std::vector<JobField>& fields, const TextFieldValues& values);

} // namespace JobFields

} // namespace quarn
