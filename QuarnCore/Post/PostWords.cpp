// The number words, comments and shared blocks every dialect writer uses.
#include <algorithm>
#include <charconv>
#include <map>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "QuarnCore/Foundation/BuildInfo.h"
#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Foundation/Transliteration.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

namespace {

// Both forms share the brace rule for comments and the G04 spelling of a timed dwell, so the
// writers below test for them together.
bool isNextWaveDialect(PostProcessor::Dialect d) {
    return d == PostProcessor::Dialect::nextWave || d == PostProcessor::Dialect::nextWaveLaser;
}

// std::from_chars ignores the locale, so a decimal point is read the same on every machine. Text
// that doesn't parse gives 0.
double parsed(std::string_view s) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() ? v : 0;
}

// The search resumes after the inserted text, so a replacement that contains `from` isn't replaced
// again. `from` must not be empty, or the loop would match at every position and never end.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

// commentText and addingHeader test for these three characters with literals of their own, so a
// change to the set has to be made there too.
const std::string& PostProcessor::realtimeCharacters() {
    static const std::string chars = "!?~";
    return chars;
}

const std::string& PostProcessor::generator() {
    static const std::string text = std::string(ProductNames::app) + " " + BuildInfo::bundled().display();
    return text;
}

// The upper limit of 6 also protects round(), which uses this result as an index into a table of
// seven scales. Widening the range here means extending that table.
int PostProcessor::coordinateDecimals() const {
    // A stored definition may come from sync unchecked: keep the formatter sane.
    if (custom) return static_cast<int>(std::clamp<std::int64_t>(custom->decimals, 0, 6));
    return units == Units::inches ? 4 : 3;
}

int PostProcessor::feedDecimals() const {
    return custom ? static_cast<int>(std::clamp<std::int64_t>(custom->feedDecimals, 0, 4)) : 1;
}

// The result is a view into `buffer`, so it is good only while the buffer lives and until the next
// number is printed there.
std::string_view PostProcessor::fixedText(double value, int decimals, NumberBuffer& buffer, bool noNegativeZero) {
    char* const first = buffer.data();
    const auto [end, ec] = std::to_chars(first, first + buffer.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return {}; // unreachable: the buffer holds any double at the decimals allowed
    std::string_view s(first, static_cast<std::size_t>(end - first));
    // A small negative value can round to zero and keep its sign: -0.0004 at three decimals prints
    // as "-0.000" and becomes "0.000". A text with any other digit, such as "-0.001", keeps its
    // minus.
    if (noNegativeZero && s.size() > 1 && s[0] == '-' && s.find_first_not_of("0.", 1) == std::string_view::npos)
        s.remove_prefix(1);
    return s;
}

// Takes millimetres whatever the output units are: 25.4 prints as "1.0000" in inches with the
// default decimals.
std::string_view PostProcessor::numText(double mm, NumberBuffer& buffer) const {
    return fixedText(units == Units::inches ? mm / 25.4 : mm, coordinateDecimals(), buffer, true);
}

std::string PostProcessor::num(double mm) const {
    NumberBuffer buffer;
    return std::string(numText(mm, buffer));
}

std::string_view PostProcessor::feedText(double mmPerMin, NumberBuffer& buffer) const {
    return fixedText(units == Units::inches ? mmPerMin / 25.4 : mmPerMin, feedDecimals(), buffer, false);
}

std::string PostProcessor::feed(double mmPerMin) const {
    NumberBuffer buffer;
    return std::string(feedText(mmPerMin, buffer));
}

// Gives the value, still in millimetres, that the printed coordinate stands for, so geometry can
// be tested against what the machine will read. It must agree with numText(), which is also its
// fallback.
double PostProcessor::round(double mm) const {
    const double x = units == Units::inches ? mm / 25.4 : mm;
    // The arc tests round millions of values: where the nearest whole number
    // of printed steps is plain, the printed value is that number divided by
    // the step count (one correctly rounded division, as the text read back
    // is). Near a halfway case, or for huge or non-finite values, the text
    // decides.
    static constexpr double scales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    const double scale = scales[coordinateDecimals()];
    // Below this limit the scaled value stays under 2^53, so whole step counts are exact in a
    // double. NaN and infinity fail the comparison and go to the text path.
    if (std::abs(x) < 1e15 / scale) {
        const double hi = x * scale;
        // The product may have been rounded onto a halfway case it didn't really hit. The fused
        // operation recovers the lost part, whose sign tells on which side the true product lies.
        const double lo = std::fma(x, scale, -hi); // x × scale = hi + lo exactly
        const double k = std::nearbyint(hi);
        const double r = hi - k; // exact
        if (std::abs(r) < 0.5 || (std::abs(r) == 0.5 && lo != 0)) {
            double steps = k;
            // Corrects a tie that nearbyint settled the wrong way. With hi = 1000.5 it gives k =
            // 1000 and r = 0.5; a positive lo means the true product is above the half, so the
            // count becomes 1001. With a negative lo, 1000 stands. An exact tie, where lo is 0,
            // doesn't get here.
            if (std::abs(r) == 0.5 && (lo > 0) == (r > 0)) steps = k + (r > 0 ? 1 : -1);
            // A count of -0.0 also equals 0 and is replaced by plain 0.0, matching the sign that
            // numText() strips.
            const double v = steps == 0 ? 0.0 : steps / scale;
            return units == Units::inches ? v * 25.4 : v;
        }
    }
    NumberBuffer buffer;
    const double v = parsed(numText(mm, buffer));
    return units == Units::inches ? v * 25.4 : v;
}

// Makes any text fit inside a comment: "Café (2×)" becomes "Cafe [2x]". Inner parentheses have to
// go because a closing one would end the comment early and leave the rest to be read as commands.
std::string PostProcessor::commentText(std::string_view input) const {
    const bool braces = isNextWaveDialect(dialect);
    std::string s;
    s.reserve(input.size());
    bool ascii = true;
    for (char c : input) {
        if (c == '(') s += braces ? '{' : '[';
        else if (c == ')') s += braces ? '}' : ']';
        else {
            s += c;
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        }
    }
    // Plain ASCII text skips the costly transliteration. The signs replaced by hand have to be
    // handled before the last loop, which drops whatever is still outside ASCII.
    if (!ascii) {
        replaceAll(s, "\u00B0", " deg");
        replaceAll(s, "\u00D7", "x");
        replaceAll(s, "\u201C", "\"");
        replaceAll(s, "\u201D", "\"");
        s = icuTransformed(s, "Any-Latin");
        // Decomposing splits an accented letter into its base letter and a mark; removing the
        // marks leaves the base letter.
        s = icuTransformed(s, "NFD; [:Nonspacing Mark:] Remove; NFC");
    }
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters go too, so a line break in a name can't split a comment into two
        // lines.
        if (u < 32 || u > 126 || c == '!' || c == '?' || c == '~') continue;
        out += c;
    }
    return out;
}

