#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnUI/shell/LaunchHooks.h"

class QLocalServer;
class QWidget;

namespace quarn {

// One running application per desktop session: a second launch on the same
// display hands its files to the first over a local socket and ends. The
// socket lives in the user's runtime folder ($XDG_RUNTIME_DIR), else in a
// folder of the user's own under the temporary folder; a listener that is not
// the user's own gets nothing and the launch starts normally. Off whenever a
// QUARN_ variable is set, so parallel automated runs never reach each other.
class SingleInstance {
public:
    explicit SingleInstance(const Environment& environment);
    ~SingleInstance();
    // The socket's path for this user and display; none when no private
    // folder can be had (the launch then neither hands over nor listens).
    const std::optional<std::string>& socketPath() const { return path_; }
    // True when a running instance of ours took the files (this process should end).
    bool handOver(const std::vector<std::string>& files);
    // Every hand-over reaches onFiles, an empty one too: a second launch
    // without files asks the running window to come forward.
    void listen(std::function<void(const std::vector<std::string>&)> onFiles);
    // Brings a window up as a second launch expects: out of the dock, raised, active.
    static void bringForward(QWidget& window);

    // The display's part of the socket's name: WAYLAND_DISPLAY, else DISPLAY
    // without its screen, in file-name characters; empty without either.
    static std::string displayKey(const Environment& environment);

private:
    std::optional<std::string> path_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace quarn
