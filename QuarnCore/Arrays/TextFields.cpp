/*
 * Fills in placeholders in text, such as a date, a counter or a job field's value. parse splits
 * the text into literal and field parts; Template turns these into pieces, resolving at once what
 * is the same for every copy, and forCopy joins the pieces for one copy number.
 * TextFieldValues::of takes the values from a project and a moment in time, and must run before
 * any substitution that should show them. Text in braces that parse does not recognise stays in
 * the output as written.
 */
#include "QuarnCore/Arrays/TextFields.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace TextFields {

const std::array<std::string_view, 12> monthNames{"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};
const std::array<std::string_view, 7> dayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
// Each token has to be one that builtIn accepts. The serial entry carries a width because a bare
// "{serial}" would stay plain text.
const std::array<MenuItem, 10> menu{{{"{date}", "Date"},
                                     {"{date:dd/MM/yyyy}", "Date, day first"},
                                     {"{date:MM/dd/yyyy}", "Date, month first"},
                                     {"{date:d MMMM yyyy}", "Date in words"},
                                     {"{time}", "Time"},
                                     {"{file}", "File name"},
                                     {"{job}", "Job name"},
                                     {"{material}", "Material"},
                                     {"{counter}", "Counter"},
                                     {"{serial:4}", "Serial number"}}};

namespace {

// An empty result tells parse that this is no built-in field, so it goes on to try the job-field
// names.
std::optional<Part> builtIn(std::string_view inner) {
    const std::size_t colon = inner.find(':');
    const std::string name(inner.substr(0, colon));
    std::optional<std::string> fmt;
    // Only the first colon separates, so "time:HH:mm" has the format "HH:mm".
    if (colon != std::string_view::npos) fmt = std::string(inner.substr(colon + 1));
    if (name == "date" || name == "time") {
        // parse can pass on an inner text with "{" when some job-field name holds one. Refusing it
        // here keeps "{date:{job}" from becoming a date field in that case.
        if (fmt && (fmt->empty() || fmt->find('{') != std::string::npos)) return std::nullopt;
        return Part::field(name, fmt);
    }
    if (name == "file" || name == "job" || name == "material" || name == "counter") {
        if (fmt) return std::nullopt;
        return Part::field(name);
    }
    if (name == "serial") {
        if (!fmt || fmt->empty() || !std::all_of(fmt->begin(), fmt->end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // Leading zeros are skipped and at most two digits remain, so stoi cannot overflow however
        // long the format is. "007" gives 7, while "00" and "13" are refused.
        const std::size_t first = fmt->find_first_not_of('0');
        if (first == std::string::npos || fmt->size() - first > 2) return std::nullopt;
        const int width = std::stoi(fmt->substr(first));
        if (width < 1 || width > 12) return std::nullopt;
        return Part::field(name, fmt);
    }
    return std::nullopt;
}

// Reads in base 10, so "010" is 10. It would throw on a missing number, but builtIn lets a serial
// field through only with digits worth 1 to 12.
std::int64_t serialWidth(const std::string& format) { return std::stoll(format); }

// Hours 0 and 12 both give 12, and 13 gives 1. The second modulo keeps a negative hour in range:
// -1 gives 11.
std::int64_t twelveHour(std::int64_t hour) {
    const std::int64_t h = ((hour % 12) + 12) % 12;
    return h == 0 ? 12 : h;
}

// A number outside the table gives an empty view, which format takes as the sign to print the
// number instead.
std::string_view nameAt(const auto& names, std::int64_t oneBased) {
    if (oneBased < 1 || oneBased > static_cast<std::int64_t>(names.size())) return {};
    return names[static_cast<std::size_t>(oneBased - 1)];
}

} // namespace

std::vector<Part> parse(std::string_view text, const std::vector<JobField>& fields) {
    std::vector<Part> parts;
    if (text.find('{') == std::string_view::npos) {
        if (!text.empty()) parts.push_back(Part::literal(std::string(text)));
        return parts;
    }
    // The views point into the names in `fields`, so the set needs no string copies but must not
    // outlive them.
    std::unordered_set<std::string_view> names;
    bool nameHoldsBrace = false;
    for (const JobField& f : fields) {
        names.insert(f.name);
        nameHoldsBrace = nameHoldsBrace || f.name.find('{') != std::string::npos;
    }
    // Character k runs from b[k] to b[k + 1], so b holds one offset more than there are
    // characters. The text is not empty here, since it holds a "{".
    const std::vector<std::size_t> b = characters::boundaries(text);
    const std::size_t n = b.size() - 1;
    auto charAt = [&](std::size_t k) { return text.substr(b[k], b[k + 1] - b[k]); };
    // Index of the next "{" and "}" after each character (n when none), so
    // that a long run of "{" is read once.
    std::vector<std::size_t> nextOpen(n + 1, n), nextClose(n + 1, n);
    // Runs backwards because each entry may copy its right neighbour. For "{a}" with n = 3,
    // nextClose[1] is 2, and nextClose[0] takes that 2 over.
    for (std::size_t k = n; k-- > 0;) {
        nextOpen[k] = k + 1 < n && charAt(k + 1) == "{" ? k + 1 : nextOpen[k + 1];
        nextClose[k] = k + 1 < n && charAt(k + 1) == "}" ? k + 1 : nextClose[k + 1];
    }
    std::string buffer;
    for (std::size_t k = 0; k < n;) {
        if (charAt(k) != "{") {
            buffer += charAt(k++);
            continue;
        }
        const std::size_t close = nextClose[k];
        // No name holds a "{", so an inner text with one is never a placeholder.
        if (close == n || (!nameHoldsBrace && nextOpen[k] < close)) {
            buffer += '{';
            // Only the brace becomes literal and the scan moves on by one character, so a
            // placeholder further in is still found: "{x{job}" gives the literal "{x" and then the
            // field job.
            ++k;
            continue;
        }
        const std::string_view inner = text.substr(b[k + 1], b[close] - b[k + 1]);
        std::optional<Part> part = builtIn(inner);
        // Built-in fields come first, so a job field named "date" is not reached by "{date}".
        if (!part && names.contains(inner)) part = Part::jobField(std::string(inner));
        if (!part) {
            buffer += '{';
            ++k;
            continue;
        }
        if (!buffer.empty()) parts.push_back(Part::literal(std::move(buffer)));
        // A moved-from string has no guaranteed content, so it is emptied before the next literal
        // is gathered.
        buffer.clear();
        parts.push_back(std::move(*part));
        k = close + 1;
    }
    if (!buffer.empty()) parts.push_back(Part::literal(std::move(buffer)));
    return parts;
}

std::string substitute(std::string_view text, const TextFieldValues& values) { return Template(text, values).forCopy(0); }

Template::Template(std::string_view text, const TextFieldValues& values)
    : counter_(values.counter), offset_(values.positionOffset) {
    // Appends to the last piece if that is fixed too, so neighbouring fixed texts end up as one
    // piece. An empty text adds none.
    auto fixed = [&](std::string_view t) {
        if (t.empty()) return;
        if (pieces_.empty() || pieces_.back().kind != Piece::Kind::fixed) pieces_.push_back({});
        pieces_.back().text += t;
    };
    for (const Part& p : parse(text, values.jobFields)) {
        switch (p.kind) {
        case Part::Kind::literal: fixed(p.text); break;
        case Part::Kind::jobField: {
            // If two job fields share a name, the first one is used.
            const auto f = std::find_if(values.jobFields.begin(), values.jobFields.end(),
                                        [&](const JobField& j) { return j.name == p.text; });
            if (f == values.jobFields.end()) break;
            if (f->kind == JobField::Kind::list) {
                Piece piece{Piece::Kind::list, {}, 0, *f, f->entries()};
                // A list without entries adds no piece, so forCopy never asks for an entry of an
                // empty list.
                if (!piece.entries.empty()) pieces_.push_back(std::move(piece));
            } else if (f->kind == JobField::Kind::number) {
                pieces_.push_back({Piece::Kind::number, {}, 0, *f, {}});
            } else {
                // Resolved once at the starting offset, so the text is the same in every copy.
                fixed(f->value(values.positionOffset, values));
            }
            break;
        }
        // Date and time differ only in their default pattern; both go through the same formatter,
        // so "{time:yyyy}" gives the year.
        case Part::Kind::field:
            if (p.text == "date")
                fixed(format(values, p.format ? std::string_view(*p.format) : defaultDatePattern));
            else if (p.text == "time")
                fixed(format(values, p.format ? std::string_view(*p.format) : defaultTimePattern));
            else if (p.text == "file")
                fixed(values.file);
            else if (p.text == "job")
                fixed(values.job);
            else if (p.text == "material")
                fixed(values.material);
            else if (p.text == "counter")
                pieces_.push_back({Piece::Kind::counter, {}, 0, std::nullopt, {}});
            else if (p.text == "serial")
                pieces_.push_back({Piece::Kind::serial, {}, serialWidth(*p.format), std::nullopt, {}});
            break;
        }
    }
}

// Counter and offset move on by the same n. With a counter of 7, copy 3 shows "10" for a counter
// field and "0010" for a serial field of width 4.
std::string Template::forCopy(std::int64_t n) const {
    const std::int64_t counter = numbers::wrappingAdd(counter_, n);
    const std::int64_t offset = numbers::wrappingAdd(offset_, n);
    std::string out;
    for (const Piece& p : pieces_) {
        switch (p.kind) {
        case Piece::Kind::fixed: out += p.text; break;
        case Piece::Kind::counter: out += std::to_string(counter); break;
        case Piece::Kind::serial: out += pad(counter, p.width); break;
        case Piece::Kind::list: out += p.field->listEntry(p.entries, offset); break;
        case Piece::Kind::number: out += p.field->numberValue(offset); break;
        }
    }
    return out;
}

// Reads the pattern as runs of one repeated character, the run length choosing the form, with
// quoted stretches copied as they are. At hour 15, "h 'o''clock'" gives "3 o'clock".
std::string format(const TextFieldValues& v, std::string_view pattern) {
    const std::vector<std::string_view> chars = characters::split(pattern);
    const std::size_t n = chars.size();
    std::string out;
    for (std::size_t i = 0; i < n;) {
        const std::string_view c = chars[i];
        if (c == "'") {
            if (i + 1 < n && chars[i + 1] == "'") {
                out += '\'';
                i += 2;
                continue;
            }
            // A doubled quote inside the stretch stands for one apostrophe. Without a closing
            // quote, the rest of the pattern is literal.
            for (++i; i < n; ++i) {
                if (chars[i] != "'") {
                    out += chars[i];
                } else if (i + 1 < n && chars[i + 1] == "'") {
                    out += '\'';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            continue;
        }
        std::size_t j = i;
        while (j < n && chars[j] == c) ++j;
        const std::int64_t run = static_cast<std::int64_t>(j - i);
        // Longer runs pad no further than two digits: day 5 is "5" for "d" and "05" for both "dd"
        // and "ddd".
        const std::int64_t upTo2 = std::min<std::int64_t>(run, 2);
        // A character of several bytes becomes '\0' and so reaches the default case, instead of
        // being judged by its first byte.
        const char letter = c.size() == 1 ? c[0] : '\0';
        switch (letter) {
        // Exactly two letters give the last two digits, 2024 as "24"; the double modulo keeps this
        // at 0 to 99 for negative years. Other run lengths are minimum widths, so "y" still prints
        // 2024 in full.
        case 'y': out += run == 2 ? pad(((v.year % 100) + 100) % 100, 2) : pad(v.year, run); break;
        case 'M':
            // One or two letters give the number, three the short name and more the full name. A
            // month outside 1 to 12 prints as at least two digits.
            if (run <= 2)
                out += pad(v.month, run);
            else if (const std::string_view name = nameAt(monthNames, v.month); name.empty())
                out += pad(v.month, 2);
            else
                out += run == 3 ? name.substr(0, 3) : name;
            break;
        case 'd': out += pad(v.day, upTo2); break;
        case 'E':
            if (const std::string_view name = nameAt(dayNames, v.weekday); name.empty())
                out += pad(v.weekday, 1);
            else
                out += run <= 3 ? name.substr(0, 3) : name;
            break;
        case 'H': out += pad(v.hour, upTo2); break;
        case 'h': out += pad(twelveHour(v.hour), upTo2); break;
        case 'm': out += pad(v.minute, upTo2); break;
        case 's': out += pad(v.second, upTo2); break;
        case 'a': out += v.hour < 12 ? "AM" : "PM"; break;
        default:
            for (std::size_t k = i; k < j; ++k) out += chars[k];
        }
        i = j;
    }
    return out;
}

// A placeholder that parse does not recognise is a literal and does not count.
bool containsFields(std::string_view text, const std::vector<JobField>& fields) {
    const std::vector<Part> parts = parse(text, fields);
    return std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.kind != Part::Kind::literal; });
}

namespace {
// Parses without job fields, so only built-in fields can match. "{serial:4}" counts as a use,
// "{serial}" does not.
bool usesBuiltIn(std::string_view text, std::string_view a, std::string_view b) {
    for (const Part& p : parse(text, {}))
        if (p.kind == Part::Kind::field && (p.text == a || p.text == b)) return true;
    return false;
}
} // namespace

bool usesCounter(std::string_view text) { return usesBuiltIn(text, "counter", "serial"); }
bool usesClock(std::string_view text) { return usesBuiltIn(text, "date", "time"); }

// Names come in text order, and one used twice is listed twice. Moving them out is fine because
// the parsed parts are a temporary.
std::vector<std::string> jobFieldNames(std::string_view text, const std::vector<JobField>& fields) {
    std::vector<std::string> out;
    for (Part& p : parse(text, fields))
        if (p.kind == Part::Kind::jobField) out.push_back(std::move(p.text));
    return out;
}

std::string pad(std::int64_t value, std::int64_t width) {
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart and
    // negating it as signed would overflow. With width 3, -7 becomes "-007".
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (width > static_cast<std::int64_t>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

} // namespace TextFields

TextFieldValues TextFieldValues::of(const Project& project, const std::optional<std::string>& fileName,
                                    std::chrono::system_clock::time_point date, std::string_view timeZone) {
    TextFieldValues v;
    UErrorCode status = U_ZERO_ERROR;
    // For an id it does not know, ICU returns a zone that behaves like GMT, not null.
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size()))));
    icu::GregorianCalendar calendar(zone, status); // takes the zone
    // If the calendar cannot be set up, the date and time keep the defaults of the struct.
    if (U_SUCCESS(status)) {
        // Applies Gregorian rules to all dates; by default ICU switches to the Julian calendar
        // before October 1582.
        calendar.setGregorianChange(U_DATE_MIN, status);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
        calendar.setTime(static_cast<UDate>(ms), status);
        // A failure in the setup or in this one read gives `missing`, to which the shift is not
        // added.
        auto get = [&](UCalendarDateFields f, std::int64_t missing, std::int64_t shift = 0) -> std::int64_t {
            UErrorCode s = U_ZERO_ERROR;
            const std::int32_t value = calendar.get(f, s);
            return U_SUCCESS(s) && U_SUCCESS(status) ? value + shift : missing;
        };
        // The extended year is a signed count without an era, so 1 BC reads as 0.
        v.year = get(UCAL_EXTENDED_YEAR, 1970);
        // ICU counts months from 0, while monthNames is looked up from 1, hence the shift.
        v.month = get(UCAL_MONTH, 1, 1);
        v.day = get(UCAL_DATE, 1);
        v.hour = get(UCAL_HOUR_OF_DAY, 0);
        v.minute = get(UCAL_MINUTE, 0);
        v.second = get(UCAL_SECOND, 0);
        v.weekday = get(UCAL_DAY_OF_WEEK, 1);
    }
    v.file = fileName && !fileName->empty() ? *fileName : "Untitled";
    v.counter = project.textCounter();
    v.material = std::string(project.job.species.label());
    v.job = project.job.name;
    v.jobFields = *project.jobFields;
    v.positionOffset = 0;
    return v;
}

