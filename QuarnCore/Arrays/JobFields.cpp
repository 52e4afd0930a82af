/*
 * Keeps the shared rules for job fields: how list text becomes entries, how positions wrap, which
 * names are allowed, how tokens in braces are found and renamed, and how dates turn into day
 * numbers. Suggested names go through the same check as typed ones, so the two cannot disagree.
 * Nothing here keeps state between calls apart from constant tables.
 */
#include "QuarnCore/Arrays/JobFields.h"

#include <algorithm>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Numbers.h"

namespace quarn::JobFields {

// Names are lower-cased before they are looked up here, so each entry must be in lower case.
const std::array<std::string_view, 7> builtInNames{"date", "time", "file", "job", "material", "counter", "serial"};
const std::array<std::string_view, 4> datePatterns{"yyyy-MM-dd", "dd/MM/yyyy", "MM/dd/yyyy", "d MMMM yyyy"};

namespace {

bool isLineBreak(UChar32 c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

} // namespace

// Reads one character at a time. For example, Ann, "Lee, Jr" ,Bo gives three entries: Ann, then
// Lee, Jr with its comma, then Bo.
std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> out;
    std::string entry;
    bool inQuotes = false, quoted = false, onlySpace = true;
    auto finish = [&] {
        // Quoted entries keep their outer spaces and others are trimmed. An entry of nothing but
        // space is dropped even when quoted, so blank lines and trailing commas add nothing.
        std::string value = quoted ? entry : characters::trimmedWhitespace(entry);
        if (!characters::trimmedWhitespace(value).empty()) out.push_back(std::move(value));
        entry.clear();
        inQuotes = quoted = false;
        onlySpace = true;
    };
    // The test for "\r\n" below needs the pair to arrive as one element. A carriage return alone
    // does not separate entries.
    const std::vector<std::string_view> chars = characters::split(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view c = chars[i];
        if (inQuotes) {
            // Inside quotes, a doubled quote stands for one quote character and does not close the
            // entry.
            if (c == "\"" && i + 1 < chars.size() && chars[i + 1] == "\"") {
                entry += '"';
                ++i;
            } else if (c == "\"") {
                inQuotes = false;
            } else {
                entry += c;
            }
        } else if (c == "\"" && onlySpace) {
            // A quote opens a quoted entry only when nothing but space came before it, and that
            // space is dropped. In 5" pipe the quote is ordinary text.
            entry.clear();
            inQuotes = quoted = true;
            onlySpace = false;
        } else if (c == "," || c == "\n" || c == "\r\n") {
            finish();
        } else if (quoted) {
            // After the closing quote, space is ignored but other text is still joined on: "a" b
            // becomes ab.
            if (!characters::isSpaceOrLineBreak(c)) entry += c;
        } else {
            entry += c;
            onlySpace = onlySpace && characters::isSpaceOrLineBreak(c);
        }
    }
    // The last entry has no separator after it to finish it.
    finish();
    return out;
}

std::int64_t wrap(std::int64_t a, std::int64_t b) {
    if (b == -1) return 0; // the only divisor whose remainder can overflow
    // The remainder takes the sign of a, so b is added before the second remainder: for -1 and 5,
    // -1 becomes 4.
    return numbers::wrappingAdd(a % b, b) % b;
}

std::optional<std::string> nameProblem(std::string_view name, const std::vector<JobField>& among,
                                       const std::optional<Uuid>& id) {
    // This also catches an empty name, so front and back on the next line have a character to
    // read.
    if (std::all_of(name.begin(), name.end(), isSpaceOrTab)) return "Give the field a name.";
    if (isSpaceOrTab(name.front()) || isSpaceOrTab(name.back())) return "Names can't start or end with a space.";
    const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
    for (std::int32_t i = 0, n = static_cast<std::int32_t>(name.size()); i < n;) {
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        // A brace inside a name would upset the {name} form of its token. Malformed bytes give a
        // negative c and pass this test.
        if (c == '{' || c == '}' || c == ':' || isLineBreak(c)) return "Names can't have { } or : in them.";
    }
    // Exactly 40 characters still pass.
    if (characters::count(name) > 40) return "Keep the name under 40 letters.";
    const std::string lower = characters::lowerCased(name);
    if (std::find(builtInNames.begin(), builtInNames.end(), lower) != builtInNames.end())
        return "{" + lower + "} is built in. Pick another name.";
    for (const JobField& f : among)
        if ((!id || f.id != *id) && characters::equalIgnoringCase(f.name, name))
            return "Another field is called " + std::string(name) + ".";
    return std::nullopt;
}

std::string freshName(std::string_view base, const std::vector<JobField>& among) {
    if (!nameProblem(base, among)) return std::string(base);
    // Tries Names 2, then Names 3, and so on. The loop ends only if the base plus a number can
    // pass nameProblem, so the base must hold no forbidden character and leave room for the
    // number.
    for (std::int64_t k = 2;; ++k) {
        std::string candidate = std::string(base) + " " + std::to_string(k);
        if (!nameProblem(candidate, among)) return candidate;
    }
}

// Replaces whole tokens with exact letter case. The search runs on the original text and resumes
// after each hit, so an inserted name is never matched again.
std::string renameToken(std::string_view text, std::string_view from, std::string_view to) {
    if (from == to) return std::string(text);
    const std::string oldToken = "{" + std::string(from) + "}";
    const std::string newToken = "{" + std::string(to) + "}";
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(oldToken, at)) != std::string_view::npos; at = hit + oldToken.size())
        out.append(text.substr(at, hit - at)).append(newToken);
    out.append(text.substr(at));
    return out;
}

