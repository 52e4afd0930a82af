#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Simulation/CutTimeline.h"
#include "QuarnCore/Simulation/ProgramLines.h"
#include "QuarnUI/preview/AnimatedStock.h"

namespace quarn {

class CutAnimationEngine;
struct CutProgramRender;

// The state and clock of the cut animation, on the main queue: it builds the
// timeline, the engine and the animated stock for a set of programs, plays,
// steps and scrubs the time, keeps the bit and the readout in step with it
// and asks the engine for the material of the time, one seek at a time.
class CutAnimation {
public:
    struct Readout {
        std::string program;
        std::string toolpath;
        std::string line;
        std::int64_t lineNumber = 0;
        std::string position;
        std::string feed;
        std::string moving;
        bool operator==(const Readout&) const = default;
    };

    // Gives the programs of one file to play; runs off the main queue. When
    // every render gives none, the animation says there is nothing to play.
    using Render = std::function<std::vector<CutProgram>()>;
    // Runs a build away from the main queue.
    using Spawn = std::function<void(std::function<void()>)>;
    // Runs a seek on the engine's own queue.
    using EngineRun = std::function<void(const std::shared_ptr<CutAnimationEngine>&, std::function<void()>)>;
    // Something held while playing (the platform may keep the machine awake).
    struct Activity {
        virtual ~Activity() = default;
    };
    using BeginActivity = std::function<std::unique_ptr<Activity>(const std::string& reason)>;

    static constexpr std::array<double, 11> speeds{0.25, 0.5, 1, 2, 5, 10, 25, 50, 100, 250, 1000};
    static constexpr double minSpeed = 0.25;
    static constexpr double maxSpeed = 1000;
    static constexpr double tickSeconds = 0.016;
    static constexpr double maxTickSeconds = 0.1;
    static constexpr const char* defaultEmptyMessage =
        "Nothing to animate: calculate a toolpath for this machine (and leave it ticked for Save G-code).";
    static constexpr const char* preparationFailed = "The animation couldn't be prepared: ";

    explicit CutAnimation(TaskQueue& main, Spawn spawn = detachedThreads(), EngineRun run = engineQueue(),
                          ComputeBudget budget = ComputeBudget::mac());
    ~CutAnimation();
    CutAnimation(const CutAnimation&) = delete;
    CutAnimation& operator=(const CutAnimation&) = delete;

    // Rebuilds when `key` differs from the last one; the same key does nothing.
    void load(std::vector<Render> renders, const JobSetup& job, const std::string& key, std::int64_t maxCells,
              int meshVertices, std::int64_t memoryBudget, const std::optional<std::string>& emptyMessage);
    void load(const std::vector<CutProgramRender>& renders, const JobSetup& job, const std::string& key,
              std::int64_t maxCells, int meshVertices, std::int64_t memoryBudget,
              const std::optional<std::string>& emptyMessage);

    void togglePlay();
    void step(int direction);
    void scrub(double pixels, double speed, double trackWidth);
    void nudge(double mm);

    double time() const { return time_; }
    // Held to 0…duration by the callers that jump; any change shows the state.
    void setTime(double t);
    bool playing() const { return playing_; }
    void setPlaying(bool on);
    double speed() const { return speed_; }
    // Held to 0.25…1000.
    void setSpeed(double s);
    bool microAdjust() const { return microAdjust_; }
    void setMicroAdjust(bool on);
    double duration() const { return duration_; }
    const Readout& readout() const { return readout_; }
    const std::vector<CutTimeline::Marker>& markers() const { return markers_; }
    const std::vector<std::string>& programTitles() const { return programTitles_; }
    const std::shared_ptr<AnimatedStock>& stock() const { return stock_; }
    const std::optional<std::string>& message() const { return message_; }
    bool preparing() const { return preparing_; }
    const std::string& builtKey() const { return builtKey_; }
    const CutTimeline* timeline() const { return timeline_.get(); }
    // The bit of the current program, or none yet.
    const std::shared_ptr<const std::vector<BitModel::Part>>& bit() const { return shownBit_; }
    bool engineBusy() const { return engineBusy_; }
    const std::shared_ptr<CutAnimationEngine>& engine() const { return engine_; }

    // Set by the owner before a load.
    void setStartFraction(std::optional<double> f) { startFraction_ = f; }
    void setPlayWhenReady(bool on) { playWhenReady_ = on; }
    bool playWhenReady() const { return playWhenReady_; }
    // Stops the clock now (the view went away or Simulate was switched off).
    void cancelClock();
    // Lets go of the programs, the timeline, the engine with its checkpoints
    // and the stock, and drops a build under way; the time, duration and
    // markers stay, and the next load builds again at the same moment.
    void release();

    // Any published value changed.
    std::function<void()> onChanged;
    // A patch was written into the stock.
    std::function<void()> onPatched;
    // Begins the platform's activity while playing; none by default.
    BeginActivity beginActivity;

    static Spawn detachedThreads();
    static EngineRun engineQueue();
    // Diagnostic lines "QUARN_SIMULATE: …" on standard error, only when the
    // environment holds QUARN_SIMULATE_LOG.
    static bool logClock();
    static void log(const std::string& text);

    // The readout of a state of a timeline's program; `lines` index the program's text.
    static Readout readoutFor(const CutTimeline::State& state, const CutProgram& program, const ProgramLines& lines,
                              Units units);

private:
    struct Built;
    void changed();
    void showState();
    void requestMaterial();
    void startClock();
    void tick();
    void install(const std::shared_ptr<Built>& built, const std::string& key, double fraction);
    // Nothing to play: says why and lets go of what was built.
    void showNothing(const std::optional<std::string>& emptyMessage);

    TaskQueue& main_;
    Spawn spawn_;
    EngineRun run_;
    ComputeBudget budget_;
    std::shared_ptr<bool> alive_;

    double time_ = 0;
    bool playing_ = false;
    double speed_ = 10;
    bool microAdjust_ = false;
    double duration_ = 0;
    Readout readout_;
    std::vector<CutTimeline::Marker> markers_;
    std::vector<std::string> programTitles_;
    std::shared_ptr<AnimatedStock> stock_;
    std::optional<std::string> message_;
    bool preparing_ = false;

    std::unique_ptr<Activity> activity_;
    double lastLog_ = 0;
    std::shared_ptr<const CutTimeline> timeline_;
    std::shared_ptr<CutAnimationEngine> engine_;
    std::vector<ProgramLines> programLines_;
    std::map<int, std::shared_ptr<const std::vector<BitModel::Part>>> bits_;
    std::shared_ptr<const std::vector<BitModel::Part>> shownBit_;
    int currentProgram_ = -1;
    bool engineBusy_ = false;
    std::optional<double> engineTarget_;
    TaskQueue::TimerId clock_ = 0;
    double lastTick_ = 0;
    std::uint64_t buildGeneration_ = 0;
    Units units_ = Units::millimeters;
    std::string builtKey_;
    std::optional<double> startFraction_;
    std::optional<double> pendingFraction_;
    bool playWhenReady_ = false;
};

} // namespace quarn
