/*
 * Estimates how long a job's G-code runs by rendering it through the post into a clock, and keeps
 * the seconds under a hash of the program's inputs. gcodeSeconds builds that hash and a factory
 * for the work; the cache then answers at once, computes in place, keeps the work for replay or
 * hands it to the background. While a large program is under way the caller gets a quick sum of
 * its toolpaths' own estimates. Background results are posted back to the main thread, where the
 * shared state is changed without a lock.
 */
#include "QuarnCore/Export/JobTimes.h"

#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/JobRun/JobTimeEstimate.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

JobTimeCache::JobTimeCache(Executor background, Poster main)
    : background_(std::move(background)), main_(std::move(main)) {}

// Leaves both executors empty. That works because an engaged deferred_, even with an empty list,
// marks a worker's cache and makes seconds return before it would reach background_.
JobTimeCache::JobTimeCache(std::unordered_map<std::size_t, double> values) : deferred_(std::vector<Deferred>{}) {
    state_->values = std::move(values);
}

void JobTimeCache::replay(JobTimeCache& into) {
    if (!deferred_) return;
    // Goes through the normal request path of the main cache, so a hash it already holds or has
    // pending costs no second run. The worker's own pending set is left alone, and a hash still in
    // it is not queued again.
    for (Deferred& d : *deferred_) into.seconds(d.hash, d.moves, std::move(d.compute), d.slot);
    deferred_->clear();
}

std::optional<double> JobTimeCache::seconds(std::size_t h, std::size_t moves, std::function<double()> compute) {
    // A plain compute cannot notice the stop flag, so the flag is ignored. On the background path
    // the missing slot puts the hash into kept, and slots that move on do not stop it.
    return seconds(
        h, moves, [compute = std::move(compute)](const std::atomic<bool>&) -> std::optional<double> { return compute(); },
        std::nullopt);
}

void JobTimeCache::State::claim(std::optional<std::size_t> slot, std::size_t h) {
    if (!slot) {
        // Nothing can supersede a request without a slot, so its hash is protected from slots that
        // move on. The caller must have put h into pending first, or this test would miss it.
        if (pending.count(h)) kept.insert(h);
        return;
    }
    const auto it = slots.find(*slot);
    const std::optional<std::size_t> old = it == slots.end() ? std::nullopt : std::optional(it->second);
    slots[*slot] = h;
    if (!old || *old == h || !pending.count(*old) || kept.count(*old)) return;
    // This slot already points at h, so a match is another slot still waiting for the old hash. If
    // slots 1 and 2 both ask for A and 1 moves to B, A runs on; once 2 moves as well, A is
    // stopped.
    for (const auto& [other, asked] : slots)
        if (asked == *old) return;
    // The running task holds this same flag, so its result is dropped. Taking the hash out of
    // pending lets a later request start it afresh with a new flag.
    stops[*old]->store(true);
    stops.erase(*old);
    pending.erase(*old);
}

std::optional<double> JobTimeCache::seconds(std::size_t h, std::size_t moves, Compute compute,
                                            std::optional<std::size_t> slot) {
    // This factory moves compute out and so works once, which is enough: each path through the
    // overload below calls make at most once.
    return seconds(h, moves, MakeCompute([&compute] { return std::move(compute); }), slot);
}

