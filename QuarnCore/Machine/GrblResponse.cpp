/*
 * Turns one line of controller output into a typed GrblResponse. GrblResponse::parse trims the
 * line and tries one kind after another, handing it to GrblStatus::parse to see whether it is a
 * "<...>" report, which is split into fields read by their keys. Text that fits no kind ends as
 * Other, so there is a result for any input. The number helpers accept only a text that is a
 * number to its end. scaled and resolved return changed copies and leave the parsed status alone.
 */
#include "QuarnCore/Machine/GrblResponse.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {

// The entire text as a number in the C locale.
std::optional<double> wholeNumber(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    const char* first = s.data();
    if (*first == '+')
        ++first; // from_chars refuses a leading plus
    if (first == s.data() + s.size())
        return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<int> wholeInteger(std::string_view s) {
    // Read as 64 bits first so that the narrowing can be checked: 3000000000 gives nothing instead
    // of wrapping.
    auto v = text::parseInt64(s);
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(*v);
}

// Calls `piece` for every piece between separators; empty pieces only when asked.
template <class F> void forEachPiece(std::string_view s, char sep, bool dropEmpty, F&& piece) {
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = s.find(sep, start);
        const std::string_view p =
            s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        if (!dropEmpty || !p.empty())
            piece(p);
        if (pos == std::string_view::npos)
            break;
        // After a trailing separator, start equals the length of the text, where substr still
        // gives a last empty piece.
        start = pos + 1;
    }
}

std::optional<Vec3> position(std::string_view value) {
    double numbers[3];
    int count = 0;
    forEachPiece(value, ',', true, [&](std::string_view piece) {
        if (count < 3)
            if (auto n = wholeNumber(piece))
                numbers[count++] = *n;
    });
    // Two numbers are enough and Z then becomes 0, so "10,20" gives (10, 20, 0); numbers after the
    // third are ignored.
    if (count < 2)
        return std::nullopt;
    return Vec3(numbers[0], numbers[1], count >= 3 ? numbers[2] : 0.0);
}

Vec3 times(const Vec3& v, double f) {
    return {v.x * f, v.y * f, v.z * f};
}

} // namespace

std::optional<GrblSDProgress> GrblSDProgress::parse(const std::string& value) {
    // Only the first comma splits, so a file name may hold commas itself. Without a comma the
    // whole value is tried as the percentage.
    const std::size_t comma = value.find(',');
    GrblSDProgress p;
    p.percent = wholeNumber(text::trim(value.substr(0, comma), " \t"));
    if (comma != std::string::npos) {
        std::string file = text::trim(value.substr(comma + 1), " \t");
        if (!file.empty())
            p.file = std::move(file);
    }
    if (!p.percent && !p.file)
        return std::nullopt;
    return p;
}

std::optional<GrblStatus> GrblStatus::parse(const std::string& line) {
    // The length test comes first because front() and back() need a character and size() - 2 would
    // wrap on a lone "<".
    if (line.size() < 2 || line.front() != '<' || line.back() != '>')
        return std::nullopt;
    const std::string_view body = std::string_view(line).substr(1, line.size() - 2);
    // Fields as views into the line; the 0.9 layout joins pieces without ":" to
    // the field before them, so its fields are rebuilt as owned text.
    std::vector<std::string_view> fields;
    std::vector<std::string> rebuilt;
    if (body.find('|') != std::string_view::npos) {
        forEachPiece(body, '|', true, [&](std::string_view f) { fields.push_back(f); });
    } else {
        forEachPiece(body, ',', false, [&](std::string_view piece) {
            // The first piece is the state and starts a field without a colon.
            // "Idle,MPos:1,2,3,WPos:4,5,6" is rebuilt as "Idle", "MPos:1,2,3" and "WPos:4,5,6".
            if (rebuilt.empty() || piece.find(':') != std::string_view::npos) {
                rebuilt.emplace_back(piece);
            } else {
                rebuilt.back() += ',';
                rebuilt.back() += piece;
            }
        });
        // Views are taken only once `rebuilt` has stopped growing; a later reallocation could move
        // the strings and leave the views dangling.
        for (const std::string& f : rebuilt)
            fields.push_back(f);
    }
    // Catches "<>" and "<|>", which hold no state text.
    if (fields.empty() || fields.front().empty())
        return std::nullopt;
    GrblStatus s;
    s.state = std::string(fields.front());
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::size_t colon = fields[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = fields[i].substr(0, colon);
        const std::string_view value = fields[i].substr(colon + 1);
        if (key == "MPos") {
            s.machinePosition = position(value);
        } else if (key == "WPos") {
            s.workPosition = position(value);
        } else if (key == "WCO") {
            s.workOffset = position(value);
        } else if (key == "FS") {
            std::optional<double> numbers[2];
            int count = 0;
            forEachPiece(value, ',', true, [&](std::string_view piece) {
                if (count < 2)
                    if (auto n = wholeNumber(piece))
                        numbers[count++] = n;
            });
            s.feed = numbers[0];
            s.spindle = numbers[1];
        } else if (key == "F") {
            s.feed = wholeNumber(value);
        } else if (key == "Ov") {
            std::array<int, 3> numbers{};
            int count = 0;
            forEachPiece(value, ',', true, [&](std::string_view piece) {
                if (auto n = wholeInteger(piece)) {
                    if (count < 3)
                        numbers[static_cast<std::size_t>(count)] = *n;
                    // Counts on past three without storing, so both "100,100" and a list of four
                    // leave the overrides unset.
                    ++count;
                }
            });
            if (count == 3)
                s.overrides = numbers;
        } else if (key == "SD") {
            s.sd = GrblSDProgress::parse(std::string(value));
        }
    }
    return s;
}

