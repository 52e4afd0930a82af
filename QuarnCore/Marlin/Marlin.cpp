/*
 * Turns Marlin's serial text into typed values, and turns jogs, work offsets and jobs into G-code
 * text or a verdict on it. An incoming line goes through parse, which sorts it by prefix into a
 * Reply and leaves coordinates to position; the text of a firmware reply can then go to
 * Info::fromFirmwareLine for the name, board and version. The builders return an empty optional
 * when there is nothing to send, and the job check returns one when it finds no problem. Nothing
 * here keeps state between calls, so the functions need no particular order.
 */
#include "QuarnCore/Marlin/Marlin.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "QuarnCore/Machine/GrblConnection.h"

namespace quarn {

namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// substr clamps its length, so a text shorter than the prefix simply compares unequal. The match
// is case-sensitive; parse passes lowered text where case must not matter.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Accepts a text only when the whole of it is one finite number: "12.5" gives 12.5, while
// "12.5mm", "nan", "inf" and an empty text give none.
std::optional<double> readReal(std::string_view s) {
    double v = 0;
    if (s.empty()) return std::nullopt;
    // from_chars takes a minus sign but no plus sign, so a leading plus has to go first.
    if (s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string threeDecimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

bool isKeyChar(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool isSpaceChar(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// "G0*20" not followed by a digit or point, anywhere in a line without spaces.
bool hasGluedInches(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 'G') continue;
        // Zeros between the G and its number are skipped, so "G020X5" matches just like "G20X5".
        // The character after the 20 then decides: "G200" and "G20.1" are other codes and don't
        // match.
        std::size_t j = i + 1;
        while (j < s.size() && s[j] == '0') ++j;
        if (s.substr(j, 2) == "20") {
            const std::size_t after = j + 2;
            if (after >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[after])) || s[after] == '.'))
                return true;
        }
    }
    return false;
}

} // namespace

// Compares only the fields that carry meaning for the kind, so leftover values in the others can't
// make two replies differ. Two ok, start or other replies are equal by kind alone.
bool Marlin::Reply::operator==(const Reply& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::resend: return number == o.number;
    case Kind::error:
    case Kind::busy:
    case Kind::unknownCommand:
    case Kind::firmware: return text == o.text;
    case Kind::capability: return text == o.text && on == o.on;
    case Kind::position: return at == o.at;
    default: return true;
    }
}

// Finds the keys first and cuts the values between them, because values may contain spaces. In
// "FIRMWARE_NAME:Marlin 2 MACHINE_TYPE:CNC" the first value starts at 14 and the next key's
// leading space is at 22, so the name is the 8 characters "Marlin 2".
std::optional<Marlin::Info> Marlin::Info::fromFirmwareLine(std::string_view line) {
    struct Field {
        std::string key;
        std::size_t matchStart, valueStart;
    };
    std::vector<Field> fields;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!isKeyChar(line[i])) continue;
        // A key must start the line or follow white space: in "A:B:x" the only key is A, and its
        // value is "B:x".
        if (i > 0 && !isSpaceChar(line[i - 1])) continue;
        std::size_t j = i;
        while (j < line.size() && isKeyChar(line[j])) ++j;
        if (j < line.size() && line[j] == ':') {
            fields.push_back({std::string(line.substr(i, j - i)), i == 0 ? 0 : i - 1, j + 1});
            i = j;
        }
    }
    std::map<std::string, std::string> values;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        // Because white space must come before the next key, end can't fall below valueStart and
        // the unsigned subtraction can't wrap. "A: B:x" gives A a length of 2 - 2 = 0, an empty
        // value. When a key appears twice, the later value replaces the earlier one.
        const std::size_t end = k + 1 < fields.size() ? fields[k + 1].matchStart : line.size();
        values[fields[k].key] = std::string(trimBlanks(line.substr(fields[k].valueStart, end - fields[k].valueStart)));
    }
    const auto name = values.find("FIRMWARE_NAME");
    if (name == values.end() || name->second.empty()) return std::nullopt;
    Info info;
    info.firmwareName = name->second;
    if (const auto type = values.find("MACHINE_TYPE"); type != values.end() && !type->second.empty())
        info.machineType = type->second;
    return info;
}

