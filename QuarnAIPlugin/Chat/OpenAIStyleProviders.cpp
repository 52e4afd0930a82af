/*
 * Builds chat-completions requests for a hosted OpenAI-style service, Gemini and a local server,
 * and hands them to OpenAIChatCore to be streamed. The base class does the shared work; the
 * subclasses supply the URL, the wire settings and, for the local server, a different model rule.
 * stream() runs request() first, so a missing key or bad endpoint surfaces as a failed stream and
 * nothing is sent.
 */
#include "QuarnAIPlugin/Chat/OpenAIStyleProviders.h"

#include "QuarnAIPlugin/Chat/ChatHTTP.h"
#include "QuarnAIPlugin/Chat/StreamRelay.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

OpenAIStyleChatProvider::OpenAIStyleChatProvider(HttpTransport& send, TaskQueue& queue, Wire wire)
    : send_(send), queue_(queue), wire_(std::move(wire)) {}

nlohmann::json OpenAIStyleChatProvider::model(const ImageGeneratorConfig& config) const {
    return config.model.empty() ? defaultModel() : config.model;
}

HttpRequest OpenAIStyleChatProvider::request(const ChatRequest& chat, const ImageGeneratorConfig& config) const {
    // Without a required key, one that is only whitespace trims to empty, which skips both the URL
    // check and the Authorization header below.
    std::string key = wire_.keyRequired ? ChatHTTP::requireKey(config, name())
                                        : text::trim(config.apiKey, " \t\r\n\f\v");
    HttpRequest out;
    out.url = url(config);
    // Must stay ahead of the header: a URL that fails this check throws before the key is
    // attached.
    if (!key.empty()) ChatHTTP::requireSafeForKey(*WebUrl::parse(out.url));
    nlohmann::json body = OpenAIChatCore::body(
        chat, {config.model.empty() ? defaultModel() : config.model, wire_.outputLimitKey, wire_.sendsTemperature,
               supportsPDF()});
    // Replaces the model written by the core, which takes a plain string, because model() may
    // return null.
    body["model"] = model(config);
    out.method = "POST";
    out.timeout = wire_.timeout;
    if (!key.empty()) out.headers.emplace_back("Authorization", "Bearer " + key);
    out.headers.emplace_back("Accept", "text/event-stream");
    out.headers.emplace_back("Content-Type", "application/json");
    out.body = looseJson::write(body);
    return out;
}

AsyncStream<ChatEvent> OpenAIStyleChatProvider::stream(const ChatRequest& chat, const ImageGeneratorConfig& config) const {
    // Both lambdas run before this returns, so capturing by reference is sound.
    return chatStreams::afterPreparing<ChatEvent>([&] { return request(chat, config); },
                                                  [&](HttpRequest prepared) {
                                                      return OpenAIChatCore::stream(std::move(prepared), send_, queue_);
                                                  });
}

OpenAIChatProvider::OpenAIChatProvider(HttpTransport& send, TaskQueue& queue, std::string baseURL)
    : OpenAIStyleChatProvider(send, queue, {true, "max_completion_tokens", false, 120}), baseURL_(std::move(baseURL)) {}

std::vector<std::string> OpenAIChatProvider::suggestedModels() const {
    return {"gpt-4o-mini", "gpt-6.1-sol", "gpt-6-luna", "gpt-6-astra"};
}

std::string OpenAIChatProvider::url(const ImageGeneratorConfig&) const {
    return ChatHTTP::appendingPath(ChatHTTP::endpoint(baseURL_, name()), "v1/chat/completions");
}

GeminiChatProvider::GeminiChatProvider(HttpTransport& send, TaskQueue& queue, std::string baseURL)
    : OpenAIStyleChatProvider(send, queue, {true, "max_tokens", true, 120}), baseURL_(std::move(baseURL)) {}

std::vector<std::string> GeminiChatProvider::suggestedModels() const {
    return {"gemini-3.8-flash", "gemini-3.5-flash-lite"};
}

std::string GeminiChatProvider::url(const ImageGeneratorConfig&) const {
    return ChatHTTP::appendingPath(ChatHTTP::endpoint(baseURL_, name()), "v1beta/openai/chat/completions");
}

LocalChatProvider::LocalChatProvider(HttpTransport& send, TaskQueue& queue)
    : OpenAIStyleChatProvider(send, queue, {false, "max_tokens", true, 300}) {}

std::string LocalChatProvider::url(const ImageGeneratorConfig& config) const {
    // Mixing a returned string with a member makes the conditional a temporary, which the const
    // reference keeps alive until the function ends.
    const std::string& text = config.endpoint.empty() ? defaultEndpoint() : config.endpoint;
    // The version segment comes from the endpoint: one ending in /v1 gives /v1/chat/completions.
    return ChatHTTP::appendingPath(ChatHTTP::endpoint(text, name()), "chat/completions");
}

nlohmann::json LocalChatProvider::model(const ImageGeneratorConfig& config) const {
    // The inherited rule would give an empty string here, since defaultModel() is empty.
    return config.model.empty() ? nlohmann::json(nullptr) : nlohmann::json(config.model);
}

} // namespace quarn
