/*
 * Builds the lines sent to a Grbl controller and reads the ones that come back. The functions keep
 * no state between calls, so each works from its arguments alone. Program text goes line by line
 * through clean, jogs are written in the form the flavour understands, and replies are taken apart
 * into versions, settings, messages and buffer sizes. Parsers that return an optional give none
 * for a line that does not fit their format.
 */
#include "QuarnCore/Machine/Grbl.h"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {

// fromRawValue accepts these names back letter for letter, so both must change together.
std::string GrblFlavorInfo::rawValue(GrblFlavor f) { return f == GrblFlavor::grbl11 ? "grbl11" : "nextWave"; }

std::optional<GrblFlavor> GrblFlavorInfo::fromRawValue(const std::string& raw) {
    if (raw == "grbl11") return GrblFlavor::grbl11;
    if (raw == "nextWave") return GrblFlavor::nextWave;
    return std::nullopt;
}

std::string GrblFlavorInfo::label(GrblFlavor f) {
    return f == GrblFlavor::grbl11 ? "GRBL 1.1" : "Next Wave Shark (Piranha, GRBL 0.9)";
}

namespace Grbl {

namespace {


// The digits at the start of a piece as an integer; none without leading digits.
std::optional<int> leadingInteger(const std::string& piece) {
    // Whatever follows the digits is ignored, so "1h" gives 1 and "9j" gives 9. A number too large
    // for int gives none.
    std::size_t n = 0;
    while (n < piece.size() && std::isdigit(static_cast<unsigned char>(piece[n]))) ++n;
    if (n == 0) return std::nullopt;
    int value = 0;
    auto [p, ec] = std::from_chars(piece.data(), piece.data() + n, value);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::vector<std::string> splitDroppingEmpty(const std::string& s, char sep, std::size_t maxPieces = 0) {
    std::vector<std::string> out;
    std::size_t start = 0;
    std::size_t splits = 0;
    while (true) {
        // With a limit, the last piece takes the whole rest: "1.1h.2019.x" cut into 3 gives "1",
        // "1h" and "2019.x". Zero means no limit. Cuts count even when their piece is empty and
        // dropped.
        std::size_t pos = (maxPieces && splits + 1 >= maxPieces) ? std::string::npos : s.find(sep, start);
        std::string piece = s.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        if (!piece.empty()) out.push_back(piece);
        if (pos == std::string::npos) break;
        start = pos + 1;
        ++splits;
    }
    return out;
}

std::string axisWords(double dx, double dy, double dz) {
    std::string words;
    const std::pair<char, double> axes[] = {{'X', dx}, {'Y', dy}, {'Z', dz}};
    // An axis that does not move gets no word: 10, 0 and -2.5 give "X10.000Z-2.500".
    for (auto [letter, d] : axes)
        if (!(d == 0)) words += fmt::format("{}{:.3f}", letter, d);
    return words;
}

} // namespace

std::optional<Realtime> realtimeFromByte(std::uint8_t byte) {
    switch (byte) {
    case 0x3F: case 0x21: case 0x7E: case 0x18: case 0x85: case 0x90:
    // Only listed bytes are cast, so a caller never receives an enum value made from an arbitrary
    // byte.
    case 0x91: case 0x92: case 0x99: case 0x9A: case 0x9B: case 0xA3:
        return static_cast<Realtime>(byte);
    default:
        return std::nullopt;
    }
}

std::optional<std::size_t> commandByteAt(const std::string& line) {
    bool inComment = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // Comments are passed over just as clean drops them, so a "?" or "!" inside one is not
        // reported. The index returned is that of the line as given.
        if (inComment) {
            if (c == ')') inComment = false;
            continue;
        }
        if (c == '(') inComment = true;
        else if (c == ';') break;
        else if (isCommandByte(c)) return i;
    }
    return std::nullopt;
}

std::string commandByteName(unsigned char b) {
    if (b == '!' || b == '?' || b == '~') return "\u201C" + std::string(1, static_cast<char>(b)) + "\u201D";
    if (b == 0x18) return "the control byte 0x18 (soft reset)";
    // Expects a byte that commandByteAt found: any other, even a plain letter, would get this
    // wording too.
    return fmt::format("a character outside ASCII (byte 0x{:02X})", b);
}

bool isPendantLine(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Keeps the three reads below inside the line.
    if (line.size() < i + 3) return false;
    return line[i] == '$' && (line[i + 1] == 'D' || line[i + 1] == 'd') && (line[i + 2] == 'L' || line[i + 2] == 'l');
}

std::optional<std::string> clean(const std::string& line) {
    // Tested before anything is stripped, so the whole line is dropped and not just part of it.
    if (isPendantLine(line)) return std::nullopt;
    std::string out;
    bool inComment = false;
    for (char c : line) {
        // "G1 X10 (cut) Y5 ; end" becomes "G1X10Y5". A comment that is never closed swallows the
        // rest of the line.
        if (inComment) {
            if (c == ')') inComment = false;
            continue;
        }
        if (c == '(') {
            inComment = true;
            continue;
        }
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        out.push_back(c);
    }
    // Nothing left, or a lone "%", means there is nothing to send.
    if (out.empty() || out == "%") return std::nullopt;
    return out;
}

std::string asciiOnly(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    // Drops the bytes outright, where shownReply puts a mark in place of each one, so a two-byte
    // character shows there as two marks.
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
    return out;
}

std::string shownReply(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x80)
            out.push_back(c);
        else
            out += "\uFFFD";
    }
    return out;
}