bool Marlin::Info::isMarlin() const { return startsWith(lowerAscii(firmwareName), "marlin"); }

// Takes the second word of the name, so "Marlin 2.1.2 (Github)" gives "2.1.2" and a bare "Marlin"
// gives none. Repeated spaces produce empty words, which are skipped and not counted.
std::optional<std::string> Marlin::Info::version() const {
    if (!isMarlin()) return std::nullopt;
    std::vector<std::string_view> words;
    std::string_view rest = firmwareName;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        if (!word.empty()) words.push_back(word);
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    if (words.size() < 2) return std::nullopt;
    return std::string(words[1]);
}

// Sets the firmware to marlin without looking at the name, so callers check isMarlin first.
ControllerIdentity Marlin::Info::identity() const {
    ControllerIdentity id;
    id.firmware = ControllerFirmware::marlin;
    id.version = version();
    id.board = machineType;
    id.source = ControllerIdentity::Source::info;
    return id;
}

// Drops parenthesized comments, everything from a semicolon on, and line ends; "G1 X5 (edge) ;
// cut" becomes "G1 X5". Comments don't nest, and one left open swallows the rest of the line. A
// lone "%" counts as empty.
std::optional<std::string> Marlin::clean(std::string_view line) {
    std::string kept;
    kept.reserve(line.size());
    bool comment = false;
    for (char c : line) {
        if (comment) {
            if (c == ')') comment = false;
            continue;
        }
        if (c == '(') comment = true;
        else if (c == ';') break;
        else if (c != '\r' && c != '\n') kept.push_back(c);
    }
    const std::string_view t = trimBlanks(kept);
    if (t.empty() || t == "%") return std::nullopt;
    return std::string(t);
}

std::uint8_t Marlin::checksum(std::string_view text) {
    std::uint8_t sum = 0;
    for (char c : text) sum ^= static_cast<std::uint8_t>(c);
    return sum;
}

// The checksum covers the line number and the space after it as well as the text, as Marlin
// expects. For n = 1 and "M5" the bytes of "N1 M5" XOR to 39, which gives "N1 M5*39".
std::string Marlin::numbered(long long n, std::string_view text) {
    std::string head = "N" + std::to_string(n) + " ";
    head.append(text);
    const unsigned sum = checksum(head);
    return head + "*" + std::to_string(sum);
}

// Tests run in order and the first match wins. Most prefixes are matched on the lowered copy, but
// text is cut from t to keep its case; lowering doesn't change the length, so offsets fit both.
Marlin::Reply Marlin::parse(std::string_view line) {
    const std::string_view t = trimBlanks(line);
    const std::string l = lowerAscii(t);
    using K = Reply::Kind;
    if (l == "ok" || startsWith(l, "ok ")) return Reply::of(K::ok);
    if (startsWith(l, "resend:") || startsWith(l, "rs ") || startsWith(l, "rs:")) {
        const std::size_t d = t.find_first_of("0123456789");
        if (d == std::string_view::npos) return Reply::of(K::other);
        std::size_t e = d;
        while (e < t.size() && std::isdigit(static_cast<unsigned char>(t[e]))) ++e;
        int n = 0;
        const auto [end, ec] = std::from_chars(t.data() + d, t.data() + e, n);
        if (ec != std::errc() || end != t.data() + e) return Reply::of(K::other);
        Reply r = Reply::of(K::resend);
        r.number = n;
        return r;
    }
    if (startsWith(l, "error:") || startsWith(l, "!!")) {
        Reply r = Reply::of(K::error);
        // The text is what follows the first colon, with any leading blank kept. A "!!" line
        // without a colon is still an error, with empty text.
        if (const std::size_t colon = t.find(':'); colon != std::string_view::npos) r.text = t.substr(colon + 1);
        return r;
    }
    if (startsWith(l, "echo:busy:") || startsWith(l, "busy:") || l == "wait") {
        Reply r = Reply::of(K::busy);
        r.text = t;
        return r;
    }
    if (startsWith(l, "echo:unknown command:")) {
        // 21 is the length of "echo:unknown command:". Marlin quotes the command it rejects, and
        // the quotes are peeled off so that callers get the bare text.
        std::string_view rest = trimBlanks(t.substr(21));
        while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
        Reply r = Reply::of(K::unknownCommand);
        r.text = rest;
        return r;
    }
    if (startsWith(t, "FIRMWARE_NAME:")) {
        Reply r = Reply::of(K::firmware);
        r.text = t;
        return r;
    }
    // Needs exactly two non-empty pieces after the prefix: "Cap:EEPROM:1" gives the name EEPROM,
    // switched on. Any value other than "1" means off.
    if (startsWith(t, "Cap:")) {
        std::vector<std::string_view> pieces;
        std::string_view rest = t.substr(4);
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view piece = rest.substr(0, colon);
            if (!piece.empty()) pieces.push_back(piece);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        if (pieces.size() != 2) return Reply::of(K::other);
        Reply r = Reply::of(K::capability);
        r.text = pieces[0];
        r.on = pieces[1] == "1";
        return r;
    }
    if (l == "start") return Reply::of(K::start);
    if (const auto p = position(t)) {
        Reply r = Reply::of(K::position);
        r.at = *p;
        return r;
    }
    return Reply::of(K::other);
}

