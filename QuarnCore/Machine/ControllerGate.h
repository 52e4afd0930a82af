#pragma once

#include <optional>
#include <set>
#include <string>

#include "QuarnCore/Machine/Controller.h"

namespace quarn {

// What may reach a controller that is not yet, or could not be, identified.
namespace ControllerGate {

const std::set<std::string>& readOnlyLines();
extern const char* const headline;
extern const char* const identifyingMessage;

bool isReadOnly(const std::string& line);
bool allowsRealtime(Grbl::Realtime byte);
std::string refusedLine(const std::string& line);
std::string message(const std::string& noun, const std::optional<std::string>& heard);
std::string message(ControllerFamily family, const std::string& noun,
                    const std::optional<std::string>& heard);

} // namespace ControllerGate

// Shown when a controller stays unknown.
struct ControllerNotice {
    std::string headline;
    std::string message;
    std::optional<std::string> heard;
    std::optional<std::string> refused; // the held line, or "Start" for a job

    ControllerNotice(const std::string& noun, std::optional<std::string> heard,
                     std::optional<std::string> refused);
    ControllerNotice(ControllerFamily family, const std::string& noun, std::optional<std::string> heard,
                     std::optional<std::string> refused);
    bool operator==(const ControllerNotice&) const = default;
};

// Short controller words of the machine windows.
namespace ControllerText {
extern const char* const label;
extern const char* const identifying;
extern const char* const notIdentified;
extern const char* const connectedLabel;
extern const char* const pickButton;
extern const char* const toolChangeHeadline;
extern const char* const toolChangeMessage;
extern const char* const resume;
extern const char* const fluidNCLaserMode;
std::string notSent(const std::string& line);
// What keeps a controller found held at connect from being identified (Grbl
// answers "$I" only at rest), by its full state; none for another state.
std::optional<std::string> heldAtConnect(const std::string& fullState);
// Whether Grbl resumes from that state on "~".
bool resumesFrom(const std::string& fullState);
} // namespace ControllerText

} // namespace quarn
