/*
 * Chooses the splash mode from environment variables, letting an explicit setting win over the
 * presence of launch hooks.
 */
#include "QuarnCore/Panels/SplashPolicy.h"

#include "QuarnCore/Foundation/Text.h"

extern char** environ;

namespace quarn::SplashPolicy {

Mode mode(const std::map<std::string, std::string>& environment) {
    if (auto it = environment.find(std::string(key)); it != environment.end()) {
        const std::string v = text::asciiLower(it->second);
        if (v == "hold") return Mode::hold;
        if (v == "1" || v == "true" || v == "yes" || v == "show") return Mode::show;
        if (v == "0" || v == "false" || v == "no" || v == "off") return Mode::skip;
    }
    // An unrecognised splash value also lands here, and its own name counts as a hook, so it gives
    // skip.
    for (const auto& entry : environment)
        if (isLaunchHook(entry.first)) return Mode::skip;
    return Mode::show;
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        // Entries without an equals sign are dropped; values keep any later ones, so "A=b=c"
        // stores "b=c".
        if (eq == std::string_view::npos) continue;
        out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return out;
}

Mode current() { return mode(processEnvironment()); }

} // namespace quarn::SplashPolicy