std::vector<JobField> used(const std::vector<std::string>& texts, const std::vector<JobField>& fields) {
    if (fields.empty()) return {};
    std::set<std::string> names;
    for (const std::string& t : texts)
        for (std::string& n : TextFields::jobFieldNames(t, fields)) names.insert(std::move(n));
    // Walking the fields rather than the names keeps the list's order and gives each field once,
    // however many texts use it.
    std::vector<JobField> out;
    for (const JobField& f : fields)
        if (names.contains(f.name)) out.push_back(f);
    return out;
}

namespace {
// Rounds down where C++ rounds toward zero: -1 by 400 gives -1, not 0, which dates before year 0
// need. Correct only for a positive b.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }
} // namespace

// Howard Hinnant's civil-date algorithms, wrapping instead of overflowing on
// values no calendar reaches.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    using namespace numbers;
    // Years are counted from March, so a leap day falls at the end; January and February belong to
    // the year before.
    y = wrappingSub(y, m <= 2 ? 1 : 0);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = wrappingSub(y, wrappingMul(era, 400)); // 0 to 399
    const std::int64_t monthFromMarch = m > 2 ? wrappingSub(m, 3) : wrappingAdd(m, 9);
    // The division gives the days before a month counted from March: 0 for March, 31 for April, 61
    // for May.
    const std::int64_t doy = wrappingAdd(wrappingAdd(wrappingMul(153, monthFromMarch), 2) / 5, wrappingSub(d, 1));
    const std::int64_t doe = wrappingAdd(yoe * 365 + yoe / 4 - yoe / 100, doy);
    // For 1970-01-01 the year is 1969, era 4 and day of era 135080; 4 * 146097 + 135080 = 719468,
    // so the result is 0.
    return wrappingSub(wrappingAdd(wrappingMul(era, 146097), doe), 719468);
}

CivilDate civilFromDays(std::int64_t z) {
    using namespace numbers;
    z = wrappingAdd(z, 719468);
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = wrappingSub(z, wrappingMul(era, 146097)); // 0 to 146096
    // Takes out the leap days before dividing by 365, or late days of the era would land in the
    // next year. Day of era 135080 gives (135080 - 92 + 3) / 365 = 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = wrappingAdd(yoe, wrappingMul(era, 400));
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // Turns the month counted from March back into 1 to 12: 0 to 9 become March to December, 10
    // and 11 January and February.
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {wrappingAdd(y, m <= 2 ? 1 : 0), m, d};
}

} // namespace quarn::JobFields
