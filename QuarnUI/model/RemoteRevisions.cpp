/*
 * Replaces the open project's content with a revision saved elsewhere, keeping the replaced state
 * as a recorded version and under an undo label. The order matters: the current project is
 * recorded before mutate swaps it, and the file is written last, so a failed write leaves the
 * loaded content on screen and ends as notSaved.
 */
#include "QuarnCore/CloudFiles/OpenDesignUpdateCard.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {

// Versions never fail a load.
void keepVersion(const VersionStore& versions, const Project& project, const std::string& data, double date,
                 const std::string& label) {
    try {
        versions.record(project, data, date, label);
        versions.prune(project.projectID);
    } catch (const std::exception&) {
    }
}

} // namespace

AppModel::RemoteLoadOutcome AppModel::loadRemoteRevision(Project loaded, const std::string& data,
                                                         const std::optional<std::string>& device, double savedAt,
                                                         const std::string& into) {
    const double at = now();
    const std::string shownDevice = OpenDesignUpdateText::device(device);
    try {
        keepVersion(versions_, project_, project_.encoded(), at, "Before update from " + shownDevice);
    } catch (const std::exception&) {
    }
    // The active layer belongs to the content about to be replaced and may not exist in the loaded
    // one.
    activeLayerID_.reset();
    mutate(OpenDesignUpdateText::undoLabel(device), [&loaded](Project& project) {
        Project content = loaded;
        // Keeps the open project's own ID, so the versions recorded before and after the swap
        // carry the same one.
        content.projectID = project.projectID;
        content.changeLog = OpenDesignUpdateRule::mergedChangeLog(project.changeLog.get(), loaded.changeLog.get(), 500);
        content.formatVersion = Project::currentFormatVersion;
        project = std::move(content);
    });
    setSelection({});
    generation().computeAllStale();
    const std::string when = OpenDesignUpdateText::time(savedAt, at, timeZone(), locale_.value_or(""));
    // The small offset dates this version after the one recorded above, though both start from the
    // same `at`.
    keepVersion(versions_, project_, data, at + 0.001, OpenDesignUpdateText::fromLabel(device, when));
    try {
        fileio::writeFileAtomically(into, data);
    } catch (const std::exception& e) {
        messages().setAlert(Messages::AlertMessage{
            Uuid::random(), "Couldn't save the loaded changes",
            std::string("They're on screen; save to keep them. ") + e.what(), std::nullopt});
        return RemoteLoadOutcome::notSaved;
    }
    // Reached only once the file holds the loaded data.
    setDirty(false);
    return RemoteLoadOutcome::saved;
}

} // namespace quarn
