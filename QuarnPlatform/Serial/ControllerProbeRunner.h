#pragma once

#include <functional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/ControllerProbe.h"

namespace quarn {

// Runs the controller probe on a serial device: at each speed it opens the
// port, listens, asks "?", listens again and closes, until one speed heard
// Grbl or failed.
struct ControllerProbeRunner {
    using Completion = std::function<void(const std::vector<ControllerProbe::Attempt>& attempts)>;

    // Returns at once; the probe runs on a thread of its own, which calls `completion`.
    static void run(const std::string& path, std::vector<int> speeds, double listen, Completion completion);
    static ControllerProbe::Attempt attempt(const std::string& path, int baud, double listen);
};

} // namespace quarn