std::vector<std::string> program(const std::string& gcode) {
    std::vector<std::string> out;
    std::string piece;
    GcodeMotion::forEachLine(gcode, [&](std::string_view line) {
        piece.assign(line);
        // Lines without code add no entry, so positions in the result do not match line numbers in
        // the source.
        if (auto cleaned = clean(piece)) out.push_back(std::move(*cleaned));
    });
    return out;
}

std::vector<std::string> jogLines(double dx, double dy, double dz, double feed, bool jogCommand) {
    const std::string axes = axisWords(dx, dy, dz);
    // No axis moves, so there is nothing to send, not even the feed.
    if (axes.empty()) return {};
    const double f = (feed > 1) ? feed : 1; // NaN fails the comparison and becomes 1 too
    const std::string feedWord = fmt::format("F{:.0f}", f);
    // A "$J=" jog leaves the parser's modes alone, so one line is enough. The plain form switches
    // to relative distances with G91, which would persist, hence the closing G90. For 10 mm in X
    // at 500 they are "$J=G91G21X10.000F500" and "G21G91G1X10.000F500" then "G90".
    if (jogCommand) return {"$J=G91G21" + axes + feedWord};
    return {"G21G91G1" + axes + feedWord, "G90"};
}

std::vector<std::string> jogLines(double dx, double dy, double dz, double feed, GrblFlavor flavor) {
    return jogLines(dx, dy, dz, feed, flavor == GrblFlavor::grbl11);
}

std::optional<std::vector<std::string>> legacyJog(const std::string& line) {
    if (!line.starts_with("$J=")) return std::nullopt;
    std::string rest = line.substr(3);
    // One pass per word: erasing in place and searching again from the start
    // made a long line quadratic.
    for (const std::string_view word : {"G91", "G21", "G90", "G20", "G53"}) {
        std::string kept;
        kept.reserve(rest.size());
        std::size_t from = 0;
        // Copies the stretches between matches, leaving the word itself out. "$J=G91G21X5F300" is
        // left with "X5F300" and becomes "G21G91G1X5F300" then "G90".
        for (std::size_t pos; (pos = rest.find(word, from)) != std::string::npos; from = pos + word.size())
            kept.append(rest, from, pos - from);
        kept.append(rest, from, std::string::npos);
        rest = std::move(kept);
    }
    return std::vector<std::string>{"G21G91G1" + rest, "G90"};
}

std::optional<std::string> workPositionLine(std::optional<double> x, std::optional<double> y,
                                            std::optional<double> z) {
    // G10 L20 P1 sets the first work coordinate system so that the present position reads as the
    // given values; axes without a value stay as they are.
    std::string line = "G10L20P1";
    bool any = false;
    const std::pair<char, std::optional<double>> axes[] = {{'X', x}, {'Y', y}, {'Z', z}};
    for (const auto& [letter, v] : axes) {
        if (!v) continue;
        any = true;
        line += letter;
        // Negative zero also equals 0, so it is written "0" and not "-0.000".
        line += (*v == 0) ? std::string("0") : fmt::format("{:.3f}", *v);
    }
    if (!any) return std::nullopt;
    return line;
}

// A prefix test, so homing a single axis, as in "$HX", counts too.
bool isHoming(const std::string& line) { return text::asciiUpper(line).starts_with("$H"); }

bool isProgramPause(const std::string& line) {
    const std::string u = text::asciiUpper(line);
    if (u.size() < 2 || u[0] != 'M') return false;
    // "M0" and "M00" match and "M01" does not. A blank also fails the test, so the line should
    // have been through clean.
    for (std::size_t i = 1; i < u.size(); ++i)
        if (u[i] != '0') return false;
    return true;
}

bool isLegacyJogRefusal(const std::string& reply) {
    const std::string r = text::trim(reply, " \n\r");
    if (!r.starts_with("error:")) return false;
    const std::string rest = text::trim(r.substr(6), " \t");
    // A letter after the colon marks a refusal in words: "error: Expected command letter" is one,
    // while the numbered "error:9" is not.
    for (char c : rest)
        if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return false;
}

std::optional<Version> bannerVersion(const std::string& line) {
    const auto words = splitDroppingEmpty(line, ' ');
    if (words.size() < 2) return std::nullopt;
    // Takes the second word whatever the first one is: "Grbl 1.1h ['$' for help]" gives "1" and
    // "1h", and so 1 and 1.
    const auto pieces = splitDroppingEmpty(words[1], '.');
    if (pieces.size() < 2) return std::nullopt;
    auto major = leadingInteger(pieces[0]), minor = leadingInteger(pieces[1]);
    if (!major || !minor) return std::nullopt;
    return Version{*major, *minor};
}

