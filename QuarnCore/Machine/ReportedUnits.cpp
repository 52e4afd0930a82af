/*
 * Keeps track of which units a controller reports in, and keeps the stored work offsets in
 * millimetres whenever that belief changes. The $13 setting decides once it is read; until then a
 * guess stands, which evidence from settled moves or from the end of a job can replace through
 * adopt. Offsets are converted with the units believed at the time they were read, so each change
 * of belief has to rescale them.
 */
#include "QuarnCore/Machine/ReportedUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "QuarnCore/JobRun/ModalState.h"

namespace quarn {

namespace {

Vec3 scaledBy(const Vec3& v, double k) { return {v.x * k, v.y * k, v.z * k}; }

double lengthOf(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Output past 511 characters is cut off but still terminated. The arguments go through C varargs,
// so each must match its conversion in the format.
template <class... Args> std::string unitsFormat(const char* format, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

} // namespace

// Offsets, detector state and the last report from an earlier connection are dropped, since none
// of them need hold for the controller now attached.
void ReportedUnits::begin(std::optional<Units> learned, Units guess) {
    assumed = learned.value_or(guess);
    confirmed = learned.has_value();
    offset.reset();
    g54.reset();
    g92.reset();
    detector = ReportUnitsDetector{};
    lastRaw.reset();
}

Units ReportedUnits::report(const GrblSettings& settings) const {
    if (auto v = settings.number(13)) return *v == 1 ? Units::inches : Units::millimeters;
    return assumed;
}

void ReportedUnits::rescale(Units from, Units to) {
    // An offset reported as 4 and read as millimetres is stored as 4; going to inches multiplies
    // it by 25.4, giving the true 101.6 mm.
    const double k = scale(to) / scale(from);
    if (offset) offset = scaledBy(*offset, k);
    if (g54) g54 = scaledBy(*g54, k);
    if (g92) g92 = scaledBy(*g92, k);
}

void ReportedUnits::setting(GrblSettings& settings, int number, const std::string& value) {
    // The units are taken before and after storing, so a first $13 that contradicts the assumed
    // units corrects the offsets as well. Other settings leave both equal.
    const Units before = report(settings);
    settings.values[number] = value;
    const Units after = report(settings);
    if (before != after) rescale(before, after);
}

bool ReportedUnits::readOffset(const std::string& m, const GrblSettings& settings) {
    const bool isG54 = m.rfind("[G54:", 0) == 0;
    if (!isG54 && m.rfind("[G92:", 0) != 0) return false;
    const double factor = scale(report(settings));
    // Takes what stands between the five-character prefix and the closing bracket. The size check
    // keeps the unsigned subtraction from wrapping on a bare "[G54:".
    const std::string inner = m.size() >= 6 ? m.substr(5, m.size() - 6) : std::string();
    std::vector<double> values;
    std::size_t start = 0;
    while (true) {
        const auto comma = inner.find(',', start);
        const std::string piece = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const double v = std::strtod(piece.c_str(), &end);
        if (!piece.empty() && end && *end == '\0') values.push_back(v * factor);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The message was recognised even when it holds too few numbers, so the result is true and the
    // offsets stay as they were.
    if (values.size() < 3) return true;
    const Vec3 v{values[0], values[1], values[2]};
    if (isG54) g54 = v;
    else g92 = v;
    // The total needs G54; a G92 that arrives first is kept and added later. G54 X10 with G92 X2
    // gives 12.
    if (g54) {
        const Vec3 extra = g92.value_or(Vec3{});
        offset = Vec3{g54->x + extra.x, g54->y + extra.y, g54->z + extra.z};
    }
    return true;
}

std::optional<ReportedUnits::Evidence> ReportedUnits::fromMove(const GrblStatus& raw, bool settled,
                                                               const GrblSettings& settings) {
    if (settings.number(13)) return std::nullopt;
    // Machine position is preferred because changing a work offset doesn't shift it.
    const auto position = raw.machinePosition ? raw.machinePosition : raw.workPosition;
    auto finding = detector.status(raw.baseState(), position, settled);
    if (!finding) return std::nullopt;
    return Evidence{finding->units, unitsFormat("a %.3f mm move went %.4f", lengthOf(finding->commanded),
                                                lengthOf(finding->reported))};
}

std::optional<ReportedUnits::Evidence> ReportedUnits::atJobEnd(const std::vector<std::string>& job, bool troubled,
                                                               const GrblSettings& settings) const {
    if (settings.number(13) || troubled || job.empty() || !lastRaw) return std::nullopt;
    const ModalState state = ModalState::scan(job, static_cast<long long>(job.size()));
    // The end position is usable only if the scan could follow every line and knows all three
    // axes.
    if (!state.unmodeled.empty() || !state.knownX || !state.knownY || !state.knownZ) return std::nullopt;
    const Vec3 commanded = state.position;
    std::optional<Vec3> reported = lastRaw->workPosition;
    if (!reported) {
        if (!lastRaw->machinePosition || !offset) return std::nullopt;
        // The offset is in millimetres and the raw position in report units, so the offset is
        // divided back: 254 mm under assumed inches is 10.
        const double factor = scale(assumed);
        const Vec3 m = *lastRaw->machinePosition;
        reported = Vec3{m.x - offset->x / factor, m.y - offset->y / factor, m.z - offset->z / factor};
    }
    // With every axis within 1 mm of zero, the two units can't be told apart.
    if (std::max({std::abs(commanded.x), std::abs(commanded.y), std::abs(commanded.z)}) < 1) return std::nullopt;
    return Evidence{ReportUnitsDetector::decide(commanded, *reported),
                    unitsFormat("the job ended at X%.3f Y%.3f Z%.3f mm, reported %.4f, %.4f, %.4f", commanded.x,
                                commanded.y, commanded.z, reported->x, reported->y, reported->z)};
}

ReportedUnits::Adoption ReportedUnits::adopt(const std::optional<Units>& units, const std::string& evidence,
                                             const GrblSettings& settings) {
    if (!units) {
        const bool guessed = !settings.number(13) && !confirmed;
        return {"units: can't tell from this (" + evidence + "); still " + word(report(settings)) +
                    (guessed ? " (assumed)" : ""),
                std::nullopt};
    }
    // The old units must be read before the assumption is overwritten, as the rescaling starts
    // from them.
    const Units old = report(settings);
    const bool wasConfirmed = confirmed;
    confirmed = true;
    assumed = *units;
    if (*units != old) rescale(old, *units);
    // Evidence that only repeats what was already confirmed returns an empty result, so the log
    // doesn't fill with the same line.
    if (*units == old && wasConfirmed) return {};
    return {std::string("units: positions are reported in ") + word(*units) + " (" + evidence + ")" +
                (*units != old ? std::string("; was reading them as ") + word(old) : std::string()),
            *units};
}

} // namespace quarn
