/*
 * Simulates a Grbl-family controller on a clock that moves only when a caller passes in a time.
 * Received bytes queue on wire_ with arrival times; take sorts them into realtime commands, acted
 * on at once, and line text in rx_, which lines hands to execute one line at a time. G-code and
 * jogs become timed blocks in planner_, and replies go through emit into outgoing_ until step
 * delivers them to output_. Pending work is held as due times, and advance steps through these in
 * order, so a run with the same calls and times repeats exactly. A line that cannot finish yet
 * stays in current_ and is tried again on later steps.
 */
#include "FakeGrbl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace quarn::fake {

namespace {

// Magnitudes that would round to zero are flattened first, because printf would give -0.0004 as
// "-0.000"; here it prints "0.000".
std::string fakeNumber(double v) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.3f", std::abs(v) < 0.0005 ? 0.0 : v);
    return buffer;
}

// Positions are held in millimetres and scale converts them on the way out: with 25.4, an axis at
// 50.8 prints as "2.000".
std::string fakeTriple(const FakeGrbl::Position& p, double scale) {
    return fakeNumber(p[0] / scale) + "," + fakeNumber(p[1] / scale) + "," + fakeNumber(p[2] / scale);
}

struct FakeWord {
    char letter;
    double value;
    std::string text;
};

// Grbl's own reading of a line: spaces dropped, upper case, comments skipped.
std::optional<std::vector<FakeWord>> fakeWords(const std::string& line) {
    // An empty result is valid and differs from nullopt: a line holding only a comment has no
    // words and is answered "ok", while nullopt makes the caller answer error:1.
    std::vector<FakeWord> words;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
        if (c == ' ' || c == '\t') { ++i; continue; }
        if (c == '(') {
            while (i < line.size() && line[i] != ')') ++i;
            // Steps over the closing bracket. With an unclosed comment this leaves i one past the
            // size, which the loop's "<" test still ends on.
            ++i;
            continue;
        }
        if (c == ';') break;
        if (c < 'A' || c > 'Z') return std::nullopt;
        ++i;
        std::size_t start = i;
        // There is no exponent form: "X1E3" splits into X1 and a separate word E3, which gcode
        // then rejects as an unknown letter.
        while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '.' ||
                                   line[i] == '-' || line[i] == '+'))
            ++i;
        // A letter with no number after it, such as the G in "GX1", spoils the whole line.
        if (start == i) return std::nullopt;
        std::string number = line.substr(start, i - start);
        words.push_back({c, std::strtod(number.c_str(), nullptr), number});
    }
    return words;
}

