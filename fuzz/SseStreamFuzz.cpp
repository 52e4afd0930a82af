#include "FuzzTarget.h"

#include "ChatStreamFuzz.h"
#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"

// Bytes through the server-sent-event parser into the chat-completions decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quarn::fuzz::fuzzChatStream(data, size, true, [](quarn::HttpTransport& transport, quarn::TaskQueue& queue) {
        return quarn::OpenAIChatCore::stream({}, transport, queue);
    });
    return 0;
}