std::string PostProcessor::commentLine(std::string_view t) const {
    std::string text(t);
    // The 2 is the room taken by "(" and ")" or by "; ". With a limit of 80 the text is cut to 78
    // characters. A limit of 2 or less leaves an empty comment, and testing it first keeps the
    // subtraction from going negative before the cast to an unsigned size. The line end isn't
    // counted.
    if (maxLineLength && static_cast<std::int64_t>(text.size()) + 2 > *maxLineLength)
        text = *maxLineLength <= 2 ? std::string() : text.substr(0, static_cast<std::size_t>(*maxLineLength - 2));
    CustomPost::CommentStyle style = CustomPost::CommentStyle::parentheses;
    if (custom) style = custom->commentStyle;
    else if (laserLayout) style = laserLayout->commentStyle;
    return style == CustomPost::CommentStyle::semicolon ? "; " + text : "(" + text + ")";
}

std::string PostProcessor::dwell() const {
    // The delay is rounded to tenths and printed without trailing zeros: 2.25 gives "G04 P2.3" and
    // 2 gives "G04 P2".
    return fmt::format("G04 P{:g}", std::round(spindleDelay * 10) / 10);
}

// Takes milliseconds and writes seconds: 250 gives "G4 P0.250", or "G04 P0.250" for the NextWave
// dialects.
std::string PostProcessor::dwellLine(double ms) const {
    return fmt::format("{} P{:.3f}", isNextWaveDialect(dialect) ? "G04" : "G4", ms / 1000);
}

std::string PostProcessor::bitChangeText(std::string_view nextTool, std::optional<double> floor, bool parked,
                                         const JobSetup& job) const {
    std::string s = parked ? "Bit change: park for the " : "Bit change: fit the ";
    s += nextTool;
    // The warning matters only when Z zero is the material top: a bit zeroed on the cleared floor
    // would then cut too deep by the floor's depth. `floor` is a positive depth, since the minus
    // sign is part of the message.
    if (floor && job.zOrigin == ZOrigin::materialTop) {
        const std::string f = num(*floor);
        s += fmt::format(". Touch it off on the cleared floor and set Z to -{} {}, not 0: the floor is {} {} below the "
                         "material top",
                         f, unitsWord(), f, unitsWord());
    }
    return s;
}

