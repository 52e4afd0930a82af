/*
 * Supplies the log channels and shortens ids, email addresses and private values to forms fit for
 * a log line or the screen. The functions return text and leave the logging to the caller. Their
 * one shared state is the switch that privateValue reads and setShowPrivate changes.
 */
#include "QuarnCore/Cloud/CloudLog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QuarnCore/Foundation/Sha256.h"

namespace quarn::CloudLog {

namespace {

std::atomic<int> showPrivateSwitch{-1}; // -1: not decided yet, read from the environment

// The result views the caller's text, which must outlive it.
std::string_view trimmedAddress(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The first character of the user part (one UTF-8 sequence), nothing when empty.
std::string firstCharacter(std::string_view user) {
    if (user.empty()) return {};
    // UTF-8 continuation bytes have the form 10xxxxxx; taking them along keeps a character whole.
    // For "é" (C3 A9) n ends at 2.
    std::size_t n = 1;
    while (n < user.size() && (static_cast<unsigned char>(user[n]) & 0xC0) == 0x80) ++n;
    return std::string(user.substr(0, n));
}

// The text must hold an "@", which both callers check: without one, substr(at) would throw. The
// last "@" splits it, so "a@b@c" becomes "a***@c".
std::string maskedWith(std::string_view text, const char* filler) {
    const auto at = text.rfind('@');
    return firstCharacter(text.substr(0, at)) + filler + std::string(text.substr(at));
}

} // namespace

const LogChannel& account() {
    static const LogChannel channel("com.quarn.app", "account");
    return channel;
}

const LogChannel& cloud() {
    static const LogChannel channel("com.quarn.app", "cloud");
    return channel;
}

std::string tag(const std::optional<std::string>& id) {
    if (!id || id->empty()) return "none";
    const auto digest = Sha256::of(*id);
    char hex[9];
    // Four bytes make eight hex digits, and the ninth char holds the terminator. Equal ids give
    // equal tags, so log lines can be matched without showing the id.
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
    return hex;
}

std::string mask(const std::optional<std::string>& email) {
    if (!email) return "(none)";
    const auto text = trimmedAddress(*email);
    if (text.empty()) return "(none)";
    if (text.find('@') == std::string_view::npos) return "***";
    return maskedWith(text, "***");
}

std::string maskForDisplay(std::string_view email) {
    const auto text = trimmedAddress(email);
    if (text.find('@') == std::string_view::npos) return std::string(text);
    return maskedWith(text, "\u2026");
}

// The first call settles an undecided switch from the environment, and later changes to the
// variable go unnoticed. If setShowPrivate ran earlier, the variable isn't read.
std::string privateValue(std::string_view value) {
    int show = showPrivateSwitch.load();
    if (show < 0) {
        const char* env = std::getenv("QUARN_LOG_PRIVATE");
        show = env && std::strcmp(env, "1") == 0 ? 1 : 0;
        showPrivateSwitch.store(show);
    }
    return show ? std::string(value) : "<private>";
}

void setShowPrivate(bool show) { showPrivateSwitch.store(show ? 1 : 0); }

} // namespace quarn::CloudLog
