#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuarnUI/shell/LaunchHooks.h"

class QLocalServer;

namespace quarn {

// One running application per user: a second launch hands its files to the
// first over a local socket and ends. Off whenever a QUARN_ variable is set,
// so parallel automated runs never reach each other.
class SingleInstance {
public:
    explicit SingleInstance(const Environment& environment);
    ~SingleInstance();
    static std::string serverName();
    // True when a running instance took the files (this process should end).
    bool handOver(const std::vector<std::string>& files);
    void listen(std::function<void(const std::vector<std::string>&)> onFiles);

private:
    bool enabled_ = true;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace quarn
