/*
 * Turns seconds, fractions and line counts into the short texts shown while a job runs. duration,
 * percent and grouped do the number work, and the longer lines join their results with the dot
 * separator, so a rule changed there shows in the lines built on it. WholeJobProgress::line reads
 * a run sheet, works out the current step, the time left and the bit and laser changes ahead, and
 * hands them to wholeJob for wording. Nothing is stored between calls.
 */
#include "QuarnCore/JobRun/JobTimeText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "QuarnCore/Foundation/DateText.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Project/RunSheet.h"

namespace quarn {

namespace {

constexpr const char* dot = " \u00B7 ";
// Seconds from 1970-01-01 to 2001-01-01, UTC.
constexpr double referenceOffset = 978307200.0;

std::string suffix(bool bitChanges, bool laserSwitch) {
    if (bitChanges && laserSwitch) return " (plus bit changes and the switch to the laser)";
    if (bitChanges) return " (plus bit changes)";
    if (laserSwitch) return " (plus the switch to the laser)";
    return {};
}

} // namespace

namespace JobTimeText {

std::string duration(double seconds) {
    // NaN, infinity, zero and negative times end here as well, so the rounding below gets a finite
    // value of at least one minute.
    if (!std::isfinite(seconds) || seconds < 60) return "under 1 min";
    // Past the 64-bit range the minutes stand at its largest value.
    const std::int64_t m = numbers::roundedInteger(seconds / 60).value_or(std::numeric_limits<std::int64_t>::max());
    if (m <= 59) return fmt::format("{} min", m);
    // Rounding comes before the split, so 3580 s is 60 minutes and reads "1 h 00 min", not "60
    // min"; 3900 s reads "1 h 05 min".
    return fmt::format("{} h {:02} min", m / 60, m % 60);
}

std::string about(double seconds) {
    if (std::isfinite(seconds) && seconds >= 60) return "about " + duration(seconds);
    return duration(seconds);
}

std::string percent(double fraction) {
    if (!std::isfinite(fraction)) return "0%";
    const double f = std::clamp(fraction, 0.0, 1.0);
    // The floor holds 100% back until the fraction reaches 1.
    return fmt::format("{}%", static_cast<int>(std::floor(f * 100)));
}

std::string grouped(std::int64_t n) {
    // Unsigned magnitude, so the smallest 64-bit value has one too.
    std::uint64_t magnitude = n < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string digits = std::to_string(magnitude);
    std::string out;
    // The first group takes the odd digits: 1234567 has seven, so lead is 1 and the loop adds
    // ",234" and ",567". With 123456 it is 3, which avoids a leading comma.
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        out += ',';
        out.append(digits, i, 3);
    }
    return n < 0 ? "-" + out : out;
}

std::string estimated(double seconds) { return "Estimated time: " + about(seconds); }

std::string finished(double actual, std::optional<double> estimatedSeconds) {
    std::string s = "Done in " + duration(actual);
    if (estimatedSeconds) s += " (estimated " + duration(*estimatedSeconds) + ")";
    return s + ".";
}

std::string sentLines(std::int64_t sent, std::int64_t total) {
    // An empty job counts as 0% instead of dividing by zero.
    const double f = total <= 0 ? 0.0 : static_cast<double>(std::max<std::int64_t>(sent, 0)) / static_cast<double>(total);
    return "Sent " + grouped(sent) + " of " + grouped(total) + " lines" + dot + percent(f);
}

std::string paused(double fraction, std::optional<double> remaining) {
    std::string s = std::string("Paused") + dot + percent(fraction);
    if (remaining) s += dot + about(*remaining) + " left";
    return s;
}

std::string running(double fraction, double elapsed, std::optional<double> remaining,
                    const std::optional<std::string>& finish) {
    std::string s = percent(fraction) + dot + duration(elapsed) + " elapsed";
    if (remaining) {
        s += dot + about(*remaining) + " left";
        if (finish) s += std::string(dot) + "done around " + *finish;
    }
    return s;
}

std::string clock(double date, const std::string& locale, const std::string& timeZone) {
    return datetext::format(date, datetext::Style::none, datetext::Style::shortStyle, locale, timeZone);
}

std::string wholeJob(std::int64_t step, std::int64_t of, const std::string& title, double left, bool bitChanges,
                     bool laserSwitch) {
    return fmt::format("Step {} of {}: {}{}whole job {} left{}", step, of, title, dot, about(left),
                       suffix(bitChanges, laserSwitch));
}

} // namespace JobTimeText

namespace WholeJobProgress {

std::optional<std::string> line(const std::vector<RunSheetStep>& steps, const std::set<std::string>& done,
                                const std::optional<std::string>& runningID,
                                std::optional<double> runningRemaining) {
    if (steps.size() < 2) return std::nullopt;
    std::optional<std::size_t> runningIndex;
    // An id that matches no step leaves runningIndex empty, and the sheet is treated as if nothing
    // were running.
    if (runningID) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].id == *runningID) {
                runningIndex = i;
                break;
            }
        }
    }
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // An empty runningIndex differs from every i, so with nothing running just the done steps
        // are left out.
        if (!done.count(steps[i].id) && runningIndex != i) pending.push_back(i);
    }
    std::size_t current = 0;
    if (runningIndex) {
        current = *runningIndex;
    } else {
        // With nothing running, a line appears once some step is done and some step is left.
        if (pending.empty() || pending.size() == steps.size()) return std::nullopt;
        current = pending.front();
    }
    double left = 0;
    for (std::size_t i : pending) left += steps[i].seconds;
    // The running step adds its live remaining time, or its full estimate when none is given. With
    // steps of 600, 300 and 1200 s, the first done and the second running with 120 s to go, left
    // is 1320 s, "about 22 min".
    if (runningIndex) left += runningRemaining.value_or(steps[*runningIndex].seconds);

    bool bitChanges = false;
    for (std::size_t i : pending) {
        // The change that led to the running step is not counted, because that step is not in
        // pending.
        if (i >= 1 && steps[i].machine == MachineKind::router && steps[i - 1].machine == MachineKind::router &&
            steps[i].tool != steps[i - 1].tool) {
            bitChanges = true;
            break;
        }
    }
    bool laserSwitch = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The first laser step decides alone, hence the break below: the switch is still ahead if
        // a router step precedes it and it is neither done nor running.
        if (steps[i].machine != MachineKind::laser) continue;
        bool routerBefore = false;
        for (std::size_t j = 0; j < i; ++j) routerBefore = routerBefore || steps[j].machine == MachineKind::router;
        laserSwitch = routerBefore && !done.count(steps[i].id) && runningIndex != i;
        break;
    }
    return JobTimeText::wholeJob(static_cast<std::int64_t>(current) + 1, static_cast<std::int64_t>(steps.size()),
                                 steps[current].title, left, bitChanges, laserSwitch);
}

} // namespace WholeJobProgress

} // namespace quarn
