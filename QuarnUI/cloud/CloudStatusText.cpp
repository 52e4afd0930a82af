/*
 * Turns a snapshot of cloud facts into the sentences, cards and figures that the status views
 * show, without widgets or stored state. The status line and the summary test for paused before
 * they look at the status, while the card goes by status and usage alone. A card for a state and
 * the summary for the same state are meant to be read together, so their wording has to fit. The
 * 90 % limit stands both in the card and in CloudSpaceUsed, and the two must agree.
 */
#include "QuarnUI/cloud/CloudStatusText.h"

#include <algorithm>

#include "QuarnUI/cloud/CloudDates.h"

namespace quarn {

namespace {

using Case = CloudFilesStatus::Case;

// The word for this device in the texts that name it.
constexpr const char* device = "computer";
// A middle dot with its spaces. It is a plain char pointer, so a literal beside it must be wrapped
// in std::string before the two can be added.
constexpr const char* dot = " \u00b7 ";


std::string size(std::int64_t bytes) { return CloudFilesFormat::size(bytes); }

} // namespace

namespace CloudFileCount {
// Zero takes the plural: "0 files".
std::string files(std::int64_t n) { return std::to_string(n) + " file" + (n == 1 ? "" : "s"); }
std::string filesWithVerb(std::int64_t n) { return n == 1 ? "1 file is" : std::to_string(n) + " files are"; }
} // namespace CloudFileCount

// When paused, waiting files outrank the reason for the pause: three of them give "Paused · 3
// files waiting", and the email or sign-in hint appears when nothing waits.
std::string CloudStatusLineText::text(const CloudStatusFacts& f, double now, const std::string& locale) {
    const bool waits = f.waiting >= 1;
    const std::string count = CloudFileCount::files(f.waiting);
    if (f.paused) {
        if (waits) return std::string("Paused") + dot + count + " waiting";
        return f.pausedForEmail ? std::string("Paused") + dot + "confirm your email"
                                : std::string("Paused") + dot + "sign in again";
    }
    switch (f.status.value) {
    case Case::synced:
        // A sync 59 seconds ago reads "Up to date"; from 60 seconds on the time is added. A last
        // sync later than now gives a negative age and also reads as just synced.
        if (!f.lastSynced || now - *f.lastSynced < 60) return "Up to date";
        return std::string("Up to date") + dot + CloudDates::lowerCased(CloudDates::shortText(*f.lastSynced, now, locale));
    // Syncing with nothing waiting to go up is described as a check for changes.
    case Case::syncing: return waits ? "Saving " + count + "\u2026" : "Checking for changes\u2026";
    case Case::offline: return waits ? std::string("Offline") + dot + count + " waiting" : "Offline";
    case Case::overQuota: return "Tavren Cloud is full";
    case Case::signedOut: return "Signed out";
    case Case::problem: return "Needs a look";
    }
    return {};
}

std::string CloudStatusLineText::tooltip(const CloudStatusFacts& f, double now, const std::string& locale) {
    std::string out = text(f, now, locale);
    // The live mode is left out while paused, and also when statusText has no words for it.
    if (!f.paused)
        if (const auto live = statusText(f.liveMode)) out += dot + std::string(*live);
    return out;
}

std::string CloudStatusSummary::summary(const CloudStatusFacts& f) {
    const bool waits = f.waiting >= 1;
    // Must come before the general paused branch, which would otherwise tell the user that the
    // sign-in had ended.
    if (f.paused && f.pausedForEmail) {
        std::string out = "Tavren Cloud is paused until you confirm your email address. Open the link we sent, then "
                          "sign in.";
        if (waits) out += " " + CloudFileCount::filesWithVerb(f.waiting) + " safe here and will go up after that.";
        return out;
    }
    if (f.paused) {
        const std::string ended = std::string("Tavren Cloud is paused because this ") + device + "'s sign-in ended.";
        if (!waits) return ended + " Sign in again to keep your designs on all your devices.";
        return ended + " " + CloudFileCount::filesWithVerb(f.waiting) +
               " safe here and will go up when you sign in again.";
    }
    switch (f.status.value) {
    case Case::synced:
        return "Your designs and imported files are saved to your Tavren account and show on all your devices.";
    case Case::syncing:
        return waits ? "Saving " + CloudFileCount::files(f.waiting) + " to your Tavren account\u2026"
                     : "Checking your Tavren account for changes\u2026";
    case Case::signedOut: return "Sign in to keep your designs and imported files on all your devices.";
    // These three share one reassuring line because CloudStatusCard gives each of them a card with
    // the details.
    case Case::offline:
    case Case::overQuota:
    case Case::problem: return std::string("Your work is safe on this ") + device + ".";
    }
    return {};
}

std::optional<CloudCardContent> CloudStatusCard::content(const CloudStatusFacts& f) {
    switch (f.status.value) {
    case Case::synced:
    case Case::syncing:
    case Case::signedOut: {
        // Without a positive quota there is no share to work out, and the division below must not
        // see a zero.
        if (!f.usage || f.usage->quotaBytes <= 0) return std::nullopt;
        const CloudFilesUsage& u = *f.usage;
        // With a quota of 5,000,000,000 bytes, 4,400,000,000 used is 0.88 and gives no card;
        // 4,500,000,000 is exactly the limit and gives one.
        if (double(u.usedBytes) / double(u.quotaBytes) < 0.9) return std::nullopt;
        // Use may exceed the quota while the status is still one of these three; the floor keeps
        // the text from naming a negative amount.
        std::string message = size(std::max<std::int64_t>(0, u.quotaBytes - u.usedBytes)) + " left of " +
                              size(u.quotaBytes) + ". Delete files you no longer need to make room.";
        if (u.trashBytes >= 1)
            message += " Recently deleted holds " + size(u.trashBytes) + "; deleting it there frees that space now.";
        return CloudCardContent{AdviceTone::tip, "Tavren Cloud is almost full", message, "externaldrive"};
    }
    case Case::offline: {
        const std::string message =
            f.waiting >= 1
                ? CloudFileCount::filesWithVerb(f.waiting) + " safe on this " + device +
                      " and will go up to your Tavren account when Tavren can reach the internet again."
                : "The list shows what was there last time. Files open once Tavren can reach the internet again.";
        return CloudCardContent{AdviceTone::tip, "Offline", message, "wifi.slash"};
    }
    case Case::overQuota: {
        // The quota's size is known from usage alone, so a fixed text stands in until usage has
        // arrived.
        const std::string quota = f.usage ? size(f.usage->quotaBytes) : "5 GB";
        return CloudCardContent{AdviceTone::warning, "Your Tavren Cloud is full",
                                "All " + quota + " are in use, so new files wait on this " + device +
                                    ". Nothing is deleted. Delete files you no longer need here to make room.",
                                "externaldrive.badge.exclamationmark"};
    }
    case Case::problem:
        // The message is the status's own text, so it may be in words this code did not choose.
        return CloudCardContent{AdviceTone::warning, "Tavren Cloud needs a look", f.status.text, std::nullopt};
    }
    return std::nullopt;
}

CloudCardContent CloudNoticeText::content(const CloudFilesNotice& notice) {
    using N = CloudFilesNotice::Case;
    // The kind sets tone, headline and symbol, while the message comes from the notice. A conflict
    // is just a tip because both copies survive; the other two warn.
    switch (notice.kind) {
    case N::conflict: return {AdviceTone::tip, "Both copies are kept", notice.text(), "doc.on.doc"};
    case N::tooBig: return {AdviceTone::warning, "Too big for Tavren Cloud", notice.text(), std::nullopt};
    case N::rejected: return {AdviceTone::warning, "Not saved to Tavren Cloud", notice.text(), std::nullopt};
    }
    return {};
}

CloudSpaceUsed CloudSpaceUsed::of(const CloudFilesUsage& u) {
    CloudSpaceUsed out;
    out.value = size(u.usedBytes) + " of " + size(u.quotaBytes);
    // Without a positive quota the fraction stays 0 and the warning off, though the value text is
    // still filled in.
    if (u.quotaBytes > 0) {
        const double ratio = double(u.usedBytes) / double(u.quotaBytes);
        // The cap is for the bar: 6 used of 5 is a ratio of 1.2, drawn as a full bar, while the
        // text keeps the true figures.
        out.fraction = std::min(ratio, 1.0);
        out.warn = ratio >= 0.9;
    }
    return out;
}

} // namespace quarn
