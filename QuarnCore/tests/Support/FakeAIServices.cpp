/*
 * Hands out streams whose producer ends the test controls, either played from a script or kept for
 * later. Each call is recorded before its stream is made, so the index of an image request is also
 * the index of its continuation in pending.
 */
#include "FakeAIServices.h"

namespace quarn::testing {

AsyncStream<ChatEvent> FakeChatProvider::stream(const ChatRequest& request, const ImageGeneratorConfig& config) const {
    requests.push_back(request);
    configs.push_back(config);
    threads.push_back(std::this_thread::get_id());
    auto parts = AsyncStream<ChatEvent>::make();
    if (scripts.empty()) {
        open.push_back(parts.continuation);
        return std::move(parts.stream);
    }
    Script s = std::move(scripts.front());
    scripts.pop_front();
    // The whole script is in the stream before the caller receives it, so no second thread is
    // needed.
    for (ChatEvent& e : s.events) parts.continuation.yield(std::move(e));
    parts.continuation.finish(s.error);
    return std::move(parts.stream);
}

AsyncStream<ImageGenerator::Bytes> FakeImageGenerator::generate(const ImageGenerationRequest& request,
                                                                const ImageGeneratorConfig&) const {
    requests.push_back(request);
    auto parts = AsyncStream<Bytes>::make();
    pending.push_back(parts.continuation);
    return std::move(parts.stream);
}

void FakeImageGenerator::complete(std::size_t index, Bytes picture) const {
    // An index without a request throws std::out_of_range from at().
    pending.at(index).yield(std::move(picture));
    pending.at(index).finish();
}

void FakeImageGenerator::fail(std::size_t index, std::exception_ptr error) const { pending.at(index).finish(error); }

} // namespace quarn::testing
