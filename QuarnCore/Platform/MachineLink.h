#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

class TaskQueue;

// A byte transport to a controller (USB serial, TCP, Wi-Fi). A session opens,
// writes and closes it; received bytes and the end of the link come back
// through two callbacks, on the queue given to open.
class MachineLink {
  public:
    using DataHandler = std::function<void(const std::string& bytes)>;
    // None when the link was ended by close(); otherwise why it ended, for the user.
    using CloseHandler = std::function<void(const std::optional<std::string>& reason)>;
    using UnconfirmedHandler = std::function<void(const std::string& bytes)>;

    virtual ~MachineLink() = default;

    // Blocks until the link is usable; throws an Error whose text is for the
    // user. On failure no callback is ever made. Data chunks are never empty
    // and arrive in order; onClose runs at most once per successful open.
    virtual void open(int baudRate, TaskQueue& queue, DataHandler onData, CloseHandler onClose) = 0;
    // Hands on every byte or throws; a link that is not open throws.
    virtual void write(const std::string& bytes) = 0;
    // Any time, any number of times; onClose with none follows unless the end was already reported.
    virtual void close() = 0;

    // The largest receive buffer a session may assume across this link.
    virtual std::optional<int> receiveBufferLimit() const { return std::nullopt; }
    // While true the session holds back its status polls.
    virtual bool isBusy() const { return false; }
    // Uptime of the last sign of life the link itself saw from the peer.
    virtual std::optional<double> aliveAt() const { return std::nullopt; }
    virtual bool isWireless() const { return false; }
    // Called with bytes the peer did not confirm; links that cannot tell keep no handler.
    virtual UnconfirmedHandler onUnconfirmedWrite() const { return {}; }
    virtual void setOnUnconfirmedWrite(UnconfirmedHandler handler) { (void)handler; }
};

// Makes the link for a serial device path, so sessions need no platform code.
using SerialPortFactory = std::function<std::shared_ptr<MachineLink>(const std::string& path)>;

} // namespace quarn
