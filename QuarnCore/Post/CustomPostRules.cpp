// Validation, clean-up, template variables and the ready-made definitions of
// custom posts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Post/CustomPost.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Project/detail/EnumTable.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {

namespace {

// Strips spaces alone. That is enough for oneLine, because cleanText has already dropped tabs and
// other control characters.
std::string trimSpaces(std::string_view s) { return text::trim(s, " "); }

// Breaks become spaces, so codes on separate lines stay separate words: "G94\r\nG40 " gives "G94
// G40".
std::string oneLine(std::string_view s) {
    std::string t = CustomPost::cleanText(s);
    for (char& c : t)
        if (c == '\n') c = ' ';
    return trimSpaces(t);
}

std::string suffix(Units units) { return units == Units::inches ? " (inch)" : " (mm)"; }

// The values every ready-made definition shares.
CustomPost base(Units units) {
    // Starts from the struct's defaults. The id stays empty and basedOn unset, so each definition
    // names its own origin and the id comes when a post is made from it.
    CustomPost c;
    c.units = units;
    // The same places fromJson assumes when "decimals" is missing; keep the two in step.
    c.decimals = units == Units::inches ? 4 : 3;
    c.footer.clear();
    return c;
}

// The texts a post writes as code, with the words its messages use for them,
// and whether their {variables} are filled in.
struct PostCodeText {
    // Points into the post being checked, so an entry must not outlive that post.
    const std::string* text;
    const char* label;
    bool expanded;
};

// Digits and underscores don't count, so "{tool1}" is not a variable. expand uses the same
// letters, and the two must agree or the check would pass tokens that expand leaves behind.
bool isVariableLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What is wrong in the code lines of one text: comment parentheses that don't
// pair up on their line (LinuxCNC refuses the file), {tokens} that would be
// left in a code line, and G20/G21 against the post's units.
void codeTextProblems(const PostCodeText& t, Units units, std::vector<std::string>& out) {
    // The same mistake on several lines, or a message already in the list, is reported once.
    auto add = [&](std::string message) {
        if (std::find(out.begin(), out.end(), message) == out.end()) out.push_back(std::move(message));
    };
    // Cleaning first turns every kind of line break into '\n', so the loop below can split on that
    // alone.
    const std::string cleaned = CustomPost::cleanText(*t.text);
    std::size_t start = 0;
    // The comparison includes the end so that an empty last line gets its pass; start then moves
    // one beyond the size and the loop stops.
    while (start <= cleaned.size()) {
        std::size_t end = cleaned.find('\n', start);
        if (end == std::string::npos) end = cleaned.size();
        const std::string_view line = std::string_view(cleaned).substr(start, end - start);
        start = end + 1;
        // Both flags start afresh on each line, so a comment opened on one line and closed on the
        // next is reported.
        bool open = false, paired = true;
        std::string code;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // Inside a comment just the parentheses matter: braces, semicolons and G codes there
            // are plain words. In "(a (b) c)" the inner "(" fails at once, since comments don't
            // nest.
            if (open) {
                if (c == ')') open = false;
                else if (c == '(') paired = false;
                continue;
            }
            // The rest of the line is a comment, so parentheses and tokens after the semicolon go
            // unchecked.
            if (c == ';') break;
            if (c == '(') {
                open = true;
                continue;
            }
            if (c == ')') {
                paired = false;
                continue;
            }
            if (c == '{') {
                std::size_t j = i + 1;
                while (j < line.size() && isVariableLetter(line[j])) ++j;
                // Needs at least one letter and a closing brace. "{}" and "{a1}" fall through and
                // are kept as ordinary code characters.
                if (j > i + 1 && j < line.size() && line[j] == '}') {
                    const std::string name(line.substr(i + 1, j - i - 1));
                    const auto& known = CustomPost::variables();
                    const bool isKnown = std::any_of(known.begin(), known.end(),
                                                     [&](const CustomPost::Variable& v) { return v.name == name; });
                    // A text that is never filled in gets this message for known and unknown names
                    // alike.
                    if (!t.expanded)
                        add(fmt::format("{{{}}} in the {} would stay as written: Tavren fills in variables only in "
                                        "the header, the footer and the spindle and tool-change codes.",
                                        name, t.label));
                    else if (!isKnown)
                        add(fmt::format("{{{}}} in the {} isn't a variable Tavren knows.", name, t.label));
                    // Lands on the closing brace, and the loop's own step moves past it. The token
                    // stays out of code, so its letters are not read as G-code words.
                    i = j;
                    continue;
                }
            }
            code += c;
        }
        if (open) paired = false;
        if (!paired) add(fmt::format("Every \u201C(\u201D in the {} needs its \u201C)\u201D on the same line.", t.label));
        // Comments and tokens are gone by now, so "(set G20 first)" raises nothing.
        for (const GcodeMotion::Word& w : GcodeMotion::words(code)) {
            if (w.letter != U'G' || (w.value != 20 && w.value != 21)) continue;
            const bool inches = w.value == 20;
            // A units code that agrees with the post passes: G21 in a millimetre post is merely
            // redundant.
            if (inches == (units == Units::inches)) continue;
            add(fmt::format("{} in the {} switches the machine to {}, but this post writes {}.", inches ? "G20" : "G21",
                            t.label, inches ? "inches" : "millimetres", inches ? "millimetres" : "inches"));
        }
    }
}

