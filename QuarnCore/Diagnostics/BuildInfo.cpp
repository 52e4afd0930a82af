/*
 * Reads a build's identity (version, build number, commit, flags, run and date) from three text
 * forms and writes it back as one display line. Each reader returns none when the parts it
 * requires are absent or malformed, so a caller never receives a half-read record. The JSON
 * embedded in the program is read once and kept for the life of the process, with unknown()
 * standing in when it cannot be used. The strict integer reader and the newline splitter at the
 * top are shared helpers that keep odd input from being partly accepted.
 */
#include "QuarnCore/Diagnostics/BuildInfo.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <regex>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quarn {
namespace detail {
extern const char* const kBuildIdentityJson;
}

namespace {

// A whole text as a base-10 signed integer: optional sign, digits only, no overflow.
std::optional<std::int64_t> parseInteger(const std::string& text) {
    // A text that is empty or holds only a sign has no digits and gives none, as does any other
    // character, spaces included.
    if (text.empty()) return std::nullopt;
    std::size_t pos = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size()) return std::nullopt;
    for (std::size_t i = pos; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // from_chars accepts a minus but not a plus, so the text is rebuilt: "+7" becomes "7" and "-7"
    // stays as it is. Keeping the minus in the text, rather than negating afterwards, lets the
    // lowest 64-bit value parse without overflow.
    std::string digits = (negative ? "-" : "") + text.substr(pos);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Accepts a flag as a boolean, an integer or a string: true, 1, "1" and "TRUE" all count as set. A
// missing key, a fraction, null or any other string counts as not set.
bool flag(const nlohmann::json& dict, const char* key) {
    auto it = dict.find(key);
    if (it == dict.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number_integer()) return it->get<std::int64_t>() != 0;
    if (it->is_string()) {
        std::string s = it->get<std::string>();
        if (s == "1") return true;
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s == "true";
    }
    return false;
}

// A value of the wrong type is treated like a missing key, so a caller's value_or default covers
// both.
std::optional<std::string> text(const nlohmann::json& dict, const char* key) {
    auto it = dict.find(key);
    if (it == dict.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Splits at every newline character; CR LF is one break; empty lines are dropped.
std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> lines;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) lines.push_back(cur);
        cur.clear();
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // CR LF needs no case of its own: CR ends the line, then LF finds nothing gathered and
        // adds no line.
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            flush();
            continue;
        }
        // NEL (U+0085) and the line and paragraph separators (U+2028, U+2029) in UTF-8.
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
            flush();
            ++i;
            continue;
        }
        // All three bytes must match; any other character that starts with E2 falls through and is
        // kept byte by byte.
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
            flush();
            i += 2;
            continue;
        }
        cur.push_back(static_cast<char>(c));
    }
    flush();
    return lines;
}

} // namespace

BuildInfo::BuildInfo(std::string version_, std::int64_t build_, std::string sha_, bool dirty_, bool ci_,
                     bool release_, std::optional<std::string> runID_, std::optional<std::string> date_)
    : version(std::move(version_)), build(build_), sha(std::move(sha_)), dirty(dirty_), ci(ci_),
      release(release_), runID(std::move(runID_)), date(std::move(date_)) {}

const BuildInfo& BuildInfo::unknown() {
    static const BuildInfo value("0.1.0", 0, "0000000", false, false, false);
    return value;
}

BuildInfo BuildInfo::current() {
    std::map<std::string, std::string> env;
    if (const char* v = std::getenv(overrideKey)) env[overrideKey] = v;
    if (auto o = override(env)) return *o;
    return bundled();
}

std::optional<BuildInfo> BuildInfo::override(const std::map<std::string, std::string>&) { return std::nullopt; }

const BuildInfo& BuildInfo::bundled() {
    // A function-local static runs the lambda on the first call only, and the returned reference
    // stays valid afterwards.
    static const BuildInfo value = [] {
        // The last argument turns parse exceptions off, so bad JSON comes back as a discarded
        // value. That is passed on as a null pointer, which the reader answers with none.
        const auto info = nlohmann::json::parse(detail::kBuildIdentityJson, nullptr, false);
        if (auto b = fromInfoDictionary(info.is_discarded() ? nullptr : &info)) return *b;
        return unknown();
    }();
    return value;
}

