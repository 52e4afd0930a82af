// Custom post definitions that try to write G-code a controller would cut
// wrong. Refused ones must say exactly why; accepted ones must write what
// is committed under fixtures/custom-posts (each file read back by LinuxCNC's
// rs274 without an error: check_rs274.sh there) and pass the Grbl 1.1 line
// rules written out below from Grbl's documentation.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "PostTestSupport.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using posttest::feedTo;
using posttest::plunge;
using posttest::rapid;

// The build has to define QUARN_FIXTURES_DIR. The test reads from this folder and, in update mode,
// writes to it too.
const fs::path hostileFixtures = fs::path(QUARN_FIXTURES_DIR) / "custom-posts";

// ---- Grbl 1.1h's line rules (its documentation and error table)

bool hostileNumber(std::string_view s) {
    // Takes an optional sign, digits and at most one point, with at least one digit: "5." and ".5"
    // pass, while "-", "." and an empty string fail.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') digits = true;
        else if (s[i] == '.' && !point) point = true;
        else return false;
    }
    return digits;
}

// What Grbl would refuse (or act on) in one line; empty when it takes it.
std::string grblRefusal(const std::string& line) {
    // Measured on the raw line, so comments and spaces count towards the length; 79 characters
    // still pass.
    if (line.size() > 79) return "longer than Grbl's line buffer";
    // Runs over the raw line before comments are taken out, because a realtime command acts
    // wherever it stands: "(ready?)" is refused. A carriage return counts as a control byte, so
    // callers must remove it first.
    for (char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) return "a control or non-ASCII byte";
        if (c == '!' || c == '?' || c == '~') return std::string("the realtime command ") + c;
    }
    // Collects the words in upper case without spaces or comments, so "g1 x 2" becomes G1X2.
    std::string code;
    bool open = false;
    for (char c : line) {
        if (open) {
            if (c == '(') return "a nested comment";
            if (c == ')') open = false;
            continue;
        }
        // A semicolon ends the code only outside parentheses. What follows it isn't looked at, so
        // a "(" there needs no partner.
        if (c == ';') break;
        if (c == '(') open = true;
        else if (c == ')') return "a ')' outside a comment";
        else if (c != ' ') code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (open) return "an unclosed comment";
    // Entries must be spelled in the reduced form built below, without leading zeros or zeros at
    // the end of a fraction; "01" or "28.10" would never match.
    static const std::set<std::string> gCodes{"0",  "1",  "2",    "3",  "4",    "10", "17", "18", "19",
                                              "20", "21", "28",   "28.1", "30", "30.1", "38.2", "38.3",
                                              "38.4", "38.5", "40", "43.1", "49", "53", "54", "55",
                                              "56", "57", "58", "59", "61", "80", "90", "91",
                                              "91.1", "92", "92.1", "93", "94"};
    // M6 is absent, so a post with a plain tool-change code is refused here; the test of these
    // rules relies on that.
    static const std::set<std::string> mCodes{"0", "1", "2", "3", "4", "5", "7", "8", "9", "30", "56"};
    const std::string letters = "GMXYZIJKRFSTPLN";
    std::set<char> axes;
    std::size_t i = 0;
    while (i < code.size()) {
        const char letter = code[i++];
        if (letters.find(letter) == std::string::npos) return std::string("the unknown word ") + letter;
        std::size_t j = i;
        // The value runs up to the next letter, and any other character stays in it for the number
        // check to refuse. In "G0 Z{safeZ}" the value after Z is "{", which gives "a bad number
        // after Z".
        while (j < code.size() && letters.find(code[j]) == std::string::npos && !std::isalpha(static_cast<unsigned char>(code[j])))
            ++j;
        const std::string value = code.substr(i, j - i);
        i = j;
        if (!hostileNumber(value)) return std::string("a bad number after ") + letter;
        // Reduces the spelling for the table lookup, so G01 is found as 1 and G28.10 as 28.1. The
        // messages use the value as it was written.
        std::string v = value;
        while (v.size() > 1 && v[0] == '0' && v[1] != '.') v.erase(0, 1);
        // Zeros at the end may go only when there is a point; without this check 20 would shrink
        // to 2. The point itself stops the loop.
        if (v.find('.') != std::string::npos) {
            while (v.back() == '0') v.pop_back();
            if (v.back() == '.') v.pop_back();
        }
        if (letter == 'G' && !gCodes.count(v)) return "the unsupported G" + value;
        if (letter == 'M' && !mCodes.count(v)) return "the unsupported M" + value;
        // G and M may occur several times on a line, as in "G20 G17", so only the other letters
        // are held to one use. insert reports false when the letter is already in the set.
        if (std::string("XYZIJKRFSTPLN").find(letter) != std::string::npos && !axes.insert(letter).second)
            return std::string("a repeated ") + letter;
    }
    return {};
}

// ---- the definitions

