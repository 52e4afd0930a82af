#include "FuzzTarget.h"

#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "QuarnAIPlugin/Image/GeminiImageGenerator.h"
#include "QuarnAIPlugin/Image/LocalImageGenerators.h"
#include "QuarnAIPlugin/Image/QueuedImageGenerators.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

// The replies of the AI picture generators, as each reads them through its
// whole run: submits, status polls, results and the pictures they point to.
// The first byte picks the generator and which replies come back as errors;
// the rest are the bodies of its replies in turn, cut at each NUL byte. A
// generation ends with one picture or one error, never with neither.
namespace {

using namespace quarn;

class ScriptedReplies final : public HttpTransport {
public:
    ScriptedReplies(std::string_view script, unsigned errors) : errors_(errors) {
        while (!script.empty()) {
            const std::size_t cut = script.find('\0');
            bodies_.emplace_back(script.substr(0, cut));
            script.remove_prefix(cut == std::string_view::npos ? script.size() : cut + 1);
        }
    }

    AsyncStream<HttpStreamReply> stream(HttpRequest request) override {
        auto outer = AsyncStream<HttpStreamReply>::make();
        auto reply = next(request);
        if (!reply) {
            outer.continuation.finish(failure(request));
            return std::move(outer.stream);
        }
        auto body = AsyncStream<std::string>::make();
        if (!reply->body.empty()) body.continuation.yield(std::move(reply->body));
        body.continuation.finish();
        outer.continuation.yield(HttpStreamReply{reply->head, std::move(body.stream)});
        outer.continuation.finish();
        return std::move(outer.stream);
    }

    AsyncStream<HttpResponse> send(HttpRequest request) override {
        auto parts = AsyncStream<HttpResponse>::make();
        auto reply = next(request);
        if (!reply) parts.continuation.finish(failure(request));
        else if (reply->body.size() > request.maxReplyBytes.value_or(maxWholeBody))
            parts.continuation.finish(std::make_exception_ptr(TransportError(TransportError::Kind::tooLarge, request.url)));
        else {
            parts.continuation.yield(std::move(*reply));
            parts.continuation.finish();
        }
        return std::move(parts.stream);
    }

private:
    std::optional<HttpResponse> next(const HttpRequest&) {
        if (bodies_.empty()) return std::nullopt;
        HttpResponse reply;
        reply.head.status = (errors_ >> (sent_++ % 8)) & 1 ? 500 : 200;
        reply.body = std::move(bodies_.front());
        bodies_.pop_front();
        return reply;
    }
    static std::exception_ptr failure(const HttpRequest& request) {
        return std::make_exception_ptr(TransportError(TransportError::Kind::connectionLost, request.url));
    }

    std::deque<std::string> bodies_;
    unsigned errors_;
    unsigned sent_ = 0;
};

template <class Generator, class... Base>
void generate(std::shared_ptr<HttpTransport> transport, const ImageGeneratorConfig& config, Base... base) {
    ManualTaskQueue queue;
    const Generator generator(transport, queue, std::move(base)...);
    ImageGenerationRequest request{.prompt = "a fox", .width = 512, .height = 512};
    bool ended = false;
    // Held to the end: dropping the stream cancels the generation.
    auto pictures = generator.generate(request, config);
    pictures.consume(
        queue, [](ImageGenerator::Bytes) {}, [&](std::exception_ptr) { ended = true; });
    // Every pause passes at once; the polling generators give up within their own time.
    for (int step = 0; step < 100000 && !ended; ++step) {
        queue.runPending();
        if (ended) break;
        if (queue.activeTimers() == 0 && queue.pendingTasks() == 0) break;
        queue.advance(1.5);
    }
    // A generation that stopped waiting for nothing would never end for the user either.
    if (!ended) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
    const unsigned errors = data[0] >> 3;
    auto transport = std::make_shared<ScriptedReplies>(script, errors);
    ImageGeneratorConfig hosted;
    hosted.apiKey = "key";
    ImageGeneratorConfig local;
    local.endpoint = "http://127.0.0.1:8080/v1";
    switch (data[0] % 6) {
    case 0: generate<GeminiImageGenerator>(transport, hosted, std::string("http://127.0.0.1:9/")); break;
    case 1: generate<OpenAICompatibleGenerator>(transport, local); break;
    case 2: generate<A1111Generator>(transport, local); break;
    case 3: generate<FalGenerator>(transport, hosted, std::string("http://127.0.0.1:9/")); break;
    case 4: generate<HuggingFaceGenerator>(transport, hosted, std::string("http://127.0.0.1:9")); break;
    default: generate<ReplicateGenerator>(transport, hosted, std::string("http://127.0.0.1:9/")); break;
    }
    return 0;
}
