#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class TaskQueue;

// One client WebSocket (RFC 6455). Pings from the peer are answered by the
// transport itself. Every callback runs on the queue given to open.
class WebSocketTransport {
  public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Callbacks {
        std::function<void()> opened;
        std::function<void(const std::string& payload)> message; // text or binary, whole
        std::function<void(const std::string& payload)> pong;
        // Once, when the socket ended without close being called: the peer's close
        // code when its close frame came, and the network layer's words otherwise.
        std::function<void(std::optional<int> code, bool closeFrame, const std::string& error)> closed;
        // When set, runs in place of `closed`, adding the close frame's reason (none when
        // the frame had none, or no frame came).
        std::function<void(std::optional<int> code, std::optional<std::string> reason, const std::string& error)>
            ended;
    };

    virtual ~WebSocketTransport() = default;

    // `maxMessage` caps incoming messages and frames; larger ones end the socket.
    virtual void open(const std::string& url, const Headers& headers, std::size_t maxMessage, TaskQueue& queue,
                      Callbacks callbacks) = 0;
    virtual void sendText(const std::string& text) = 0;
    virtual void ping(const std::string& payload) = 0;
    // Ends the socket; no callback runs after this returns.
    virtual void close() = 0;
    // Ends the socket with a close frame of this code and no reason; no callback runs after this returns.
    virtual void closeWith(int code) {
        (void)code;
        close();
    }
};

using WebSocketFactory = std::function<std::unique_ptr<WebSocketTransport>()>;

} // namespace quarn