CustomPost hostileBase(Units units) {
    // The base has to be free of problems itself, because each case expects only the messages its
    // own edit causes.
    CustomPost c;
    c.id = "hostile1";
    c.name = "Hostile";
    c.units = units;
    c.decimals = units == Units::inches ? 4 : 3;
    c.comments = false; // the build's name stays out of the committed files
    return c;
}

// One edit to the base definition with the messages it must cause. The name is also the fixture's
// file name, so renaming an accepted case means renaming its .ngc file.
struct HostileCase {
    const char* name;
    std::function<void(CustomPost&)> edit;
    Units units;
    std::vector<std::string> refused; // the exact messages; none: accepted
};

// The message lists are compared whole, so their order and exact wording count.
std::vector<HostileCase> hostileCases() {
    const Units mm = Units::millimeters, in = Units::inches;
    return {
        {"inch-0-decimals", [](CustomPost& c) { c.decimals = 0; }, in, {"Use at least 3 decimals for inches."}},
        {"inch-2-decimals", [](CustomPost& c) { c.decimals = 2; }, in, {"Use at least 3 decimals for inches."}},
        {"mm-1-decimal", [](CustomPost& c) { c.decimals = 1; }, mm, {"Use at least 2 decimals for millimetres."}},
        {"mm-without-units-code-starts-in-inches",
         [](CustomPost& c) {
             // With the units code off, G20 alone would set the units while the numbers stay in
             // millimetres: a 10 would be read as 10 inches, 25.4 times too far. The second
             // message arises because the post puts a G90 of its own on the start line.
             c.unitsCode = false;
             c.startCodes = "G20 G90";
         },
         mm,
         {"G20 in the start codes switches the machine to inches, but this post writes millimetres.",
          "The start line would hold G90 and G90, which set the same thing; controllers refuse such a line. Put "
          "the start codes one per line, or leave one out."}},
        {"inch-ends-in-mm", [](CustomPost& c) { c.footer = "G21"; }, in,
         {"G21 in the footer switches the machine to millimetres, but this post writes inches."}},
        {"inch-program-end-in-mm", [](CustomPost& c) { c.programEnd = "G21 M30"; }, in,
         {"G21 in the program end codes switches the machine to millimetres, but this post writes inches."}},
        {"unknown-tokens",
         [](CustomPost& c) {
             // {whatever} stands inside a comment and draws no message; {safeHeight} is in a code
             // line and does. In the spindle codes {spindleRPM} is known, so only {rpm} is
             // reported.
             c.header = "G0 Z{safeHeight}\n(only a note: {whatever})";
             c.spindleOn = "M3 S{rpm} {spindleRPM}";
         },
         mm,
         {"{safeHeight} in the header isn't a variable Tavren knows.",
          "{rpm} in the spindle-on codes isn't a variable Tavren knows."}},
        {"token-in-start-codes", [](CustomPost& c) { c.startCodes = "G90 Z{safeZ}"; }, mm,
         {"{safeZ} in the start codes would stay as written: Tavren fills in variables only in the header, the "
          "footer and the spindle and tool-change codes.",
          "The start line would hold G90 and G90, which set the same thing; controllers refuse such a line. Put "
          "the start codes one per line, or leave one out."}},
        {"unclosed-comment", [](CustomPost& c) { c.header = "(Setup for {jobName}\nG0 Z{safeZ}"; }, mm,
         {"Every \u201C(\u201D in the header needs its \u201C)\u201D on the same line."}},
        {"nested-comment", [](CustomPost& c) { c.spindleOn = "M3 S{spindleRPM} (spin (fast))"; }, mm,
         {"Every \u201C(\u201D in the spindle-on codes needs its \u201C)\u201D on the same line."}},
        {"stray-parenthesis", [](CustomPost& c) { c.toolChangeText = "T{toolNumber} M6 )"; }, mm,
         {"Every \u201C(\u201D in the tool-change codes needs its \u201C)\u201D on the same line."}},
        // Accepted, with words a controller acts on at once taken out.
        {"mm-realtime-bytes-and-line-numbers",
         [](CustomPost& c) {
             c.basedOn = CustomPost::Origin::mach3; // saved to a file, never streamed by Tavren
             // Two decimals are the fewest a millimetre post may have, so this case also covers
             // that limit from the accepted side.
             c.decimals = 2;
             // The spindle-off codes and the footer consist only of realtime characters. Once
             // these are gone, numbering must not leave lines with nothing but an N word, which
             // the test looks for.
             c.lineNumbers = true;
             c.header = "(Ready? Go!)\nG0 Z{safeZ}";
             c.spindleOn = "M3 S{spindleRPM} ~";
             c.spindleOff = "!";
             c.footer = "?~!";
             c.programEnd = "M30?";
         },
         mm,
         {}},
        {"inch-3-decimals", [](CustomPost& c) { c.decimals = 3; c.header = "G0 Z{safeZ}"; }, in, {}},
        {"start-line-with-two-planes",
         [](CustomPost& c) {
             // G20 agrees with the post's units here, so the only complaint is the G17, which the
             // post already writes on that line.
             c.unitsCode = false;
             c.startCodes = "G20 G17";
         },
         in,
         {"The start line would hold G17 and G17, which set the same thing; controllers refuse such a line. Put "
          "the start codes one per line, or leave one out."}},
        {"inch-without-units-code-starts-in-inches",
         [](CustomPost& c) {
             // Accepted, unlike the case above: G20 states the post's own units and G94 repeats
             // nothing on the start line.
             c.unitsCode = false;
             c.startCodes = "G20 G94";
         },
         in,
         {}},
        {"inch-start-codes-one-per-line",
         [](CustomPost& c) {
             // The G17 that is refused on a shared line is accepted here, because each code gets a
             // line of its own.
             c.startCodes = "G20 G17 G94";
             c.startCodesOnePerLine = true;
         },
         in,
         {}},
        {"mm-units-variable-in-header", [](CustomPost& c) { c.header = "{unitsCode} (units: {units})"; }, mm, {}},
    };
}

