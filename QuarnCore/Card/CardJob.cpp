/*
 * Runs a job from a board's memory card: it checks the space, uploads the file, verifies it,
 * deletes old uploads and asks the board to start. CardJobRunner::run does this on the calling
 * thread, reporting phases as it goes, and returns a failure or nothing once the start was
 * requested. `attempt` turns exceptions into a CardFault, which decides on a retry and on the
 * failure returned. CardFileName gives uploads a dated name that later runs recognise, and
 * CardJobText words the results for the user.
 */
#include "QuarnCore/Card/CardJob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/JobRun/JobTimeText.h"

namespace quarn {

namespace CardFileName {

// The name carries local time down to the second, so two calls within one second give the same
// name.
std::string make(Clock::time_point date) {
    const std::time_t t = Clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(CardProtocol::filePrefix) + buffer + CardProtocol::fileExtension;
}

// Reverses `make` and gives nothing for a name of another shape. Leftovers are deleted on the
// strength of this answer, so loosening a check here puts the user's own files at risk.
std::optional<Clock::time_point> date(std::string_view name) {
    CardListing::File file;
    file.name = std::string(name);
    const std::string base = file.baseName();
    const std::string prefix = CardProtocol::filePrefix, extension = CardProtocol::fileExtension;
    // The length check keeps prefix and extension from overlapping and the subtractions below from
    // wrapping around.
    if (base.rfind(prefix, 0) != 0 || base.size() < prefix.size() + extension.size()) return std::nullopt;
    if (text::asciiLower(base.substr(base.size() - extension.size())) != extension) return std::nullopt;
    const std::string middle = base.substr(prefix.size(), base.size() - prefix.size() - extension.size());
    // Eight date digits, a hyphen and six time digits make 15. With the digit check that follows,
    // stoi below cannot throw.
    if (middle.size() != 15 || middle[8] != '-') return std::nullopt;
    for (std::size_t i = 0; i < middle.size(); ++i)
        if (i != 8 && (middle[i] < '0' || middle[i] > '9')) return std::nullopt;
    auto number = [&](std::size_t at, std::size_t n) { return std::stoi(middle.substr(at, n)); };
    std::tm local{};
    local.tm_year = number(0, 4) - 1900;
    local.tm_mon = number(4, 2) - 1;
    local.tm_mday = number(6, 2);
    local.tm_hour = number(9, 2);
    local.tm_min = number(11, 2);
    local.tm_sec = number(13, 2);
    // Lets mktime work out whether daylight saving applied at that local time.
    local.tm_isdst = -1;
    const int month = local.tm_mon, day = local.tm_mday, hour = local.tm_hour, minute = local.tm_min;
    // Month "00" becomes -1 and passes here; mktime then moves it to December, and the month
    // comparison below refuses it.
    if (month > 11 || day < 1 || day > 31 || hour > 23 || minute > 59 || local.tm_sec > 59) return std::nullopt;
    // mktime normalises what it is given, so it works on a copy that is compared with the digits
    // read. 31 April comes back as 1 May, and the changed day gives it away.
    std::tm checked = local;
    const std::time_t t = std::mktime(&checked);
    if (t == static_cast<std::time_t>(-1) || checked.tm_mday != day || checked.tm_mon != month) return std::nullopt;
    return Clock::from_time_t(t);
}

// Folders, the file in `keeping` and names without a valid date are left out. So is a file dated
// in the future, as its age is negative.
std::vector<std::string> leftovers(const CardListing& listing, Clock::time_point now, const std::string& keeping) {
    std::vector<std::string> out;
    for (const auto& f : listing.files) {
        if (f.isFolder) continue;
        const std::string base = f.baseName();
        if (base == keeping) continue;
        const auto when = date(base);
        // The age must exceed the limit: at exactly 86400 seconds a file stays, at 86401 it is
        // listed.
        if (when && now - *when > std::chrono::seconds(static_cast<long>(CardProtocol::leftoverAge))) out.push_back(base);
    }
    return out;
}

} // namespace CardFileName

namespace CardJobText {

std::string toggle(const std::string& noun) { return "Run from the " + noun + "'s memory card (safe if Wi-Fi drops)"; }
std::string noCard(const std::string& device) {
    return "No memory card found, so Tavren streams the job: keep this " + device + " connected.";
}
std::string uploading(const std::string& noun, std::int64_t done, std::int64_t total) {
    // An empty job shows zero percent instead of dividing by zero.
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0;
    return "Uploading to the " + noun + "'s card\u2026 " + CardSize::text(done) + " of " + CardSize::text(total) +
           " \u00B7 " + JobTimeText::percent(fraction);
}
std::string sentTitle(const std::string& noun) { return "Sent to the " + noun; }
std::string sentText(const std::string& noun, const std::string& job) {
    return "The " + noun + " is running \u201C" + job + "\u201D from its memory card. You can close Tavren or switch "
           "Wi-Fi; the " + noun + " finishes on its own.";
}
std::string running(double fraction, std::optional<double> remaining) {
    std::string s = "Running from the card \u00B7 " + JobTimeText::percent(fraction);
    // From 60 seconds up the time is marked as an estimate; 45 seconds is shown without "about".
    if (remaining)
        s += " \u00B7 " + std::string(std::isfinite(*remaining) && *remaining >= 60 ? "about " : "") +
             JobTimeText::duration(*remaining) + " left";
    return s;
}
std::string lostContact(const std::string& noun) {
    return "Tavren lost contact with the " + noun + ". It keeps running the job from its memory card; use the " +
           noun + "'s own stop button if you need to stop it. Connect again to follow it.";
}
std::string uploadFailed(const std::string& reason) {
    return "The upload didn't finish (" + reason + "). Nothing is running.";
}
std::string full(const std::string& noun, std::int64_t free, std::int64_t needs) {
    return "The " + noun + "'s card is full (" + CardSize::text(free) + " free, the job needs " +
           CardSize::text(needs) + "). Delete files on the card or stream instead.";
}
std::string didNotStart(const std::string& noun) { return "the " + noun + " didn't start it"; }

std::string failure(const CardJobFailure& f, const std::string& noun) {
    if (auto u = f.as<CardJobFailure::UploadFailed>()) return uploadFailed(u->reason);
    if (auto full_ = f.as<CardJobFailure::Full>()) return full(noun, full_->free, full_->needs);
    if (f.as<CardJobFailure::Mismatch>()) return mismatch;
    // Reached for Cancelled, so a new kind of failure needs its own branch above or it is reported
    // as a cancel.
    return "The upload didn't finish (canceled). Nothing is running.";
}

// With the card unchanged, another try would fail the same space check.
bool canTryAgain(const CardJobFailure& f) { return !f.as<CardJobFailure::Full>(); }

} // namespace CardJobText

namespace {

// What a failed request left: the client's error, or another's text.
struct CardFault {
    // Set for a CardHTTPError; otherwise `other` holds the exception's text.
    std::optional<CardHTTPError> http;
    std::string other;