std::optional<BuildInfo> BuildInfo::fromInfoDictionary(const nlohmann::json* info) {
    if (!info || !info->is_object() || info->empty()) return std::nullopt;
    auto dictIt = info->find(plistKey);
    if (dictIt == info->end() || !dictIt->is_object()) return std::nullopt;
    // Two levels are read: version and build number come from the outer object, everything else
    // from the nested one under plistKey.
    const nlohmann::json& dict = *dictIt;

    BuildInfo b;
    b.version = text(*info, "CFBundleShortVersionString").value_or(unknown().version);
    b.build = 0;
    // The build number may be a string or an integer. A missing key, another type or text that is
    // not a whole integer leaves 0 instead of rejecting the record.
    if (auto it = info->find("CFBundleVersion"); it != info->end()) {
        if (it->is_string()) {
            if (auto n = parseInteger(it->get<std::string>())) b.build = *n;
        } else if (it->is_number_integer()) {
            b.build = it->get<std::int64_t>();
        }
    }
    b.runID = text(dict, "runID");
    // An empty run id is turned into none, so "no run" has a single form.
    if (b.runID && b.runID->empty()) b.runID.reset();
    b.sha = text(dict, "sha").value_or("0000000");
    b.dirty = flag(dict, "dirty");
    b.ci = flag(dict, "ci");
    b.release = flag(dict, "release");
    b.date = text(dict, "date");
    return b;
}

std::optional<BuildInfo> BuildInfo::parseScript(const std::string& script) {
    std::map<std::string, std::string> values;
    for (const std::string& line : splitLines(script)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Only the first equals sign splits, so "DATE=a=b" stores "a=b". When a key occurs twice
        // the later line wins.
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    auto get = [&](const char* key) -> std::optional<std::string> {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
    auto version = get("VERSION");
    auto buildText = get("BUILD");
    auto sha = get("SHA");
    // Version, build and commit are required; a missing flag compares unequal to "1" and so reads
    // as false.
    if (!version || !buildText || !sha) return std::nullopt;
    auto build = parseInteger(*buildText);
    if (!build) return std::nullopt;
    BuildInfo b(*version, *build, *sha, get("DIRTY") == "1", get("CI") == "1", false);
    b.runID = get("RUN_ID");
    if (b.runID && b.runID->empty()) b.runID.reset();
    b.date = get("DATE");
    return b;
}

std::optional<BuildInfo> BuildInfo::parseDisplay(const std::string& display) {
    // "1.2.3 (build 45 dev, abc1234-dirty)" gives version 1.2.3, build 45, commit abc1234, dirty
    // true and ci false.
    static const std::regex pattern(R"(^(\d+\.\d+\.\d+) \(build (\d+)( dev)?, ([0-9a-fA-F]{4,40})(-dirty)?\)$)");
    std::smatch m;
    if (!std::regex_match(display, m, pattern)) return std::nullopt;
    // The pattern puts no limit on the number of digits, so this can still fail on a number too
    // large for 64 bits.
    auto build = parseInteger(m[2].str());
    if (!build) return std::nullopt;
    // The text shows " dev" only when neither ci nor release is set, so its absence is read back
    // as ci. Release cannot be told apart and stays false.
    return BuildInfo(m[1].str(), *build, m[4].str(), m[5].matched, !m[3].matched, false);
}

std::string BuildInfo::display() const {
    // A fixed text, when set, replaces the composed one whole, whatever the other fields hold.
    if (fixedDisplay) return *fixedDisplay;
    return fmt::format("{} (build {}{}, {}{})", version, build, (ci || release) ? "" : " dev", sha,
                       dirty ? "-dirty" : "");
}

std::string BuildInfo::nameAndDisplay() const { return std::string(appName) + " " + display(); }

std::optional<std::string> BuildInfo::runLabel() const {
    // The empty check is repeated because the constructor takes a run id as given, without turning
    // an empty one into none.
    if (!runID || runID->empty()) return std::nullopt;
    return "run " + *runID;
}

} // namespace quarn
