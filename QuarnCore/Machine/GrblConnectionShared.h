/*
 * Small text, number and reply helpers for the GrblConnection sources, plus the template that
 * posts work to the connection's queue. The helpers sit in an unnamed namespace, so each including
 * source gets its own copies, while enqueue is defined here so that any of them can instantiate
 * it.
 */
#pragma once

// Shared by the files of GrblConnection only.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/JobRun/ModalState.h"
#include "QuarnCore/JobRun/ResumePlan.h"
#include "QuarnCore/JobRun/StreamProgram.h"
#include "QuarnCore/Machine/ControllerGate.h"
#include "QuarnCore/Machine/GcodeWords.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Machine/MachineEventLog.h"

namespace quarn {

namespace {

inline std::string sessionFormat(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Output beyond 1023 characters is cut, and the result stays terminated. Arguments must match
    // the format exactly; a std::string can't be passed.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

inline std::string sessionUpper(std::string s) {
    // The cast matters: std::toupper is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

inline bool sessionStartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

inline bool sessionEndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

inline std::string sessionQuoted(const std::string& s) { return "\u201C" + s + "\u201D"; }

// A line as a message shows it: control bytes spelled "^X", so none of them
// reaches a label or the log raw.
inline std::string shownLine(const std::string& line) {
    std::string out;
    for (char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += '^';
            // Flipping bit 0x40 gives the caret letter: 0x18 becomes "X" and 0x7F becomes "?".
            out += static_cast<char>(b ^ 0x40);
        } else {
            out += c;
        }
    }
    return out;
}

inline std::string sessionTrim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    // Blank text returns here, so both positions below are valid: "  ok\r" gives 2 and 3, hence
    // two characters.
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

inline const char* jobStateName(GrblJobState s) {
    switch (s) {
    case GrblJobState::none: return "none";
    case GrblJobState::running: return "running";
    case GrblJobState::paused: return "paused";
    case GrblJobState::heldOnError: return "heldOnError";
    case GrblJobState::stopping: return "stopping";
    }
    return "none";
}

inline const char* unitsName(Units u) { return u == Units::inches ? "inches" : "millimeters"; }

inline std::optional<int> errorCodeOf(const std::string& reply) {
    auto parsed = GrblResponse::parse(reply);
    if (auto e = parsed.as<GrblResponse::Error>()) return e->code;
    return std::nullopt;
}

inline Vec3 scaledVec(const Vec3& v, double k) { return {v.x * k, v.y * k, v.z * k}; }

// G4's P seconds when the line is a dwell.
inline std::optional<double> dwellSeconds(const std::string& line) {
    const GcodeLine l = GcodeWords::read(line);
    if (!l.hasG({4})) return std::nullopt;
    // A missing or negative P counts as zero seconds; a line without G4 gives no value.
    return std::max(l.number('P').value_or(0), 0.0);
}

} // namespace

template <class F> void GrblConnection::enqueue(F work) {
    // The captured self keeps the connection alive until the work has run, so the object must
    // already be owned by a shared_ptr.
    queue_.post([self = shared_from_this(), work = std::move(work)]() mutable { work(*self); });
}

} // namespace quarn