TextFieldValues TextFieldValues::forCopy(std::int64_t n) const {
    TextFieldValues v = *this;
    v.counter = numbers::wrappingAdd(counter, n);
    v.positionOffset = numbers::wrappingAdd(positionOffset, n);
    return v;
}

TextFieldValues TextFieldValues::shifted(std::int64_t days) const {
    // Returns early so that zero days leave the weekday as it was, not worked out anew.
    if (days == 0) return *this;
    TextFieldValues v = *this;
    const std::int64_t d = numbers::wrappingAdd(JobFields::daysFromCivil(year, month, day), days);
    const JobFields::CivilDate c = JobFields::civilFromDays(d);
    v.year = c.year;
    v.month = c.month;
    v.day = c.day;
    // Counts on day 0 being a Thursday, as 1 January 1970 was: d = 0 gives 5, d = 3 gives 1 for
    // Sunday, and d = -1 gives 4.
    v.weekday = (((d % 7) + 7) % 7 + 4) % 7 + 1;
    return v;
}

} // namespace quarn

// Covers the same members as the defaulted equality, so equal values hash alike. A member left out
// of that comparison must stay out of here too.
std::size_t std::hash<quarn::TextFieldValues>::operator()(const quarn::TextFieldValues& v) const noexcept {
    quarn::Hasher h;
    h.add(v.year).add(v.month).add(v.day).add(v.hour).add(v.minute).add(v.second).add(v.weekday).add(v.file);
    h.add(v.counter).add(v.material).add(v.job);
    for (const quarn::JobField& f : v.jobFields) h.addHashed(f);
    h.add(v.positionOffset);
    return h.value();
}