// Unlike fakeWords this keeps comments, so they count towards the line length in execute. "$j=g91
// x1 f100" becomes "$J=G91X1F100", the form dollar compares against.
std::string fakeStripped(const std::string& line) {
    std::string out;
    for (char c : line)
        if (c != ' ' && c != '\t') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

FakeGrbl::FakeGrbl(Options options, Output output) : o_(options), output_(std::move(output)) {
    const char* defaults[][2] = {{"0", "10"},    {"1", "25"},    {"2", "0"},     {"3", "0"},     {"4", "0"},
                                 {"5", "0"},     {"6", "0"},     {"10", "1"},    {"11", "0.010"}, {"12", "0.002"},
                                 {"13", "0"},    {"20", "0"},    {"21", "0"},    {"22", "0"},    {"23", "0"},
                                 {"24", "25.000"}, {"25", "500.000"}, {"26", "250"}, {"27", "1.000"}, {"30", "1000"},
                                 {"31", "0"},    {"32", "0"},    {"100", "250.000"}, {"101", "250.000"},
                                 {"102", "250.000"}, {"110", "500.000"}, {"111", "500.000"}, {"112", "500.000"},
                                 {"120", "10.000"}, {"121", "10.000"}, {"122", "10.000"}, {"130", "200.000"},
                                 {"131", "200.000"}, {"132", "200.000"}};
    // Values stay as text, so $$ gives back "0.010" exactly as it was set, with no rounding
    // through a double.
    for (auto& d : defaults) settings_[std::atoi(d[0])] = d[1];
}

// Only sets the due time; step sends the banner when the clock gets there. With deafUntilBoot,
// receive drops incoming bytes until then.
void FakeGrbl::boot(double at) { bootAt_ = at; }

// The key is the raw line text, so spacing and case must match what is sent. Without always, the
// error is given once and later copies of the line run normally.
void FakeGrbl::errorOn(const std::string& line, int code, bool always) { errors_[line] = {code, always}; }
void FakeGrbl::alarmOn(const std::string& line, int code) { alarms_[line] = code; }
// Advancing first lets motion and replies due before now finish, so the alarm stops the machine
// where it really is at that time. A machine already in alarm is left as it is.
void FakeGrbl::tripLimit(double now) {
    advance(now);
    if (base_ == Base::alarm) return;
    alarm(1, clock_);
}
// Like the two faults below, this is keyed by exact text and erased when it fires, so setting it
// twice before the line arrives still costs one "ok".
void FakeGrbl::loseOkFor(const std::string& line) { lostOks_[line] = true; }
void FakeGrbl::duplicateOkFor(const std::string& line) { duplicateOks_[line] = true; }
void FakeGrbl::resetOn(const std::string& line) { resets_[line] = true; }

int FakeGrbl::alarmsRaised(int code) const {
    auto it = alarmsRaised_.find(code);
    return it == alarmsRaised_.end() ? 0 : it->second;
}

// The second advance delivers the line before returning when output is not paced; a paced line
// stays queued until its last byte is due.
void FakeGrbl::say(const std::string& line, double now) {
    advance(now);
    emit(line, now);
    advance(now);
}

// bytesIn_ records what was sent even when the machine is deaf and drops it.
void FakeGrbl::receive(const std::string& bytes, double now) {
    advance(now);
    bytesIn_ += bytes;
    if (o_.deafUntilBoot && bootAt_) return;
    for (unsigned char b : bytes) {
        double at = now;
        // Bytes follow one another at the wire's speed, and wireFree_ carries the backlog over to
        // the next call. With byteSeconds 0.001 and an idle wire at 1.0, three bytes arrive at
        // 1.001, 1.002 and 1.003.
        if (o_.paced) {
            at = std::max(now, wireFree_) + o_.byteSeconds;
            wireFree_ = at;
        }
        wire_.emplace_back(at, b);
    }
    advance(now);
}

// Each due time that step acts on must be considered here too, or advance would jump past it.
std::optional<double> FakeGrbl::nextEventAt() const {
    std::optional<double> next;
    auto consider = [&](std::optional<double> t) {
        if (t && (!next || *t < *next)) next = t;
    };
    consider(bootAt_);
    if (!wire_.empty()) consider(wire_.front().first);
    if (!outgoing_.empty()) consider(outgoing_.front().first);
    consider(holdUntil_);
    consider(restoreUntil_);
    consider(homeUntil_);
    consider(jogCancelUntil_);
    consider(dwellUntil_);
    // The time already run before a hold is taken off: a 10 s block with 4 s of progress, resumed
    // at 20, ends at 26.
    if (blockStarted_ && !planner_.empty()) consider(*blockStarted_ + planner_.front().seconds - blockProgress_);
    return next;
}

// The next event is looked up afresh each time round, since a step can schedule new ones before
// now. Step must use up the event it was called for, or this loop would find it again and never
// end.
void FakeGrbl::advance(double now) {
    while (true) {
        auto t = nextEventAt();
        if (!t || *t > now) break;
        // An event can be due earlier than the clock, so the larger time is used to keep the clock
        // from running backwards.
        step(std::max(*t, clock_));
    }
    clock_ = std::max(clock_, now);
}

// The order within one instant matters: output leaves, bytes are taken, timers expire, the running
// block ends, and only then are lines read and a block started, so these see the new state.
void FakeGrbl::step(double t) {
    clock_ = t;
    if (bootAt_ && *bootAt_ <= t) {
        bootAt_.reset();
        banner(t);
    }
    while (!outgoing_.empty() && outgoing_.front().first <= t) {
        auto text = std::move(outgoing_.front().second);
        outgoing_.pop_front();
        // Text queued before the unplug is lost as well; it is still popped so that the queue
        // empties.
        if (!unplugged_ && output_) output_(text);
    }
    while (!wire_.empty() && wire_.front().first <= t) {
        const unsigned char b = wire_.front().second;
        wire_.pop_front();
        take(b, t);
    }
    if (holdUntil_ && *holdUntil_ <= t) {
        holdUntil_.reset();
        // Motion runs at full rate until the hold completes, then the elapsed time is saved and
        // the block stopped. The test covers a block that ended during the deceleration, which
        // leaves nothing to save.
        if (blockStarted_) {
            blockProgress_ += t - *blockStarted_;
            blockStarted_.reset();
        }
        holdComplete_ = true;
    }
    // The door state ends here, not at the "~" that began the restore, so reports show the restore
    // while it lasts.
    if (restoreUntil_ && *restoreUntil_ <= t) {
        restoreUntil_.reset();
        door_ = false;
        base_ = planner_.empty() ? Base::idle : Base::run;
        if (!planner_.empty() && !blockStarted_) blockStarted_ = t;
    }
    if (jogCancelUntil_ && *jogCancelUntil_ <= t) {
        jogCancelUntil_.reset();
        // Must come before the planner is cleared: position() works out the point reached from the
        // front block, and without that block it would return the place where the jog began.
        position_ = position();
        planner_.clear();
        blockStarted_.reset();
        blockProgress_ = 0;
        base_ = Base::idle;
    }
    // The $H line has waited in current_ since homing began and gets its "ok" now. Homing leaves
    // the machine at zero on all three axes.
    if (homeUntil_ && *homeUntil_ <= t) {
        homeUntil_.reset();
        position_ = {0, 0, 0};
        base_ = Base::idle;
        if (current_) {
            answer(*current_, "ok", t);
            current_.reset();
        }
    }
    // As with homing, the line that asked for the dwell is answered only at its end.
    if (dwellUntil_ && *dwellUntil_ <= t) {
        dwellUntil_.reset();
        base_ = Base::idle;
        if (current_) {
            answer(*current_, "ok", t);
            current_.reset();
        }
    }
    if (blockStarted_ && !planner_.empty() && *blockStarted_ + planner_.front().seconds - blockProgress_ <= t)
        finishBlock(t);
    // Runs on every step, which is how a line waiting for planner room or an empty planner gets
    // its next try.
    lines(t);
    startBlock(t);
}

// Realtime bytes never enter rx_, so they work even when the buffer is full or a line is waiting.
// Bytes from 0x80 up count as commands except on grbl09, where they are dropped.
void FakeGrbl::take(unsigned char b, double t) {
    const bool extended = o_.firmware != Firmware::grbl09;
    if (b == '?' || b == '!' || b == '~' || b == 0x18 || (extended && b >= 0x80)) {
        realtime_.push_back(b);
        realtime(b, t);
        return;
    }
    if (b >= 0x80) return;
    // A byte that does not fit is lost and counted, and the bytes around it stay. A sender that
    // overruns the buffer can so lose a line ending and have two lines run together.
    if (static_cast<int>(rx_.size()) >= o_.receiveBuffer) {
        ++overflows_;
        return;
    }
    rx_ += static_cast<char>(b);
    highWater_ = std::max(highWater_, static_cast<int>(rx_.size()));
}

void FakeGrbl::realtime(unsigned char b, double t) {
    // After a limit alarm Grbl 1.1h loops until a reset and acts on nothing else, not even "?".
    if (criticalAlarm_ && b != 0x18) return;
    switch (b) {
    case '?':
        status(t);
        return;
    case '!':
        if (door_) return;
        // A positive count swallows that many holds, one each; a negative one is never counted
        // down and swallows every hold.
        if (lostHolds_ != 0) {
            if (lostHolds_ > 0) --lostHolds_;
            return;
        }
        // A hold during a jog cancels it and drops the queued blocks, so there is nothing for "~"
        // to resume. A second "!" does not push the stop time back.
        if (base_ == Base::jog) {
            if (!jogCancelUntil_) jogCancelUntil_ = t + o_.jogCancelSeconds;
        } else if (base_ == Base::run) {
            base_ = Base::hold;
            holdComplete_ = false;
            holdUntil_ = t + o_.decelerationSeconds;
        } else if (base_ == Base::idle) {
            // Nothing is moving, so the hold is complete at once and "~" can end it straight away.
            base_ = Base::hold;
            holdComplete_ = true;
        }
        return;
    case '~':
        // With the door state on, "~" counts only once motion has stopped and the door is shut,
        // and it starts the restore rather than the motion.
        if (door_) {
            if (base_ == Base::hold && holdComplete_ && !doorOpen_ && !restoreUntil_)
                restoreUntil_ = t + o_.doorRestoreSeconds;
            return;
        }
        // A hold that is still slowing down ignores "~". Restarting sets only blockStarted_;
        // blockProgress_ keeps the part of the block already run.
        if ((base_ == Base::hold && holdComplete_) || base_ == Base::programPause || base_ == Base::tool) {
            base_ = planner_.empty() ? Base::idle : Base::run;
            if (!planner_.empty() && !blockStarted_) blockStarted_ = t;
        }
        return;
    case 0x18: {
        // A reset in motion loses the position, so it raises alarm 3. A completed hold is at rest
        // and resets without one.
        const bool moving = base_ == Base::run || base_ == Base::jog || base_ == Base::home ||
                            (base_ == Base::hold && !holdComplete_);
        reset(t, moving);
        return;
    }
    case 0x84:
        suspendForDoor(t);
        return;
    case 0x85:
        if (base_ == Base::jog && !jogCancelUntil_) jogCancelUntil_ = t + o_.jogCancelSeconds;
        return;
    case 0xA3:
        // Idle is enough here: step ends with startBlock, which begins any block queued during the
        // tool wait.
        if (o_.firmware == Firmware::grblHAL && base_ == Base::tool) base_ = Base::idle;
        return;
    default:
        return;
    }
}

void FakeGrbl::openDoor(double now) {
    advance(now);
    suspendForDoor(now);
}

// doorOpen_ is the switch and door_ the suspended state. They part when the door is shut but "~"
// has not yet been sent, or when the door opens in a state that cannot be suspended.
void FakeGrbl::suspendForDoor(double t) {
    doorOpen_ = true;
    if (door_) return;
    door_ = true;
    restoreUntil_.reset();
    if (base_ == Base::run || (base_ == Base::hold && !holdComplete_)) {
        base_ = Base::hold;
        holdComplete_ = false;
        // A hold already slowing down keeps its own end time.
        if (!holdUntil_) holdUntil_ = t + o_.decelerationSeconds;
    } else if (base_ == Base::idle || base_ == Base::hold) {
        base_ = Base::hold;
        holdComplete_ = true;
    } else {
        door_ = false; // an alarm, homing or a jog: nothing to suspend here
    }
}

// Shutting the door moves nothing; the state goes from Door:1 to Door:0 and waits for "~".
void FakeGrbl::closeDoor(double t) {
    advance(t);
    doorOpen_ = false;
}

void FakeGrbl::runFile(std::vector<std::string> lines, std::string name, bool reportsProgress) {
    card_ = CardFile{std::move(lines), std::move(name), reportsProgress, 0};
    // Started by hand because advance steps only when an event is due, and an idle machine has
    // none.
    this->lines(clock_);
    startBlock(clock_);
}

// Works through input until a line must wait or nothing complete is left. Lines from the card go
// first, so serial lines stay in rx_ until the file's last line has been taken. A critical alarm
// stops all reading.
void FakeGrbl::lines(double t) {
    while (!criticalAlarm_) {
        if (current_) {
            if (!execute(*current_, t)) return;
            current_.reset();
            continue;
        }
        if (card_ && card_->next < card_->lines.size()) {
            const std::string text = card_->lines[card_->next++];
            fileLinesRun_.push_back(text);
            // The record index is the largest size_t, which fails answer's range check, so a card
            // line never touches lines_.
            current_ = Pending{text, t, static_cast<std::size_t>(-1), true};
            continue;
        }
        // Either character ends a line, so "G0\r\n" gives "G0" and then an empty line, and each
        // gets its own answer.
        const auto end = rx_.find_first_of("\r\n");
        if (end == std::string::npos) return;
        std::string text = rx_.substr(0, end);
        rx_.erase(0, end + 1);
        lines_.push_back({text, t, std::nullopt});
        current_ = Pending{text, t, lines_.size() - 1};
    }
}

// True means the line is done with; false keeps it in current_ to be run again from the top. A
// false return must therefore leave nothing behind that a second run would repeat, or must set a
// timer that the first test catches.
bool FakeGrbl::execute(Pending& line, double t) {
    if (dwellUntil_ || homeUntil_) return false;
    const std::string cleaned = fakeStripped(line.text);
    if (resets_.count(line.text)) {
        // reset empties current_, which line refers to, so the entry is erased first and line is
        // not used afterwards.
        resets_.erase(line.text);
        reset(t, false);
        return true;
    }
    // The line itself gets no "ok" here; the ALARM text is what the sender sees.
    if (auto it = alarms_.find(line.text); it != alarms_.end()) {
        const int code = it->second;
        alarms_.erase(it);
        alarm(code, t);
        // The line that went past the travel is answered once a reset ends the alarm's loop.
        if (criticalAlarm_) owedOk_ = line;
        return true;
    }
    if (auto it = errors_.find(line.text); it != errors_.end() && (!it->second.used || it->second.always)) {
        it->second.used = true;
        answer(line, "error:" + std::to_string(it->second.code), t);
        // On grblHAL an error sticks: each later line that gets as far as the test below is
        // refused with the same code until an empty line clears it.
        if (o_.firmware == Firmware::grblHAL) halError_ = it->second.code;
        return true;
    }
    if (halError_) {
        if (cleaned.empty()) {
            halError_.reset();
            answer(line, "ok", t);
        } else {
            answer(line, "error:" + std::to_string(*halError_), t);
        }
        return true;
    }
    if (cleaned.empty()) {
        answer(line, "ok", t);
        return true;
    }
    // The length is taken without spaces, and reaching the limit is already too long: with
    // lineBuffer 80, 79 characters pass and 80 give error:11.
    if (static_cast<int>(cleaned.size()) >= o_.lineBuffer) {
        answer(line, "error:11", t);
        return true;
    }
    // Comes before the check-mode and alarm tests, so $C can leave check mode and $X or $H can end
    // an alarm.
    if (cleaned[0] == '$') return dollar(line, t);
    // In check mode Grbl parses a line and runs nothing of it.
    if (base_ == Base::check) {
        answer(line, "ok", t);
        return true;
    }
    // Grbl locks G-code out in an alarm and while a jog runs.
    if (base_ == Base::alarm || base_ == Base::jog) {
        answer(line, "error:9", t);
        return true;
    }
    return gcode(line, t);
}

// Everything is read into locals first. The error and waiting returns come before the modal
// members are written, so a refused line changes no modes and a waiting one can be parsed again
// from scratch.
bool FakeGrbl::gcode(Pending& line, double t) {
    auto words = fakeWords(line.text);
    if (!words) {
        answer(line, "error:1", t);
        return true;
    }
    std::optional<double> axis[3];
    bool dwell = false, pause = false, tool = false, programEnd = false, nonMotionAxes = false;
    std::optional<double> p, l;
    bool setData = false, setG92 = false, clearG92 = false, machineCoordinates = false;
    int system = system_;
    int motion = motion_;
    bool absolute = absolute_, inches = inches_;
    double feed = feed_;
    std::set<int> groups;
    for (const auto& w : *words) {
        switch (w.letter) {
        case 'G': {
            // Codes are held times ten to keep the decimal ones whole: G92.1 becomes 921 and G38.3
            // becomes 383. Rounding absorbs the binary error of the fraction.
            const int g = static_cast<int>(std::lround(w.value * 10));
            if (o_.strictModal) {
                if (g == 640) {
                    answer(line, "error:20", t);
                    return true;
                }
                // Two codes of one group on a line give error:21, as in "G0 G1". Group 0 stands
                // for codes not checked for this.
                const int group = g == 0 || g == 10 || g == 20 || g == 30 || g == 800 ? 1
                                  : g == 200 || g == 210                            ? 6
                                  : g == 900 || g == 910                            ? 3
                                  : g == 170 || g == 180 || g == 190                ? 2
                                  : g == 930 || g == 940                            ? 5
                                                                                    : 0;
                if (group != 0 && !groups.insert(group).second) {
                    answer(line, "error:21", t);
                    return true;
                }
            }
            switch (g) {
            case 0: case 10: case 20: case 30: motion = g / 10; break;
            case 40: dwell = true; break;
            case 200: inches = true; break;
            case 210: inches = false; break;
            case 900: absolute = true; break;
            case 910: absolute = false; break;
            case 100: setData = nonMotionAxes = true; break;
            case 920: setG92 = nonMotionAxes = true; break;
            case 921: clearG92 = true; break;
            // Axis words beside these codes are not a target, so "G28 X0" is answered "ok" and
            // queues no move.
            case 280: case 300: nonMotionAxes = true; break;
            case 530: machineCoordinates = true; break;
            case 540: case 550: case 560: case 570: case 580: case 590: system = (g - 540) / 10; break;
            case 170: case 180: case 190: case 610: case 640: case 400: case 490: case 800: case 911: case 930:
            case 940: case 281: case 301: case 431: case 383:
                break;
            default:
                answer(line, "error:20", t);
                return true;
            }
            break;
        }
        case 'M': {
            const int m = static_cast<int>(std::lround(w.value));
            // A tool change is known only to grblHAL; for the other firmwares M6 falls through to
            // error:20.
            if (m == 0 || m == 1) pause = true;
            else if (m == 2 || m == 30) programEnd = true;
            else if (m == 6 && o_.firmware == Firmware::grblHAL) tool = true;
            else if (m != 3 && m != 4 && m != 5 && m != 7 && m != 8 && m != 9) {
                answer(line, "error:20", t);
                return true;
            }
            break;
        }
        case 'X': axis[0] = w.value; break;
        case 'Y': axis[1] = w.value; break;
        case 'Z': axis[2] = w.value; break;
        case 'F': feed = w.value; break;
        case 'P': p = w.value; break;
        case 'L': l = w.value; break;
        // Accepted but not used. Without the arc words, G2 and G3 run as a straight block to their
        // end point.
        case 'S': case 'T': case 'N': case 'I': case 'J': case 'K': case 'R': break;
        default:
            answer(line, "error:20", t);
            return true;
        }
    }
    const bool hasAxes = axis[0] || axis[1] || axis[2];
    const bool moves = hasAxes && !nonMotionAxes && !dwell;
    if (setData) {
        if (!p || !l || (*l != 2 && *l != 20)) {
            answer(line, "error:28", t);
            return true;
        }
        if (*p < 0 || *p > 6) {
            answer(line, "error:29", t);
            return true;
        }
    }
    if ((setData || setG92) && !hasAxes) {
        answer(line, "error:26", t);
        return true;
    }
    // Grbl writes G10's offsets to EEPROM only once the planner has emptied.
    if ((dwell || pause || tool || programEnd || setData) && !planner_.empty()) return false;
    // The line goes unanswered until a block finishes. That is the flow control a sender feels:
    // replies stop, and further bytes pile up in rx_.
    if (moves && static_cast<int>(planner_.size()) >= o_.plannerBlocks) return false;
    motion_ = motion;
    absolute_ = absolute;
    inches_ = inches;
    feed_ = feed;
    const double units = inches ? 25.4 : 1;
    if (system != system_) offsetChanged_ = true;
    system_ = system;
    if (setData) {
        // P0 means the active system, which may have been chosen earlier on this same line. P1 to
        // P6 map to indices 0 to 5, G54 to G59.
        auto& data = systems_[*p == 0 ? system_ : static_cast<int>(std::lround(*p)) - 1];
        // L2 stores the value itself; L20 stores the offset that makes the present place read as
        // the value. At machine X 50 with no G92, "L20 X10" stores 40. The planner is empty by
        // now, so position_ is exact.
        for (int i = 0; i < 3; ++i)
            if (axis[i]) data[i] = *l == 2 ? *axis[i] * units : position_[i] - g92_[i] - *axis[i] * units;
        offsetChanged_ = true;
    }
    if (setG92) {
        // G92 does not wait for the planner, so it counts from the end of the queue, where the
        // next move will start. With that at 50 and a system offset of 20, "G92 X0" stores 30.
        const Position at = planner_.empty() ? position_ : planner_.back().to;
        for (int i = 0; i < 3; ++i)
            if (axis[i]) g92_[i] = at[i] - systems_[system_][i] - *axis[i] * units;
        offsetChanged_ = true;
    }
    if (clearG92) {
        g92_ = {0, 0, 0};
        offsetChanged_ = true;
    }
    if (dwell) {
        // The modes are already stored, and dwellUntil_ keeps execute from running the line a
        // second time while it waits.
        base_ = Base::dwell;
        dwellUntil_ = t + std::max(p.value_or(0), 0.0);
        return false; // answered when the dwell ends
    }
    if (moves) {
        const Position from = planner_.empty() ? position() : planner_.back().to;
        Position to = from;
        const double scale = inches ? 25.4 : 1;
        const Position offset = machineCoordinates ? Position{0, 0, 0} : workOffset();
        // Absolute targets add the work offset, incremental ones do not: in inches, X1 with an
        // offset of 10 goes to 35.4 in absolute mode, or 25.4 past the last target in incremental.
        for (int i = 0; i < 3; ++i)
            if (axis[i]) to[i] = absolute ? *axis[i] * scale + offset[i] : from[i] + *axis[i] * scale;
        double seconds = o_.blockSeconds;
        if (o_.blocksFromFeed) {
            const double length = std::hypot(to[0] - from[0], to[1] - from[1], to[2] - from[2]);
            // Rates are in millimetres a minute, so 100 mm at F600 takes 10 s. The floor of 1
            // prevents a division by zero when no feed has been set.
            const double rate = motion == 0 ? 5000.0 : std::max(feed * (inches ? 25.4 : 1), 1.0);
            seconds = length / rate * 60;
        }
        // Adds up the time the planner stood empty between one move and the next; -1 means no gap
        // is being timed.
        if (planner_.empty() && lastEmptyAt_ >= 0) {
            emptySeconds_ += t - lastEmptyAt_;
            lastEmptyAt_ = -1;
        }
        planner_.push_back({from, to, seconds, false});
    }
    // "ok" means the line was accepted, not that its motion is done. Moves sent after a pause or
    // tool change are also answered, but startBlock holds them back until the state ends.
    answer(line, "ok", t);
    if (pause) base_ = Base::programPause;
    if (tool) base_ = Base::tool;
    startBlock(t);
    return true;
}

bool FakeGrbl::dollar(Pending& line, double t) {
    const std::string c = fakeStripped(line.text);
    const bool legacy = o_.firmware == Firmware::grbl09;
    // Grbl answers these only at rest: Idle or Alarm ($$ also in a jog, a door or check mode).
    const bool atRest = base_ == Base::idle || base_ == Base::dwell || base_ == Base::alarm;
    const bool cycle = base_ == Base::run || base_ == Base::programPause || (base_ == Base::hold && !door_);
    if ((!atRest && (c == "$I" || c == "$#")) || (cycle && c == "$$")) {
        answer(line, "error:8", t);
        return true;
    }
    if (c == "$C") {
        if (base_ == Base::check) {
            emit("[MSG:Disabled]", t);
            answer(line, "ok", t);
            // Comes after the answer because reset empties current_, which line refers to. Leaving
            // check mode therefore shows the banner again.
            reset(t, false);
            return true;
        }
        if (!atRest || base_ == Base::alarm) {
            answer(line, "error:8", t);
            return true;
        }
        base_ = Base::check;
        emit("[MSG:Enabled]", t);
        answer(line, "ok", t);
        return true;
    }
    if (c == "$I") {
        switch (o_.firmware) {
        case Firmware::grbl11:
            emit("[VER:1.1h.20190825:]", t);
            // Reports the same limits that gcode and take enforce, so a client that sizes its
            // streaming from this line gets true figures.
            emit("[OPT:" + o_.buildOptions + "," + std::to_string(o_.plannerBlocks) + "," + std::to_string(o_.receiveBuffer) + "]", t);
            break;
        case Firmware::grblHAL:
            emit("[VER:1.1f.20230129:]", t);
            emit("[OPT:VNMSL,35," + std::to_string(o_.receiveBuffer) + ",3,0]", t);
            emit("[NEWOPT:ENUMS,RT+,HOME,TC,SED]", t);
            emit("[FIRMWARE:grblHAL]", t);
            break;
        case Firmware::fluidNC:
            emit("[VER:3.7 FluidNC v3.7.8:]", t);
            emit("[OPT:PH]", t);
            break;
        case Firmware::grbl09:
            emit("[0.9j.20160726:]", t);
            break;
        }
        answer(line, "ok", t);
        return true;
    }
    if (c == "$$") {
        for (const auto& [n, v] : settings_)
            emit("$" + std::to_string(n) + "=" + v + (legacy ? " (setting)" : ""), t);
        answer(line, "ok", t);
        return true;
    }
    if (c == "$#") {
        for (int i = 0; i < 6; ++i) emit("[G5" + std::to_string(4 + i) + ":" + fakeTriple(systems_[i], 1) + "]", t);
        for (const char* g : {"G28", "G30"}) emit(std::string("[") + g + ":" + fakeTriple({0, 0, 0}, 1) + "]", t);
        emit("[G92:" + fakeTriple(g92_, 1) + "]", t);
        emit("[TLO:0.000]", t);
        emit("[PRB:0.000,0.000,0.000:0]", t);
        answer(line, "ok", t);
        return true;
    }
    if (c == "$G") {
        emit(std::string("[GC:G") + std::to_string(motion_) + " G5" + std::to_string(4 + system_) + " G17 " + (inches_ ? "G20" : "G21") +
                 (absolute_ ? " G90" : " G91") + " G94 M5 M9 T0 F0 S0]",
             t);
        answer(line, "ok", t);
        return true;
    }
    if (c == "$H") {
        // Waits for queued motion to end. Taking over base_ then also ends an alarm.
        if (!planner_.empty()) return false;
        base_ = Base::home;
        homeUntil_ = t + o_.homingSeconds;
        return false; // answered when homing ends
    }
    if (c == "$X") {
        if (base_ == Base::alarm) {
            base_ = Base::idle;
            emit("[MSG:Caution: Unlocked]", t);
        }
        answer(line, "ok", t);
        return true;
    }
    if (c.rfind("$J=", 0) == 0) {
        if (legacy) {
            answer(line, "error:Invalid statement", t);
            return true;
        }
        if (base_ == Base::alarm) {
            answer(line, "error:8", t);
            return true;
        }
        auto words = fakeWords(c.substr(3));
        if (!words) {
            answer(line, "error:1", t);
            return true;
        }
        // The modes start from the program's but are never written back, so a jog in G91 or G20
        // leaves later G-code lines as they were.
        bool absolute = absolute_, inches = inches_, machineCoordinates = false;
        std::optional<double> axis[3], feed;
        for (const auto& w : *words) {
            if (w.letter == 'G') {
                const int g = static_cast<int>(std::lround(w.value));
                if (g == 90) absolute = true;
                else if (g == 91) absolute = false;
                else if (g == 20) inches = true;
                else if (g == 21) inches = false;
                else if (g == 53) machineCoordinates = true;
                else {
                    answer(line, "error:16", t);
                    return true;
                }
            } else if (w.letter >= 'X' && w.letter <= 'Z') {
                axis[w.letter - 'X'] = w.value;
            } else if (w.letter == 'F') {
                feed = w.value;
            } else {
                answer(line, "error:16", t);
                return true;
            }
        }
        // The feed must be on the jog line itself; the program's feed does not stand in for it.
        if (!feed || *feed <= 0) {
            answer(line, "error:22", t);
            return true;
        }
        if (static_cast<int>(planner_.size()) >= o_.plannerBlocks) return false;
        const Position from = planner_.empty() ? position() : planner_.back().to;
        Position to = from;
        const double scale = inches ? 25.4 : 1;
        const Position offset = machineCoordinates ? Position{0, 0, 0} : workOffset();
        for (int i = 0; i < 3; ++i)
            if (axis[i]) to[i] = absolute ? *axis[i] * scale + offset[i] : from[i] + *axis[i] * scale;
        const double length = std::hypot(to[0] - from[0], to[1] - from[1], to[2] - from[2]);
        // The feed is scaled like the distance: 1 inch at F60 takes 1 s. The jog flag makes
        // startBlock enter the Jog state rather than Run.
        planner_.push_back({from, to, length / (*feed * scale) * 60, true});
        answer(line, "ok", t);
        startBlock(t);
        return true;
    }
    if (c == "$") {
        emit("[HLP:$$ $# $G $I $N $x=val $Nx=line $J=line $SLP $C $X $H ~ ! ? ctrl-x]", t);
        answer(line, "ok", t);
        return true;
    }
    // Requires at least one character before "=", since all_of is true for an empty string and
    // "$=5" would otherwise be stored as setting 0.
    if (auto eq = c.find('='); eq != std::string::npos && eq > 1) {
        const std::string number = c.substr(1, eq - 1);
        if (std::all_of(number.begin(), number.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
            settings_[std::atoi(number.c_str())] = c.substr(eq + 1);
            answer(line, "ok", t);
            return true;
        }
    }
    answer(line, legacy ? "error:Invalid statement" : "error:3", t);
    return true;
}

void FakeGrbl::answer(Pending& line, const std::string& reply, double t) {
    if (line.fromCard) return; // a file on the card answers nobody
    // The line is marked as answered although nothing is sent, so the record shows the machine's
    // view and not the sender's. Errors are never lost this way.
    if (reply == "ok" && lostOks_.count(line.text)) {
        lostOks_.erase(line.text);
        if (line.record < lines_.size()) lines_[line.record].answered = t;
        return;
    }
    const double leaves = emit(reply, t);
    if (line.record < lines_.size()) lines_[line.record].answered = leaves;
    if (reply == "ok" && duplicateOks_.count(line.text)) {
        duplicateOks_.erase(line.text);
        emit(reply, t);
    }
}

// Returns when the last byte leaves. Paced lines queue behind one another: "ok" is 4 bytes with
// its line ending, so at 0.001 s a byte it takes 0.004 s from when the line falls free.
double FakeGrbl::emit(const std::string& line, double t) {
    if (silent_ || unplugged_) return t;
    std::string text = line + "\r\n";
    double at = t;
    if (o_.paced) {
        at = std::max(t, outFree_) + static_cast<double>(text.size()) * o_.byteSeconds;
        outFree_ = at;
    }
    outgoing_.emplace_back(at, std::move(text));
    return at;
}

std::string FakeGrbl::state() const {
    const bool legacy = o_.firmware == Firmware::grbl09;
    switch (base_) {
    case Base::idle: case Base::dwell: return "Idle";
    case Base::run: return "Run";
    case Base::jog: return "Jog";
    case Base::hold:
        // The restore is tested first, then whether motion has stopped, and only then the switch.
        if (door_ && !legacy) return restoreUntil_ ? "Door:3" : !holdComplete_ ? "Door:2" : doorOpen_ ? "Door:1" : "Door:0";
        return legacy ? "Hold" : holdComplete_ ? "Hold:0" : "Hold:1";
    case Base::check: return "Check";
    case Base::programPause: return legacy ? "Hold" : "Hold:0";
    case Base::home: return "Home";
    case Base::alarm: return "Alarm";
    case Base::tool: return "Tool";
    }
    return "Idle";
}

FakeGrbl::Position FakeGrbl::workOffset() const {
    const Position& s = systems_[system_];
    return {s[0] + g92_[0], s[1] + g92_[1], s[2] + g92_[2]};
}

FakeGrbl::Position FakeGrbl::position() const {
    if (planner_.empty()) return position_;
    const Block& b = planner_.front();
    // Progress from before a hold plus the time since the last start: 4 s saved and 2 s running of
    // a 10 s block from 0 to 100 gives 60. While held, the second part is zero and the position
    // stands still.
    double elapsed = blockProgress_ + (blockStarted_ ? clock_ - *blockStarted_ : 0.0);
    if (elapsed <= 0) return b.from;
    // A block of no duration counts as finished, which avoids dividing by zero.
    const double f = b.seconds <= 0 ? 1.0 : std::min(1.0, elapsed / b.seconds);
    return {b.from[0] + (b.to[0] - b.from[0]) * f, b.from[1] + (b.to[1] - b.from[1]) * f,
            b.from[2] + (b.to[2] - b.from[2]) * f};
}

void FakeGrbl::status(double t) {
    const double scale = settings_[13] == "1" ? 25.4 : 1;
    const Position p = position();
    std::string report;
    if (o_.firmware == Firmware::grbl09) {
        const Position o = workOffset();
        const Position w{p[0] - o[0], p[1] - o[1], p[2] - o[2]};
        report = "<" + state() + ",MPos:" + fakeTriple(p, scale) + ",WPos:" + fakeTriple(w, scale) + ">";
    } else {
        const bool moving = blockStarted_.has_value();
        report = "<" + state() + "|MPos:" + fakeTriple(p, scale) + "|FS:" + (moving ? fakeNumber(feed_) : "0") + ",0";
        // A finished file is let go by the first report after its last block ends, so from that
        // report on the SD field is gone.
        if (card_ && card_->next >= card_->lines.size() && !current_ && planner_.empty() && !dwellUntil_)
            card_.reset();
        if (card_ && card_->reportsProgress) {
            char sd[48];
            // Counts lines taken, not motion done: 5 of 20 lines gives 25.00 even while their
            // blocks are still queued.
            std::snprintf(sd, sizeof sd, "|SD:%.2f,", card_->lines.empty() ? 100.0
                          : 100.0 * static_cast<double>(card_->next) / static_cast<double>(card_->lines.size()));
            report += sd + card_->name;
        }
        // With wcoEvery at 10, reports 0, 10 and 20 carry the offset and 1, 11 and 21 the
        // overrides. A changed offset goes out in the next report and takes the override's place
        // if they meet. wcoEvery must not be zero.
        if (reports_ % o_.wcoEvery == 0 || offsetChanged_) {
            report += "|WCO:" + fakeTriple(workOffset(), scale);
            offsetChanged_ = false;
        } else if (reports_ % o_.wcoEvery == 1) report += "|Ov:100,100,100";
        report += ">";
    }
    ++reports_;
    emit(report, t);
}

void FakeGrbl::reset(double t, bool raiseAlarm) {
    // The "ok" held back by a critical alarm goes out ahead of the banner.
    if (owedOk_) answer(*owedOk_, "ok", t);
    owedOk_.reset();
    // Taken before the planner is cleared, so the machine stays where it had got to. Settings and
    // the stored G54 to G59 offsets survive a reset.
    position_ = position();
    rx_.clear();
    current_.reset();
    planner_.clear();
    blockStarted_.reset();
    blockProgress_ = 0;
    holdUntil_.reset();
    restoreUntil_.reset();
    door_ = false;
    homeUntil_.reset();
    jogCancelUntil_.reset();
    dwellUntil_.reset();
    halError_.reset();
    criticalAlarm_ = false;
    absolute_ = true;
    inches_ = false;
    motion_ = 0;
    // Compared with the value after the change, so the next report carries the offset only if the
    // reset altered it.
    const Position before = workOffset();
    system_ = 0;
    g92_ = {0, 0, 0};
    if (workOffset() != before) offsetChanged_ = true;
    if (raiseAlarm) {
        emit("ALARM:3", t);
        ++alarmsRaised_[3];
        base_ = Base::alarm;
    } else if (base_ != Base::alarm) {
        base_ = Base::idle;
    }
    banner(t);
    if (base_ == Base::alarm) emit("[MSG:'$H'|'$X' to unlock]", t);
    // A door still open after the reset suspends the machine again.
    if (doorOpen_ && base_ == Base::idle) {
        suspendForDoor(t);
    }
}

void FakeGrbl::banner(double t) {
    emit("", t);
    emit(o_.firmware == Firmware::grbl11    ? "Grbl 1.1h ['$' for help]"
         : o_.firmware == Firmware::grblHAL ? "GrblHAL 1.1f ['$' or '$HELP' for help]"
         : o_.firmware == Firmware::fluidNC ? "Grbl 3.7 [FluidNC v3.7.8 (noradio) '$' for help]"
                                            : "Grbl 0.9j ['$' for help]",
         t);
}

void FakeGrbl::alarm(int code, double t) {
    // Motion stops on the spot, with no deceleration, and position_ keeps the point reached before
    // the queue is dropped.
    position_ = position();
    planner_.clear();
    blockStarted_.reset();
    blockProgress_ = 0;
    holdUntil_.reset();
    base_ = Base::alarm;
    emit("ALARM:" + std::to_string(code), t);
    ++alarmsRaised_[code];
    if (code == 1 || code == 2) {
        // From here on only a reset gets through: realtime ignores other bytes and lines stops
        // reading. After other codes the lines are still read, and G-code gets error:9.
        criticalAlarm_ = true;
        emit("[MSG:Reset to continue]", t);
    }
}

void FakeGrbl::startBlock(double t) {
    // Can be called at any time: it does nothing when a block is running, none is queued, or the
    // state forbids motion.
    if (blockStarted_ || planner_.empty()) return;
    if (base_ != Base::idle && base_ != Base::run && base_ != Base::jog) return;
    // A block's start was worked out when it was queued, so it is set to the real position now.
    // One resumed part-way keeps its own start, since its progress counts from there.
    if (blockProgress_ == 0 && !planner_.empty()) planner_.front().from = position_;
    base_ = planner_.front().jog ? Base::jog : Base::run;
    blockStarted_ = t;
    everMoved_ = true;
}

void FakeGrbl::finishBlock(double t) {
    // Takes the exact target rather than an interpolated point, so no rounding builds up from
    // block to block.
    position_ = planner_.front().to;
    planner_.pop_front();
    blockStarted_.reset();
    blockProgress_ = 0;
    ++blocksRun_;
    if (planner_.empty()) {
        if (base_ == Base::run || base_ == Base::jog) base_ = Base::idle;
        lastEmptyAt_ = t;
        // A line that waited for the planner to empty goes now.
    }
    // A block that ends while a hold is slowing down does not start the next; "~" does that later.
    if (base_ == Base::run || base_ == Base::jog || base_ == Base::idle) startBlock(t);
}

} // namespace quarn::fake
