#pragma once

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn::testing {

// One scripted reply of a fake transport.
struct ScriptedReply {
    int status = 200;
    HttpHeaders headers;
    std::vector<std::string> chunks; // the body, cut where the test likes
    // When set, the transfer fails with `failure` after this many chunks.
    std::optional<std::size_t> failAfter;
    // The failure; a TransportError of kind other when left empty.
    std::exception_ptr failure;
    // Fail before the head (nothing reached the server, or no head came back).
    bool failBeforeHead = false;
    // Leave the chunk stream open after the chunks; the test ends it through
    // the recorded continuation, or watches it being cancelled.
    bool holdOpen = false;
    // The head says the client cannot confirm the body's end.
    bool endUnconfirmed = false;

    static ScriptedReply body(int status, std::string body, HttpHeaders headers = {});
    static ScriptedReply failing(std::exception_ptr failure);
    std::string wholeBody() const;
};

// Shared by both fakes: scripted replies in order, every request recorded.
class ScriptedTransportLog {
  public:
    void enqueue(ScriptedReply reply);
    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;

  protected:
    // Records the request and takes the next reply; a 599 with no body when
    // the script has run out, so a test that sends too much sees it.
    ScriptedReply take(const HttpRequest& request);

  private:
    mutable std::mutex lock_;
    std::deque<ScriptedReply> replies_;
    std::vector<HttpRequest> requests_;
};

// A streaming transport that answers from its script at once, on the
// caller's thread.
class FakeStreamTransport : public HttpTransport, public ScriptedTransportLog {
  public:
    AsyncStream<HttpStreamReply> stream(HttpRequest request) override;
    // A whole reply made of the streamed one (so one fake serves both shapes).
    AsyncStream<HttpResponse> send(HttpRequest request) override;

    // The producer end of the latest held-open chunk stream.
    std::optional<AsyncStream<std::string>::Continuation> heldStream() const;

  private:
    mutable std::mutex heldLock_;
    std::optional<AsyncStream<std::string>::Continuation> held_;
};

// A whole-body transport that answers from its script at once.
class FakeHttpTransport : public HttpTransport, public ScriptedTransportLog {
  public:
    AsyncStream<HttpStreamReply> stream(HttpRequest request) override;
    AsyncStream<HttpResponse> send(HttpRequest request) override;
};

} // namespace quarn::testing