std::string hostileRender(const CustomPost& c) {
    const std::vector<Move> moves{rapid(10, 10, 5), plunge(10, 10, -3), feedTo(50, 10, -3), feedTo(50, 40, -3),
                                  rapid(50, 40, 5)};
    return PostProcessor(c).render(posttest::signJob(), {posttest::toolpath("Cut", posttest::endMill(), moves)});
}

// Binary mode keeps the line endings as they are, so the comparison covers them too. A file that
// can't be opened gives an empty string, and the comparison then fails.
std::string hostileRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CustomPostHostile, RefusedWithTheirReasonsOrWrittenSafely) {
    // Setting the variable to any value, even an empty one, turns on update mode.
    const bool update = std::getenv("QUARN_UPDATE_FIXTURES") != nullptr;
    for (const HostileCase& hc : hostileCases()) {
        SCOPED_TRACE(hc.name);
        CustomPost c = hostileBase(hc.units);
        hc.edit(c);
        // The cleaned copy is both judged and rendered, so the messages apply to the same
        // definition that gets written.
        const CustomPost stored = c.cleaned();
        EXPECT_EQ(stored.problems(), hc.refused);
        // A refused definition is never rendered and so needs no fixture.
        if (!hc.refused.empty()) continue;
        const std::string text = hostileRender(stored);
        const fs::path file = hostileFixtures / (std::string(hc.name) + ".ngc");
        // The temporary stream closes at the end of its statement, so the read below sees the
        // complete new file. In update mode the comparison therefore agrees with whatever was just
        // written, which is why the external check has to follow.
        if (update) {
            std::ofstream(file, std::ios::binary) << text;
        }
        EXPECT_EQ(text, hostileRead(file)) << "rerun with QUARN_UPDATE_FIXTURES=1, then check_rs274.sh";
        std::size_t at = 0, number = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            // A last line without a newline is checked too; at then moves past the end and the
            // loop stops.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            ++number;
            // grblRefusal would report the carriage return of a CRLF ending as a control byte.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            EXPECT_EQ(grblRefusal(line), "") << "line " << number << ": " << line;
            // A line number never stands alone.
            const bool bareNumber = line.size() > 1 && line[0] == 'N' &&
                                    line.find_first_not_of("0123456789 ", 1) == std::string::npos;
            EXPECT_FALSE(bareNumber) << "line " << number << ": " << line;
        }
        // Every number is in the post's units: the 5 mm safe height is no Z0.
        const std::string safe = hc.units == Units::inches ? "Z0.19" : "Z5.";
        // 5 mm is 0.19685 in, printed as 0.197 or 0.1969, so the shorter prefix Z0.19 matches with
        // 3 and with 4 decimals.
        EXPECT_NE(text.find(safe), std::string::npos) << text;
        // The other units code may not occur at all, since it would rescale every number after it.
        EXPECT_EQ(text.find(hc.units == Units::inches ? "G21" : "G20"), std::string::npos) << text;
    }
}

// The test above expects empty answers from grblRefusal, so a checker that let everything through
// would go unnoticed there. These rows show that it does refuse, and for the right reason.
TEST(CustomPostHostile, TheGrblRulesCatchWhatTheyShould) {
    const std::pair<const char*, const char*> rows[] = {
        {"G0 X1.000 Y2", ""},
        {"N30 G1 Z-0.118 F11.8", ""},
        {"M3 S18000!", "the realtime command !"},
        {"(ready?)", "the realtime command ?"},
        {"(open", "an unclosed comment"},
        {"G0 Z{safeZ}", "a bad number after Z"},
        {"T1 M6", "the unsupported M6"},
        {"G1 X1 X2", "a repeated X"},
        {"G0 Z5 (a (b))", "a nested comment"},
    };
    // grblRefusal returns a std::string, so this compares the text and not the pointers.
    for (const auto& [line, why] : rows) EXPECT_EQ(grblRefusal(line), why) << line;
}

} // namespace
} // namespace quarn
