/*
 * Turns a picked source and a start line into a ResumePlan and hands it to the start callback. A
 * source passes through load, landed and apply; each change of source or line then goes through
 * keyChanged to build. Slow steps run on work_ with captured copies and post back to main_, where
 * the members are changed. Two guards drop late results: life_ expires when the model is closed or
 * destroyed, and generation_ moves on when the start changes. Nothing loads until open() has run.
 */
#include "QuarnUI/machine/resume/ResumeSheetModel.h"

#include "QuarnCore/JobRun/ResumeText.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

ResumeSheetModel::ResumeSheetModel(LaserController& controller, Request request, MachineOf machine, Start start,
                                   TaskQueue& main, TaskQueue& work)
    : controller_(controller), request_(std::move(request)), machine_(std::move(machine)), start_(std::move(start)),
      main_(main), work_(work) {}

// Any noun other than "laser" gets the router list. open() sizes checks_ from this, so tick n
// belongs to entry n.
const std::vector<std::string>& ResumeSheetModel::checklist() const {
    return controller_.noun() == "laser" ? ResumeText::laserChecks : ResumeText::routerChecks;
}

void ResumeSheetModel::open() {
    if (opened_) return;
    opened_ = true;
    checks_.assign(checklist().size(), false);
    if (!request_.complete) return begin();
    preparing_ = true;
    std::weak_ptr<int> life = life_;
    // Work tasks use this captured reference, not main_, because the model may be gone by the time
    // they run.
    TaskQueue& main = main_;
    // Moved, not copied: what it holds may grow with the job.
    Request request = std::move(request_);
    // Only the id stays behind, so source() finds nothing until the completed request comes back.
    request_ = Request{request.id, {}, {}, nullptr};
    work_.post([this, life, &main, request = std::move(request)]() mutable {
        const auto complete = std::move(request.complete);
        // Cleared so that the request handed back no longer carries its completion step.
        request.complete = nullptr;
        complete(request);
        main.post([this, life, request = std::move(request)]() mutable {
            if (!life.lock()) return;
            request_ = std::move(request);
            preparing_ = false;
            begin();
        });
    });
    changed();
}

void ResumeSheetModel::begin() {
    sourceID_ = request_.initial;
    load();
    keyChanged();
    changed();
}

// The pointer leads into request_.sources, so it is good only until request_ is replaced.
const ResumeSheetModel::Source* ResumeSheetModel::source() const {
    for (const auto& s : request_.sources)
        if (s.id == sourceID_) return &s;
    return nullptr;
}

void ResumeSheetModel::selectSource(const std::string& id) {
    if (id == sourceID_) return;
    sourceID_ = id;
    load();
    keyChanged();
    changed();
}

void ResumeSheetModel::load() {
    const Source* s = source();
    if (!s) return;
    // Picking the source that is already loaded keeps its program, marks and plan.
    if (loaded_ && loaded_->sourceID == s->id) return;
    // Another source's program must never start under this one's name.
    loaded_.reset();
    plan_.reset();
    loadProblem_.reset();
    // Read here, before posting, so that the work task never touches the controller.
    const auto record = controller_.fields().resumeRecord;
    std::weak_ptr<int> life = life_;
    TaskQueue& main = main_;
    // The program may have to be made first: it grows with the job, as does the scan.
    work_.post([this, life, &main, id = s->id, load = s->load, record] {
        auto program = load ? load() : std::nullopt;
        std::vector<ResumeMark> marks;
        std::optional<ResumeStop> stop;
        if (program) {
            marks = ResumePoints::boundaries(program->program);
            if (record) stop = record->stop(program->program);
        }
        main.post([this, life, id, program = std::move(program), marks = std::move(marks), stop]() mutable {
            if (life.lock()) landed(id, std::move(program), std::move(marks), stop);
        });
    });
}

