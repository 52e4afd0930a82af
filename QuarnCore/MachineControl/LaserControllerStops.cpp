/*
 * Reports a job that stopped by alarm or reset in three ways: an alert for the window, a log line
 * with the last known positions, and a notification. It also keeps copies of job programs beside
 * the resume record. Notification results and file writes finish later, in callbacks that carry
 * their own copies and don't reach back into the controller, so they can outlive it.
 */
#include <cmath>
#include <cstdio>

#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Machine/MachineStopText.h"
#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

namespace {

std::string threeAxes(const char* label, const Vec3& p) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %.3f,%.3f,%.3f", label, p.x, p.y, p.z);
    return text;
}

std::string upperFirst(std::string text) {
    // Changes only the letters a to z, so a text that begins with a digit or a multi-byte
    // character passes through intact.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace

void LaserController::jobStopped(std::optional<int> alarm) {
    const double elapsed = f_.clock.elapsed(now());
    const std::string label = f_.jobName.value_or("Job");
    std::optional<ControllerFirmware> firmware;
    if (f_.identity) firmware = f_.identity->firmware;

    const std::string reason = upperFirst(MachineStopText::reason(alarm, elapsed, firmware)) + ". ";
    f_.stopAlert = MachineStopAlert{MachineStopText::title(noun_), reason + MachineStopText::advice(alarm, noun_), now()};
    // Drops the pair from an earlier stop, so its text can't replace the message of this one.
    resetStopAlert_.reset();
    if (alarm && f_.awaitsReset) {
        // Until the reset nothing else reaches the controller; once it came, the usual advice holds.
        resetStopAlert_ = std::make_pair(reason + MachineStopText::adviceBeforeReset(*alarm, noun_), f_.stopAlert->message);
        f_.stopAlert->message = resetStopAlert_->first;
    }

    std::string detail;
    if (f_.status && f_.status->machinePosition) detail += "; " + threeAxes("last MPos", *f_.status->machinePosition);
    if (f_.status && f_.status->workPosition) detail += ", " + threeAxes("WPos", *f_.status->workPosition);
    // Leaves the count out when no total is known, so the log doesn't show 0/0.
    if (f_.total > 0) detail += "; line " + std::to_string(f_.acknowledged) + "/" + std::to_string(f_.total) + " answered";

    // Rounded before it's split: 119.6 s becomes 120 and reads "2 min 00 s". Splitting first could
    // give 60 in the seconds place.
    const long long seconds = std::llround(elapsed);
    char at[64];
    std::snprintf(at, sizeof at, " at %lld min %02lld s", seconds / 60, seconds % 60);
    const std::string cause = alarm ? "ALARM:" + std::to_string(*alarm) + " (" + Grbl::alarmText(*alarm, firmware) + ")"
                                    : std::string("the controller reset");
    note("job: \u201C" + label + "\u201D stopped: " + cause + at + detail);
    postNotification(MachineStopText::notification(noun_, alarm, elapsed, firmware));
}

void LaserController::postNotification(const std::string& body) {
    // Without a notifier the alert and the log line, both already made, are all there is.
    if (!services_.notifier) return;
    auto log = services_.eventLog;
    services_.notifier->post(body, [log, body](Notifier::Outcome outcome, const std::string& error) {
        switch (outcome) {
        case Notifier::Outcome::notAllowed:
            log("notify: notifications aren't allowed, so only the card shows");
            break;
        case Notifier::Outcome::failed:
            log("notify: not posted (" + error + ")");
            break;
        case Notifier::Outcome::posted:
            log("notify: posted \u201C" + body + "\u201D");
            break;
        }
    });
}

void LaserController::dismissStopAlert() {
    f_.stopAlert.reset();
    changed(Topic::job);
}

void LaserController::keepJobCopy(const std::vector<std::string>& lines, JobResumeStore::CopyKind kind,
                                  const std::string& name) {
    if (lines.empty() || !resumeStore_) return;
    std::size_t size = 0;
    // Counts one more byte per line for its newline, so the text is built in a single allocation.
    for (const auto& line : lines) size += line.size() + 1;
    std::string bytes;
    bytes.reserve(size);
    for (const auto& line : lines) {
        bytes += line;
        bytes += '\n';
    }
    keepJobCopy(std::move(bytes), kind, name, std::nullopt);
}

void LaserController::keepJobCopy(std::string bytes, JobResumeStore::CopyKind kind, const std::string& name,
                                  std::optional<std::string> file) {
    if (!resumeStore_ || !services_.resumeQueue) return;
    // The bytes are moved into the task, so a large program isn't copied again. The file name is
    // used only in the log line; the name of the copy comes from the key and kind.
    services_.resumeQueue->post([store = *resumeStore_, bytes = std::move(bytes), key = noun_, kind, name,
                                 file = std::move(file), log = services_.eventLog] {
        try {
            store.keepCopy(bytes, key, kind);
            std::string line = "job: kept a copy of \u201C" + name + "\u201D";
            if (file) line += " (" + *file + ")";
            line += " as Resume/" + store.copyURL(key, kind).filename().string() + ", " +
                    std::to_string(bytes.size()) + " bytes";
            log(line);
        } catch (const std::exception& error) {
            // A failed copy is only logged and doesn't reach the caller, which has already moved
            // on.
            log("job: couldn't keep a copy of \u201C" + name + "\u201D: " + error.what());
        }
    });
}

} // namespace quarn
