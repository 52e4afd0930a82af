/*
 * Turns the short text values given at launch into typed requests. Everything rests on two
 * helpers: one cuts a text at a separator and drops empty pieces, the other accepts a number only
 * if the whole piece is one. The public functions keep no state, and those that return an optional
 * give none for text they do not recognise, so a caller can tell a bad value from a default.
 */
#include "QuarnCore/Diagnostics/LaunchValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace quarn::LaunchValues {

namespace {

// The pieces of `text` between separators, empty ones dropped.
std::vector<std::string_view> launchPieces(std::string_view text, char separator) {
    // The pieces are views into the caller's text, which must outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no separator left, find gives npos and min turns it into the text's end. The next
        // start is then one past the size, which ends the loop; "a::b" yields "a" and "b".
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The whole text as a decimal number; none when anything is left over.
std::optional<double> launchNumber(std::string_view text) {
    // strtod needs a terminated string, which a view does not promise, hence the copy.
    const std::string s(text);
    // strtod would skip leading white space by itself, so it is refused here; trailing characters
    // are caught by the end pointer below.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

std::string lowercased(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::optional<double> simulateFraction(std::string_view text) {
    const auto v = launchNumber(text);
    if (!v) return std::nullopt;
    // strtod also reads "nan", and clamp would hand a NaN straight back because its comparisons
    // are all false. Infinity needs no such case and clamps to 1.
    return std::isnan(*v) ? 0.0 : std::clamp(*v, 0.0, 1.0);
}

std::optional<std::string> layerSettingsName(std::string_view text) {
    constexpr std::string_view prefix = "layer-settings:";
    // A bare prefix is refused here, whereas sheetArgument returns an empty string for it.
    if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
    return std::string(text.substr(prefix.size()));
}

std::optional<std::string> sheetArgument(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    return std::string(text.substr(prefix.size()));
}

std::optional<std::string> cloudAction(std::string_view text) {
    if (text == "cloud") return std::string();
    if (!text.starts_with("cloud:")) return std::nullopt;
    // Five characters drop "cloud" but keep its colon, which the loop then strips with any that
    // follow: "cloud::x" gives "x" and "cloud:" gives an empty action.
    std::string_view rest = text.substr(5);
    while (rest.starts_with(':')) rest.remove_prefix(1);
    return std::string(rest);
}

std::vector<std::string> pieces(std::string_view text, char separator) {
    std::vector<std::string> out;
    for (const auto piece : launchPieces(text, separator)) out.emplace_back(piece);
    return out;
}

std::optional<std::int64_t> signedInteger(std::string_view digits) {
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    // Eighteen digits stay below 10^18, so the sum cannot overflow 64 bits. Leading zeros count
    // towards the limit.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::int64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

std::optional<std::int64_t> cncRunsDone(std::string_view text) {
    if (!text.starts_with("done:")) return std::nullopt;
    return signedInteger(text.substr(5));
}

std::optional<TilingSettings> tiling(std::string_view text, TilingSettings current, double factor) {
    const auto pieces = launchPieces(text, ':');
    if (pieces.empty()) return std::nullopt;
    // Lowercasing lets "8X10" split at the x. The result needs a name of its own because the
    // pieces below are views into it.
    const std::string size = lowercased(pieces.front());
    std::vector<double> numbers;
    for (const auto piece : launchPieces(size, 'x'))
        if (const auto n = launchNumber(piece)) numbers.push_back(*n);
    if (numbers.size() != 2) return std::nullopt;
    current.enabled = true;
    // "8x10:0.5:pins" with factor 25.4 gives tiles of 203.2 by 254 and an overlap of 12.7.
    current.tileWidth = numbers[0] * factor;
    current.tileHeight = numbers[1] * factor;
    // In "8x10:pins" the second piece is not a number, so the current overlap stays.
    if (pieces.size() > 1)
        if (const auto overlap = launchNumber(pieces[1])) current.overlap = *overlap * factor;
    // The original pieces are compared, not the lowercased copy, so only lowercase "pins" matches,
    // in any place after the size.
    for (const auto piece : pieces)
        if (piece == "pins") current.registration = RegistrationSettings{6.35, 12.7, 10, 2, std::nullopt};
    return current;
}

std::optional<TraceLevel> traceLevel(std::string_view text) {
    const auto pieces = launchPieces(text, ':');
    if (pieces.empty()) return std::nullopt;
    TraceLevel request;
    if (const auto level = launchNumber(pieces.front()))
        request.level = *level;
    else if (pieces.front() != "default")
        return std::nullopt;
    // Only an exact "sunk" as second piece lowers the shape: "0.4:sunk" gives level 0.4, not
    // raised, while "0.4" or "0.4:other" is raised.
    request.raised = !(pieces.size() > 1 && pieces[1] == "sunk");
    return request;
}

std::optional<DetailRequest> detailRequest(std::string_view text) {
    const std::string value = lowercased(text);
    if (value == "emboss") return DetailRequest::emboss;
    if (value == "engrave") return DetailRequest::engrave;
    if (value == "off") return DetailRequest::off;
    if (value == "laser-line") return DetailRequest::laserLine;
    if (value == "laser-fill") return DetailRequest::laserFill;
    return std::nullopt;
}

double detailCapHeight(std::size_t characters, double frameWidth, double frameHeight) {
    // Counting at least one letter avoids dividing by zero for an empty text.
    const double letters = static_cast<double>(std::max<std::size_t>(characters, 1));
    // In a frame 100 wide and 50 high, 5 letters get min(10, 14) = 10 and 10 letters get min(10,
    // 7) = 7.
    const double cap = std::min(0.2 * frameHeight, 0.7 * frameWidth / letters);
    // Written as "greater than 1", the test also sends a NaN to 1.
    return cap > 1 ? cap : 1.0;
}

} // namespace quarn::LaunchValues
