/*
 * Turns sync failures into a status the user can see, words the notices about single files, and
 * times the next sync attempt. CloudFilesStatus::of sorts an exception by its type first and, for
 * a CloudError, by status and code. A notice is built by one of three factories, and its kind then
 * picks the wording. The schedule is plain arithmetic on the failure count and the last start
 * time, with the current time passed in by the caller.
 */
#include "QuarnCore/CloudFiles/CloudFilesStatus.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Foundation/ByteCount.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn {

namespace {

constexpr const char* serverDown =
    "The Tavren server couldn't take your files just now. They're safe on this device and will go up later.";

// Without the last extension, as path functions take it off.
std::string withoutExtension(const std::string& name) {
    // Only the last dot counts: "plan.v2.pdf" becomes "plan.v2". A leading dot is part of the
    // name, so ".env" stays whole instead of becoming empty.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

} // namespace

CloudFilesStatus CloudFilesStatus::of(const std::exception_ptr& error) {
    // Rethrowing is how the type behind an exception_ptr is found. A null pointer gives a problem
    // with empty text.
    try {
        if (error) std::rethrow_exception(error);
        return problem("");
    } catch (const TransportError&) {
        return offline();
    } catch (const CancelledError&) {
        return offline();
    } catch (const CloudError& e) {
        if (e.status == 401) return signedOut();
        if (e.code == CloudError::emailUnverifiedCode) return signedOut();
        // Has to come before the check for 500 and above, or a 507 would be shown as a server
        // failure instead of a full account.
        if (e.status == 507 || e.code == "quota_exceeded" || e.code == "over_quota" || e.code == "quota")
            return overQuota();
        if (e.status >= 500) return problem(serverDown);
        // Status 0 counts as offline, except with code "unreadable", which goes on to show its own
        // message.
        if (e.status == 0 && e.code != "unreadable") return offline();
        return problem(e.message);
    } catch (const std::exception& e) {
        return problem(e.what());
    } catch (...) {
        return problem("Unknown error.");
    }
}

// Fields that belong to the other kinds keep their defaults, so two notices with the same content
// compare equal.
CloudFilesNotice CloudFilesNotice::conflict(std::string name, std::string copyName,
                                            std::optional<std::string> otherDevice) {
    CloudFilesNotice notice;
    notice.kind = Case::conflict;
    notice.name = std::move(name);
    notice.copyName = std::move(copyName);
    notice.otherDevice = std::move(otherDevice);
    return notice;
}

CloudFilesNotice CloudFilesNotice::tooBig(std::string name, std::int64_t bytes) {
    CloudFilesNotice notice;
    notice.kind = Case::tooBig;
    notice.name = std::move(name);
    notice.bytes = bytes;
    return notice;
}

CloudFilesNotice CloudFilesNotice::rejected(std::string name, std::string message) {
    CloudFilesNotice notice;
    notice.kind = Case::rejected;
    notice.name = std::move(name);
    notice.message = std::move(message);
    return notice;
}

// Built from the content, so a repeated notice gets the same id. The size and the other device are
// left out: two tooBig notices for one name share an id even if the sizes differ.
std::string CloudFilesNotice::id() const {
    switch (kind) {
    case Case::conflict: return "conflict:" + name + ":" + copyName;
    case Case::tooBig: return "tooBig:" + name;
    case Case::rejected: return "rejected:" + name + ":" + message;
    }
    return {};
}

std::string CloudFilesNotice::headline() const {
    switch (kind) {
    case Case::conflict: return "Both copies are kept";
    case Case::tooBig: return "Too big for Tavren Cloud";
    case Case::rejected: return "Not saved to Tavren Cloud";
    }
    return {};
}

std::string CloudFilesNotice::text() const {
    switch (kind) {
    case Case::conflict:
        return "\u201c" + withoutExtension(name) + "\u201d was also changed on " +
               otherDevice.value_or("another device") + "; both copies are kept. Yours is \u201c" +
               withoutExtension(copyName) + "\u201d.";
    case Case::tooBig:
        // The limit is a literal equal to the default of CloudFilesLimits::maxFileBytes and reads
        // "250 MB"; a change there does not reach this text.
        return "\u201c" + name + "\u201d is " + CloudFilesFormat::size(bytes) + "; files up to " +
               CloudFilesFormat::size(262'144'000) + " go to your account. It's safe on this device.";
    case Case::rejected: return "\u201c" + name + "\u201d stays on this device only. " + message;
    }
    return {};
}

std::string CloudFilesFormat::size(std::int64_t bytes) { return fileByteCountBinary(bytes); }

// Doubles the wait with each failure up to the cap: 60, 120, 240, 480, then 600 seconds, since 960
// is over maxBackoff. The clamp keeps the exponent between 0 and 10 however long the failures go
// on.
double CloudSyncSchedule::delay() const {
    const auto m = std::clamp<std::int64_t>(failures, 0, 10);
    return std::min(poll * std::pow(2.0, double(m)), maxBackoff);
}

// Due at once when nothing was attempted yet. The wait runs from the start of the last attempt, so
// after two failures the next poll comes 240 seconds after that start.
bool CloudSyncSchedule::pollDue(double at) const { return !lastAttempt || at - *lastAttempt >= delay(); }

// Ignores the failure count: a refresh only has to keep 5 seconds from the last start, even while
// polling has backed off to 600.
bool CloudSyncSchedule::refreshDue(double at) const { return !lastAttempt || at - *lastAttempt >= refreshDebounce; }

bool CloudSyncSchedule::pollPaused(bool signedIn, bool inBackground, bool allWindowsMinimizedOrHidden,
                                   bool screenLocked) {
    return !signedIn || inBackground || allWindowsMinimizedOrHidden || screenLocked;
}

} // namespace quarn