void ResumeSheetModel::landed(const std::string& id, std::optional<Program> program, std::vector<ResumeMark> marks,
                              std::optional<ResumeStop> stop) {
    const Source* s = source();
    // Going from A to B and back to A queues A twice. The first A result to land is taken, the
    // second finds A loaded and is dropped, and B's is dropped because it is not the current
    // source.
    if (!s || s->id != id || (loaded_ && loaded_->sourceID == id)) return;
    if (!program) {
        // loaded_ stays empty here, so chosenLine() gives none and nothing can start.
        loadProblem_ = noLongerMatches;
        changed();
        return;
    }
    loadProblem_.reset();
    loaded_ = Loaded{id, std::move(*program), {}, std::nullopt, std::nullopt, false};
    apply(id, std::move(marks), stop);
}

void ResumeSheetModel::apply(const std::string& id, std::vector<ResumeMark> marks, std::optional<ResumeStop> stop) {
    const Source* s = source();
    if (!loaded_ || !s || loaded_->sourceID != id || s->id != id) return;
    choice_ = stop ? Choice::stopped : !marks.empty() ? Choice::boundary : Choice::line;
    std::optional<ResumeMark> passStart;
    // Walks back to the nearest mark at or before the stop, which relies on marks being in line
    // order. With marks at 10, 40 and 80, a stop at 55 gives 40. A stop at exactly 40 gives none,
    // as that pass start would be the same line as the stop.
    if (stop)
        for (auto it = marks.rbegin(); it != marks.rend(); ++it)
            if (it->line <= stop->line) {
                if (it->line < stop->line) passStart = *it;
                break;
            }
    markLine_ = marks.empty() ? std::nullopt : std::optional(marks.front().line);
    // The field is 1-based and stop->line is 0-based, so a stop at index 55 shows as 56.
    lineText_ = std::to_string(stop ? stop->line + 1 : 1);
    loaded_->marks = std::move(marks);
    loaded_->stop = stop;
    loaded_->passStart = passStart;
    // Set last: chosenLine() gives none until then, so no plan is built from half-filled data.
    loaded_->ready = true;
    keyChanged();
    changed();
}

void ResumeSheetModel::setChoice(Choice choice) {
    choice_ = choice;
    keyChanged();
    changed();
}

// The line is taken as it comes and is not looked up among the marks.
void ResumeSheetModel::pickMark(int line) {
    markLine_ = line;
    choice_ = Choice::boundary;
    keyChanged();
    changed();
}

void ResumeSheetModel::setLineText(const std::string& text) {
    lineText_ = text;
    keyChanged();
    changed();
}

void ResumeSheetModel::setCheck(std::size_t index, bool on) {
    if (index < checks_.size()) checks_[index] = on;
    changed();
}

// The new token makes every weak pointer taken so far expire, which also drops loads under way;
// the raised generation does the same for plans.
void ResumeSheetModel::close() {
    ++generation_;
    life_ = std::make_shared<int>(0);
}

// Accepts spaces or tabs at the ends and one sign. For a program of 40 lines, " +12 " gives index
// 11, while "0", "41", "-3" and "1.5" give none.
std::optional<int> ResumeSheetModel::parseLine(const std::string& text, std::size_t lineCount) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const std::string t = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::size_t at = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        at = 1;
    }
    // A lone sign has no digits and is refused. At most 18 digits are read, which a long long
    // always holds, so the sum below cannot overflow.
    if (at >= t.size() || t.size() - at > 18) return std::nullopt;
    long long n = 0;
    for (std::size_t k = at; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
        n = n * 10 + (t[k] - '0');
    }
    if (negative) n = -n;
    const long long last = std::max<long long>(1, static_cast<long long>(lineCount));
    if (n < 1 || n > last) return std::nullopt;
    return static_cast<int>(n - 1);
}