// Gives the same touch-off advice as bitChangeText(), worded for the head of a file. It returns
// nothing when comments are off, no floor was cleared or Z zero isn't the material top.
std::optional<std::string> PostProcessor::floorHeader(const JobSetup& job, std::optional<double> clearedFloor) const {
    if (!includeComments || !clearedFloor || job.zOrigin != ZOrigin::materialTop) return std::nullopt;
    const std::string f = num(*clearedFloor);
    return commentLine(commentText(fmt::format(
        "Z zero: material top. After the bit change, touch off on the cleared floor and set Z to -{} {}, not 0: the "
        "floor is {} {} below the top",
        f, unitsWord(), f, unitsWord())));
}

// The laser module wins over a next tile, and a next tile over a bit change, so a change that
// carries several of these gets one message.
std::optional<std::string> PostProcessor::changeComment(const ToolChange& change, const JobSetup& job) const {
    if (!includeComments) return std::nullopt;
    std::string text;
    if (change.laserModule) text = "Park to fit the laser module";
    else if (change.nextTile)
        text = fmt::format("Tile {} next: parked clear of the board. Raise Z, then slide the board", *change.nextTile);
    else text = bitChangeText(change.nextTool, change.floor, true, job);
    return commentLine(commentText(text));
}

std::string PostProcessor::addingHeader(const std::vector<std::string>& lines, const std::string& text) const {
    if (lines.empty()) return text;
    // The added lines take over the line end already used in the text, so the file doesn't mix two
    // kinds.
    const std::string nl = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // Lines that are not comments go in as they stand, but a Grbl controller acts on
    // its real-time characters wherever they appear, so those never reach it.
    const bool grblFamily = dialect == Dialect::grbl || dialect == Dialect::grblLaser ||
                            (dialect == Dialect::custom && streamFamily() == GrblFlavor::grbl11);
    std::string header;
    for (const auto& line : lines) {
        std::string out = line;
        // A line wholly in parentheses counts as a comment and is built again, so it gets this
        // post's comment style, length limit and character rules. For a post with semicolons
        // "(Oak)" becomes "; Oak".
        if (line.size() > 1 && line.front() == '(' && line.back() == ')') {
            std::string inner = line.substr(1, line.size() - 2);
            // commentText() changes parentheses but not square brackets, so brackets already in
            // the line are turned into braces here.
            if (!custom && isNextWaveDialect(dialect)) {
                for (char& c : inner) {
                    if (c == '[') c = '{';
                    else if (c == ']') c = '}';
                }
            }
            out = commentLine(commentText(inner));
        } else if (grblFamily) {
            std::erase_if(out, [](char c) { return c == '!' || c == '?' || c == '~'; });
        }
        header += out;
        header += nl;
    }
    if (!custom) return header + text;
    // A custom post with comments off gets the text back unchanged, without any of the header
    // lines.
    if (!custom->comments) return text;
    const std::string percentLine = "%" + nl;
    // A leading "%" line has to stay first, so the header goes in right after it. Searching
    // backwards from position 0 makes this a plain test of how the text starts.
    if (text.rfind(percentLine, 0) == 0) return percentLine + header + text.substr(percentLine.size());
    return header + text;
}

// With `onePerLine`, each G or M word begins a line and the words after it stay with it: "G21 G90
// M3 S18000" gives "G21", "G90" and "M3 S18000". Without it the text is returned as one line,
// spacing included. Blank text gives no lines.
std::vector<std::string> PostProcessor::startCodeLines(std::string_view text, bool onePerLine) {
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has no promised content, so it is cleared before it is filled
            // again.
            current.clear();
        } else current += c;
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    if (pieces.empty()) return {};
    if (!onePerLine) return {std::string(text)};
    std::vector<std::string> lines;
    for (const auto& piece : pieces) {
        const char first = piece[0];
        const bool starts = (first == 'G' || first == 'g' || first == 'M' || first == 'm') && piece.size() > 1 &&
                            piece[1] >= '0' && piece[1] <= '9';
        // The first piece opens a line even if it isn't a G or M word, because there is no earlier
        // line to join it to.
        if (starts || lines.empty()) lines.push_back(piece);
        else lines.back() += " " + piece;
    }
    return lines;
}

} // namespace quarn
