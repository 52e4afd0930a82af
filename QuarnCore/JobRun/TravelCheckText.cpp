/*
 * Words the travel verdict for the user. message() writes one sentence per overrun, adds the size
 * comparison for a warning and ends with what to do, which advice() works out by reducing the
 * overruns to the worst one on each axis. Values stay in millimetres throughout and are converted
 * only where length() and size() print them. The functions keep no state, and the number and time
 * helpers also serve the log line of the travel check.
 */
#include "QuarnCore/JobRun/TravelCheckText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/JobRun/TravelCheck.h"

namespace quarn::TravelCheckText {

namespace {

std::string endName(TravelAxis a, bool high) {
    switch (a) {
    case TravelAxis::x: return high ? "right end" : "left end";
    case TravelAxis::y: return high ? "back end" : "front end";
    case TravelAxis::z: return high ? "top" : "bottom";
    }
    return {};
}

std::string direction(TravelAxis a, bool high) {
    // Past the high end the origin moves toward the low end, and back.
    switch (a) {
    case TravelAxis::x: return high ? "to the left" : "to the right";
    case TravelAxis::y: return high ? "toward the front" : "toward the back";
    case TravelAxis::z: return high ? "down" : "up";
    }
    return {};
}

// Kept in two pieces so that advice() can put " on one axis" between them.
constexpr const char* tooBig = "The job is bigger than the travel";
constexpr const char* tooBigEnd = ": make it smaller or check its size against the work area.";

} // namespace

std::string blockedTitle(const std::string& noun) { return "This job goes past the " + noun + "'s travel"; }

std::string warningTitle(const std::string&) { return "Check the job's position before starting"; }

std::string length(double mm, Units units) {
    const bool inches = units == Units::inches;
    const double v = inches ? mm / 25.4 : mm;
    // Past the travel by less than the usual decimals show: as many more as it takes.
    int decimals = inches ? 2 : 1;
    // Reads the rounded text back to see whether it shows as zero. 0.04 mm becomes "0.04 mm"
    // instead of "0.0 mm", and 0.1 mm in inches becomes "0.004 in". The limit of 3 or 4 decimals
    // ends the loop for tiny values, and an exact zero keeps the usual decimals.
    while (decimals < (inches ? 4 : 3) && v != 0 && std::strtod(numbers::fixed(v, decimals).c_str(), nullptr) == 0)
        ++decimals;
    return numbers::fixed(v, decimals) + (inches ? " in" : " mm");
}

// Coarser than length(): whole millimetres or tenths of an inch. 300.4 mm and 300 mm both read
// "300".
std::string size(Vec2 mm, Units units) {
    if (units == Units::inches) {
        return numbers::fixed(mm.x / 25.4, 1) + " \u00D7 " + numbers::fixed(mm.y / 25.4, 1) + " in";
    }
    return numbers::fixed(mm.x, 0) + " \u00D7 " + numbers::fixed(mm.y, 0) + " mm";
}

std::string grouped(std::int64_t n) { return JobTimeText::grouped(n); }

// A small negative such as -0.04 rounds to "-0.0". Comparing the finished text catches each such
// value, whatever its size.
std::string number(double v) {
    std::string s = numbers::fixed(v, 1);
    return s == "-0.0" ? "0.0" : s;
}

// Gives "A", "A and B" or "A, B and C", and empty text for no items. The loop stops before the
// last item, which the end of the function adds.
std::string list(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    if (items.size() == 1) return items.front();
    std::string s;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (i) s += ", ";
        s += items[i];
    }
    return s + " and " + items.back();
}

// Minutes are rounded and never become hours: 90 s gives "2 min", 7200 s gives "120 min".
std::string minutes(double seconds) {
    if (seconds < 60) return numbers::fixed(std::round(seconds), 0) + " s";
    return numbers::fixed(std::round(seconds / 60), 0) + " min";
}

// Expects seconds already scaled by the time factor. Below a minute the time is replaced by "near
// the start".
std::string overrun(const TravelOverrun& o, Units units) {
    std::string s = "At line " + grouped(o.line + 1) + " (";
    s += o.seconds >= 60 ? "about " + JobTimeText::duration(o.seconds) + " in" : std::string("near the start");
    s += std::string("), the head ") + (o.standing ? "stands " : "goes ") + length(o.distance, units) + " past the " +
         endName(o.axis, o.high) + " of " + std::string(TravelAxes::letter(o.axis)) + ".";
    return s;
}

