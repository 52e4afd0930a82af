/*
 * Compares the settings read from the controller with the machine profile and keeps the difference
 * in f_.settingsMismatch until the user answers. Accepting copies the settings into the library's
 * machine, and declining remembers the refusal; both then clear the mismatch. A profile that only
 * lacks values is filled in first, so such gaps don't become a question.
 */
#include <algorithm>

#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

namespace {
constexpr const char* matchedNote = "Tavren now matches your laser.";
constexpr double matchedNoteSeconds = 4;
} // namespace

void LaserController::compareSettings(const GrblSettings& settings) {
    std::optional<LaserMachine> profile = hooks_.settingsProfile ? hooks_.settingsProfile() : std::nullopt;
    if (!profile) {
        f_.settingsMismatch.reset();
        return;
    }
    // A missing acceleration is learned without asking.
    if (auto filled = profile->fillingUnknowns(settings)) {
        profile = std::move(filled);
        if (hooks_.settingsFillIn) hooks_.settingsFillIn(*profile);
    }
    auto differences = profile->differences(settings);
    // A refusal is looked up by machine and settings together, so it doesn't silence the question
    // for another machine.
    if (differences.empty() || (settingsDeclines_ && settingsDeclines_->isDeclined(profile->id, settings))) {
        f_.settingsMismatch.reset();
        return;
    }
    f_.settingsMismatch = SettingsMismatch{profile->id, profile->name, settings, std::move(differences)};
}

bool LaserController::acceptLaserSettings(MachineLibrary<LaserMachine>& library) {
    if (!f_.settingsMismatch || f_.jobState != GrblJobState::none || cardBusy()) return false;
    const auto& machines = library.machines();
    const auto found = std::find_if(machines.begin(), machines.end(),
                                    [&](const LaserMachine& m) { return m.id == f_.settingsMismatch->machineID; });
    // The machine may have left the library since the comparison; then nothing is changed and the
    // mismatch stands.
    if (found == machines.end()) return false;
    LaserMachine laser = *found;
    laser.adopt(f_.settingsMismatch->settings);
    library.update(laser);
    // An accepted machine starts afresh, without its earlier refusals.
    if (settingsDeclines_) settingsDeclines_->clear(laser.id);
    f_.settingsMismatch.reset();
    f_.settingsSyncNote = matchedNote;
    std::weak_ptr<LaserController> weak = weak_from_this();
    services_.main->after(matchedNoteSeconds, [weak] {
        auto controller = weak.lock();
        // Clears only its own text, so a different note shown within the four seconds stays up.
        if (!controller || controller->f_.settingsSyncNote != matchedNote) return;
        controller->f_.settingsSyncNote.reset();
        controller->changed(Topic::settings);
    });
    changed(Topic::settings);
    return true;
}

void LaserController::declineLaserSettings() {
    if (!f_.settingsMismatch) return;
    if (settingsDeclines_) settingsDeclines_->decline(f_.settingsMismatch->machineID, f_.settingsMismatch->settings);
    f_.settingsMismatch.reset();
    changed(Topic::settings);
}

} // namespace quarn