std::optional<double> JobTimeCache::seconds(std::size_t h, std::size_t moves, const MakeCompute& make,
                                            std::optional<std::size_t> slot) {
    State& s = *state_;
    if (!s.values.empty()) {
        if (const auto it = s.values.find(h); it != s.values.end()) {
            s.claim(slot, h);
            return it->second;
        }
        // Reached after a miss, so the first unknown hash empties the whole map once it holds 257
        // entries or more. Pending work is untouched and stores into the emptied map.
        if (s.values.size() > maxEntries) s.values.clear();
    }
    // 4999 moves are timed here, 5000 go on to the background. Claiming the slot also stops its
    // earlier background run, which is out of date by now.
    if (moves < backgroundMoves) {
        s.claim(slot, h);
        const std::atomic<bool> never{false};
        const double v = make()(never).value_or(0);
        s.values[h] = v;
        return v;
    }
    // The insert doubles as the test for work already under way: a second request for the same
    // hash starts nothing and just records who asked.
    if (!s.pending.insert(h).second) {
        s.claim(slot, h);
        return std::nullopt;
    }
    if (deferred_) {
        deferred_->push_back({h, moves, make(), slot});
        return std::nullopt;
    }
    // Each run has its own flag. If a hash is stopped and then asked for again, the old task still
    // sees its flag set and cannot store in place of the new run.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    s.stops[h] = stop;
    s.claim(slot, h);
    std::weak_ptr<State> weak = state_;
    auto onChange = [this, weak] {
        // The cache may be gone by the time the result arrives.
        if (weak.lock() && this->onChange) this->onChange();
    };
    // make is called here, before this function returns, because a factory may refer to its
    // caller's locals. The task holds only the finished compute and a weak pointer to the state.
    background_([compute = make(), weak, h, stop, main = main_, onChange]() mutable {
        // Superseded before it started: nothing to do.
        if (stop->load()) return;
        const std::optional<double> v = compute(*stop);
        main([weak, h, v, stop, onChange] {
            const auto state = weak.lock();
            // Tested again on the main thread, since a newer request may have stopped this run
            // after compute finished but before the result arrived.
            if (!state || stop->load() || !v) return;
            state->pending.erase(h);
            state->stops.erase(h);
            state->kept.erase(h);
            state->values[h] = *v;
            // Comes last, so a listener that asks for h again finds it stored and no longer
            // pending.
            onChange();
        });
    });
    return std::nullopt;
}