// The modal group of a G code (ten times its number), or -1 for codes that
// share a line freely.
int gGroup(long code) {
    // Scaling by ten keeps decimal codes apart as whole numbers: G91 is 910, in the distance
    // group, while G91.1 is 911, which has no group here and may share a line with G90.
    switch (code) {
    case 0: case 10: case 20: case 30: case 382: case 383: case 384: case 385: case 800: return 1;
    case 170: case 180: case 190: return 2;
    case 900: case 910: return 3;
    case 200: case 210: return 6;
    case 930: case 940: return 5;
    case 540: case 550: case 560: case 570: case 580: case 590: return 12;
    default: return -1;
    }
}

} // namespace

std::string CustomPost::newID() {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Each thread seeds its own engine once, so calls need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // Both bounds are included, hence the minus one. Eight picks from 36 characters give about 2.8
    // million million ids; nothing here compares a new one with existing posts.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string id;
    for (int i = 0; i < 8; ++i) id += alphabet[pick(engine)];
    return id;
}

bool CustomPost::usableExtension(std::string_view ext) {
    // The dot is refused, so ".nc" fails here, though cleaned turns it into "nc". Characters are
    // compared as ASCII, which keeps the result independent of the locale.
    return !ext.empty() && ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// Checks the record as it stands and changes nothing. The order of the checks is the order in
// which the user sees the messages.
std::vector<std::string> CustomPost::problems() const {
    std::vector<std::string> out;
    if (text::trim(name, " \t").empty()) out.push_back("Give the post processor a name.");
    if (!usableExtension(ext)) out.push_back("The file extension needs 1 to 8 letters or digits, without the dot.");
    // One chain, so a bad number of places yields a single message: -1 in an inch post reports the
    // range and not the minimum for inches as well.
    if (decimals < 0 || decimals > 6) out.push_back("Coordinates need 0 to 6 decimal places.");
    // Fewer places round a 5 mm safe height to Z0 in inches, a 0.3 mm step to nothing.
    else if (units == Units::inches && decimals < 3) out.push_back("Use at least 3 decimals for inches.");
    else if (units == Units::millimeters && decimals < 2) out.push_back("Use at least 2 decimals for millimetres.");
    if (feedDecimals < 0 || feedDecimals > 4) out.push_back("Feed rates need 0 to 4 decimal places.");
    // Checked only while numbering is on, so leftover values don't block a post that writes no
    // numbers. A step of 0 would repeat the same number on every line.
    if (lineNumbers && (lineStart < 0 || lineStart > 99999 || lineStep < 1 || lineStep > 1000)) {
        out.push_back("Line numbers start from 0 to 99999 and go up by 1 to 1000.");
    }
    // Stored in milliseconds, so 600000 is the 600 seconds of the message. Zero is allowed.
    if (spinUpMs && (*spinUpMs < 0 || *spinUpMs > 600000)) out.push_back("The spin-up wait is 0 to 600 seconds.");
    if (rapidFeed && (*rapidFeed < 1 || *rapidFeed > maxRapidFeed)) {
        out.push_back(fmt::format("The feed on rapids is 1 to {} mm/min.", maxRapidFeed));
    }
    // The flag is false for the start codes and the program end, whose variables are not filled
    // in. The labels appear inside the messages, and the rows set their order.
    const PostCodeText texts[] = {
        {&startCodes, "start codes", false},    {&header, "header", true},
        {&footer, "footer", true},              {&spindleOn, "spindle-on codes", true},
        {&spindleOff, "spindle-off codes", true}, {&toolChangeText, "tool-change codes", true},
        {&programEnd, "program end codes", false},
    };
    for (const PostCodeText& t : texts) codeTextProblems(t, units, out);
    // With one code per line no two can meet on a line, so the check is skipped.
    if (!startCodesOnePerLine) {
        // The start codes share their line with the post's own G90 and G17.
        std::string line = std::string(absolute ? "G90 " : "") + (plane ? "G17 " : "") + oneLine(startCodes);
        // Maps each modal group to the first code seen in it. With both switches on, start codes
        // "G91 G40" make "G90 G17 G91 G40": G90 takes group 3, G17 takes group 2, then G91 finds
        // group 3 taken and is reported against G90.
        std::map<int, std::string> seen;
        for (const GcodeMotion::Word& w : GcodeMotion::words(line)) {
            if (w.letter != U'G') continue;
            // Rounding gives a whole number even where a decimal code times ten is a hair off in
            // floating point.
            const long code = std::lround(w.value * 10);
            const int group = gGroup(code);
            if (group < 0) continue;
            const std::string name = "G" + numbers::compactDecimal(w.value, 1);
            // emplace leaves an existing entry alone, so it->second is still the earlier code. A
            // repeat counts as well: start codes holding G17 clash with the post's own G17.
            if (const auto [it, fresh] = seen.emplace(group, name); !fresh) {
                out.push_back(fmt::format("The start line would hold {} and {}, which set the same thing; controllers "
                                          "refuse such a line. Put the start codes one per line, or leave one out.",
                                          it->second, name));
                // The first clash is enough; a crowded line gives one message.
                break;
            }
        }
    }
    // Measures the whole JSON text, so key names, the name and the settings use up the limit along
    // with the long texts.
    const std::int64_t bytes = byteCount();
    if (bytes > maxBytes) {
        out.push_back(fmt::format(
            "This post is too long to sync ({} of {} bytes). Shorten the header, footer or other text.", bytes,
            maxBytes));
    }
    return out;
}

std::string CustomPost::cleanText(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Works byte by byte. Every byte of a non-ASCII UTF-8 character is above 126, so such a
        // character disappears whole and leaves no fragment.
        const auto c = static_cast<unsigned char>(input[i]);
        if (c == '\r') {
            // Swallows the second half of a "\r\n" pair, so it makes one break and not two; a lone
            // "\r" becomes a break too. "a\r\nb\rc" gives "a\nb\nc".
            if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
            out += '\n';
        } else if (c == '\n' || (c >= 32 && c <= 126)) {
            // A tab is below 32 and is dropped, not replaced: "G94\tG40" becomes "G94G40".
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Cleans without judging: the result can still have problems, such as an empty name. Numbers and
// switches are copied as they are.
CustomPost CustomPost::cleaned() const {
    CustomPost c = *this;
    c.name = oneLine(name);
    // Strips the ends only: " .NC" ends up as "nc", while "tar.gz" keeps its inner dot and fails
    // usableExtension.
    std::string e = text::trim(ext, ". ");
    std::transform(e.begin(), e.end(), e.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch); });
    c.ext = e;
    c.startCodes = oneLine(startCodes);
    c.programEnd = oneLine(programEnd);
    // Unlike the name, the start codes and the program end, these five texts may span several
    // lines and keep their breaks.
    c.header = cleanText(header);
    c.footer = cleanText(footer);
    c.spindleOn = cleanText(spindleOn);
    c.spindleOff = cleanText(spindleOff);
    c.toolChangeText = cleanText(toolChangeText);
    // pauseUnits uses seconds for this origin whatever is stored, so the stored value is brought
    // into line with it.
    if (basedOn == Origin::linuxcnc) c.dwellUnits = DwellUnits::seconds;
    return c;
}

const std::vector<CustomPost::Variable>& CustomPost::variables() {
    // Names must be ASCII letters, or the token scanners never match them, and each must equal the
    // key in the map given to expand, including case. problems uses this list to spot unknown
    // names.
    static const std::vector<Variable> list{
        {"jobName", "The job's name"},
        {"date", "Today's date, 2026-11-04"},
        {"generator", "Tavren and its version"},
        {"postName", "This post processor's name"},
        {"units", "in or mm"},
        {"unitsCode", "G20 or G21"},
        {"materialX", "Material width"},
        {"materialY", "Material height"},
        {"materialZ", "Material thickness"},
        {"safeZ", "Safe Z"},
        {"toolName", "The bit's name"},
        {"toolNumber", "The bit's number in this job: 1, 2, \u2026"},
        {"toolDiameter", "The bit's diameter"},
        {"spindleRPM", "Spindle speed"},
        {"nextTool", "The next bit's name (empty when none)"},
    };
    return list;
}

// One pass from left to right, and inserted values are not scanned again: a job name holding
// "{date}" stays as typed. With toolNumber at 2, "T{toolNumber} M6" becomes "T2 M6".
std::string CustomPost::expand(std::string_view text, const std::map<std::string, std::string>& values) {
    if (text.find('{') == std::string_view::npos) return std::string(text);
    // A hand scanner of "{letters}", matching exactly what \{([A-Za-z]+)\} matches.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            std::size_t j = i + 1;
            while (j < text.size() && ((text[j] >= 'a' && text[j] <= 'z') || (text[j] >= 'A' && text[j] <= 'Z'))) ++j;
            if (j > i + 1 && j < text.size() && text[j] == '}') {
                const std::string key(text.substr(i + 1, j - i - 1));
                const auto it = values.find(key);
                // A known name with an empty value is replaced by nothing, which is how nextTool
                // vanishes after the last bit; an unknown one is copied with its braces.
                if (it != values.end()) out += it->second;
                else out.append(text.substr(i, j - i + 1));
                i = j + 1;
                continue;
            }
        }
        // A brace that starts no token is copied alone and the scan resumes at the next character,
        // so in "{{date}" the inner token is still filled in.
        out += text[i++];
    }
    return out;
}

