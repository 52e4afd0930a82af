#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Card/CardHTTPMessage.h"

namespace quarn::fake {

// A Wi-Fi board's card web API over an in-memory card: the command, listing,
// upload, delete and file routes, answering as FluidNC's web interface does,
// with faults to inject. It reads requests as a server would (the form is
// split at its own boundary), never through the client's code.
class FakeCardBoard {
  public:
    enum class Shape { fluidNC, esp3d, mks };
    struct Options {
        Shape shape = Shape::fluidNC;
        std::optional<std::int64_t> total = 4LL << 30; // card capacity; none leaves the figures out
        std::string presence = "SD card detected";
        bool readPrefixLower = true;                   // "/sd/" rather than "/SD/"
    };

    explicit FakeCardBoard(Options options) : options_(std::move(options)) {}

    // One request as raw bytes, the answer as raw bytes.
    std::string serve(const std::string& request);

    // Faults, each used once in order.
    std::deque<CardHTTPError> uploadFaults;   // instead of storing the upload
    std::deque<CardHTTPError> listingFaults;  // instead of answering a listing
    std::deque<CardHTTPError> runFaults;      // instead of answering "[ESP220]"
    bool flipOnRead = false;                  // one byte differs in read-backs
    std::optional<std::int64_t> truncateUpload; // store only this many bytes
    bool uploadReplyListsFiles = true;
    std::optional<std::string> listingBody;   // every listing answers these bytes (garbage)
    int status = 200;                          // every route answers this

    std::map<std::string, std::string> files; // name without "/" → bytes
    std::vector<std::string> requests;        // "GET /path" in order
    std::vector<std::string> commands;        // decoded web commands
    std::optional<std::string> started;       // file asked to run
    std::function<void(const std::string& name, const std::string& bytes)> onRun;
    // Throws the client error a fault stands for (the in-process exchange).
    std::optional<CardHTTPError> pendingFault;

    std::string listing() const;

  private:
    std::string reply(int code, const std::string& body, const std::string& type = "text/plain") const;
    Options options_;
};

// The fake board as an exchange inside the process.
class FakeCardExchange : public CardExchange {
  public:
    explicit FakeCardExchange(FakeCardBoard& board) : board_(board) {}
    CardHTTPResponse perform(const CardRequest& request) override;

  private:
    FakeCardBoard& board_;
    std::mutex lock_;
};

// The fake board behind a real socket on 127.0.0.1, one request a
// connection, on a thread of its own. A fault answers nothing and closes.
class FakeCardServer {
  public:
    explicit FakeCardServer(FakeCardBoard& board);
    ~FakeCardServer();
    FakeCardServer(const FakeCardServer&) = delete;
    FakeCardServer& operator=(const FakeCardServer&) = delete;
    std::uint16_t port() const { return port_; }
    // Runs with the board locked.
    void with(const std::function<void(FakeCardBoard&)>& work);

  private:
    void loop();
    void answer(int fd);
    FakeCardBoard& board_;
    std::mutex lock_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Percent-decoding as a web server does it.
std::string urlDecode(const std::string& text);

} // namespace quarn::fake
