/*
 * Turns a board's JSON answer about its card into a CardListing, then answers questions about free
 * space, file names and sizes. CardListing::parse finds fields by synonym through lookup, hands
 * file objects to readEntry and sizes to CardSize::parse, where written sizes go through
 * wholeNumber and roundedBytes. A size that can't be read becomes an empty optional and not zero,
 * which lets freeBytes fall back from one source to the next. CardSize::matches compares a listed
 * size with a known byte count, allowing for the rounding of a text with a unit.
 */
#include "QuarnCore/Card/CardListing.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

bool isSpaceSeparator(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Trims spaces of every kind and tabs, never line breaks.
std::string trimSpaces(std::string_view s) {
    // Works on code points because a space such as U+00A0 takes two bytes in UTF-8, which a
    // byte-by-byte trim would miss or split.
    const std::u32string scalars = text::scalars(s);
    std::size_t from = 0, to = scalars.size();
    while (from < to && isSpaceSeparator(scalars[from])) ++from;
    while (to > from && isSpaceSeparator(scalars[to - 1])) --to;
    return text::utf8(std::u32string_view(scalars).substr(from, to - from));
}

// A whole C-locale floating-point number: sign, digits with one point at
// most, an optional exponent, and nothing else.
std::optional<double> wholeNumber(std::string_view s) {
    std::size_t at = 0;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    const std::size_t mantissa = at;
    int digits = 0;
    bool point = false;
    for (; at < s.size(); ++at) {
        if (s[at] >= '0' && s[at] <= '9') ++digits;
        else if (s[at] == '.' && !point) point = true;
        else break;
    }
    // Digits on either side of the point count, so "5." and ".5" get past this check while "." and
    // an empty text don't.
    if (digits == 0) return std::nullopt;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        std::size_t e = at + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        const std::size_t expDigits = e;
        while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
        // An exponent mark needs digits after it: "1e" and "1e+" are rejected.
        if (e == expDigits) return std::nullopt;
        at = e;
    }
    if (at != s.size()) return std::nullopt;
    // std::from_chars accepts no leading plus, so the number is read without its sign, which the
    // last line puts back.
    std::string body(s.substr(mantissa));
    if (!body.empty() && body.front() == '.') body.insert(body.begin(), '0');
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // A number too large for a double, such as "1e999", becomes infinity here, and CardSize::parse
    // then turns it away.
    if (ec == std::errc::result_out_of_range) value = HUGE_VAL;
    else if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::int64_t> roundedBytes(double value) {
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    const double r = std::round(value);
    // The limit lies just under the largest int64_t, about 9.22e18, because casting a double that
    // doesn't fit the integer is undefined.
    if (r >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// The value of the first synonym the object has, keys compared in any case.
const Json* lookup(const Json& object, std::initializer_list<const char*> synonyms) {
    // The order of the synonyms decides, not that of the object: with {"bytes": 5, "Size": 7} and
    // the synonyms size, bytes, length, the result is 7. A key that is found ends the search even
    // if its value turns out to be unusable, so later synonyms aren't tried.
    for (const char* synonym : synonyms) {
        const std::string wanted = text::asciiLower(synonym);
        for (auto it = object.begin(); it != object.end(); ++it)
            if (text::asciiLower(it.key()) == wanted) return &it.value();
    }
    return nullptr;
}

bool isArrayOfObjects(const Json* value) {
    if (!value || !value->is_array()) return false;
    // An empty array passes, so a card without files still gives a listing. A single element that
    // isn't an object fails the whole array.
    for (const auto& element : *value)
        if (!element.is_object()) return false;
    return true;
}

std::optional<CardListing::File> readEntry(const Json& entry) {
    const Json* name = lookup(entry, {"name", "filename", "shortname", "path"});
    // CardListing::parse skips an entry without a usable name and keeps the rest of the listing.
    if (!name || !name->is_string() || name->get<std::string>().empty()) return std::nullopt;
    CardListing::File file;
    file.name = name->get<std::string>();
    const Json* size = lookup(entry, {"size", "bytes", "length"});
    if (size && size->is_number()) {
        if (size->is_number_integer()) file.sizeText = size->dump();
        else {
            char buffer[64];
            const double v = size->get<double>();
            // Whole values are written without point or exponent, so 2048.0 becomes "2048" and
            // -1.0 becomes the "-1" tested below. The bound of 1e18 keeps the text well within the
            // buffer.
            if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e18)
                std::snprintf(buffer, sizeof buffer, "%.0f", v);
            else
                std::snprintf(buffer, sizeof buffer, "%g", v);
            file.sizeText = buffer;
        }
    } else if (size && size->is_string()) {
        file.sizeText = trimSpaces(size->get<std::string>());
    }
    // A boolean flag wins; type is read only when the flag is absent or not a boolean.
    if (const Json* flag = lookup(entry, {"dir", "isDir", "directory", "folder"}); flag && flag->is_boolean()) {
        file.isFolder = flag->get<bool>();
    } else if (const Json* type = lookup(entry, {"type"}); type && type->is_string()) {
        const std::string t = text::asciiLower(type->get<std::string>());
        file.isFolder = t == "dir" || t == "directory" || t == "folder";
    }
    // A listed size of -1 marks a folder even if the flag said false. This has to come before the
    // size is parsed, since folders keep an empty size.
    if (!file.isFolder && file.sizeText == "-1") file.isFolder = true;
    if (!file.isFolder) file.size = CardSize::parse(size);
    return file;
}

} // namespace

std::string CardListing::File::baseName() const {
    std::string last;
    std::size_t at = 0;
    while (at <= name.size()) {
        const auto slash = name.find('/', at);
        const auto stop = slash == std::string::npos ? name.size() : slash;
        // Empty parts don't replace the last one found, so "/ext/job.gc/" gives "job.gc".
        if (stop > at) last = name.substr(at, stop - at);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    // A name made only of slashes has no parts and comes back whole.
    return last.empty() ? name : last;
}

std::optional<CardListing> CardListing::parse(std::string_view body) {
    const Json document = quarn::json::tryParse(body);
    if (document.is_discarded()) return std::nullopt;
    CardListing listing;
    if (document.is_array()) {
        // A bare array can only describe files, so the space fields stay empty.
        if (!isArrayOfObjects(&document)) return std::nullopt;
        for (const auto& entry : document)
            if (auto f = readEntry(entry)) listing.files.push_back(*f);
        return listing;
    }
    if (!document.is_object()) return std::nullopt;
    const Json* files = lookup(document, {"files", "file", "entries", "list"});
    const bool hasFiles = isArrayOfObjects(files);
    listing.totalBytes = CardSize::parse(lookup(document, {"total", "totalBytes", "size", "capacity"}));
    listing.usedBytes = CardSize::parse(lookup(document, {"used", "usedBytes"}));
    listing.reportedFree = CardSize::parse(lookup(document, {"free", "freeBytes", "available"}));
    if (const Json* o = lookup(document, {"occupation", "occupied"})) {
        if (o->is_number()) {
            listing.occupation = o->get<double>();
        } else if (o->is_string()) {
            std::string t;
            // Dropping the percent sign and then trimming lets "37 %" and "37" both read as 37.
            for (char c : o->get<std::string>())
                if (c != '%') t += c;
            listing.occupation = wholeNumber(trimSpaces(t));
        }
    }
    // Occupation alone isn't enough, since a percentage without a total says nothing about bytes.
    // An object with neither files nor a readable size is not taken for a listing.
    if (!hasFiles && !listing.totalBytes && !listing.usedBytes && !listing.reportedFree) return std::nullopt;
    if (hasFiles)
        for (const auto& entry : *files)
            if (auto f = readEntry(entry)) listing.files.push_back(*f);
    return listing;
}

std::optional<std::int64_t> CardListing::freeBytes() const {
    // The most direct figure wins: reported free space, then total minus used, then the
    // percentage. Used space above the total gives 0, not a negative count. With a total of 1000
    // and an occupation of 25, the last way gives 1000 * 75 / 100 = 750.
    if (reportedFree) return reportedFree;
    if (totalBytes && usedBytes) return std::max<std::int64_t>(0, *totalBytes - *usedBytes);
    if (totalBytes && occupation) {
        const double free = static_cast<double>(*totalBytes) * std::max(100.0 - *occupation, 0.0) / 100.0;
        if (!std::isfinite(free) || free >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(free);
    }
    return std::nullopt;
}

const CardListing::File* CardListing::file(const std::string& name) const {
    // Folders never match. The name may be the full listed path or just its last part, and the
    // first match in listing order wins. The pointer refers into files, so changing that vector
    // can invalidate it.
    for (const auto& f : files)
        if (!f.isFolder && (f.name == name || f.baseName() == name)) return &f;
    return nullptr;
}

namespace CardSize {

std::string text(std::int64_t bytes) {
    if (bytes < 0) bytes = 0;
    char buffer[32];
    // Kilobytes are shown whole: 1536 bytes are 1.5 KB and read "2 KB", while 1572864 bytes read
    // "1.5 MB".
    if (bytes < 1048576) return std::to_string(static_cast<long long>(std::round(static_cast<double>(bytes) / 1024))) + " KB";
    if (bytes < 1073741824) std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1048576);
    else std::snprintf(buffer, sizeof buffer, "%.1f GB", static_cast<double>(bytes) / 1073741824);
    return buffer;
}

std::optional<Reading> parse(std::string_view written) {
    std::string t = text::asciiUpper(trimSpaces(written));
    if (t.empty()) return std::nullopt;
    Reading r;
    // "B" must stay last, because the other suffixes end in B too: tried first, it would turn "10
    // KB" into "10 K", which isn't a number. A text without a suffix keeps unit 1 and counts as
    // bytes.
    static const std::pair<const char*, std::int64_t> units[] = {
        {"TB", 1099511627776LL}, {"GB", 1073741824LL}, {"MB", 1048576LL}, {"KB", 1024LL}, {"B", 1LL}};
    for (const auto& [suffix, multiplier] : units) {
        const std::size_t n = std::char_traits<char>::length(suffix);
        if (t.size() >= n && t.compare(t.size() - n, n, suffix) == 0) {
            t = trimSpaces(t.substr(0, t.size() - n));
            r.unit = multiplier;
            break;
        }
    }
    const auto value = wholeNumber(t);
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    r.value = *value;
    // Keeps the written precision, which the value loses and matches needs: "1.50 MB" gives value
    // 1.5, two decimals and 1572864 bytes.
    if (const auto point = t.find('.'); point != std::string::npos) r.decimals = static_cast<int>(t.size() - point - 1);
    const auto bytes = roundedBytes(*value * static_cast<double>(r.unit));
    if (!bytes) return std::nullopt;
    r.bytes = *bytes;
    return r;
}

std::optional<std::int64_t> parse(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) return roundedBytes(value->get<double>() == 0 ? 0.0 : value->get<double>());
    if (value->is_string()) {
        if (auto r = parse(std::string_view(value->get_ref<const std::string&>()))) return r->bytes;
    }
    return std::nullopt;
}

bool matches(const Json& listed, std::int64_t bytes) {
    if (listed.is_number_integer()) return listed.get<std::int64_t>() == bytes;
    if (listed.is_number_float()) {
        const double v = listed.get<double>();
        // The range check has to come before the cast, which is undefined for a double that
        // doesn't fit.
        return std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18 && static_cast<std::int64_t>(v) == bytes;
    }
    if (!listed.is_string()) return false;
    const auto r = parse(std::string_view(listed.get_ref<const std::string&>()));
    if (!r) return false;
    // A size in plain bytes isn't rounded by a unit, so it has to agree exactly.
    if (r->unit == 1) return r->bytes == bytes;
    // Allows half a step of the last written digit. For 1234567 bytes and "1.2 MB", shown is about
    // 1.177, which is 0.023 away and within 0.05, so it matches; "1.3 MB" is 0.123 away and
    // doesn't. The 1e-9 absorbs floating-point error at the edge.
    const double shown = static_cast<double>(bytes) / static_cast<double>(r->unit);
    return std::fabs(shown - r->value) <= 0.5 * std::pow(10.0, -r->decimals) + 1e-9;
}

} // namespace CardSize

} // namespace quarn
