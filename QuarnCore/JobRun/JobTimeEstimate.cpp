#include "QuarnCore/JobRun/JobTimeEstimate.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {

namespace {

std::vector<double> runningTotals(std::string_view text, std::size_t lines, const GcodeMotion::Start& start,
                                  std::optional<std::int64_t>& untimed) {
    std::vector<double> totals(lines, 0.0);
    for (const MotionSegment& s : GcodeMotion::parse(text, start)) {
        if (s.line < 0 || static_cast<std::size_t>(s.line) >= lines) continue;
        totals[static_cast<std::size_t>(s.line)] += s.seconds;
        if (!untimed && s.kind == MotionSegment::Kind::cut && s.feed == 0) untimed = s.line;
    }
    double sum = 0;
    for (double& t : totals) {
        sum += t;
        t = sum;
    }
    return totals;
}

GcodeMotion::Start readerStart(double rapidRate, std::optional<double> maxPower, Vec3 start, bool dwellMs, Units units) {
    GcodeMotion::Start s;
    s.position = start;
    s.rapidRate = (std::isnan(rapidRate) || rapidRate < 1) ? 1.0 : rapidRate;
    s.maxPower = maxPower;
    s.dwellMilliseconds = dwellMs;
    s.units = units;
    s.laserMode = true;
    s.beamOn = false;
    return s;
}

} // namespace

JobTimeEstimate::JobTimeEstimate(const std::vector<std::string>& lines, double rapidRate,
                                 std::optional<double> maxPower, Vec3 start) {
    std::string text;
    std::size_t size = 0;
    for (const auto& l : lines) size += l.size() + 1;
    text.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    cumulative = runningTotals(text, lines.size(),
                               readerStart(rapidRate, maxPower, start, false, Units::millimeters), untimedLine);
}

JobTimeEstimate::JobTimeEstimate(std::string_view program, double rapidRate, std::optional<double> maxPower,
                                 Vec3 start, bool dwellMilliseconds, Units units) {
    cumulative = runningTotals(program, GcodeMotion::lineCount(program),
                               readerStart(rapidRate, maxPower, start, dwellMilliseconds, units), untimedLine);
}

std::string JobTimeEstimate::untimedNote(std::int64_t line) {
    return "Line " + std::to_string(line + 1) +
           " moves before any feed rate is set, which the controller refuses; such moves are left out of the time.";
}

double JobTimeEstimate::seconds(std::int64_t afterLines) const {
    if (afterLines <= 0 || cumulative.empty()) return 0;
    return cumulative[static_cast<std::size_t>(std::min(afterLines, lineCount()) - 1)];
}

} // namespace quarn
