#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuarnCore/Cloud/LiveEventsClient.h"
#include "QuarnCore/Platform/WebSocketTransport.h"

namespace quarn {

class TaskQueue;

// The live-event socket over one WebSocket transport. Its transport callbacks
// and receive windows run on the queue given to `opener`; `receive` and `close`
// may be called from any thread.
class QtLiveSocket : public LiveSocket, public std::enable_shared_from_this<QtLiveSocket> {
  public:
    // Messages and frames past this end the connection as closed(1009).
    static constexpr std::size_t maxMessage = std::size_t{1} << 20;

    // The client's open function: a socket on a transport of its own, handed back at
    // once; a refused handshake shows on the first receive.
    static LiveOpener opener(TaskQueue& queue, WebSocketFactory factory);

    QtLiveSocket(TaskQueue& queue, std::unique_ptr<WebSocketTransport> transport);
    ~QtLiveSocket() override;

    void receive(double within, std::function<void(LiveSocketInput)> done) override;
    void close(int code) override;

    // The end of a connection as the client reads it: the close frame's code and reason,
    // else 1006 with "http_<status>" when the handshake was refused with one.
    static LiveSocketInput::Closed ended(std::optional<int> code, std::optional<std::string> reason,
                                         const std::string& error);

  private:
    void start(const HttpRequest& request);
    void message(std::string text);
    void finished(LiveSocketInput::Closed closed);
    void expire(std::uint64_t window);

    TaskQueue& queue_;
    std::unique_ptr<WebSocketTransport> transport_;
    // On the queue.
    std::deque<std::string> messages_;
    std::optional<LiveSocketInput::Closed> closed_;
    std::function<void(LiveSocketInput)> pending_;
    std::optional<std::uint64_t> timer_;
    std::uint64_t window_ = 0;
};

} // namespace quarn
