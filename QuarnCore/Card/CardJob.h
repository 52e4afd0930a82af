/*
 * Declares what sending one job to a card works with: the ways it can fail, the phases it goes
 * through, its file names and texts, and the runner itself. CardJobRunner::run takes a callback
 * for CardRunPhase values, and a failure travels as a CardJobFailure, which the Failed phase can
 * carry as well. CardJobText has the wording for both progress and failures. The two value types
 * wrap a std::variant, so two values are equal only when they hold the same alternative with the
 * same contents.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarnCore/Card/CardBoard.h"
#include "QuarnCore/Card/CardListing.h"

namespace quarn {

struct CardJobFailure {
    struct UploadFailed {
        std::string reason;
        bool operator==(const UploadFailed&) const = default;
    };
    // No member initialisers: they would keep the variant from being default-made.
    struct Full {
        std::int64_t free;
        std::int64_t needs;
        bool operator==(const Full&) const = default;
    };
    struct Mismatch {
        bool operator==(const Mismatch&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    // A default-made failure holds the first alternative, so it reads as UploadFailed with an
    // empty reason. Reordering the list changes that default.
    std::variant<UploadFailed, Full, Mismatch, Cancelled> value;
    bool operator==(const CardJobFailure&) const = default;
    // Gives null when another alternative is held, so test the pointer before reading through it.
    // It points into this object and must not outlive it.
    template <class T> const T* as() const { return std::get_if<T>(&value); }
};

struct CardRunPhase {
    struct Uploading {
        std::int64_t done;
        std::int64_t total;
        bool operator==(const Uploading&) const = default;
    };
    struct Failed {
        // Held by value, so CardJobFailure has to be defined above this struct.
        CardJobFailure failure;
        bool operator==(const Failed&) const = default;
    };
    struct Verifying {
        bool operator==(const Verifying&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    struct Stopping {
        bool operator==(const Stopping&) const = default;
    };
    // A default-made phase is Uploading with 0 done of 0 total, because std::variant
    // value-initialises its first alternative. Code that divides done by total has to allow for
    // that zero.
    std::variant<Uploading, Failed, Verifying, Running, Stopping> value;
    bool operator==(const CardRunPhase&) const = default;
    template <class T> const T* as() const { return std::get_if<T>(&value); }
    // Failed is the one phase that isn't busy; Running and Stopping count as busy, and so does a
    // default-made phase.
    bool isBusy() const { return !as<Failed>(); }
};

// Names of the jobs this application stores on a card, in local time.
namespace CardFileName {
using Clock = std::chrono::system_clock;
std::string make(Clock::time_point date);
std::optional<Clock::time_point> date(std::string_view name);
std::vector<std::string> leftovers(const CardListing& listing, Clock::time_point now, const std::string& keeping);
} // namespace CardFileName

namespace CardJobText {
std::string toggle(const std::string& noun);
inline constexpr const char* toggleCaption =
    "Tavren uploads the whole job first. After it starts you can close Tavren or switch Wi-Fi.";
std::string noCard(const std::string& device);
std::string uploading(const std::string& noun, std::int64_t done, std::int64_t total);
inline constexpr const char* checking = "Checking the upload\u2026";
inline constexpr const char* cancel = "Cancel";
std::string sentTitle(const std::string& noun);
std::string sentText(const std::string& noun, const std::string& job);
std::string running(double fraction, std::optional<double> remaining);
std::string lostContact(const std::string& noun);
std::string uploadFailed(const std::string& reason);
inline constexpr const char* mismatch = "The file on the card doesn't match what Tavren sent. Nothing is running.";
std::string full(const std::string& noun, std::int64_t free, std::int64_t needs);
inline constexpr const char* tryAgain = "Try Again";
inline constexpr const char* streamInstead = "Stream Instead";
std::string didNotStart(const std::string& noun);
inline constexpr const char* couldNotCheck = "the card's file list couldn't be read";
std::string failure(const CardJobFailure& failure, const std::string& noun);
bool canTryAgain(const CardJobFailure& failure);
} // namespace CardJobText

// Puts one job on a board's card and starts it there: space check, upload
// with one retry, verification, clean-up of old uploads, start. Blocks.
struct CardJobRunner {
    // The data members are all public and there is no constructor, so this is an aggregate: brace
    // initialisation fills the fields in declared order, and moving one changes what positional
    // initialisers set.
    CardBoard board;
    std::function<CardFileName::Clock::time_point()> now = [] { return CardFileName::Clock::now(); };
    // Empty until set, and calling an empty std::function throws std::bad_function_call.
    std::function<void(const std::string&)> startOverStream;
    // The pause before the retry; tests make it short.
    std::chrono::duration<double> retryPause{CardProtocol::retryPause};
    // Spends that pause; unset, the thread sleeps. A test cancels in it.
    std::function<void(std::chrono::duration<double>)> pauseBeforeRetry;

    // The parameter data only views the caller's bytes, so they must stay alive and unchanged
    // until this blocking call returns.
    std::optional<CardJobFailure> run(const std::string& name, std::string_view data,
                                      const std::shared_ptr<CardCancel>& cancel,
                                      const std::function<void(const CardRunPhase&)>& phase) const;

  private:
    void removeQuietly(const std::string& name) const;
    void log(const std::string& line) const;
};

} // namespace quarn
