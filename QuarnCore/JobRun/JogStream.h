/*
 * Declares the jog state machine: presses, releases, ticks, status reports and controller answers
 * come in as calls, and those that can cause output hand back an Actions list instead of touching
 * a connection. The held key sits in hold_, and the other optional members mark phases that may be
 * absent. All calls share this state and the class holds no lock, so the owner must make them one
 * at a time.
 */
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/JobRun/JogPlan.h"

namespace quarn {

// Turns taps and held jog keys into a short queue of jog moves. A plain value:
// it never reads a clock (every call is given `now`, seconds on one monotonic
// clock) and returns the actions its session performs, in order.
class JogStream {
  public:
    // The variant holds exactly one of the four kinds, so whoever performs an action must be ready
    // for each of them.
    struct Action {
        struct Send {
            std::vector<std::string> lines;
            bool quiet = false;
            bool operator==(const Send&) const = default;
        };
        struct Log {
            std::string line;
            bool operator==(const Log&) const = default;
        };
        // Carries no data: the type alone is the message, and any two compare equal.
        struct Cancel {
            bool operator==(const Cancel&) const = default;
        };
        struct AskStatus {
            bool operator==(const AskStatus&) const = default;
        };
        std::variant<Send, Log, Cancel, AskStatus> value;

        static Action send(std::vector<std::string> lines, bool quiet) {
            return {Send{std::move(lines), quiet}};
        }
        static Action log(std::string line) { return {Log{std::move(line)}}; }
        static Action cancel() { return {Cancel{}}; }
        static Action askStatus() { return {AskStatus{}}; }
        // Compares the kind first and then its content, so whole Actions lists can be compared
        // with ==.
        bool operator==(const Action&) const = default;
    };
    using Actions = std::vector<Action>;

    static constexpr double holdDelay = 0.25;
    static constexpr double grbl11Slice = 0.06;
    static constexpr int grbl11InFlight = 3;
    static constexpr double grbl11MinLead = 0.25;
    // Must stay at or above grbl11MinLead, or the two no longer describe a range.
    static constexpr double grbl11MaxLead = 1;
    static constexpr double gcodeSlice = 0.2;
    static constexpr double gcodeLead = 0.25;
    static constexpr double gcodeRestGap = 0.15;
    static constexpr double defaultAcceleration = 100;
    static constexpr double settleTimeout = 1;
    static constexpr double lateAck = 2;
    static constexpr double askInterval = 0.05;
    static constexpr double settleMinimum = 0.03;

    // The members not listed take their in-class defaults: no hold, nothing unanswered and a queue
    // end at minus infinity.
    JogStream(JogMode mode, bool acknowledges) : mode_(mode), acknowledges_(acknowledges) {}

    Actions press(const JogDirection& direction, double step, double feed, const JogLimits& limits,
                  JogMode mode, double now);
    Actions release(const std::optional<JogDirection>& direction, JogStopReason reason, double now);
    Actions stop(JogStopReason reason, double now);
    Actions tick(double now);
    // Asking changes nothing. The result can be empty, so test it before setting a timer from it.
    std::optional<double> wakeAt() const;
    Actions status(const std::string& state, const std::optional<Vec3>& machinePosition, double now);
    Actions acknowledged(std::optional<int> error, const std::optional<std::string>& reply, double now);
    Actions failed(int error, const std::optional<std::string>& reply, double now);
    Actions rejectedAsLegacy(double now);
    void forget(int count);
    bool mayBeMoving(double now) const;
    // Depends only on whether a Settling record exists, so the passing of time alone does not
    // change the answer; a call has to clear the record.
    bool holdsBackLines() const { return settling_.has_value(); }
    bool isHolding() const { return hold_.has_value(); }
    std::optional<JogDirection> direction() const;
    JogMode mode() const { return mode_; }
    std::size_t unanswered() const { return unacked_.size(); }
    bool isRelative() const { return relative_; }

    // Static, like lines() below: neither can read the stream's state, so the mode and all other
    // inputs come in as arguments.
    static JogPlan plan(JogMode mode, double feed, std::optional<double> acceleration);
    static std::vector<std::string> lines(const JogDirection& direction, double distance, double feed,
                                          JogMode mode);

  private:
    // Everything that belongs to one hold is kept together, so clearing hold_ drops the counters,
    // limits and plan at once and none of them carries over to the next press.
    struct Hold {
        JogDirection direction;
        double step = 0;
        JogLimits limits;
        JogPlan plan;
        double pressedAt = 0;
        std::optional<double> heldAt;
        int increments = 0;
        int errors = 0;
    };
    struct Batch {
        std::vector<std::string> lines;
        double seconds = 0;
        double startup = 0;
    };
    struct Deferred {
        Batch batch;
        double until = 0;
    };
    struct Settling {
        double since = 0;
        double until = 0;
    };

    Action send(Batch batch, bool quiet, std::optional<Vec3> target, double now);
    // This helper and the ones below with an out parameter append to the caller's list, so the
    // order in which they are called becomes the order in which the session acts.
    void cancel(double now, Actions& out);
    void restoreAbsolute(double now, Actions& out);
    void end(JogStopReason reason, double now, Actions& out);
    void topUp(double now, Actions& out);
    void lateCheck(double now, Actions& out);
    std::optional<Vec3> referencePoint() const;
    std::optional<double> room(const JogDirection& direction, const JogLimits& limits) const;
    std::string style() const;
    std::string directionText() const;

    JogMode mode_;
    bool acknowledges_;
    std::optional<Hold> hold_;
    std::vector<double> unacked_;
    bool lateLogged_ = false;
    double queueEnd_ = -std::numeric_limits<double>::infinity();
    std::optional<Settling> settling_;
    // Minus infinity lies before every finite time: with now = 0 the time elapsed since it already
    // exceeds any interval, while a start value of 0 would look recent.
    double lastAsk_ = -std::numeric_limits<double>::infinity();
    std::vector<Batch> waiting_;
    std::optional<Vec3> position_;
    double positionAt_ = -std::numeric_limits<double>::infinity();
    std::optional<Vec3> target_;
    bool relative_ = false;
    std::optional<Deferred> deferred_;
};

} // namespace quarn
