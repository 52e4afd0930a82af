#pragma once

// A chat reply's bytes delivered through a stand-in transport, cut where the
// input's first byte says, and decoded to the end. Only a ChatError may end
// the stream; every reported call has arguments, and where the decoder
// promises it (`strict`), a name, and the reply has at most one done.
#include <cstdlib>
#include <string>
#include <variant>

#include "QuarnCore/AI/ChatMessage.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn::fuzz {

class ScriptTransport : public HttpTransport {
  public:
    ScriptTransport(int status, std::string body, std::size_t cut) : status_(status), body_(std::move(body)), cut_(cut) {}

    AsyncStream<HttpStreamReply> stream(HttpRequest) override {
        auto head = AsyncStream<HttpStreamReply>::make();
        auto body = AsyncStream<std::string>::make();
        for (std::size_t at = 0; at < body_.size(); at += cut_) body.continuation.yield(body_.substr(at, cut_));
        body.continuation.finish();
        head.continuation.yield(HttpStreamReply{{status_, {}}, std::move(body.stream)});
        head.continuation.finish();
        return std::move(head.stream);
    }
    AsyncStream<HttpResponse> send(HttpRequest) override { std::abort(); }

  private:
    int status_;
    std::string body_;
    std::size_t cut_;
};

// Decodes the input with `decode`, a function of (transport, queue) giving the event stream.
template <class Decode> void fuzzChatStream(const std::uint8_t* data, std::size_t size, bool strict, Decode decode) {
    if (size == 0) return;
    const std::uint8_t control = data[0];
    const int status = (control & 0x80) ? 500 : 200;
    const std::size_t cut = (control & 0x7F) + 1;
    ScriptTransport transport(status, std::string(reinterpret_cast<const char*>(data) + 1, size - 1), cut);
    ManualTaskQueue queue;
    auto stream = decode(transport, queue);
    std::size_t dones = 0;
    stream.consume(
        queue,
        [&](ChatEvent event) {
            if (const auto* call = std::get_if<ToolCall>(&event.value))
                if ((strict && call->name.empty()) || call->argumentsJSON.empty()) std::abort();
            if (std::holds_alternative<ChatEvent::Done>(event.value)) ++dones;
        },
        [&](std::exception_ptr error) {
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const ChatError&) {
            } catch (...) {
                std::abort();
            }
        });
    queue.runPending();
    if (strict && dones > 1) std::abort();
}

} // namespace quarn::fuzz