namespace JobTimes {

namespace {

void addChange(Hasher& h, const std::optional<ToolChange>& c) {
    h.add(c.has_value());
    if (!c) return;
    h.add(c->position.x).add(c->position.y).add(c->position.z).add(c->nextTool).add(c->floor).add(c->laserModule);
    h.add(c->nextTile);
}

void addLimits(Hasher& h, const std::optional<MotionLimits>& l) {
    h.add(l.has_value());
    if (!l) return;
    for (const Vec3& v : {l->maxRate, l->acceleration}) h.add(v.x).add(v.y).add(v.z);
    h.add(l->junctionDeviation).add(l->arcTolerance).add(l->linkBytesPerSecond).add(l->plannerBlocks);
}

void addMove(Hasher& h, const Move* m) {
    h.add(m != nullptr);
    if (m) h.addHashed(*m);
}

} // namespace

// Any input that alters the written program has to be folded in here, otherwise the time stored
// for one program would be returned for another.
std::size_t key(const JobSetup& job, const std::vector<PostToolpath>& items, const PostProcessor& post,
                const std::optional<ToolChange>& toolChange, std::optional<double> clearedFloor, double rapidRate,
                const std::vector<PostProcessor::BitSection>* sections, const std::optional<MotionLimits>& limits) {
    Hasher h;
    h.add(std::int64_t(items.size()));
    for (const PostToolpath& it : items) {
        const auto& m = it.result.moves;
        // Kept figures hold the samples, so a picture's lines are not decoded for them.
        const MoveFigures* f = m.summary();
        const auto moveAt = [&](std::size_t i) -> std::optional<Move> {
            if (m.empty()) return std::nullopt;
            if (f) return i == 0 ? f->first : i == m.size() - 1 ? f->last : f->middle;
            return m[i];
        };
        // Ten moves give the samples 0, 5 and 9; a single move is sampled three times. With no
        // moves size() - 1 wraps round, but moveAt returns none before it uses the index.
        for (const std::size_t i : {std::size_t{0}, m.size() / 2, m.size() - 1}) {
            const std::optional<Move> one = moveAt(i);
            addMove(h, one ? &*one : nullptr);
        }
    }
    for (const PostToolpath& it : items) h.add(std::int64_t(it.result.moves.size()));
    h.addHashed(post);
    h.addHashed(job);
    addChange(h, toolChange);
    h.add(clearedFloor);
    for (const PostToolpath& it : items) h.addHashed(it.spec);
    h.add(rapidRate);
    const std::size_t n = sections ? sections->size() : 0;
    h.add(std::int64_t(n));
    for (std::size_t i = 0; i < n; ++i)
        h.add(std::int64_t((*sections)[i].toolpaths.size())).add((*sections)[i].toolNumber);
    for (std::size_t i = 0; i < n; ++i) addChange(h, (*sections)[i].toolChange);
    addLimits(h, limits);
    return h.value();
}

std::optional<double> programSeconds(const JobSetup& job, const std::vector<PostToolpath>& items,
                                     const PostProcessor& post, const std::optional<ToolChange>& toolChange,
                                     std::optional<double> clearedFloor, double rapidRate,
                                     const std::vector<PostProcessor::BitSection>* sections,
                                     const std::optional<MotionLimits>& limits, const std::atomic<bool>& stop) {
    struct Stopped {};
    ProgramClock clock(rapidRate, std::nullopt, Vec3(0, 0, job.safeZ), post.dwellsInMilliseconds(), post.units,
                       limits);
    const PostProcessor::TextSink sink = [&](std::string_view piece) {
        // The sink returns nothing, so throwing is how it abandons a render midway. The check runs
        // once per piece of text, and relaxed order is enough because the flag guards no other
        // data.
        if (stop.load(std::memory_order_relaxed)) throw Stopped{};
        clock.add(piece);
    };
    try {
        // The sections carry their own toolpaths and tool changes, so items, toolChange and
        // clearedFloor are not passed on this path.
        if (sections) post.renderOneFileTo(sink, job, *sections);
        else post.renderTo(sink, job, items, toolChange, clearedFloor, 1);
    } catch (const Stopped&) {
        return std::nullopt;
    }
    return clock.total();
}

double gcodeSeconds(JobTimeCache& cache, const JobSetup& job, const std::vector<PostToolpath>& items,
                    const PostProcessor& post, const std::optional<ToolChange>& toolChange,
                    std::optional<double> clearedFloor, double rapidRate,
                    const std::vector<PostProcessor::BitSection>* sections,
                    const std::optional<MotionLimits>& limits, std::string_view slot) {
    if (items.empty()) return 0;
    std::size_t moves = 0;
    for (const PostToolpath& it : items) moves += it.result.moves.size();
    // The compute function may run in the background: it owns copies, made
    // only when it is to run (a stored or pending time needs none).
    const auto make = [&]() -> JobTimeCache::Compute {
        std::optional<std::vector<PostProcessor::BitSection>> bits;
        if (sections) bits = *sections;
        return [job, items, post, toolChange, clearedFloor, rapidRate, bits, limits](const std::atomic<bool>& stop) {
            return programSeconds(job, items, post, toolChange, clearedFloor, rapidRate, bits ? &*bits : nullptr,
                                  limits, stop);
        };
    };
    // A request without a slot name stays slotless, and later requests do not stop it.
    std::optional<std::size_t> slotHash;
    // Two callers timing different programs in one slot would stop each other for ever.
    if (!slot.empty()) slotHash = Hasher().add(slot).add(post.id).add(limits.has_value()).value();
    const auto v = cache.seconds(key(job, items, post, toolChange, clearedFloor, rapidRate, sections, limits), moves,
                                 JobTimeCache::MakeCompute(make), slotHash);
    if (v) return *v;
    double quick = 0;
    for (const PostToolpath& it : items) quick += it.result.estimatedSeconds(job.safeZ, rapidRate);
    return quick;
}

double gcodeSeconds(JobTimeCache& cache, const ExportFile& file, const PostProcessor& post, double rapidRate,
                    const std::optional<MotionLimits>& limits, std::string_view caller) {
    std::optional<std::vector<PostProcessor::BitSection>> sections;
    if (!file.bitParts.empty()) sections = file.sections();
    const std::string slot = std::string(caller) + " " + file.stepID;
    // The file's own program and its module part use different slot names. In a shared slot the
    // second request would supersede the first each time. Either figure may still be a quick sum
    // while the other is fully timed.
    double total = gcodeSeconds(cache, file.job, file.items, post, file.toolChange, file.clearedFloor, rapidRate,
                                sections ? &*sections : nullptr, limits, slot);
    if (file.laserPart)
        total += gcodeSeconds(cache, file.laserPart->job, file.laserPart->items, file.laserPart->post, std::nullopt,
                              std::nullopt, rapidRate, nullptr, limits, slot + " module part");
    return total;
}

double routerRapidRate(const ExportContext& c, const PostProcessor& post) {
    if (const auto r = JobOutputMachines::routerChoice(c).machine) return r->rapidRate;
    return post.dialect == PostProcessor::Dialect::nextWave ? RouterMachine::nextWaveShark().rapidRate
                                                            : RouterMachine::generic().rapidRate;
}

double estimatedSeconds(const ExportContext& c, const ToolpathResult& result) {
    double rate = 5080;
    if (result.tool.isLaser()) {
        const auto laser = JobOutputMachines::laserChoice(c).machine;
        rate = laser ? laser->rapidRate : 6000;
    }
    return result.estimatedSeconds(c.project.job.safeZ, rate);
}

} // namespace JobTimes

} // namespace quarn
