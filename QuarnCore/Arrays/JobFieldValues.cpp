// A job field's values in turn: its list entries, numbers and dates as text.
#include "QuarnCore/Project/JobField.h"

#include <algorithm>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Foundation/Numbers.h"

namespace quarn {

namespace {

// The list last split on this thread: a keystroke in an array's source asks
// its field's list again and again, a thousand names each time.
const std::vector<std::string>& splitOnce(const std::string& values) {
    struct Split {
        std::string values;
        std::vector<std::string> entries;
        bool made = false;
    };
    // Holds one list per thread, so two fields asked in turn split their text again each time.
    thread_local Split last;
    if (!last.made || last.values != values) {
        // Cleared first: if splitting or copying throws, the next call splits again instead of
        // pairing the old text with new entries.
        last.made = false;
        last.entries = JobFields::splitList(values);
        last.values = values;
        last.made = true;
    }
    // The reference holds only until this thread asks for a different list, which is why entries
    // hands out a copy.
    return last.entries;
}

} // namespace

std::vector<std::string> JobField::entries() const { return splitOnce(values); }

// The stored choice counts only while it is still among the entries. Otherwise the first entry
// stands in, and an empty list gives an empty string.
std::string JobField::chosenOption() const {
    const std::vector<std::string> e = entries();
    if (std::find(e.begin(), e.end(), chosen) != e.end()) return chosen;
    return e.empty() ? std::string() : e.front();
}

std::string JobField::listEntry(const std::vector<std::string>& e, std::int64_t offset) const {
    if (e.empty()) return {};
    // Running past the end starts again: with three entries, position 2 and offset 2 make 4, which
    // wraps to index 1.
    const std::int64_t p = numbers::wrappingAdd(position, offset);
    return e[static_cast<std::size_t>(JobFields::wrap(p, static_cast<std::int64_t>(e.size())))];
}

std::string JobField::numberValue(std::int64_t offset) const {
    const std::int64_t p = numbers::wrappingAdd(position, offset);
    // Start plus step times place: start 10, step 5, position 2 and offset 1 give 10 + 3 * 5 = 25.
    // Sums wrap on overflow, and the padding width is held between 0 and 12.
    return TextFields::pad(numbers::wrappingAdd(numbers::wrappingMul(p, step), start),
                           std::clamp<std::int64_t>(digits, 0, 12));
}

// The offset matters only to lists and numbers. A date moves with shiftDays instead, and an empty
// pattern falls back to the default one.
std::string JobField::value(std::int64_t offset, const TextFieldValues& v) const {
    switch (kind) {
    case Kind::text: return text;
    case Kind::list: return listEntry(entries(), offset);
    case Kind::number: return numberValue(offset);
    case Kind::choice: return chosenOption();
    case Kind::date:
        return TextFields::format(v.shifted(shiftDays),
                                  datePattern.empty() ? TextFields::defaultDatePattern : datePattern);
    }
    return {};
}

std::vector<std::string> JobField::preview(std::int64_t count, const TextFieldValues& v) const {
    std::int64_t n = 1;
    // A short list is shown once through, not repeated to reach count. Kinds without a sequence
    // give a single value whatever the count.
    if (kind == Kind::list) n = std::min<std::int64_t>(count, static_cast<std::int64_t>(entries().size()));
    if (kind == Kind::number) n = count;
    std::vector<std::string> out;
    for (std::int64_t k = 0; k < n; ++k) out.push_back(value(k, v));
    return out;
}

std::string JobField::nextValueLabel(const TextFieldValues& v) const {
    if (kind != Kind::list) return value(0, v);
    const std::int64_t n = static_cast<std::int64_t>(entries().size());
    if (n == 0) return "No values yet";
    // The position is wrapped before it is printed: position 12 in a list of five is index 2,
    // shown as 3 of 5.
    return value(0, v) + " (" + std::to_string(JobFields::wrap(position, n) + 1) + " of " + std::to_string(n) + ")";
}

std::optional<std::int64_t> JobField::valuesLeft() const {
    if (kind != Kind::list) return std::nullopt;
    // Reads the cached list directly, since only its size is needed and entries would copy it.
    const std::int64_t n = static_cast<std::int64_t>(splitOnce(values).size());
    if (n == 0) return std::nullopt;
    // Five entries at position 3 leave 2. At position 5 the list starts over and 5 are left, so
    // the result is at least 1.
    return n - JobFields::wrap(position, n);
}

} // namespace quarn