// Returns one text for all overruns. Each axis adds at most one piece of advice, based on its
// largest overrun, because a shift that cures the largest on a side cures the smaller ones there
// too.
std::string advice(const std::vector<TravelOverrun>& overruns, Units units) {
    bool someTooSmall = false;
    // What helps differs: the origin moves the job's own moves, the head
    // where it stands on an axis the job leaves alone, and neither a move in
    // machine coordinates.
    std::vector<std::string> items, headItems, headAt;
    std::vector<std::int64_t> machineLines;
    for (TravelAxis a : TravelAxes::allCases) {
        std::optional<double> low, high;
        // Points into the caller's list, which doesn't change here. On equal distances the earlier
        // overrun stays.
        const TravelOverrun* worst = nullptr;
        for (const auto& o : overruns) {
            if (o.axis != a) continue;
            auto& side = o.high ? high : low;
            side = std::max(side.value_or(o.distance), o.distance);
            if (!worst || o.distance > worst->distance) worst = &o;
        }
        if (!worst) continue;
        const std::string letter(TravelAxes::letter(a));
        // Past both ends, any shift that frees one end pushes the other further out, so only a
        // smaller job helps.
        if (low && high) {
            someTooSmall = true;
        } else if (worst->machineLine) {
            // One line can go past on several axes, for example X and Y in a single
            // machine-coordinate move, and should be named once.
            if (std::find(machineLines.begin(), machineLines.end(), *worst->machineLine) == machineLines.end())
                machineLines.push_back(*worst->machineLine);
        } else if (worst->standing) {
            // headItems and headAt grow together, so the same place in both lists means the same
            // axis.
            headItems.push_back(length(worst->distance, units) + " " + direction(a, worst->high));
            headAt.push_back(letter + " " + length(worst->position, units));
        } else {
            items.push_back(length(worst->distance, units) + " " + direction(a, worst->high));
        }
    }
    // Returns before any of the shift advice, since moving the origin or the head can't make the
    // job fit. With X past both ends and Y only past the back, the text adds "on one axis"; with X
    // alone it doesn't.
    if (someTooSmall)
        return std::string(tooBig) + (items.empty() && headItems.empty() && machineLines.empty() ? "" : " on one axis") +
               tooBigEnd;
    std::vector<std::string> s;
    if (!machineLines.empty()) {
        std::sort(machineLines.begin(), machineLines.end());
        std::vector<std::string> numbers;
        for (auto l : machineLines) numbers.push_back(grouped(l + 1));
        const bool one = numbers.size() == 1;
        s.push_back(std::string(one ? "Line " : "Lines ") + list(numbers) + (one ? " moves" : " move") +
                    " in machine coordinates, which moving the origin doesn't change: change where " +
                    (one ? "that line goes." : "those lines go."));
    }
    if (!headItems.empty()) {
        const bool one = headItems.size() == 1;
        s.push_back("The head stands at " + list(headAt) + " in machine coordinates, and the job leaves " +
                    (one ? "that axis where it is" : "those axes where they are") + ": jog the head " +
                    list(headItems) + " before starting.");
    }
    if (!items.empty())
        s.push_back("Move the origin " + list(items) + ", or check the job's size against the work area.");
    // Without any overruns there is nothing to shift, so the general size advice is all that
    // remains.
    if (s.empty()) return std::string(tooBig) + tooBigEnd;
    std::string out;
    for (const auto& part : s) out += (out.empty() ? "" : " ") + part;
    return out;
}

// Returns no text for an Ok verdict, which means there is nothing to ask.
std::optional<std::string> message(const TravelVerdict& verdict, const std::string& noun, Units units) {
    if (const auto* b = std::get_if<TravelVerdict::Blocked>(&verdict.value)) {
        std::string s;
        for (const auto& o : b->overruns) {
            if (!s.empty()) s += " ";
            s += overrun(o, units);
        }
        return s + " The " + noun + " would stop there with a soft-limit alarm. " + advice(b->overruns, units);
    }
    if (const auto* w = std::get_if<TravelVerdict::Warning>(&verdict.value)) {
        std::vector<std::string> sentences;
        for (const auto& o : w->overruns) {
            std::string s = overrun(o, units);
            if (!o.sure) s += " (if this " + noun + " counts its travel that way)";
            sentences.push_back(s);
        }
        if (w->oversize) {
            std::string s = "The job spans " + size(*w->oversize, units);
            if (w->workArea) {
                // Rounded sizes can read alike: the axis that is over says which.
                std::vector<std::string> over;
                // Uses the same tolerance and comparison as the check itself, so the axis that
                // caused the oversize is the one named. A 300.4 mm job on a 300 mm area prints
                // "300" twice, and only "in X" tells them apart.
                if (w->oversize->x > w->workArea->x + TravelCheck::oversizeTolerance) over.push_back("X");
                if (w->oversize->y > w->workArea->y + TravelCheck::oversizeTolerance) over.push_back("Y");
                // A stored size beside the work area means that the work area holds the
                // controller's travel, so the sentence must name the controller instead of the
                // user's stored setting.
                if (w->storedArea) s += ", more than the connected controller's " + size(*w->workArea, units) + " travel";
                else s += ", more than the " + noun + "'s " + size(*w->workArea, units) + " work area";
                s += over.empty() ? "." : " in " + list(over) + ".";
                if (w->reportedArea)
                    s += " That is the size stored for this " + noun + "; the connected controller reports " +
                         size(*w->reportedArea, units) + ".";
                if (w->storedArea) s += " The size stored for this " + noun + " is " + size(*w->storedArea, units) + ".";
                // Only the router's editor takes the controller's travel over.
                if ((w->reportedArea || w->storedArea) && noun != "laser")
                    s += " To use the controller's travel, choose Use Machine's Settings in the " + noun + "'s editor.";
            } else {
                s += ", more than the work area.";
            }
            sentences.push_back(s);
        }
        // advice() would answer an empty list with its text about the travel, so a warning for
        // size alone gets its own sentence.
        sentences.push_back(w->overruns.empty() ? std::string("Check the job's size against the work area.")
                                                : advice(w->overruns, units));
        std::string out;
        for (const auto& s : sentences) {
            if (!out.empty()) out += " ";
            out += s;
        }
        return out;
    }
    return std::nullopt;
}

} // namespace quarn::TravelCheckText