std::string CustomPost::today() {
    // The override is returned exactly as written, with no check of its form; an empty one counts
    // as not set.
    if (const char* o = std::getenv("QUARN_DATE_OVERRIDE"); o && *o) return o;
    UErrorCode status = U_ZERO_ERROR;
    // A fixed locale keeps ASCII digits and the same calendar whatever the user's settings, so the
    // date is plain text for a G-code file.
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return {};
    // The formatter takes ownership of the zone, so it must not be deleted here. The default zone
    // makes this the local date.
    format.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString out;
    // ICU counts milliseconds since 1970 and std::time seconds, hence the factor.
    format.format(static_cast<UDate>(std::time(nullptr)) * 1000.0, out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

namespace {
// Two cases share the label "seconds", so this table works from case to text and could not serve
// to read a label back.
constexpr detail::EnumTable dwellUnitLabels(CustomPost::allDwellUnits,
                                            {{CustomPost::DwellUnits::seconds, "seconds"},
                                             {CustomPost::DwellUnits::milliseconds, "milliseconds"},
                                             {CustomPost::DwellUnits::secondsWithPoint, "seconds with a decimal point"},
                                             {CustomPost::DwellUnits::secondsS, "seconds"}});
} // namespace

std::string_view CustomPost::label(DwellUnits u) { return dwellUnitLabels[u]; }

// The address letter that goes before the text from number.
std::string_view CustomPost::word(DwellUnits u) { return u == DwellUnits::secondsS ? "S" : "P"; }

std::string CustomPost::number(DwellUnits u, double seconds, int places) {
    if (u == DwellUnits::milliseconds) {
        // Whole milliseconds, ignoring places: 1.5 seconds gives "1500". A value with no integer
        // result is written as 0.
        return fmt::format("{}", numbers::roundedInteger(seconds * 1000).value_or(0));
    }
    if (places >= 0) return fmt::format("{:.{}f}", seconds, places);
    // Rounds to a tenth first: 1.26 becomes 12.6, then 13, then 1.3. A pause under 0.05 seconds
    // comes out as 0.
    const double r = static_cast<double>(numbers::roundedInteger(seconds * 10).value_or(0)) / 10;
    // Keeps the point on whole numbers: 5 seconds is "5.0" here and "5" in the plain form below.
    if (u == DwellUnits::secondsWithPoint) return fmt::format("{:.1f}", r);
    // printf's %g: six significant digits, trailing zeros dropped.
    std::string s = fmt::format("{:g}", r);
    return s;
}

// ---- ready-made definitions

CustomPost CustomPost::carbide(Units units) {
    CustomPost c = base(units);
    c.name = "Shapeoko / Nomad" + suffix(units);
    // Gives each start code its own line, so problems skips its shared-line check for this post.
    c.startCodesOnePerLine = true;
    c.header = "G0 Z{safeZ}";
    c.helices = false;
    c.toolChange = ToolChangeMode::m6;
    c.toolChangeText = "M6T{toolNumber}";
    c.programEnd = "M02";
    c.crlf = true;
    c.basedOn = Origin::carbide;
    return c;
}

CustomPost CustomPost::mach3(Units units) {
    CustomPost c = base(units);
    c.name = "Mach3" + suffix(units);
    c.ext = "tap";
    // G91.1 belongs to no group in gGroup, so it can follow the post's own G90 without being
    // reported as a clash.
    c.startCodes = "G94 G40 G49 G80 G91.1";
    c.header = "G0 Z{safeZ}";
    c.toolChange = ToolChangeMode::m6;
    // Breaks are stored as plain "\n" in the texts, even in posts with crlf set.
    c.toolChangeText = "T{toolNumber}\nM6";
    c.crlf = true;
    c.basedOn = Origin::mach3;
    return c;
}

CustomPost CustomPost::mach4(Units units) {
    // Builds on the Mach3 definition, so any change made there reaches Mach4 as well.
    CustomPost c = mach3(units);
    c.name = "Mach4" + suffix(units);
    c.dwellUnits = DwellUnits::secondsWithPoint;
    c.basedOn = Origin::mach4;
    return c;
}

CustomPost CustomPost::linuxCNC(Units units) {
    CustomPost c = base(units);
    c.name = "LinuxCNC" + suffix(units);
    c.ext = "ngc";
    c.startCodes = "G94 G40 G49 G80 G91.1";
    // The blending tolerance is in the post's own units: 0.0005 inch is about 0.013 mm, close to
    // the metric 0.01.
    c.header = units == Units::inches ? "G64 P0.0005" : "G64 P0.01";
    c.programEnd = "M2";
    c.basedOn = Origin::linuxcnc;
    return c;
}

CustomPost CustomPost::uccnc(Units units) {
    CustomPost c = base(units);
    const std::string word = units == Units::inches ? "inches" : "millimeters";
    c.name = "UCCNC" + suffix(units);
    c.ext = "tap";
    // No units code is written, so the header comment has to tell the operator which units the
    // file is in.
    c.unitsCode = false;
    c.startCodes = "G94 G40 G49 G80";
    c.header = "(This file is in " + word + ": UCCNC ignores G20/G21, so set its profile to " + word + " too)";
    c.dwellUnits = DwellUnits::milliseconds;
    // The mode stays none, but a known origin with a text still counts as writing bit changes.
    c.toolChangeText = "T{toolNumber}\nM6";
    c.crlf = true;
    c.basedOn = Origin::uccnc;
    return c;
}

CustomPost CustomPost::acorn(Units units) {
    CustomPost c = base(units);
    c.name = "Centroid Acorn" + suffix(units);
    c.commentStyle = CommentStyle::semicolon;
    c.startCodes = "G94 G40 G49 G80";
    c.toolChange = ToolChangeMode::m6;
    c.crlf = true;
    c.basedOn = Origin::acorn;
    return c;
}

CustomPost CustomPost::masso(Units units) {
    CustomPost c = base(units);
    c.name = "MASSO G3" + suffix(units);
    c.lineNumbers = true;
    c.startCodes = "G94 G40 G80";
    c.twoDigitG = true;
    c.repeatMotion = true;
    c.spindleOn = "S{spindleRPM} M03";
    c.spindleOff = "M05";
    c.dwellUnits = DwellUnits::milliseconds;
    c.toolChange = ToolChangeMode::m6;
    // The spindle is stopped on its own line before the change.
    c.toolChangeText = "M05\nT{toolNumber} M06";
    c.crlf = true;
    c.basedOn = Origin::masso;
    return c;
}

CustomPost CustomPost::onefinity(Units units) {
    CustomPost c = base(units);
    c.name = "Onefinity" + suffix(units);
    c.startCodes = "G94 G40 G49 G91.1";
    c.header = "G0 Z{safeZ}";
    c.spindleOn = "M03 S{spindleRPM}";
    c.spindleOff = "M05";
    c.toolChange = ToolChangeMode::m6;
    c.programEnd = "M2";
    c.crlf = true;
    c.basedOn = Origin::onefinity;
    return c;
}

CustomPost CustomPost::smoothie(Units units) {
    CustomPost c = base(units);
    c.name = "Smoothieware" + suffix(units);
    // Emptying the text is what makes writesBitChanges false; with a known origin, mode none would
    // not be enough.
    c.toolChangeText.clear();
    c.programEnd = "M2";
    c.crlf = true;
    c.basedOn = Origin::smoothie;
    return c;
}

CustomPost CustomPost::marlin() {
    CustomPost c = base(Units::millimeters);
    c.name = "Marlin (mm)";
    c.ext = "gcode";
    c.commentStyle = CommentStyle::semicolon;
    c.plane = false;
    c.startCodesOnePerLine = true;
    // The words after the semicolon are a comment, so the M3 in them is not code and
    // codeTextProblems skips them.
    c.header = "M84 S0\n; Turn the router on by hand. No M3 here: on Marlin laser builds M3 fires the laser";
    c.repeatMotion = true;
    c.helices = false;
    // Both spindle texts are emptied to match the header, which has the operator switch the router
    // by hand.
    c.spindleOn.clear();
    c.spindleOff.clear();
    // An explicit zero, not the same as leaving the wait unset.
    c.spinUpMs = 0;
    c.dwellUnits = DwellUnits::secondsS;
    c.toolChangeText.clear();
    c.programEnd.clear();
    c.basedOn = Origin::marlin;
    c.rapidFeed = marlinRapidFeed;
    return c;
}

CustomPost CustomPost::blank() {
    CustomPost c = base(Units::millimeters);
    c.name = "My post";
    c.plane = false;
    // This origin keeps one bit per file while the mode is none, although the default tool-change
    // text is still there.
    c.basedOn = Origin::blank;
    return c;
}

const std::vector<CustomPost::Template>& CustomPost::templates() {
    // Built on the first call and shared from then on, so callers copy a template's post and do
    // not edit it.
    static const std::vector<Template> list{
        {"mach3-inch", "Mach3 (inch)", "Mach3 in inches: .tap, T and M6 on their own lines, I J arcs (G91.1), M30.",
         mach3(Units::inches)},
        {"mach3-mm", "Mach3 (mm)",
         "Mach3 in millimeters: .tap, T and M6 on their own lines, I J arcs (G91.1), M30.",
         mach3(Units::millimeters)},
        {"mach4-inch", "Mach4 (inch)", "Mach4 in inches: as Mach3, with pauses written G4 P5.0 so Mach4 reads seconds.",
         mach4(Units::inches)},
        {"mach4-mm", "Mach4 (mm)",
         "Mach4 in millimeters: as Mach3, with pauses written G4 P5.0 so Mach4 reads seconds.",
         mach4(Units::millimeters)},
        {"linuxcnc-inch", "LinuxCNC (inch)", "LinuxCNC in inches: .ngc, G64 path blending after the units, M2.",
         linuxCNC(Units::inches)},
        {"linuxcnc-mm", "LinuxCNC (mm)", "LinuxCNC in millimeters: .ngc, G64 path blending after the units, M2.",
         linuxCNC(Units::millimeters)},
        {"blank", "Blank", "Plain G-code to build on: G90, G21, M3 and M30.", blank()},
    };
    return list;
}

CustomPost CustomPost::fromTemplate(const Template& t) {
    CustomPost c = t.post;
    // Template posts have an empty id, and fromJsonText refuses those, so the copy needs a fresh
    // one before it is stored.
    c.id = newID();
    return c;
}

CustomPost CustomPost::duplicate(const PostProcessor& p) {
    if (p.custom) {
        // A custom post is copied whole, origin included; the id and the name are all that change.
        CustomPost c = *p.custom;
        c.id = newID();
        c.name += " copy";
        return c;
    }
    CustomPost c;
    c.id = newID();
    // Cuts the extension off the display name, so "Grbl (mm) .nc" becomes "Grbl (mm) copy".
    const auto dot = p.name.find(" .");
    c.name = (dot == std::string::npos ? p.name : p.name.substr(0, dot)) + " copy";
    c.ext = p.fileExtension;
    c.units = p.units;
    c.decimals = p.units == Units::inches ? 4 : 3;
    c.plane = false;
    const bool nextWave = p.dialect == PostProcessor::Dialect::nextWave;
    c.twoDigitG = c.repeatMotion = c.repeatCoords = nextWave;
    if (nextWave) {
        // Speed and start go on separate lines for this dialect, and the spindle-off text is
        // emptied so the default M5 is not written.
        c.spindleOn = "S{spindleRPM}\nM3";
        c.spindleOff.clear();
    }
    // A post without a program end must get an empty text here, or the default M30 would creep in.
    c.programEnd = p.programEnd.value_or("");
    c.crlf = true;
    // Any other dialect leaves the origin unset, so the copy does not stream and, in its default
    // mode none, keeps one bit per file.
    if (p.dialect == PostProcessor::Dialect::grbl) c.basedOn = Origin::grbl;
    else if (nextWave) c.basedOn = Origin::shark;
    return c;
}

} // namespace quarn
