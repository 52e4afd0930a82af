#include "FuzzTarget.h"

#include <cstdlib>
#include <string_view>

#include "ChatStreamFuzz.h"
#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"
#include "QuarnAIPlugin/Chat/OpenAIChunk.h"

namespace {

// The chunk reader's quick path must read each line as the tree does, or decline.
void checkChunkReader(std::string_view body) {
    for (std::size_t from = 0; from < body.size();) {
        std::size_t end = body.find('\n', from);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(from, end - from);
        from = end + 1;
        if (line.substr(0, 5) == "data:") line.remove_prefix(5);
        const auto quick = quarn::openAIChunk::quickRead(line);
        if (!quick) continue;
        const auto tree = nlohmann::json::parse(line, nullptr, false);
        if (tree.is_discarded() || !(*quick == quarn::openAIChunk::fromTree(tree))) std::abort();
    }
}

} // namespace

// Bytes through the server-sent-event parser into the chat-completions decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1) checkChunkReader(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    quarn::fuzz::fuzzChatStream(data, size, true, [](quarn::HttpTransport& transport, quarn::TaskQueue& queue) {
        return quarn::OpenAIChatCore::stream({}, transport, queue);
    });
    return 0;
}
