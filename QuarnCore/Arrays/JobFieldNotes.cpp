/*
 * Builds the notes, summaries, comment lines and menu entries that describe job fields to people.
 * Values are read through the field at the offset held in TextFieldValues, and a list position is
 * wrapped into the list before it is shown. Positions count from 0 inside and are printed from 1.
 * Header comments get extra cleaning, because their text ends up inside G-code.
 */
#include <unicode/utf8.h>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Numbers.h"

namespace quarn::JobFields {

namespace {

// A field missing from the map counts as using one value per run.
std::int64_t copiesOf(const JobField& f, const Copies& copies) {
    const auto it = copies.find(f.id);
    return it == copies.end() ? 1 : it->second;
}

std::int64_t entryCount(const JobField& f) { return static_cast<std::int64_t>(f.entries().size()); }

// Takes a range from 0 with its end left out and prints it from 1: (4, 10) gives 5–10, and (4, 5)
// gives just 5.
std::string chunk(std::int64_t from, std::int64_t to) {
    return to - from == 1 ? std::to_string(from + 1) : std::to_string(from + 1) + "\u2013" + std::to_string(to);
}

// A value from a file must not end the comment line or open a code line.
std::string oneLine(std::string_view text) {
    std::string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past one code point and sets c negative for malformed bytes, which are then
        // copied unchanged from start.
        U8_NEXT(s, i, n, c);
        // A carriage return with line feed counts as one break and leaves one space, not two.
        if (c == '\r' && i < n && text[static_cast<std::size_t>(i)] == '\n') ++i;
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
        if (c >= 0 && control)
            out += ' ';
        else
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

} // namespace

// A field called Names reads as names; one called Color reads as Color values.
std::string pluralName(const JobField& f) {
    const std::string lower = characters::lowerCased(f.name);
    return lower.ends_with("s") ? lower : f.name + " values";
}

std::string wrapNote(const JobField& f) {
    return "All " + std::to_string(entryCount(f)) + " " + pluralName(f) +
           " are done \u2014 starting again from the first.";
}

std::optional<std::string> runSplit(const JobField& f, std::int64_t perRun) {
    const std::int64_t n = entryCount(f);
    if (f.kind != JobField::Kind::list || n == 0) return std::nullopt;
    // At least one value per run, or the loop would never move on.
    const std::int64_t p = std::max<std::int64_t>(perRun, 1);
    std::vector<std::string> chunks;
    for (std::int64_t i = wrap(f.position, n);;) {
        const std::int64_t e = numbers::wrappingAdd(i, p);
        const std::int64_t h = std::min(e, n);
        // The last chunk stops at the end of the list. Ten entries from position 0 with 4 per run
        // give 1–4, then 5–8, 9–10; from position 7 there is only 8–10.
        chunks.push_back(chunk(i, h));
        if (e >= n || e < i) break;
        i = h;
    }
    std::string out = std::to_string(n) + " " + pluralName(f) + "; this run uses " + chunks.front();
    for (std::size_t k = 1; k < chunks.size(); ++k) out += (k == 1 ? ", then " : ", ") + chunks[k];
    return out;
}

std::optional<std::string> shortRunNote(const JobField& f, std::int64_t left, std::int64_t layout) {
    // No note is needed when the values left cover the whole layout.
    if (left >= layout) return std::nullopt;
    const std::string l = std::to_string(left);
    return l + " " + pluralName(f) + " left \u2014 this run cuts " + l + ".";
}

std::string shownValue(const JobField& f, const TextFieldValues& v, std::int64_t copies, std::string_view joiner) {
    const std::int64_t o = v.positionOffset;
    const bool ranged = f.kind == JobField::Kind::list || f.kind == JobField::Kind::number;
    // Text, choice and date values do not change with the offset, so one value stands for all
    // copies.
    if (copies < 2 || !ranged) return f.value(o, v);
    // Shows the first and last value: three copies from offset 0 end at offset 2, so a field
    // counting from 1 shows 1 and 3 around the joiner.
    return f.value(o, v) + std::string(joiner) + f.value(numbers::wrappingAdd(o, copies - 1), v);
}

std::vector<std::string> headerComments(const std::vector<JobField>& fields, const TextFieldValues& v,
                                        const Copies& copies) {
    std::vector<std::string> out;
    for (const JobField& f : fields) {
        const std::int64_t c = copiesOf(f, copies);
        std::string text = "Field " + f.name + ": " + shownValue(f, v, c, " to ");
        const std::int64_t n = entryCount(f);
        if (f.kind == JobField::Kind::list && n > 0) {
            // With ten entries, position 8 and offset 3 make 11, which wraps to index 1 and prints
            // as 2 of 10; three copies print 2-4 of 10.
            const std::int64_t i = wrap(numbers::wrappingAdd(v.positionOffset, f.position), n);
            text += ", " + std::to_string(i + 1);
            if (c > 1) text += "-" + std::to_string(numbers::wrappingAdd(i, c));
            text += " of " + std::to_string(n);
        }
        text = oneLine(text);
        // A closing parenthesis in a name or value would end the G-code comment early, so both
        // kinds become square brackets before the outer pair is added.
        for (char& ch : text) {
            if (ch == '(') ch = '[';
            if (ch == ')') ch = ']';
        }
        out.push_back("(" + text + ")");
    }
    return out;
}

std::string summary(const std::vector<JobField>& fields, const TextFieldValues& v, const Copies& copies) {
    std::string out;
    for (const JobField& f : fields) {
        if (!out.empty()) out += " \u00b7 ";
        out += f.name + ": " + shownValue(f, v, copiesOf(f, copies), " \u2026 ");
    }
    return out;
}

std::vector<MenuItem> menuItems(const std::vector<JobField>& fields, const TextFieldValues& v) {
    std::vector<MenuItem> out;
    // The token is what stands in a text; the title shows the value it has now.
    for (const JobField& f : fields) out.push_back({f.token(), f.name + ": " + f.value(v.positionOffset, v)});
    return out;
}

} // namespace quarn::JobFields
