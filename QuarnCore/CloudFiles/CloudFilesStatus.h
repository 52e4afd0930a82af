#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace quarn {

// The engine's one-word state; `problem` carries the text shown to the user.
struct CloudFilesStatus {
    enum class Case { synced, syncing, offline, overQuota, signedOut, problem };
    Case value = Case::synced;
    std::string text; // `problem` only

    static CloudFilesStatus synced() { return {Case::synced, {}}; }
    static CloudFilesStatus syncing() { return {Case::syncing, {}}; }
    static CloudFilesStatus offline() { return {Case::offline, {}}; }
    static CloudFilesStatus overQuota() { return {Case::overQuota, {}}; }
    static CloudFilesStatus signedOut() { return {Case::signedOut, {}}; }
    static CloudFilesStatus problem(std::string text) { return {Case::problem, std::move(text)}; }

    // Any failure of a sync as a status.
    static CloudFilesStatus of(const std::exception_ptr& error);

    bool operator==(const CloudFilesStatus&) const = default;
};

// A message for the user, kept until the driver takes it.
struct CloudFilesNotice {
    enum class Case { conflict, tooBig, rejected };
    Case kind = Case::rejected;
    std::string name;
    std::string copyName;                  // conflict
    std::optional<std::string> otherDevice; // conflict
    std::int64_t bytes = 0;                // tooBig
    std::string message;                   // rejected

    static CloudFilesNotice conflict(std::string name, std::string copyName, std::optional<std::string> otherDevice);
    static CloudFilesNotice tooBig(std::string name, std::int64_t bytes);
    static CloudFilesNotice rejected(std::string name, std::string message);

    std::string id() const;
    std::string headline() const;
    std::string text() const;

    bool operator==(const CloudFilesNotice&) const = default;
};

namespace CloudFilesFormat {
// "250 MB" for 262,144,000: 1 KB is 1,024 bytes.
std::string size(std::int64_t bytes);
} // namespace CloudFilesFormat

// The driver's poll timing, backing off after failed syncs. Dates are seconds since 2001.
struct CloudSyncSchedule {
    static constexpr double poll = 60;
    static constexpr double maxBackoff = 600;
    static constexpr double refreshDebounce = 5;
    static constexpr double afterUpload = 2;
    static constexpr double tick = 15;

    std::int64_t failures = 0;
    std::optional<double> lastAttempt;

    double delay() const;
    void started(double at) { lastAttempt = at; }
    void recordSuccess() { failures = 0; }
    void recordFailure() { ++failures; }
    bool pollDue(double at) const;
    bool refreshDue(double at) const;
    static bool pollPaused(bool signedIn, bool inBackground, bool allWindowsMinimizedOrHidden, bool screenLocked);

    bool operator==(const CloudSyncSchedule&) const = default;
};

} // namespace quarn
