#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Cloud/LiveConnection.h"
#include "QuarnCore/Cloud/LiveMessage.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// What one receive from a live-event socket gives.
struct LiveSocketInput {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    // The connection is closed or failed.
    struct Closed {
        int code = 1006;
        std::optional<std::string> reason;
        bool operator==(const Closed&) const = default;
    };
    // Nothing arrived within the wait; the socket has been closed with 1001.
    struct Silent {
        bool operator==(const Silent&) const = default;
    };

    std::variant<Text, Closed, Silent> value;

    bool operator==(const LiveSocketInput&) const = default;
};

// One WebSocket connection of the live-event client.
class LiveSocket {
  public:
    virtual ~LiveSocket() = default;
    // The next message, waiting at most `within` seconds. `done` is called once,
    // from any thread; one receive at a time.
    virtual void receive(double within, std::function<void(LiveSocketInput)> done) = 0;
    // Closes with this code and no reason, without waiting; a pending receive ends `closed`.
    virtual void close(int code) = 0;
};

// A socket, or the short name of why none could be opened.
using LiveOpenResult = std::variant<std::shared_ptr<LiveSocket>, std::string>;
// Opens one WebSocket for the handshake request; `done` is called once, from any thread.
using LiveOpener = std::function<void(const HttpRequest&, std::function<void(LiveOpenResult)>)>;

// How the client talks to its owner. `accessToken` and `renew` complete from any
// thread; `connected`, `event` and `state` are called on the client's queue.
struct LiveEventsHooks {
    // None when no account is signed in.
    std::function<void(std::function<void(std::optional<std::string>)>)> accessToken;
    // Given the token the server rejected.
    std::function<void(const std::string&, std::function<void(LiveTokenRenewal)>)> renew;
    std::function<void()> connected;
    std::function<void(const LiveEvent&)> event;
    // Only on a change, never twice with equal states.
    std::function<void(const LiveConnectionState&)> state;
};

// Keeps one connection to "v1/me/events" while an account is signed in: hands
// events to its owner, watches for silence and reconnects by the close rules.
// Confined to its queue: make, drive and destroy it there. Times are the queue's uptime.
class LiveEventsClient {
  public:
    static constexpr double silenceTimeout = 60;
    static constexpr double handshakeTimeout = 75;

    struct Config {
        std::string url; // normally eventsURL of the cloud base
        std::optional<std::string> installationID;
        std::string clientHeader;
        LiveOpener open;
        LiveRandomSource random = liveSystemRandom();
        LiveEventsHooks hooks;
    };

    LiveEventsClient(TaskQueue& queue, Config config);
    ~LiveEventsClient();
    LiveEventsClient(const LiveEventsClient&) = delete;
    LiveEventsClient& operator=(const LiveEventsClient&) = delete;

    // The base with "v1/me/events" appended; https becomes wss and http ws.
    static std::string eventsURL(std::string_view base);
    HttpRequest request(const std::string& token) const;

    void start();
    // Restarts after a pause or a replacement, never after a refusal or a sign-out.
    void resume();
    void pause();
    void stop();
    // Reconnects at once: an open connection is closed, a pending wait ends.
    void networkChanged();

    const LiveConnectionState& state() const { return state_; }
    int attempt() const { return backoff_.attempt; }

  private:
    struct Connection;

    void launch();
    void halt(const LiveStop& stop);
    void finish(const LiveStop& stop, std::uint64_t generation);
    void setState(LiveConnectionState state);
    void closeSocket(int code);
    void cancelWait();

    void attemptConnection(std::uint64_t generation);
    void opened(std::uint64_t generation, LiveOpenResult result);
    void receiveNext(std::uint64_t generation, std::shared_ptr<Connection> connection);
    void received(std::uint64_t generation, std::shared_ptr<Connection> connection, LiveSocketInput input);
    void handleText(std::shared_ptr<Connection> connection, const std::string& text);
    void ended(std::uint64_t generation, const std::shared_ptr<Connection>& connection, int code,
               std::optional<std::string> reason);
    void renewed(std::uint64_t generation, LiveTokenRenewal result);
    void waitThenRetry(std::uint64_t generation, double delay);
    // A completion that may be called from any thread: it runs `f` with its
    // arguments on the queue, unless the client is gone by then.
    template <class F>
    auto guarded(F f) {
        return [queue = &queue_, weak = std::weak_ptr<bool>(alive_), f = std::move(f)](auto... args) {
            queue->post([weak, f, args...]() mutable {
                if (weak.lock()) f(std::move(args)...);
            });
        };
    }

    TaskQueue& queue_;
    Config config_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    LiveConnectionState state_;
    LiveBackoff backoff_;
    bool loopRunning_ = false;
    std::shared_ptr<Connection> connection_;
    std::optional<TaskQueue::TimerId> wait_;
    std::uint64_t generation_ = 0;
    bool reconnectAtOnce_ = false;
    // Of the running loop: the token of this attempt and the renewals since the last hello.
    std::string token_;
    int renewals_ = 0;
};

} // namespace quarn
