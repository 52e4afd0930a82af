/*
 * Reads a build's identity from JSON, from a script's KEY=VALUE output or from its display text,
 * and writes that display text. The running program's identity comes from JSON text built into it:
 * bundled parses it on first use through fromInfoDictionary and keeps the result. Where that
 * yields nothing, unknown() stands in, so current() has a value to return in either case.
 */
#include "QuarnCore/Foundation/BuildInfo.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <regex>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Text.h"

namespace quarn {
namespace detail {
// The `extern` is needed for the link: a const pointer at namespace scope would otherwise be
// private to its own source file.
extern const char* const kBuildIdentityJson;
}

namespace {

// Accepts true, a non-zero integer, "1", or "true" in any letter case. A missing key or a value of
// another kind, such as 1.0, counts as false.
bool flag(const nlohmann::json& dict, const char* key) {
    auto it = dict.find(key);
    if (it == dict.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number_integer()) return it->get<std::int64_t>() != 0;
    if (it->is_string()) {
        std::string s = it->get<std::string>();
        if (s == "1") return true;
        // tolower is undefined for negative values, which a plain char can hold, hence the cast.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s == "true";
    }
    return false;
}

std::optional<std::string> textValue(const nlohmann::json& dict, const char* key) {
    auto it = dict.find(key);
    if (it == dict.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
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
    static const BuildInfo value = [] {
        // The last argument turns exceptions off: malformed text comes back as a discarded value,
        // which is passed on as nullptr and ends in unknown().
        const auto info = nlohmann::json::parse(detail::kBuildIdentityJson, nullptr, false);
        if (auto b = fromInfoDictionary(info.is_discarded() ? nullptr : &info)) return *b;
        return unknown();
    }();
    return value;
}

// The version and build number sit at the top level, the rest in the object under plistKey.
// Without that object there is no identity at all, while a single missing value only gets its
// default.
std::optional<BuildInfo> BuildInfo::fromInfoDictionary(const nlohmann::json* info) {
    if (!info || !info->is_object() || info->empty()) return std::nullopt;
    auto dictIt = info->find(plistKey);
    if (dictIt == info->end() || !dictIt->is_object()) return std::nullopt;
    const nlohmann::json& dict = *dictIt;

    BuildInfo b;
    b.version = textValue(*info, "CFBundleShortVersionString").value_or(unknown().version);
    b.build = 0;
    if (auto it = info->find("CFBundleVersion"); it != info->end()) {
        // The build number may be text or an integer: "412" and 412 both give 412. Text that does
        // not parse leaves it at 0.
        if (it->is_string()) {
            if (auto n = text::parseInt64(it->get<std::string>())) b.build = *n;
        } else if (it->is_number_integer()) {
            b.build = it->get<std::int64_t>();
        }
    }
    b.runID = textValue(dict, "runID");
    // An empty run ID becomes none, so that both spellings of "no run" compare equal.
    if (b.runID && b.runID->empty()) b.runID.reset();
    b.sha = textValue(dict, "sha").value_or("0000000");
    b.dirty = flag(dict, "dirty");
    b.ci = flag(dict, "ci");
    b.release = flag(dict, "release");
    b.date = textValue(dict, "date");
    return b;
}

std::optional<BuildInfo> BuildInfo::parseScript(const std::string& script) {
    std::map<std::string, std::string> values;
    for (const std::string& line : text::splitLines(script)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=', so a value may hold more of them; of a repeated key the last
        // line wins.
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
    // These three are required, and BUILD must also parse as a number; the other keys may be
    // missing.
    if (!version || !buildText || !sha) return std::nullopt;
    auto build = text::parseInt64(*buildText);
    if (!build) return std::nullopt;
    BuildInfo b(*version, *build, *sha, get("DIRTY") == "1", get("CI") == "1", false);
    b.runID = get("RUN_ID");
    if (b.runID && b.runID->empty()) b.runID.reset();
    b.date = get("DATE");
    return b;
}

std::optional<BuildInfo> BuildInfo::parseDisplay(const std::string& display) {
    // "1.4.2 (build 87 dev, a1b2c3d-dirty)" gives version 1.4.2, build 87, sha a1b2c3d, dirty set
    // and ci clear.
    static const std::regex pattern(R"(^(\d+\.\d+\.\d+) \(build (\d+)( dev)?, ([0-9a-fA-F]{4,40})(-dirty)?\)$)");
    std::smatch m;
    if (!std::regex_match(display, m, pattern)) return std::nullopt;
    auto build = text::parseInt64(m[2].str());
    if (!build) return std::nullopt;
    // The display text drops " dev" for CI and release builds alike, so a release build read back
    // has `ci` set and `release` clear.
    return BuildInfo(m[1].str(), *build, m[4].str(), m[5].matched, !m[3].matched, false);
}

std::string BuildInfo::display() const {
    if (fixedDisplay) return *fixedDisplay;
    return fmt::format("{} (build {}{}, {}{})", version, build, (ci || release) ? "" : " dev", sha,
                       dirty ? "-dirty" : "");
}

std::string BuildInfo::nameAndDisplay() const { return std::string(appName) + " " + display(); }

std::optional<std::string> BuildInfo::runLabel() const {
    if (!runID || runID->empty()) return std::nullopt;
    return "run " + *runID;
}

} // namespace quarn