// Only positions, the offset and the feed take the factor; spindle, overrides and card progress
// are not lengths. With 25.4, a coordinate of 2 becomes 50.8.
GrblStatus GrblStatus::scaled(double factor) const {
    GrblStatus s = *this;
    if (s.machinePosition)
        s.machinePosition = times(*s.machinePosition, factor);
    if (s.workPosition)
        s.workPosition = times(*s.workPosition, factor);
    if (s.workOffset)
        s.workOffset = times(*s.workOffset, factor);
    if (s.feed)
        s.feed = *s.feed * factor;
    return s;
}

GrblStatus GrblStatus::resolved(const std::optional<Vec3>& offset) const {
    GrblStatus s = *this;
    // The report's own offset wins over the caller's, and the one used is stored in the result.
    const std::optional<Vec3> used = s.workOffset ? s.workOffset : offset;
    if (!used)
        return s;
    s.workOffset = used;
    const Vec3 o = *used;
    // Work is machine minus offset: machine 10 with offset 4 gives work 6, and work 6 gives
    // machine 10. When both are reported, both stay as they are.
    if (!s.workPosition && s.machinePosition) {
        const Vec3 m = *s.machinePosition;
        s.workPosition = Vec3(m.x - o.x, m.y - o.y, m.z - o.z);
    } else if (!s.machinePosition && s.workPosition) {
        const Vec3 w = *s.workPosition;
        s.machinePosition = Vec3(w.x + o.x, w.y + o.y, w.z + o.z);
    }
    return s;
}

std::string GrblStatus::baseState() const {
    std::optional<std::string_view> first;
    forEachPiece(state, ':', true, [&](std::string_view piece) {
        if (!first)
            first = piece;
    });
    // A state with no text around its colons is returned unchanged.
    return first ? std::string(*first) : state;
}

GrblResponse GrblResponse::parse(const std::string& raw) {
    const std::string line = text::trim(raw, " \t\r\n");
    if (line == "ok")
        return {Ok{}};
    // This prefix and "ALARM:" are both six characters long. A code that is not an integer becomes
    // 0, and the line still counts as an error or alarm.
    if (line.starts_with("error:"))
        return {Error{wholeInteger(std::string_view(line).substr(6)).value_or(0)}};
    if (line.starts_with("ALARM:"))
        return {Alarm{wholeInteger(std::string_view(line).substr(6)).value_or(0)}};
    if (auto status = GrblStatus::parse(line))
        return {Status{std::move(*status)}};
    std::string lower = line;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.starts_with("grbl"))
        return {Welcome{line}};
    if (line.starts_with("$")) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string number = line.substr(1, eq - 1);
            // "$110=5000" becomes setting 110 with the value "5000"; in "$N0=G54" the name is not
            // an integer, so that line ends as Other.
            if (auto n = wholeInteger(number); n && !number.empty())
                return {Setting{*n, line.substr(eq + 1)}};
        }
    }
    if (line.starts_with("["))
        return {Message{line}};
    return {Other{line}};
}

} // namespace quarn
