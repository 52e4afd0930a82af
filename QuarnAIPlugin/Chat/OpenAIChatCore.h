#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnAIPlugin/Chat/OpenAIChunk.h"
#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/AI/ChatMessage.h"
#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn {

class TaskQueue;

// Puts together tool calls that arrive in fragments over many chunks, by
// position. Shared by the handlers of one stream; safe on any thread.
class ToolCallAccumulator {
  public:
    // Deltas naming a position outside 0…maxIndex are ignored: a huge one
    // would allocate without bound.
    static constexpr std::int64_t maxIndex = openAIChunk::maxIndex;

    void append(const nlohmann::json& delta);
    void append(const ToolCallDelta& delta);
    // The calls that have a name, in position order; ids made up where missing.
    std::vector<ToolCall> toolCalls() const;

  private:
    struct Slot {
        std::string id, name, arguments;
        std::optional<std::string> extra;
    };
    mutable std::mutex lock_;
    std::vector<Slot> calls_;
};

// The chat-completions wire format that OpenAI, Gemini's compatible endpoint
// and local servers share.
namespace OpenAIChatCore {

struct BodyOptions {
    std::string model;
    std::string outputLimitKey; // "max_completion_tokens" or "max_tokens"
    bool sendsTemperature = false;
    bool sendsPDFFiles = false;
};

nlohmann::json body(const ChatRequest& request, const BodyOptions& options);
// One attachment as a content part of a user message.
nlohmann::json part(const ChatAttachment& attachment, bool sendsPDFFiles);

// Sends `request` and decodes the streamed chunks: text as it comes, the tool
// calls together just before done, usage wherever it comes. The stream ends
// when the reply does, not at done.
AsyncStream<ChatEvent> stream(HttpRequest request, HttpTransport& transport, TaskQueue& queue);

} // namespace OpenAIChatCore
} // namespace quarn