std::optional<Vec3> Marlin::position(std::string_view line) {
    if (!startsWith(line, "X:")) return std::nullopt;
    // Marlin repeats the axes after "Count" as stepper counts. Without this cut, "X:10.00 Y:5.00
    // Count X:800 Y:400" would end up as 800, 400, since later words overwrite earlier ones.
    line = line.substr(0, line.find("Count"));
    std::optional<double> x, y, z;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        const std::string_view word = line.substr(0, space);
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        const std::size_t colon = word.find(':');
        if (colon != 1) continue;
        const auto v = readReal(word.substr(2));
        if (!v) continue;
        switch (word[0]) {
        case 'X': x = v; break;
        case 'Y': y = v; break;
        case 'Z': z = v; break;
        default: break;
        }
    }
    // X and Y are required, while a missing or unreadable Z is taken as 0.
    if (!x || !y) return std::nullopt;
    return Vec3(*x, *y, z.value_or(0));
}

// Wraps one relative move between G91 and G90, so the three lines belong together and in this
// order: without the last one, later moves would stay relative. For (1, 0, -0.5) at feed 600 the
// move is "G1 X1.000 Z-0.500 F600". Axes with no travel are left out, and no travel at all gives
// none.
std::optional<std::vector<std::string>> Marlin::jogLines(double dx, double dy, double dz, double feed) {
    std::string move = "G1";
    bool any = false;
    for (auto [letter, d] : {std::pair{'X', dx}, std::pair{'Y', dy}, std::pair{'Z', dz}}) {
        if (d == 0) continue;
        move += ' ';
        move += letter;
        move += threeDecimals(d);
        any = true;
    }
    if (!any) return std::nullopt;
    char buf[64];
    // Feeds are sent as whole numbers and never below 1. The comparison is false for a NaN feed
    // too, so that also becomes 1.
    std::snprintf(buf, sizeof buf, " F%.0f", feed > 1 ? feed : 1.0);
    move += buf;
    return std::vector<std::string>{"G91", move, "G90"};
}

// Here zero is a real value and only an absent axis is skipped, unlike in jogLines: x = 0 and z =
// 2.5 give "G92 X0 Z2.500". The first axis found also brings the command word.
std::optional<std::string> Marlin::workPositionLine(std::optional<double> x, std::optional<double> y,
                                                    std::optional<double> z) {
    std::string line;
    for (auto [letter, v] : {std::pair{'X', x}, std::pair{'Y', y}, std::pair{'Z', z}}) {
        if (!v) continue;
        line += line.empty() ? "G92 " : " ";
        line += letter;
        line += *v == 0 ? std::string("0") : threeDecimals(*v);
    }
    if (line.empty()) return std::nullopt;
    return line;
}