// None means that the current choice has no line, such as stopped without a known stop or typed
// text that does not parse.
std::optional<int> ResumeSheetModel::chosenLine() const {
    if (!loaded_ || !loaded_->ready) return std::nullopt;
    switch (choice_) {
    case Choice::stopped: return loaded_->stop ? std::optional(loaded_->stop->line) : std::nullopt;
    case Choice::passStart: return loaded_->passStart ? std::optional(loaded_->passStart->line) : std::nullopt;
    case Choice::boundary: return markLine_;
    case Choice::line: return parseLine(lineText_, loaded_->program.program.lines.size());
    }
    return std::nullopt;
}

std::string ResumeSheetModel::planKey() const {
    const auto line = chosenLine();
    return sourceID_ + (line ? "#" + std::to_string(*line) : std::string("-"));
}

void ResumeSheetModel::keyChanged() {
    const std::string key = planKey();
    // Two choices that lead to the same line share a key, so switching between them keeps the plan
    // or the build under way.
    if (key == key_) return;
    key_ = key;
    const long long generation = ++generation_;
    // With a valid new line the old plan_ stays until the next one lands; planIsCurrent() keeps it
    // from being started meanwhile.
    if (!loaded_ || !chosenLine()) {
        plan_.reset();
        return;
    }
    std::weak_ptr<int> life = life_;
    // Each edit that changes the key raises the generation, so of several quick edits only the
    // last timer gets past the check in build().
    if (choice_ == Choice::line)
        main_.after(typingDelay, [this, life, generation] {
            if (life.lock()) build(generation);
        });
    else
        build(generation);
}

void ResumeSheetModel::build(long long generation) {
    if (generation != generation_ || !loaded_) return;
    const auto line = chosenLine();
    if (!line) return;
    // The machine and position are read before posting, so the plan reflects them as they were
    // when the build began.
    const ResumeMachine machine = machine_(loaded_->program.safeZ, loaded_->program.plungeRate);
    const auto& status = controller_.fields().status;
    const std::optional<Vec3> current = status ? status->workPosition : std::nullopt;
    std::weak_ptr<int> life = life_;
    TaskQueue& main = main_;
    work_.post([this, life, &main, generation, program = loaded_->program.program, line = *line, machine, current,
                id = loaded_->sourceID] {
        ResumePlan plan(program, line, machine, current);
        main.post([this, life, generation, plan = std::move(plan), id] {
            // Checked again because the start may have changed while the plan was being built.
            if (!life.lock() || generation != generation_) return;
            plan_ = plan;
            planSource_ = id;
            changed();
        });
    });
}

bool ResumeSheetModel::planIsCurrent() const {
    const auto line = chosenLine();
    return plan_ && line && plan_->line == *line && loaded_ && planSource_ == loaded_->sourceID;
}

// Ticks in checks_ play no part in this test.
bool ResumeSheetModel::canStart() const {
    const auto& f = controller_.fields();
    return planIsCurrent() && f.connected && f.jobState == GrblJobState::none && !controller_.cardBusy() &&
           !controller_.inAlarm();
}

bool ResumeSheetModel::start(const std::function<void()>& dismiss) {
    const Source* s = source();
    if (!canStart() || !loaded_ || !s) return false;
    // Copies: dismissing may destroy the sheet and this model with it.
    const ResumePlan plan = *plan_;
    const StreamProgram program = loaded_->program.program;
    const Source chosen = *s;
    const Start start = start_;
    if (dismiss) dismiss();
    if (start) start(plan, program, chosen);
    return true;
}

// Passes ahead of the first toolpath share a group without one. Pass 5, toolpath 10, pass 12 and
// pass 20 give two groups: none with 5, and 10 with 12 and 20.
std::vector<ResumeSheetModel::Group> ResumeSheetModel::groups(const std::vector<ResumeMark>& marks) {
    std::vector<Group> out;
    for (const auto& m : marks) {
        if (m.kind == ResumeMark::Kind::toolpath) out.push_back({m, {}});
        else if (out.empty()) out.push_back({std::nullopt, {m}});
        else out.back().passes.push_back(m);
    }
    return out;
}

void ResumeSheetModel::changed() const {
    if (onChange) onChange();
}

} // namespace quarn
