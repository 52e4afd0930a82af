/*
 * Keeps a playback time over a timeline of cutting programs and brings the bit, readout and stock
 * surface into line with it. Loading builds timeline, engine and stock through spawn_, then
 * installs them on the main queue, where the members are read and written. From then on, clock
 * ticks, steps and scrubs go through setTime to showState, which sets the bit and readout at once
 * and asks the engine for the matching surface, which arrives later as a patch. Late results are
 * dropped by three checks: a weak pointer to alive_, the build generation and the identity of the
 * engine.
 */
#include "QuarnUI/preview/CutAnimation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "QuarnCore/Export/CutProgramRender.h"
#include "QuarnCore/Foundation/ProcessMemory.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Preview/CutAnimationEngine.h"
#include "QuarnCore/Simulation/GcodeMotion.h"
#include "QuarnCore/Simulation/ScrubMapping.h"

namespace quarn {

namespace {

// A number as Swift prints a Double: the shortest form, with ".0" when whole.
std::string shortestDecimal(double v) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    std::string s(buffer, end);
    // 10 comes out as "10" and becomes "10.0", while 0.5 and 1e+22 stay as they are. Without the
    // finite test, infinity would read "inf.0".
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// The format must take exactly one double; text beyond 63 characters is cut off.
std::string formatted(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

} // namespace

// Everything a build makes away from the main queue, so that installing it
// does no work that grows with the programs.
struct CutAnimation::Built {
    // Stays false when a render throws, so a failure goes to install, which knows it by the null
    // stock and shows the error.
    bool empty = false; // the renders gave no programs
    std::shared_ptr<const CutTimeline> timeline; // the engine's own
    std::shared_ptr<CutAnimationEngine> engine;
    std::shared_ptr<AnimatedStock> stock;
    std::vector<ProgramLines> lines;
    std::string error;
};

CutAnimation::CutAnimation(TaskQueue& main, Spawn spawn, EngineRun run, ComputeBudget budget)
    : main_(main), spawn_(std::move(spawn)), run_(std::move(run)), budget_(budget),
      alive_(std::make_shared<bool>(true)) {}

// alive_ goes with the object, so builds and seeks still running find their weak pointer expired
// and leave `this` alone.
CutAnimation::~CutAnimation() {
    if (clock_) main_.cancel(clock_);
}

// The environment is read once, at the first call; setting the variable later has no effect.
bool CutAnimation::logClock() {
    static const bool on = std::getenv("QUARN_SIMULATE_LOG") != nullptr;
    return on;
}

void CutAnimation::log(const std::string& text) {
    if (!logClock()) return;
    std::fprintf(stderr, "QUARN_SIMULATE: %s\n", text.c_str());
}

CutAnimation::Spawn CutAnimation::detachedThreads() {
    return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

CutAnimation::EngineRun CutAnimation::engineQueue() {
    return [](const std::shared_ptr<CutAnimationEngine>& engine, std::function<void()> work) {
        engine->queue().post(std::move(work));
    };
}

void CutAnimation::changed() {
    if (onChanged) onChanged();
}

void CutAnimation::load(const std::vector<CutProgramRender>& renders, const JobSetup& job, const std::string& key,
                        std::int64_t maxCells, int meshVertices, std::int64_t memoryBudget,
                        const std::optional<std::string>& emptyMessage) {
    std::vector<Render> programs;
    // Each render is copied into its closure, because the build runs after the caller's vector may
    // be gone.
    for (const CutProgramRender& r : renders) programs.push_back([r] { return r.render(); });
    load(std::move(programs), job, key, maxCells, meshVertices, memoryBudget, emptyMessage);
}

void CutAnimation::load(std::vector<Render> renders, const JobSetup& job, const std::string& key,
                        std::int64_t maxCells, int meshVertices, std::int64_t memoryBudget,
                        const std::optional<std::string>& emptyMessage) {
    // The key is stored before the build starts, so a failed build isn't tried again under the
    // same key until release clears it. An empty key equals the initial one and loads nothing.
    if (key == builtKey_) return;
    log(std::string("load: key changed (") + (builtKey_.empty() ? "first load" : "reload") + ")");
    builtKey_ = key;
    ++buildGeneration_; // the build under way is dropped when it arrives
    // Must come before setPlaying(false), which clears playing_; install then resumes the
    // playback.
    if (playing_) playWhenReady_ = true;
    setPlaying(false);
    units_ = job.units;
    if (renders.empty()) {
        showNothing(emptyMessage);
        return;
    }
    message_.reset();
    // The moment is carried over as a share of the duration: 30 s of 120 s gives 0.25, which
    // becomes 50 s in a new timeline of 200 s. While a build is under way, time_ and duration_
    // still belong to the earlier timeline, so the share that build was to use is passed on
    // instead.
    double fraction = 0;
    if (startFraction_)
        fraction = *startFraction_;
    else if (preparing_ && pendingFraction_)
        fraction = *pendingFraction_;
    else if (duration_ > 0)
        fraction = time_ / duration_;
    startFraction_.reset();
    pendingFraction_ = fraction;
    preparing_ = true;
    changed();

    const std::uint64_t generation = buildGeneration_;
    const std::weak_ptr<bool> alive = alive_;
    TaskQueue* main = &main_;
    const ComputeBudget budget = budget_;
    // The task works on its own copies of the arguments and reads members only once it is back on
    // the main queue.
    spawn_([=, this, renders = std::move(renders)] {
        auto built = std::make_shared<Built>();
        try {
            std::vector<CutProgram> programs;
            for (const Render& r : renders) {
                std::vector<CutProgram> p = r();
                programs.insert(programs.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
            }
            built->empty = programs.empty();
            if (!built->empty) {
                // The programs and their segments are held once, by the
                // engine's playback; the timeline shown is that one. Its last
                // holder may be a seek still running on the engine's own thread.
                built->engine = std::shared_ptr<CutAnimationEngine>(
                    new CutAnimationEngine(CutTimeline(std::move(programs), job.safeZ), job, maxCells,
                                           meshVertices, memoryBudget, budget),
                    ProcessMemory::DeleteAndGiveBack{});
                // Shares ownership with the engine but points at the timeline inside it, so
                // holding the timeline keeps the whole engine alive.
                built->timeline =
                    std::shared_ptr<const CutTimeline>(built->engine, &built->engine->playback().timeline());
                for (const CutProgram& p : built->timeline->programs()) built->lines.emplace_back(p.text);
                built->stock = std::make_shared<AnimatedStock>(*built->engine, job);
            }
        } catch (const std::exception& e) {
            built->error = e.what();
            built->stock.reset();
        }
        if (alive.expired()) return;
        main->post([=, this] {
            // The generation differs when another load or a release came after this build began;
            // its result is then discarded.
            if (alive.expired() || generation != buildGeneration_) return;
            if (built->empty)
                showNothing(emptyMessage);
            else
                install(built, key, fraction);
        });
    });
}

// Clearing engine_ also makes a seek in flight drop its patch. builtKey_ stays, so loading the
// same key again does nothing.
void CutAnimation::showNothing(const std::optional<std::string>& emptyMessage) {
    timeline_.reset();
    engine_.reset();
    stock_.reset();
    shownBit_.reset();
    bits_.clear();
    engineBusy_ = false;
    engineTarget_.reset();
    duration_ = 0;
    markers_.clear();
    programTitles_.clear();
    message_ = emptyMessage ? *emptyMessage : std::string(defaultEmptyMessage);
    // A cancelled build must not leave the spinner behind.
    preparing_ = false;
    changed();
}

void CutAnimation::install(const std::shared_ptr<Built>& built, const std::string&, double fraction) {
    // After a failure the timeline, engine and stock of an earlier build stay in place; only the
    // message and the preparing flag change.
    if (!built->stock) {
        preparing_ = false;
        message_ = std::string(preparationFailed) + built->error;
        changed();
        return;
    }
    timeline_ = built->timeline;
    engine_ = built->engine;
    // A seek still running on the old engine must not hold up the new one.
    engineBusy_ = false;
    engineTarget_.reset();
    programLines_ = std::move(built->lines);
    bits_.clear();
    shownBit_.reset();
    // No program has index -1, so showState fetches a bit even if the new program has the same
    // index as the old one.
    currentProgram_ = -1;
    markers_ = timeline_->markers();
    programTitles_.clear();
    for (const CutProgram& p : timeline_->programs()) programTitles_.push_back(p.title);
    duration_ = timeline_->duration();
    stock_ = built->stock;
    preparing_ = false;
    // Set directly, because setTime returns early on an equal time and a new stock at time 0 would
    // then show no state. showState needs timeline_ and stock_, so both are assigned before it.
    time_ = fraction * duration_;
    showState();
    requestMaterial();
    if (playWhenReady_) {
        playWhenReady_ = false;
        setPlaying(true);
    }
    changed();
}

void CutAnimation::setTime(double t) {
    if (t == time_) return;
    time_ = t;
    showState();
    changed();
}

// Switching off leaves the timer running until its next tick sees playing_ false and ends it. The
// activity lasts as long as activity_ holds it.
void CutAnimation::setPlaying(bool on) {
    if (on == playing_) return;
    playing_ = on;
    log(std::string("playing -> ") + (on ? "true" : "false") + " at t=" + shortestDecimal(time_));
    if (on) {
        if (beginActivity) activity_ = beginActivity("Playing the cutting animation");
        startClock();
    } else {
        activity_.reset();
    }
    changed();
}

void CutAnimation::setSpeed(double s) {
    // std::clamp would pass NaN through, so NaN keeps the current speed; 5000 is held to 1000.
    const double held = std::clamp(std::isnan(s) ? speed_ : s, minSpeed, maxSpeed);
    if (held == speed_) return;
    speed_ = held;
    changed();
}

void CutAnimation::setMicroAdjust(bool on) {
    if (on == microAdjust_) return;
    microAdjust_ = on;
    changed();
}

void CutAnimation::startClock() {
    // A timer from before a pause may not have ticked yet; without the cancel, two would drive the
    // time. Resetting lastTick_ keeps the pause from counting as elapsed time.
    if (clock_) main_.cancel(clock_);
    lastTick_ = main_.uptime();
    clock_ = main_.every(tickSeconds, [this] { tick(); });
}

// Leaves playing_ as it is; release therefore calls setPlaying(false) first.
void CutAnimation::cancelClock() {
    if (!clock_) return;
    main_.cancel(clock_);
    clock_ = 0;
    log("clock: ended canceled=true");
}

void CutAnimation::release() {
    setPlaying(false);
    cancelClock();
    // Has to run before preparing_ is cleared below. An unfinished build hands on the share it was
    // given, since time_ doesn't reflect it yet.
    if (preparing_ && pendingFraction_)
        startFraction_ = pendingFraction_;
    else if (duration_ > 0)
        startFraction_ = time_ / duration_;
    ++buildGeneration_;
    builtKey_.clear();
    preparing_ = false;
    timeline_.reset();
    engine_.reset();
    stock_.reset();
    shownBit_.reset();
    bits_.clear();
    programLines_.clear();
    currentProgram_ = -1;
    engineBusy_ = false;
    engineTarget_.reset();
    changed();
}

void CutAnimation::tick() {
    auto end = [this] {
        main_.cancel(clock_);
        clock_ = 0;
        log("clock: ended canceled=false");
    };
    if (!playing_) {
        log("clock: not playing");
        end();
        return;
    }
    const double now = main_.uptime();
    const double elapsed = now - lastTick_;
    lastTick_ = now;
    // At speed 10, a tick of 0.016 s advances the time by 0.16 s. After a stall of 3 s the cap
    // lets it advance by 1 s, not 30.
    const double next = time_ + std::min(elapsed, maxTickSeconds) * speed_;
    if (next >= duration_) {
        setTime(duration_);
        setPlaying(false);
        end();
        return;
    }
    setTime(next);
    if (logClock() && main_.wallClock() - lastLog_ > 0.5) {
        lastLog_ = main_.wallClock();
        std::fprintf(stderr, "QUARN_SIMULATE: t=%.1f playing=%d wall=%.2f\n", time_, playing_ ? 1 : 0, lastLog_);
    }
}

void CutAnimation::togglePlay() {
    // Play pressed at the end starts over from 0; the tolerance absorbs rounding.
    if (!playing_ && time_ >= duration_ - 0.000001) setTime(0);
    setPlaying(!playing_);
}

void CutAnimation::step(int direction) {
    if (!timeline_) return;
    const std::optional<std::size_t> index = timeline_->segmentIndex(time_);
    if (!index) return;
    setPlaying(false);
    const CutTimeline::Segment s = timeline_->segment(*index);
    // Zero counts as backwards too. With segments starting at 0, 4 and 9 s, a step back from 6
    // goes to 4; at a segment's own start it goes to the start of the one before. A step forward
    // from 6 goes to the end of that segment, never past the duration.
    if (direction < 1) {
        if (std::abs(s.startTime - time_) <= 0.000001 && *index > 0)
            setTime(timeline_->segment(*index - 1).startTime);
        else
            setTime(s.startTime);
    } else {
        setTime(std::min(s.startTime + s.motion.seconds, duration_));
    }
}

void CutAnimation::scrub(double pixels, double speed, double trackWidth) {
    if (!timeline_) return;
    setPlaying(false);
    setTime(ScrubMapping::time(time_, pixels, speed, trackWidth, *timeline_, microAdjust_));
}

void CutAnimation::nudge(double mm) {
    if (!timeline_) return;
    setPlaying(false);
    // Goes from time to distance along the path, adds the millimetres and converts back, so a
    // negative value moves backwards.
    setTime(timeline_->timeAtDistance(timeline_->distance(time_) + mm));
}

CutAnimation::Readout CutAnimation::readoutFor(const CutTimeline::State& state, const CutProgram& program,
                                               const ProgramLines& lines, Units units) {
    Readout r;
    const bool laser = program.tool.isLaser();
    r.program = program.title;
    r.toolpath = state.toolpath >= 0 && static_cast<std::size_t>(state.toolpath) < program.toolpathNames.size()
                     ? program.toolpathNames[static_cast<std::size_t>(state.toolpath)]
                     : "Start";
    // state.line counts from 0 and the readout from 1; a negative line leaves the text empty, and
    // -1 shows as 0.
    r.lineNumber = state.line + 1;
    if (state.line >= 0)
        r.line = text::trim(lines.line(program.text, static_cast<std::size_t>(state.line)), " \t\r\n\v\f");
    // Takes the program's offset out again: with an offset of 10, a stock position of 25 reads 15.
    // The rapid test below uses the stock's own z, where 0 is the material top.
    const Vec3 p(state.position.x - program.offset.x, state.position.y - program.offset.y,
                 state.position.z - program.offset.z);
    r.position = "X " + units.format(p.x) + "  Y " + units.format(p.y);
    if (!laser) r.position += "  Z " + units.format(p.z);
    switch (state.kind) {
    case MotionSegment::Kind::rapid:
        r.moving = !laser && state.position.z < -0.000001 ? "Rapid in the material" : "Rapid";
        break;
    case MotionSegment::Kind::cut:
        if (laser)
            r.moving = state.power > 0 ? "Burning " + std::to_string(std::lround(state.power * 100)) + "%" : "Moving";
        else
            r.moving = "Cutting";
        // Feeds are in mm/min, so 1270 reads "50.0 in/min". Rapids and dwells leave the feed
        // empty.
        r.feed = units == Units::inches ? formatted("%.1f", state.feed / 25.4) + " in/min"
                                        : formatted("%.0f", state.feed) + " mm/min";
        break;
    case MotionSegment::Kind::dwell: r.moving = "Waiting"; break;
    }
    return r;
}

void CutAnimation::showState() {
    if (!timeline_ || !stock_) return;
    const std::optional<CutTimeline::State> state = timeline_->state(time_);
    if (!state) return;
    const CutProgram& program = timeline_->programs()[static_cast<std::size_t>(state->program)];
    if (state->program != currentProgram_) {
        currentProgram_ = state->program;
        // Bits are kept by program index, so returning to a program reuses its meshes instead of
        // making them again.
        auto& bit = bits_[currentProgram_];
        if (!bit) bit = std::make_shared<const std::vector<BitModel::Part>>(BitModel::make(program.tool));
        shownBit_ = bit;
    }
    stock_->bitPosition = {static_cast<float>(state->position.x), static_cast<float>(state->position.y),
                           static_cast<float>(state->position.z)};
    stock_->beamOn = state->power > 0;
    static const ProgramLines noLines;
    const auto index = static_cast<std::size_t>(state->program);
    Readout r = readoutFor(*state, program, index < programLines_.size() ? programLines_[index] : noLines, units_);
    if (r != readout_) readout_ = std::move(r);
    requestMaterial();
}

void CutAnimation::requestMaterial() {
    if (!engine_) return;
    // While a seek runs, only the wish for another is noted. If the time passes 1.2 and reaches
    // 1.4 during a seek to 1.0, the next seek goes straight to 1.4.
    engineTarget_ = time_;
    if (engineBusy_) return;
    engineBusy_ = true;
    const double at = time_;
    engineTarget_.reset();
    const std::shared_ptr<CutAnimationEngine> engine = engine_;
    const std::weak_ptr<bool> alive = alive_;
    TaskQueue* main = &main_;
    run_(engine, [=, this] {
        std::optional<SurfacePatch> patch = engine->seek(at);
        if (alive.expired()) return;
        main->post([=, this, patch = std::move(patch)] {
            // The captured pointer keeps the old engine alive, so a new one can't share its
            // address. The busy flag is left alone here, as it now belongs to the new engine's
            // seeks.
            if (alive.expired() || engine_ != engine) return;
            if (patch && stock_) {
                stock_->apply(*patch);
                if (onPatched) onPatched();
            }
            // Cleared even when there was no patch, and before the call below, which would
            // otherwise return without starting a seek.
            engineBusy_ = false;
            if (engineTarget_ && *engineTarget_ != at) requestMaterial();
        });
    });
}

} // namespace quarn