// Returns the first problem found, with line numbers counted from 1, and checks inches before
// length within a line.
std::optional<std::string> Marlin::jobProblem(const std::vector<std::string>& lines) {
    std::string upper, joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        upper.assign(line);
        bool inches = false;
        joined.clear();
        std::size_t wordStart = std::string::npos;
        // Runs one step past the end so that the last word is closed like the others.
        for (std::size_t k = 0; k <= upper.size(); ++k) {
            const bool end = k == upper.size() || upper[k] == ' ';
            if (!end) {
                upper[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[k])));
                joined.push_back(upper[k]);
                if (wordStart == std::string::npos) wordStart = k;
            } else if (wordStart != std::string::npos) {
                if (std::string_view(upper).substr(wordStart, k - wordStart) == "G20") inches = true;
                wordStart = std::string::npos;
            }
        }
        const std::string number = std::to_string(i + 1);
        // The two tests cover different spellings. The joined text catches "G 20" and "G20X5"; the
        // word test catches "G20 5", which would join to "G205" and look like another code.
        if (inches || hasGluedInches(joined))
            return "Line " + number +
                   " asks for inches (G20), which Marlin ignores: the file would run with its inch numbers as "
                   "millimeters. Write the file with the Marlin post (millimeters).";
        // A line of exactly 95 bytes passes and one of 96 is refused.
        if (line.size() > lineLimit)
            return "Line " + number + " is " + std::to_string(line.size()) +
                   " characters long, and Marlin reads only the first " + std::to_string(lineLimit) +
                   ". Write the file with the Marlin post.";
    }
    return std::nullopt;
}

bool Marlin::isGrblCommand(std::string_view line) { return startsWith(line, "$"); }

// A preferred rate goes first only if it is positive and not already standard: 57600 gives 57600,
// 250000, 115200. A preferred 115200 leaves the standard order as it is, so no rate is tried
// twice.
std::vector<int> Marlin::bauds(std::optional<int> preferred) {
    std::vector<int> out;
    if (preferred && *preferred > 0 && *preferred != 115200 && *preferred != 250000) out.push_back(*preferred);
    out.insert(out.end(), std::begin(standardBauds), std::end(standardBauds));
    return out;
}

// The whole cleaned line must equal a listed command, whatever its case. "m115 ; who" passes, but
// "M114 R" doesn't, because parameters aren't considered. A line that is empty after cleaning
// passes as well.
bool MarlinGate::isReadOnly(std::string_view line) {
    const auto cleaned = Marlin::clean(line);
    if (!cleaned) return true;
    std::string upper = *cleaned;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(readOnlyLines), std::end(readOnlyLines),
                       [&](const char* l) { return upper == l; });
}

// A const at namespace scope is private to its source file unless an extern declaration came
// first, so these definitions rely on the ones in the included header to be visible elsewhere.
const char* const MarlinText::grblCommand =
    "Marlin doesn't use $ commands. It lists its settings with M503; homing is G28 on machines with endstops.";
const char* const MarlinText::emergencyStop =
    "Marlin stopped everything (M112) and needs a reset: press the board's reset button or switch it off and on, "
    "then connect again.";
const char* const MarlinText::emergencyStopQueued =
    "M112 sent, but this Marlin acts on it only after the moves it already has: use the board's reset button or "
    "power switch now.";
const char* const MarlinText::stopped =
    "Stopped. Marlin stops the motors at once (M410), so the machine may have lost its position: check the zero "
    "before the next run.";
const char* const MarlinText::pausedNote =
    "Marlin finishes the moves it already has (up to about 16), then waits. The router keeps spinning.";
const char* const MarlinText::resendFailed =
    "The USB link keeps garbling lines (Marlin asked for the same line again and again), so the job is paused. "
    "Check the cable, then press Resume.";
const char* const MarlinText::noArcs =
    "This Marlin was built without arcs (G2/G3). Write the file with arcs off.";
const char* const MarlinText::waitsForButton =
    "This Marlin waits for its own button (M0): press it on the machine to continue.";
const char* const MarlinText::identifying =
    "Tavren is still finding out which controller this is. Try again in a moment.";

std::string MarlinText::halted(const std::string& reason) {
    return "Marlin halted (" + reason +
           ") and needs a reset: press the board's reset button or switch it off and on, then connect again.";
}

// Shares the wording with the GRBL connection, so both controllers report a silent board in the
// same way.
std::string MarlinText::stoppedAnswering(const std::string& noun, bool hadJob) {
    return GrblConnection::stoppedAnsweringMessage(noun, hadJob);
}

} // namespace quarn
