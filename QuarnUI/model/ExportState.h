#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QThreadPool>

#include "QuarnCore/Export/GcodeFiles.h"
#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Project/ToolChange.h"
#include "QuarnUI/model/Exports.h"

namespace quarn {

// Everything the plans and the steps depend on besides the posts and the
// estimates: the project, the results' revisions, the machines, the park and
// the export settings.
struct ExportPlanInputs {
    Project project;
    std::map<Uuid, std::uint64_t> results;
    std::vector<RouterMachine> routers;
    std::optional<Uuid> router;
    std::vector<LaserMachine> lasers;
    std::optional<Uuid> laser;
    ToolChangeSettings park;
    std::vector<std::optional<SettingValue>> settings;
    bool operator==(const ExportPlanInputs&) const = default;
};

// What the export flow keeps on the model between calls.
struct Exports::ExportState {
    std::optional<ToolChangeSettings> park;
    // Background timing: one utility thread at lower priority; waits for its
    // work when the model goes.
    QThreadPool pool;
    std::unique_ptr<JobTimeCache> times;

    struct QuickKey {
        std::uint64_t revision = 0;
        double rapidRate = 0;
        double safeZ = 0;
        bool operator==(const QuickKey&) const = default;
    };
    std::map<Uuid, std::pair<QuickKey, double>> quickEstimates;

    std::optional<ExportPlanInputs> stepsFor;
    std::vector<RunSheetStep> steps;

    // The steps' seconds with the connected controllers' limits, by step id.
    struct RetimeInputs {
        ExportPlanInputs steps;
        RouterMachine router;
        std::optional<MotionLimits> cnc, laser;
        bool operator==(const RetimeInputs&) const = default;
    };
    std::optional<RetimeInputs> retimedFor;
    std::map<std::string, double> retimed;

    // The steps of a job holding this many moves or more (a picture, a
    // pocket, tiled) are made on a worker of the background pool, and the
    // last finished ones are given until it lands; one pass at a time, a
    // changed job stops the pass under way and one more follows it. Making
    // them copies every result's moves: 83,000 cost the main thread 63 ms
    // on a busy core.
    static constexpr std::size_t backgroundStepsMoves = 20'000;
    struct StepsPass {
        std::shared_ptr<GenerationContext> running; // cancelled when superseded
        std::optional<RetimeInputs> runningFor;
        bool again = false; // the job or its estimates changed while it ran
    };
    std::size_t stepsMade = 0; // on the main thread or by a pass
    StepsPass pass;

    std::shared_ptr<GcodeFiles::FileSink> sink;
    std::function<bool(const std::string&)> trash;
    // Saved G-code is rendered and written here, one save at a time; a save
    // still writing when the model goes is finished, never cut short.
    QThreadPool savePool;
    bool saving = false;
    // Set by Stop; the save's thread looks at it between files and as it renders.
    std::shared_ptr<std::atomic<bool>> saveStop;
    // Of the save being written: files written so far, of how many (0 while its moves are made).
    std::size_t savedFiles = 0, saveFiles = 0;

    // Tests: runs as the model goes, before the wait for a save still writing.
    std::function<void()> going;

    ~ExportState() {
        if (going) going();
        savePool.waitForDone();
        pool.waitForDone();
    }
};

} // namespace quarn