std::optional<Version> infoVersion(const std::string& line) {
    if (!line.starts_with("[VER:")) return std::nullopt;
    // Only the first two pieces are read: "[VER:1.1h.20190825:]" gives 1 and 1, and the date stays
    // in the third.
    const auto pieces = splitDroppingEmpty(line.substr(5), '.', 3);
    if (pieces.size() < 2) return std::nullopt;
    auto major = leadingInteger(pieces[0]), minor = leadingInteger(pieces[1]);
    if (!major || !minor) return std::nullopt;
    return Version{*major, *minor};
}

SettingValue settingValue(const std::string& textValue) {
    const auto paren = textValue.find('(');
    // Some firmware explains the setting after its value: "10 (step pulse, usec)" gives "10", and
    // the flag records that a parenthesis was there.
    if (paren != std::string::npos) return {text::trim(textValue.substr(0, paren), " \t"), true};
    return {text::trim(textValue, " \t"), false};
}

std::optional<std::string> messageText(const std::string& line) {
    const std::string t = text::trim(line, " \n\r");
    // Six characters are the shortest complete form, which also keeps the length below from
    // wrapping around. "[MSG:]" gives an empty text, not none.
    if (!t.starts_with("[MSG:") || t.size() < 6 || t.back() != ']') return std::nullopt;
    std::string inner = text::trim(t.substr(5, t.size() - 6), " \n\r");
    for (const char* prefix : {"INFO:", "WARN:", "ERR:", "DBG:", "Info:", "Warning:", "Error:"}) {
        if (inner.starts_with(prefix)) {
            inner = text::trim(inner.substr(std::char_traits<char>::length(prefix)), " \n\r");
            // One prefix at most is removed; a second one stays as part of the message.
            break;
        }
    }
    return inner;
}

std::optional<std::string> streamTakeover(const std::string& line) {
    auto message = messageText(line);
    if (!message) return std::nullopt;
    // The leading blank demands a name in front: messageText has trimmed the text, so a bare
    // "STREAM ACTIVE" does not match.
    static const std::string suffix = " STREAM ACTIVE";
    const std::string u = text::asciiUpper(*message);
    if (u.size() < suffix.size() || u.compare(u.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    // Cut from the message as received, so a name not listed below keeps its own spelling.
    const std::string name = text::trim(message->substr(0, message->size() - suffix.size()), " \t");
    const std::string un = text::asciiUpper(name);
    if (un == "TELNET") return "Telnet";
    if (un == "WEBSOCKET") return "WebSocket";
    if (un == "BLUETOOTH") return "Bluetooth";
    return name;
}

std::optional<int> receiveBuffer(const std::string& optionsLine) {
    const std::string t = text::trim(optionsLine, " \n\r");
    if (!t.starts_with("[OPT:") || t.size() < 6 || t.back() != ']') return std::nullopt;
    const std::string inner = t.substr(5, t.size() - 6);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto pos = inner.find(',', start);
        // Empty pieces are kept, unlike in splitDroppingEmpty, because the size is found by
        // position: "[OPT:,15,128]" has no letters, yet 128 is still the third piece.
        pieces.push_back(inner.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    if (pieces.size() < 3) return std::nullopt;
    const std::string size = text::trim(pieces[2], " \t");
    // Nine digits always fit an int, so with the digit check below stoi cannot throw.
    if (size.empty() || size.size() > 9) return std::nullopt;
    for (char c : size)
        if (c < '0' || c > '9') return std::nullopt;
    const int value = std::stoi(size);
    if (!receiveBufferRange.contains(value)) return std::nullopt;
    return value;
}

int streamCapacity(std::optional<int> buffer) {
    if (!buffer || !receiveBufferRange.contains(*buffer)) return defaultStreamCapacity;
    // One byte below the reported size, so 128 gives 127. A missing or out-of-range size falls
    // back to the default.
    return *buffer - 1;
}

std::optional<int> streamCapacityOverride(const std::optional<std::string>& textValue) {
    if (!textValue) return std::nullopt;
    const auto value = text::parseInt64(text::trim(*textValue, " \t"));
    // Checked while still 64 bits wide, so the cast below cannot cut a larger number down to a
    // plausible one.
    if (!value || *value < 1 || *value > 16383) return std::nullopt;
    return static_cast<int>(*value);
}

bool isUnsafeOnFluidNC(std::uint8_t byte) {
    return byte == 0x87 || byte == 0x88 || byte == 0x89 || byte == 0x8A || byte == 0x98;
}

} // namespace Grbl

const LogChannel& grblLog() {
    // Built on the first call and then shared by every caller; the language makes that first
    // construction happen once even with several threads.
    static const LogChannel channel("com.quarn.app", "grbl");
    return channel;
}

} // namespace quarn
