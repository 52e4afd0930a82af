/*
 * Turns a held arrow into a stream of short GRBL moves, with little enough queued that the machine
 * stops soon after release. The caller passes in the time and carries out the returned actions.
 * press sends the first step, tick turns a long press into a hold, and topUp then adds increments
 * as acknowledged frees room; release and stop end it, and wakeAt says when tick is next due.
 * These share an estimate of when the queue runs empty, the send times of unanswered lines, and
 * two waiting states: settling after a jog cancel, and a deferred first move in G-code mode.
 */
#include "QuarnCore/JobRun/JogStream.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Machine/GrblTexts.h"

namespace quarn {

namespace {

// "%.3f" without trailing zeros or point: 1 -> "1", 0.25 -> "0.25".
std::string shortNumber(double v) {
    std::string s = fmt::format("{:.3f}", v);
    // Text without a point, such as "inf" or "nan", is left as it is.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s;
}

std::string wholeFeed(double feed) {
    if (auto r = numbers::roundedInteger(feed))
        return fmt::format("{}", *r);
    return fmt::format("{:.0f}", feed);
}

// Matches the three decimals that lines prints, so the planned length of a single-axis move is the
// length sent.
double roundToThousandth(double v) {
    if (auto r = numbers::roundedInteger(v * 1000))
        return static_cast<double>(*r) / 1000;
    return v;
}

// Converts mm/min to mm/s: 600 becomes 10. The floor of 1 mm/min keeps it above zero, as plan
// divides by it.
double speed(double feed) {
    return std::max(feed, 1.0) / 60;
}

double accelerationOrDefault(std::optional<double> a) {
    return a ? std::max(*a, 1.0) : JogStream::defaultAcceleration;
}

// Extra time for a start from rest. Reaching speed v takes v/a but covers just the distance of
// v/2a at full speed, so v/2a is lost: at 3000 mm/min and 500 mm/s² that is 50 / 1000 = 0.05 s.
double startupTime(double feed, std::optional<double> acceleration) {
    return speed(feed) / (2 * accelerationOrDefault(acceleration));
}

// Length of the direction vector: 1, √2 or √3 for one, two or three axes. It is 0 for a zero
// direction, which has to be ruled out before dividing by it.
double norm(const JogDirection& d) {
    return std::sqrt(double(d.x * d.x + d.y * d.y + d.z * d.z));
}

// The distance is measured along the path, not per axis. An unknown start gives an unknown end.
std::optional<Vec3> advanced(const std::optional<Vec3>& p, double distance, const JogDirection& d) {
    if (!p)
        return std::nullopt;
    const double n = norm(d);
    return Vec3(p->x + distance * d.x / n, p->y + distance * d.y / n, p->z + distance * d.z / n);
}

// Reasons after which stop also wipes the queue state, because the lines sent before no longer
// count.
bool endsQuietly(JogStopReason r) {
    return r == JogStopReason::disconnected || r == JogStopReason::reset || r == JogStopReason::alarm;
}

} // namespace

JogPlan JogStream::plan(JogMode mode, double feed, std::optional<double> acceleration) {
    const double v = speed(feed);
    JogPlan p;
    p.feed = feed;
    if (mode == JogMode::gcode) {
        // The minimum of 0.001 mm keeps a very slow jog from printing as a zero move.
        p.distance = std::max(roundToThousandth(gcodeSlice * v), 0.001);
        p.lead = gcodeLead;
        p.maxInFlight = 1;
    } else {
        p.distance = std::max(roundToThousandth(grbl11Slice * v), 0.001);
        const double a = accelerationOrDefault(acceleration);
        // The queue must outlast the start-up time v/2a, with a fifth added: at 50 mm/s and 500
        // mm/s² that is 0.06 s before the clamp.
        p.lead = std::clamp(1.2 * v / (2 * a), grbl11MinLead, grbl11MaxLead);
        p.maxInFlight = grbl11InFlight;
    }
    // Taken from the rounded distance, so the time topUp adds up agrees with the moves sent.
    p.slice = p.distance / v;
    return p;
}

std::vector<std::string> JogStream::lines(const JogDirection& d, double distance, double feed, JogMode mode) {
    // Written as a negation so that a NaN distance gives no lines either.
    if (d.isZero() || !(distance > 0))
        return {};
    const double n = norm(d);
    std::string words;
    const std::pair<char, int> axes[] = {{'X', d.x}, {'Y', d.y}, {'Z', d.z}};
    for (auto [letter, c] : axes) {
        // Splits the path length over the axes, so a diagonal is no longer than a straight step: 1
        // mm along X+Y- gives X0.707Y-0.707.
        const double component = c * distance / n;
        if (component != 0)
            words += fmt::format("{}{:.3f}", letter, component);
    }
    words += fmt::format("F{:.0f}", std::max(feed, 1.0));
    // A $J= line carries its own units and relative mode. A G1 line does not and relies on the
    // G21G91 that send puts in front.
    return {(mode == JogMode::jogCommand ? "$J=G91G21" : "G1") + words};
}

std::optional<JogDirection> JogStream::direction() const {
    if (!hold_)
        return std::nullopt;
    return hold_->direction;
}

std::string JogStream::style() const {
    return mode_ == JogMode::gcode ? "GRBL 0.9 G-code" : "GRBL 1.1";
}

std::string JogStream::directionText() const {
    return hold_ ? hold_->direction.description() : "-";
}

bool JogStream::mayBeMoving(double now) const {
    return now < queueEnd_ || !unacked_.empty() || settling_;
}

// While moves are outstanding, or the last report is older than the end of the queue, the place to
// measure from is where the queue will end, not where the machine was last seen.
std::optional<Vec3> JogStream::referencePoint() const {
    const bool moving = positionAt_ < queueEnd_ || !unacked_.empty();
    if (moving && target_)
        return target_;
    return position_;
}

// Path length left before the travel limit. An empty result means no limit can be applied, which
// differs from 0, no room at all. During settling the stopping point is unknown, so no room is
// worked out.
std::optional<double> JogStream::room(const JogDirection& d, const JogLimits& limits) const {
    if (!limits.travel || settling_)
        return std::nullopt;
    const auto ref = referencePoint();
    if (!ref)
        return std::nullopt;
    const double n = norm(d);
    const std::tuple<int, double, double> axes[] = {
        {d.x, limits.travel->x, ref->x}, {d.y, limits.travel->y, ref->y}, {d.z, limits.travel->z, ref->z}};
    std::optional<double> smallest;
    for (auto [c, T, q] : axes) {
        if (c == 0)
            continue;
        // Machine coordinates run from -T to 0; a reference outside that box is not trusted.
        if (!(T > 0 && -T - 0.001 <= q && q < -0.0005))
            return std::nullopt;
        // Room is -q towards 0 and T + q towards -T, less a margin of 0.005 mm. With T = 300 and q
        // = -10, X+ has 9.995 mm and X- has 289.995 mm.
        const double axisRoom = std::max((c > 0 ? -q : T + q) - 0.005, 0.0);
        // Converts room on one axis to length along the path: 9.995 mm on X allows about 14.135 mm
        // along X+Y+. The tightest axis then decides.
        const double along = axisRoom * n / std::abs(c);
        smallest = smallest ? std::min(*smallest, along) : along;
    }
    return smallest;
}

JogStream::Action JogStream::send(Batch batch, bool quiet, std::optional<Vec3> target, double now) {
    // G-code moves need relative mode, which is switched on once before the first G1 and
    // remembered in relative_ until restoreAbsolute undoes it.
    if (mode_ == JogMode::gcode && !relative_ && !batch.lines.empty() &&
        batch.lines.front().rfind("G1", 0) == 0) {
        batch.lines.insert(batch.lines.begin(), "G21G91");
        relative_ = true;
    }
    // One entry per line, the inserted G21G91 included, because acknowledged removes one entry per
    // answer.
    if (acknowledges_)
        unacked_.insert(unacked_.end(), batch.lines.size(), now);
    // An empty queue means a start from rest, so start-up time is added. With a 0.1 s batch and
    // 0.05 s of start-up at time 10.2, an old end of 10.0 becomes 10.35, while an old end of 10.3
    // becomes 10.4.
    if (queueEnd_ <= now)
        queueEnd_ = now + batch.seconds + batch.startup;
    else
        queueEnd_ += batch.seconds;
    target_ = target;
    return Action::send(std::move(batch.lines), quiet);
}

void JogStream::cancel(double now, Actions& out) {
    // G-code mode has no cancel, and during settling one is already under way, so callers need not
    // test for either.
    if (mode_ != JogMode::jogCommand || settling_)
        return;
    settling_ = Settling{now, now + settleTimeout};
    lastAsk_ = now;
    // The controller drops the queued travel, so the estimate and the target go too. unacked_
    // stays, as answers to lines already sent may still come.
    queueEnd_ = now;
    waiting_.clear();
    target_.reset();
    out.push_back(Action::cancel());
    out.push_back(Action::askStatus());
    out.push_back(Action::log("jog cancel (0x85) sent"));
}

// Sends G90 if G91 is in force, and does nothing in $J= mode. While a deferred move waits, callers
// hold this back, since that move still needs relative mode.
void JogStream::restoreAbsolute(double now, Actions& out) {
    if (mode_ != JogMode::gcode || !relative_)
        return;
    relative_ = false;
    if (acknowledges_)
        unacked_.push_back(now);
    out.push_back(Action::send({"G90"}, true));
}

void JogStream::end(JogStopReason reason, double now, Actions& out) {
    if (!hold_)
        return;
    // A copy, because hold_ is cleared before the log lines below use its values.
    const Hold h = *hold_;
    hold_.reset();
    const std::string dir = h.direction.description();
    // The elapsed time counts too, in case no tick came between the end of the delay and the
    // release.
    const bool held = h.heldAt || now - h.pressedAt >= holdDelay;
    if (held) {
        switch (reason) {
        case JogStopReason::release:
        case JogStopReason::switched:
            cancel(now, out);
            if (!deferred_)
                restoreAbsolute(now, out);
            break;
        case JogStopReason::error:
        case JogStopReason::limit:
            // No cancel here: increments already queued run to their end, and no new ones follow.
            if (!deferred_)
                restoreAbsolute(now, out);
            break;
        case JogStopReason::disconnected:
        case JogStopReason::reset:
        case JogStopReason::alarm:
            break;
        default:
            // The remaining reasons take control away from the user, so moves not yet sent are
            // dropped before the cancel.
            waiting_.clear();
            deferred_.reset();
            cancel(now, out);
            restoreAbsolute(now, out);
            break;
        }
        std::string line =
            fmt::format("jog {} stopped ({}): {} increments, {} errors, {} s", dir, rawValue(reason),
                        h.increments, h.errors, shortNumber(now - h.heldAt.value_or(h.pressedAt)));
        if (mode_ == JogMode::gcode && !endsQuietly(reason))
            line += fmt::format(", \u2248{} s of travel still queued (no jog cancel on this controller)",
                                shortNumber(std::max(queueEnd_ - now, 0.0)));
        out.push_back(Action::log(line));
        return;
    }
    // A tap is meant to travel its full step, so release and switched let it finish. The reasons
    // below cut it short.
    switch (reason) {
    case JogStopReason::focusLost:
    case JogStopReason::background:
    case JogStopReason::closed:
    case JogStopReason::disabled:
    case JogStopReason::jobStart:
        waiting_.clear();
        deferred_.reset();
        if (mode_ == JogMode::jogCommand && !settling_ && (now < queueEnd_ || !unacked_.empty()))
            cancel(now, out);
        break;
    default:
        break;
    }
    // After a tap whose move is still deferred, tick sends the G90 once that move has gone out.
    if (!deferred_)
        restoreAbsolute(now, out);
    std::string line = fmt::format("jog {} tap ({}): one {} mm step at F{}", dir, style(),
                                   shortNumber(h.step), wholeFeed(h.plan.feed));
    if (reason != JogStopReason::release && reason != JogStopReason::switched)
        line += " (" + rawValue(reason) + ")";
    out.push_back(Action::log(line));
}

JogStream::Actions JogStream::press(const JogDirection& direction, double step, double feed,
                                    const JogLimits& limits, JogMode mode, double now) {
    Actions out;
    if (direction.isZero())
        return out;
    // A repeated press of the held direction changes nothing, so key repeat does not restart the
    // jog.
    if (hold_ && hold_->direction == direction)
        return out;
    // Must come before mode_ is replaced: the old hold has to be ended by the rules of the mode it
    // ran in.
    if (hold_)
        end(JogStopReason::switched, now, out);
    mode_ = mode;
    const double f = limits.feed(feed, direction);
    const std::optional<double> acceleration = limits.acceleration(direction);
    Hold h;
    h.direction = direction;
    h.step = step > 0 ? step : 0; // negative or NaN
    h.limits = limits;
    h.plan = plan(mode, f, acceleration);
    h.pressedAt = now;
    hold_ = h;

    double s = h.step;
    bool shortened = false;
    if (auto r = room(direction, limits)) {
        // Less than 0.001 mm cannot be written as a move. The hold is cleared so that tick does
        // not go on to feed it.
        if (*r < 0.001) {
            hold_.reset();
            out.push_back(
                Action::log("jog " + direction.description() + " refused: at the machine's travel limit"));
            return out;
        }
        if (*r < s) {
            s = *r;
            shortened = true;
        }
    }
    // With f in mm/min, 1 mm at 600 takes 0.1 s. A step of 0 gives a batch without lines: nothing
    // is sent now, but the hold still starts.
    Batch batch{lines(direction, s, f, mode), s / (f / 60), startupTime(f, acceleration)};
    if (settling_) {
        // Kept back until the cancel has settled; tick sends it then.
        waiting_.push_back(std::move(batch));
    } else if (mode_ == JogMode::gcode && now < queueEnd_ + gcodeRestGap) {
        // Earlier G-code moves cannot be cancelled, so the new one waits until they should be
        // finished plus a short rest. A later press replaces a move still waiting here.
        const double until = queueEnd_ + gcodeRestGap;
        deferred_ = Deferred{std::move(batch), until};
        out.push_back(Action::log(fmt::format("jog {}: first move waits {} s for the last to finish",
                                              direction.description(), shortNumber(until - now))));
    } else if (!batch.lines.empty()) {
        // Worked out before send, which changes the queue state that referencePoint reads.
        const auto target = advanced(referencePoint(), s, direction);
        out.push_back(send(std::move(batch), false, target, now));
    }
    if (shortened)
        out.push_back(
            Action::log("jog " + direction.description() + " step (shortened to stay inside the travel)"));
    return out;
}

JogStream::Actions JogStream::release(const std::optional<JogDirection>& direction, JogStopReason reason,
                                      double now) {
    Actions out;
    // Letting go of an arrow that is no longer the held one is ignored; an empty direction ends
    // whichever is held.
    if (!hold_ || (direction && *direction != hold_->direction))
        return out;
    end(reason, now, out);
    return out;
}

JogStream::Actions JogStream::stop(JogStopReason reason, double now) {
    Actions out;
    end(reason, now, out);
    if (endsQuietly(reason)) {
        unacked_.clear();
        lateLogged_ = false;
        relative_ = false;
        deferred_.reset();
        settling_.reset();
        // Minus infinity makes the queue count as empty at any time.
        queueEnd_ = -std::numeric_limits<double>::infinity();
        waiting_.clear();
        target_.reset();
    } else if (reason == JogStopReason::jobStart && mode_ == JogMode::jogCommand && !settling_ &&
               mayBeMoving(now)) {
        // Covers a tap that is still travelling after its release, when end has no hold to stop.
        cancel(now, out);
    }
    return out;
}

JogStream::Actions JogStream::tick(double now) {
    Actions out;
    if (settling_) {
        if (now < settling_->until) {
            // The small tolerance keeps a timer that fires exactly on time from missing its moment
            // through rounding.
            if (now - lastAsk_ >= askInterval - 1e-9) {
                lastAsk_ = now;
                out.push_back(Action::askStatus());
            }
            lateCheck(now, out);
            return out;
        }
        // A missing status must not block jogging for good, so after the timeout the waiting moves
        // go out below.
        settling_.reset();
        out.push_back(Action::log(fmt::format("jog: no status after the jog cancel within {} s; going on",
                                              shortNumber(settleTimeout))));
    }
    std::vector<Batch> batches = std::move(waiting_);
    // A moved-from vector has no promised content, so it is cleared explicitly.
    waiting_.clear();
    for (Batch& b : batches)
        if (!b.lines.empty())
            out.push_back(send(std::move(b), false, std::nullopt, now));
    if (deferred_ && now >= deferred_->until - 1e-9) {
        Batch b = std::move(deferred_->batch);
        deferred_.reset();
        if (!b.lines.empty())
            out.push_back(send(std::move(b), false, std::nullopt, now));
        // The arrow was let go while the move waited, so the G90 that end held back follows now.
        if (!hold_)
            restoreAbsolute(now, out);
    }
    if (hold_ && !hold_->heldAt && now >= hold_->pressedAt + holdDelay - 1e-9) {
        // Set before topUp runs, which adds nothing until the hold has begun.
        hold_->heldAt = now;
        const JogPlan& p = hold_->plan;
        std::string line = fmt::format(
            "jog {} hold ({}): step {} mm, then {} mm increments ({} s) at F{}, \u2264{} in flight, "
            "\u2264{} s queued",
            hold_->direction.description(), style(), shortNumber(hold_->step), shortNumber(p.distance),
            shortNumber(p.slice), wholeFeed(p.feed), p.maxInFlight, shortNumber(p.lead));
        if (mode_ == JogMode::gcode)
            line += ", G21G91 once, G90 after";
        out.push_back(Action::log(line));
    }
    topUp(now, out);
    lateCheck(now, out);
    return out;
}

void JogStream::topUp(double now, Actions& out) {
    // Adds increments while a line may be in flight and the queue, with one more slice, stays
    // within the lead. With a lead of 0.2 s and slices of 0.05 s, 0.1 s queued allows another and
    // 0.16 s does not.
    while (hold_ && hold_->heldAt && !settling_ && !deferred_ &&
           static_cast<int>(unacked_.size()) < hold_->plan.maxInFlight &&
           std::max(queueEnd_ - now, 0.0) + hold_->plan.slice <= hold_->plan.lead + 1e-9) {
        const JogPlan p = hold_->plan;
        double d = p.distance;
        if (auto r = room(hold_->direction, hold_->limits)) {
            if (*r < 0.001) {
                // end clears hold_, so the loop must be left at once.
                end(JogStopReason::limit, now, out);
                return;
            }
            // The last increment is cut to the room left; the next pass then finds none and ends
            // the hold.
            d = std::min(d, *r);
        }
        auto text = lines(hold_->direction, d, p.feed, mode_);
        // Without this return the loop would repeat for ever, as nothing in its condition would
        // have changed.
        if (text.empty())
            return;
        ++hold_->increments;
        // Builds on the previous target while moves are queued, so the travel check covers all
        // increments sent so far.
        const auto target = advanced(referencePoint(), d, hold_->direction);
        Batch batch{std::move(text), d / (p.feed / 60),
                    startupTime(p.feed, hold_->limits.acceleration(hold_->direction))};
        out.push_back(send(std::move(batch), true, target, now));
    }
}

void JogStream::lateCheck(double now, Actions& out) {
    // Logs one late answer, then stays quiet until the next answer resets lateLogged_. Entries are
    // added in time order, so the front is the oldest.
    if (unacked_.empty() || lateLogged_)
        return;
    const double age = now - unacked_.front();
    if (age < lateAck - 1e-9)
        return;
    lateLogged_ = true;
    out.push_back(Action::log(
        fmt::format("jog: no ok {} s after a jog line ({} unanswered)", shortNumber(age), unacked_.size())));
}

// Follows the branches of tick, so a new timed step there needs its time here. Empty means no
// timer is needed, and the result may lie in the past, meaning tick is due now.
std::optional<double> JogStream::wakeAt() const {
    std::optional<double> best;
    auto consider = [&](double t) { best = best ? std::min(*best, t) : t; };
    if (settling_) {
        consider(std::min(lastAsk_ + askInterval, settling_->until));
    } else if (deferred_) {
        consider(deferred_->until);
    } else if (hold_) {
        // Before the hold begins, its delay counts; after that, the moment the queue has room for
        // a slice: an end at 10.0, lead 0.2 and slice 0.05 give 9.85. With too many lines
        // unanswered no time is set, as the next ok calls tick.
        if (!hold_->heldAt)
            consider(hold_->pressedAt + holdDelay);
        else if (static_cast<int>(unacked_.size()) < hold_->plan.maxInFlight)
            consider(queueEnd_ - (hold_->plan.lead - hold_->plan.slice));
    }
    if (!unacked_.empty() && !lateLogged_)
        consider(unacked_.front() + lateAck);
    return best;
}

JogStream::Actions JogStream::status(const std::string& state, const std::optional<Vec3>& machinePosition,
                                     double now) {
    if (machinePosition) {
        position_ = machinePosition;
        positionAt_ = now;
    }
    // The machine is already at rest, so the estimated wait is cut to the rest gap. The last test
    // makes sure the wait is never lengthened.
    if (deferred_ && state == "Idle" && unacked_.empty() && deferred_->until > now + gcodeRestGap) {
        deferred_->until = now + gcodeRestGap;
        return tick(now);
    }
    // A report soon after the cancel may still describe the time before it, and "Jog" means the
    // machine is still moving; neither ends the settling.
    if (!settling_ || now - settling_->since < settleMinimum || state == "Jog")
        return {};
    // Cleared before tick, which would otherwise keep waiting instead of sending the held-back
    // moves.
    settling_.reset();
    target_.reset();
    return tick(now);
}

JogStream::Actions JogStream::acknowledged(std::optional<int> error, const std::optional<std::string>& reply,
                                           double now) {
    // GRBL answers lines in the order they were sent, so the answer belongs to the oldest entry.
    if (!unacked_.empty())
        unacked_.erase(unacked_.begin());
    lateLogged_ = false;
    if (!error)
        return tick(now);
    return failed(*error, reply, now);
}

JogStream::Actions JogStream::failed(int error, const std::optional<std::string>& reply, double now) {
    Actions out;
    const std::string t = reply ? *reply : fmt::format("error:{}", error);
    // Logged before end, because directionText reads the hold that end clears.
    out.push_back(Action::log(fmt::format("jog {}: {} {}", directionText(), t, Grbl::errorText(t))));
    if (hold_) {
        ++hold_->errors;
        end(JogStopReason::error, now, out);
    }
    // The refused line will not be travelled, so the target that included it no longer holds.
    target_.reset();
    return out;
}

JogStream::Actions JogStream::rejectedAsLegacy(double now) {
    Actions out;
    // The refusal is itself the answer to a line, so it uses up one entry as an ok would.
    if (!unacked_.empty())
        unacked_.erase(unacked_.begin());
    lateLogged_ = false;
    out.push_back(Action::log(fmt::format(
        "jog {}: $J= refused (GRBL 0.9): not re-sent; the next jog uses G-code moves", directionText())));
    if (hold_) {
        ++hold_->errors;
        end(JogStopReason::error, now, out);
    }
    target_.reset();
    return out;
}

// Drops the newest entries. A negative count removes nothing, and one that is too large empties
// the list.
void JogStream::forget(int count) {
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), unacked_.size());
    unacked_.erase(unacked_.end() - static_cast<long>(n), unacked_.end());
}

} // namespace quarn
