#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Platform/WebSocketTransport.h"

class QThread;
class QObject;
class QWebSocket;

namespace quarn {

class QtHandOffContext;

// A WebSocket on QWebSocket, living on a thread of its own; its callbacks are
// posted to the queue given to open. wss:// is checked against the system's
// trusted certificates, plus `extraCA` (PEM) when one is given.
class QtWebSocketTransport : public WebSocketTransport {
  public:
    explicit QtWebSocketTransport(std::optional<std::string> extraCA = std::nullopt);
    ~QtWebSocketTransport() override;
    QtWebSocketTransport(const QtWebSocketTransport&) = delete;
    QtWebSocketTransport& operator=(const QtWebSocketTransport&) = delete;

    void open(const std::string& url, const Headers& headers, std::size_t maxMessage, TaskQueue& queue,
              Callbacks callbacks) override;
    void sendText(const std::string& text) override;
    void ping(const std::string& payload) override;
    void close() override;
    void closeWith(int code) override;

    static WebSocketFactory factory();

  private:
    struct Shared;
    void onThread(std::function<void()> work, bool wait);

    std::shared_ptr<Shared> shared_;
    std::optional<std::string> extraCA_;
    QThread* thread_ = nullptr;
    QtHandOffContext* context_ = nullptr;
    QWebSocket* socket_ = nullptr;
    std::vector<std::string> unsent_; // lines given before the handshake finished; on the socket's thread
};

} // namespace quarn
