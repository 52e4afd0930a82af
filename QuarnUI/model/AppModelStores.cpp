// The user's stores the model makes at start-up and keeps for the process.
#include <chrono>
#include <cmath>

#include <QPointer>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

namespace {

// The clock's wall time counts from 2001-01-01 00:00:00 UTC.
std::chrono::system_clock::time_point storeMoment(double wallClock) {
    // The clock's zero as seconds since 1970, which is where system_clock counts from. A wallClock
    // of 0.9 becomes 978307200.9 and floors to 978307200, the first second of 2001.
    constexpr double referenceDate = 978307200;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(std::floor(wallClock + referenceDate))));
}

std::string brokenToolsTitle(std::size_t count) {
    return count == 1 ? "Removed 1 broken tool" : "Removed " + std::to_string(count) + " broken tools";
}

} // namespace

void AppModel::makeStores(const std::optional<std::string>& toolLibraryFile) {
    const std::filesystem::path file =
        toolLibraryFile ? std::filesystem::path(*toolLibraryFile) : ToolLibrary::defaultURL(paths_.appData);
    // The library gets a function that reads the model's clock at the moment of each call, not a
    // time fixed at start-up.
    toolLibrary_ = std::make_unique<ToolLibrary>(file, settings_, [this] { return storeMoment(now()); }, timeZone());
    // The pointer turns null when the model is destroyed, so a callback that outlives it does
    // nothing.
    QPointer<AppModel> self(this);
    toolLibrary_->onChange = [self] {
        if (self) self->notify(Topic::Stores);
    };
    toolLibrary_->onProblem = [self](const ToolLibrary::Problem& problem) {
        if (self) self->setAlert(AlertMessage{Uuid::random(), problem.title, problem.message, std::nullopt});
    };

    // The constructor ran before onProblem was set, so what it found wrong while loading is asked
    // for here.
    const auto& removed = toolLibrary_->removedImpossible();
    if (!removed.empty()) {
        std::string names;
        // The separator goes before each name once there is text already: "A", then "A, B".
        for (const auto& name : removed) names += (names.empty() ? "" : ", ") + name;
        std::string message = "These bits had sizes no router bit has (over 4 inches across), because the vendor's "
                              "database stored millimeters as inches: " +
                              names + ". The correct sizes are still in the library's imperial folders.";
        if (const auto& backup = toolLibrary_->removedBackup())
            message += " The library as it was is saved in " + backup->string() + ".";
        alert_ = AlertMessage{Uuid::random(), brokenToolsTitle(removed.size()), message, std::nullopt};
    } else if (!toolLibrary_->loadProblems().empty()) {
        // One alert can be shown, so the first load problem stands for the rest, and removed tools
        // take precedence over it.
        const auto& problem = toolLibrary_->loadProblems().front();
        alert_ = AlertMessage{Uuid::random(), problem.title, problem.message, std::nullopt};
    }
}

} // namespace quarn