    std::string reason(const std::string& noun) const {
        return http ? http->reason(noun) : other;
    }
    // The cancelled flag outranks the error, because a cancel shuts the socket down and can
    // surface as a lost connection. An exception that isn't a CardHTTPError is returned as a lost
    // connection, while its own text comes from `reason`.
    CardJobFailure failure(const std::string& noun, bool cancelled) const {
        if (cancelled || (http && http->kind() == CardHTTPError::Kind::cancelled))
            return {CardJobFailure::Cancelled{}};
        if (http) return {CardJobFailure::UploadFailed{http->reason(noun)}};
        return {CardJobFailure::UploadFailed{CardHTTPError::connectionLost().reason(noun)}};
    }
    // Network trouble and server errors may pass, so 503 is worth another try; 404 would only be
    // refused again.
    bool retryable() const {
        if (!http) return true;
        switch (http->kind()) {
        case CardHTTPError::Kind::unreachable:
        case CardHTTPError::Kind::timedOut:
        case CardHTTPError::Kind::connectionLost: return true;
        case CardHTTPError::Kind::status: return http->statusCode() >= 500;
        default: return false;
        }
    }
};

// An empty result means success. Callers that drop the result ignore the error on purpose and look
// at what `work` left behind.
template <class Work> std::optional<CardFault> attempt(Work&& work) {
    try {
        work();
    } catch (const CardHTTPError& e) {
        return CardFault{e, {}};
    } catch (const std::exception& e) {
        return CardFault{std::nullopt, e.what()};
    }
    return std::nullopt;
}

// A steady clock, so setting the system time during an upload cannot distort the durations.
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string oneDecimal(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// Accepts a sign and then digits alone: "2048" passes, while "2 KB", "1.5" and a lone "+" do not.
bool isPlainInteger(const std::string& s) {
    std::size_t at = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    return at < s.size() && s.find_first_not_of("0123456789", at) == std::string::npos;
}

} // namespace

void CardJobRunner::log(const std::string& line) const {
    if (board.log) board.log(line);
}

// A failed delete is ignored, so it cannot replace the result that the caller is about to return.
void CardJobRunner::removeQuietly(const std::string& name) const {
    attempt([&] { board.remove(name); });
}

std::optional<CardJobFailure> CardJobRunner::run(const std::string& name, std::string_view data,
                                                 const std::shared_ptr<CardCancel>& cancel,
                                                 const std::function<void(const CardRunPhase&)>& phase) const {
    const auto size = static_cast<std::int64_t>(data.size());
    auto cancelled = [&] { return cancel && cancel->isCancelled(); };
    auto report = [&](CardRunPhase p) {
        if (phase) phase(p);
    };
    const CardJobFailure wasCancelled{CardJobFailure::Cancelled{}};

    // Space.
    std::optional<CardListing> before;
    // A failed listing doesn't stop the job: `before` stays empty and the space check is skipped.
    attempt([&] { before = board.listing(cancel); });
    if (before) {
        // Free space equal to the job's size still passes.
        if (const auto free = before->freeBytes(); free && *free < size) {
            log("Card: " + CardSize::text(*free) + " free, the job needs " + CardSize::text(size));
            return CardJobFailure{CardJobFailure::Full{*free, size}};
        }
    }
    if (cancelled()) return wasCancelled;
    report({CardRunPhase::Uploading{0, size}});

    // Upload, once more after a lost connection, a time-out or a server error.
    CardHTTPResponse uploaded;
    int number = 1;
    double started = 0;
    // With two attempts, a first failure can be retried because 1 < 2, and a second one ends the
    // loop.
    for (;; ++number) {
        started = wallSeconds();
        const auto fault = attempt([&] {
            uploaded = board.upload(name, data, cancel,
                                    [&](std::int64_t done) { report({CardRunPhase::Uploading{done, size}}); });
        });
        if (!fault) break;
        const CardJobFailure failure = fault->failure(board.noun, cancelled());
        // If the board itself couldn't be reached, this try left no file on it, and a delete would
        // only fail to connect as well.
        const bool ownHostUnreachable =
            fault->http && fault->http->kind() == CardHTTPError::Kind::unreachable && fault->http->host() == board.host;
        // Other failures may leave part of the file on the card, so it is removed before a retry
        // or a return.
        if (failure.as<CardJobFailure::Cancelled>() || !ownHostUnreachable) removeQuietly(name);
        const bool retry = number < CardProtocol::uploadAttempts && fault->retryable() && !cancelled();
        const int pause = static_cast<int>(std::lround(retryPause.count()));
        log("Card: upload " + std::to_string(number) + " failed after " + oneDecimal(wallSeconds() - started) + " s (" +
            fault->reason(board.noun) + "); " +
            (retry ? "trying once more from the start in " + std::to_string(pause) + " s" : std::string("giving up")));
        if (!retry) return failure;
        report({CardRunPhase::Uploading{0, size}});
        // The hook replaces the sleep entirely. A cancel during the sleep is noticed only when it
        // ends.
        if (pauseBeforeRetry) pauseBeforeRetry(retryPause);
        else std::this_thread::sleep_for(retryPause);
        if (cancelled()) return wasCancelled;
    }
    // The floor of one millisecond keeps the rate below from dividing by zero: 512000 bytes in 5
    // seconds give 100.0 KB/s.
    const double took = std::max(0.001, wallSeconds() - started);
    log("Card: upload " + std::to_string(number) + " took " + oneDecimal(took) + " s (" +
        oneDecimal(static_cast<double>(size) / 1024 / took) + " KB/s)");
    if (cancelled()) {
        removeQuietly(name);
        return wasCancelled;
    }

    // Verify against the card's own listing.
    report({CardRunPhase::Verifying{}});
    std::optional<CardListing> check;
    attempt([&] { check = board.listing(cancel); });
    // The listing gets a second chance; after that the reply to the upload is tried, in case it
    // holds a listing itself.
    if (!check && !cancelled()) attempt([&] { check = board.listing(cancel); });
    if (!check) check = CardListing::parse(uploaded.body);
    if (!check) {
        log(std::string("Card: verify failed: ") + CardJobText::couldNotCheck);
        // Unchecked, it may be cut short: it must not be run from the card later.
        removeQuietly(name);
        if (cancelled()) return wasCancelled;
        return CardJobFailure{CardJobFailure::UploadFailed{CardJobText::couldNotCheck}};
    }
    // Points into `check`, which must not be reassigned while `listed` is in use.
    const CardListing::File* listed = check->file(name);
    if (!listed) {
        log("Card: verify failed: " + name + " isn't listed");
        removeQuietly(name);
        return CardJobFailure{CardJobFailure::Mismatch{}};
    }
    // A plain number is taken as the exact byte count; other text, such as a size with a unit, is
    // treated as rounded.
    const bool exact = isPlainInteger(listed->sizeText);
    // Passed on as a number when it can be read as one, and otherwise as the listed text.
    Json shown = listed->sizeText;
    if (exact) {
        if (auto n = text::parseInt64(listed->sizeText)) shown = *n;
    }
    if (listed->sizeText.empty() || !CardSize::matches(shown, size)) {
        log("Card: verify failed: " + name + " is listed as " + listed->sizeText + ", sent " + std::to_string(size) +
            " bytes");
        removeQuietly(name);
        return CardJobFailure{CardJobFailure::Mismatch{}};
    }
    log("Card: verify: " + name + " listed " + listed->sizeText + ", sent " + std::to_string(size) + " bytes");
    // A rounded size cannot tell a truncated job from a whole one.
    if (size < CardProtocol::readBackLimit || !exact) {
        std::string back;
        // A failed read isn't fatal, since the listed size has already matched. A cancel can end
        // up here too, and the check after this block catches it.
        if (attempt([&] { back = board.read(name, cancel, size); })) {
            log("Card: verify: couldn't read the file back; going by the listed size");
        } else if (back != data) {
            log("Card: verify failed: " + name + " read back " + std::to_string(back.size()) +
                " bytes that differ from the " + std::to_string(size) + " sent");
            removeQuietly(name);
            return CardJobFailure{CardJobFailure::Mismatch{}};
        } else {
            log("Card: verify: read back " + std::to_string(back.size()) + " bytes, identical");
        }
    }
    // The last point where a cancel stops the job: from here on the file is started without asking
    // the token again.
    if (cancelled()) {
        removeQuietly(name);
        return wasCancelled;
    }

    // Cleaning up waits until the new file is verified, and reuses that listing instead of asking
    // the board again. Passing `name` keeps the new file out of the list.
    for (const auto& old : CardFileName::leftovers(*check, now(), name)) {
        log("Card: deleting Tavren's old upload " + old);
        removeQuietly(old);
    }

    // Start.
    if (board.dialect == CardDialect::grblHAL && startOverStream) {
        // On this path the command is only handed over: no answer is awaited, so the return below
        // doesn't prove that the board accepted it.
        const std::string command = CardDialects::streamRunCommand(name);
        log("Card: starting " + name + " on the stream: " + command);
        startOverStream(command);
    } else if (const auto fault = attempt([&] { board.start(name); })) {
        log("Card: starting " + name + " failed (" + fault->reason(board.noun) + ")");
        removeQuietly(name);
        // A failed start comes back as UploadFailed too, with the request's error as its reason.
        return fault->failure(board.noun, cancelled());
    }
    log("Card: asked the board to run " + name);
    // Means that the start was requested, not that the job has finished.
    return std::nullopt;
}

} // namespace quarn
