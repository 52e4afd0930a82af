#include "FuzzTarget.h"

#include "ChatStreamFuzz.h"
#include "QuarnAIPlugin/Chat/AnthropicChatProvider.h"

// Bytes through the server-sent-event parser into the Anthropic event decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quarn::fuzz::fuzzChatStream(data, size, false, [](quarn::HttpTransport& transport, quarn::TaskQueue& queue) {
        return quarn::AnthropicChatProvider::stream({}, transport, queue);
    });
    return 0;
}
