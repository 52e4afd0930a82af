#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/ChatProvider.h"
#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn {

class TaskQueue;

// The Anthropic Messages API, with its own message and event format. The
// transport and queue must outlive the provider.
class AnthropicChatProvider : public ChatProvider {
  public:
    static constexpr const char* defaultBaseURL = "https://api.anthropic.com/";

    AnthropicChatProvider(HttpTransport& send, TaskQueue& queue, std::string baseURL = defaultBaseURL);

    std::string id() const override { return "anthropic"; }
    std::string name() const override { return "Anthropic Claude"; }
    std::string defaultModel() const override { return "claude-sonnet-5-5"; }
    std::vector<std::string> suggestedModels() const override;
    std::optional<std::string> signUpURL() const override { return "https://console.anthropic.com/settings/keys"; }
    bool supportsPDF() const override { return true; }
    std::vector<AccountField> accountFields() const override;

    AsyncStream<ChatEvent> stream(const ChatRequest& request, const ImageGeneratorConfig& config) const override;
    // The request `stream` sends; throws what ends the stream before sending.
    HttpRequest request(const ChatRequest& request, const ImageGeneratorConfig& config) const;

    // Decodes the events of a prepared request's reply.
    static AsyncStream<ChatEvent> stream(HttpRequest request, HttpTransport& transport, TaskQueue& queue);
    static nlohmann::json messages(const ChatRequest& request);
    static nlohmann::json body(const ChatRequest& request, const std::string& model);

  private:
    HttpTransport& send_;
    TaskQueue& queue_;
    std::string baseURL_;
};

} // namespace quarn
