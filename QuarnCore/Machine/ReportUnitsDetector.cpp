/*
 * Adds up the relative moves a controller has accepted, in millimetres, and compares the sum with
 * the change in reported position between two settled Idle reports. Accepted lines feed the sum or
 * mark the interval as spoiled; status reports close the interval and start the next one from the
 * position just seen. Both must arrive in the order they happened, since a line counts towards
 * whichever interval is open.
 */
#include "QuarnCore/Machine/ReportUnitsDetector.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/GrblModal.h"

namespace quarn {

namespace {

// from_chars does not take a leading plus sign, so it is skipped first. The whole word must be
// consumed: "1.5" parses, "1.5x" gives nothing.
std::optional<double> number(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    const char* first = s.data();
    if (*first == '+')
        ++first;
    double v = 0;
    auto [p, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Tests whether the reported move times the scale matches the commanded one on each axis. Axes
// commanded 1 mm or more may be off by 10 percent, shorter ones by 0.5 mm. At least one long axis
// is needed, as near-zero moves would match any scale.
bool fits(const Vec3& c, const Vec3& r, double scale) {
    bool large = false;
    const double cs[] = {c.x, c.y, c.z};
    const double rs[] = {r.x, r.y, r.z};
    for (int i = 0; i < 3; ++i) {
        const double d = std::abs(rs[i] * scale - cs[i]);
        if (std::abs(cs[i]) >= 1) {
            large = true;
            // Written as a negated comparison so that a NaN distance fails too.
            if (!(d <= std::abs(cs[i]) * ReportUnitsDetector::tolerance))
                return false;
        } else if (!(d <= 0.5)) {
            return false;
        }
    }
    return large;
}

} // namespace

void ReportUnitsDetector::accepted(const std::string& lineIn, bool fromJob) {
    std::string line = text::trim(lineIn, " \t");
    std::string up = line;
    for (char& c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool jog = up.rfind("$J=", 0) == 0;
    if (jog) {
        line = line.substr(3);
    } else if (!line.empty() && line.front() == '$') {
        // Homing moves the machine by an amount the line doesn't tell. Other "$" commands are left
        // out of the sum.
        if (up.rfind("$H", 0) == 0)
            spoiled = true;
        return;
    }
    bool lineInches = inches, lineAbsolute = absolute, unpredictable = false;
    std::optional<double> dx, dy, dz;
    for (const auto& w : GrblModal::words(line)) {
        switch (w.letter) {
        case 'G':
            if (w.value == "20")
                lineInches = true;
            else if (w.value == "21")
                lineInches = false;
            else if (w.value == "90")
                lineAbsolute = true;
            else if (w.value == "91")
                lineAbsolute = false;
            else if (w.value != "0" && w.value != "00" && w.value != "1" && w.value != "01")
                unpredictable = true;
            break;
        case 'X':
            dx = number(w.value);
            break;
        case 'Y':
            dy = number(w.value);
            break;
        case 'Z':
            dz = number(w.value);
            break;
        case 'A':
        case 'B':
        case 'C':
        case 'I':
        case 'J':
        case 'K':
        case 'R':
        case 'P':
        case 'L':
            unpredictable = true;
            break;
        default:
            break;
        }
    }
    // Units and distance mode inside a "$J=" line hold for that jog only, so the tracked modes
    // change only for ordinary lines.
    if (!jog) {
        inches = lineInches;
        absolute = lineAbsolute;
    }
    if (!dx && !dy && !dz) {
        if (unpredictable)
            spoiled = true;
        return;
    }
    if (fromJob || unpredictable || lineAbsolute) {
        spoiled = true;
        return;
    }
    // In inch mode X2 adds 50.8 to the sum.
    const double scale = lineInches ? 25.4 : 1.0;
    moved.x += dx.value_or(0) * scale;
    moved.y += dy.value_or(0) * scale;
    moved.z += dz.value_or(0) * scale;
}

std::optional<ReportUnitsDetector::Finding>
ReportUnitsDetector::status(const std::string& state, const std::optional<Vec3>& raw, bool settled) {
    if (state == "Run" || state == "Jog") {
        sawMotion = true;
        return std::nullopt;
    }
    if (state != "Idle" || !raw)
        return std::nullopt;
    const double total = std::abs(moved.x) + std::abs(moved.y) + std::abs(moved.z);
    // The move was accepted but no report has shown it running, so this Idle may predate its
    // start. The interval stays open, keeping anchor and sum.
    if (total > 0 && !sawMotion && !spoiled)
        return std::nullopt;
    if (!settled)
        return std::nullopt;
    const double largest = std::max({std::abs(moved.x), std::abs(moved.y), std::abs(moved.z)});
    std::optional<Finding> finding;
    if (anchor && total > 0 && !spoiled && largest >= minimumMove) {
        const Vec3 reported(raw->x - anchor->x, raw->y - anchor->y, raw->z - anchor->z);
        finding = Finding{decide(moved, reported), moved, reported};
    }
    // Every settled Idle opens a new interval, finding or not. This also clears a spoiled one, so
    // later moves can be judged again.
    anchor = raw;
    moved = Vec3();
    spoiled = false;
    sawMotion = false;
    return finding;
}

// For 10 mm commanded and 0.394 reported, scale 1 misses by 9.6 while 25.4 gives 10.008, so the
// answer is inches. A report of 5 fits neither and gives none.
std::optional<Units> ReportUnitsDetector::decide(const Vec3& commanded, const Vec3& reported) {
    const bool mm = fits(commanded, reported, 1);
    const bool in = fits(commanded, reported, 25.4);
    if (mm == in)
        return std::nullopt;
    return mm ? Units::millimeters : Units::inches;
}

} // namespace quarn
