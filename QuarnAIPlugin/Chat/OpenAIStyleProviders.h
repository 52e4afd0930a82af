#pragma once

#include <string>

#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"
#include "QuarnCore/AI/ChatProvider.h"

namespace quarn {

class TaskQueue;

// A chat service that speaks chat completions. The transport and queue must
// outlive the provider; the reply's handlers run on the queue.
class OpenAIStyleChatProvider : public ChatProvider {
  public:
    AsyncStream<ChatEvent> stream(const ChatRequest& request, const ImageGeneratorConfig& config) const override;

    // The request `stream` sends; throws the ChatError (or key safety error)
    // that ends the stream before anything is sent.
    HttpRequest request(const ChatRequest& request, const ImageGeneratorConfig& config) const;

  protected:
    struct Wire {
        bool keyRequired = true;
        std::string outputLimitKey;
        bool sendsTemperature = false;
        double timeout = 120;
    };
    OpenAIStyleChatProvider(HttpTransport& send, TaskQueue& queue, Wire wire);

    // The chat-completions URL for this configuration.
    virtual std::string url(const ImageGeneratorConfig& config) const = 0;
    // The model in the body; null for a local server left to choose.
    virtual nlohmann::json model(const ImageGeneratorConfig& config) const;

  private:
    HttpTransport& send_;
    TaskQueue& queue_;
    Wire wire_;
};

class OpenAIChatProvider : public OpenAIStyleChatProvider {
  public:
    static constexpr const char* defaultBaseURL = "https://api.openai.com/";

    OpenAIChatProvider(HttpTransport& send, TaskQueue& queue, std::string baseURL = defaultBaseURL);

    std::string id() const override { return "openai-chat"; }
    std::string name() const override { return "OpenAI"; }
    std::string defaultModel() const override { return "gpt-4o-mini"; }
    std::vector<std::string> suggestedModels() const override;
    std::optional<std::string> signUpURL() const override { return "https://platform.openai.com/api-keys"; }
    bool supportsPDF() const override { return true; }

  protected:
    std::string url(const ImageGeneratorConfig& config) const override;

  private:
    std::string baseURL_;
};

class GeminiChatProvider : public OpenAIStyleChatProvider {
  public:
    static constexpr const char* defaultBaseURL = "https://generativelanguage.googleapis.com/";

    GeminiChatProvider(HttpTransport& send, TaskQueue& queue, std::string baseURL = defaultBaseURL);

    std::string id() const override { return "gemini-chat"; }
    std::string name() const override { return "Google Gemini"; }
    std::string defaultModel() const override { return "gemini-3.8-flash"; }
    std::vector<std::string> suggestedModels() const override;
    std::optional<std::string> signUpURL() const override { return "https://aistudio.google.com/app/apikey"; }
    // One stored key serves this and the Gemini image generator.
    std::string keychainAccount() const override { return "google-gemini"; }

  protected:
    std::string url(const ImageGeneratorConfig& config) const override;

  private:
    std::string baseURL_;
};

// An OpenAI-compatible server the user runs, such as Ollama or LM Studio.
class LocalChatProvider : public OpenAIStyleChatProvider {
  public:
    LocalChatProvider(HttpTransport& send, TaskQueue& queue);

    std::string id() const override { return "local-chat"; }
    std::string name() const override { return "Local server (Ollama / LM Studio)"; }
    std::string defaultModel() const override { return {}; }
    std::vector<std::string> suggestedModels() const override { return {"llama3.1", "qwen2.5", "mistral"}; }
    bool needsAPIKey() const override { return false; }
    bool needsEndpoint() const override { return true; }
    std::string defaultEndpoint() const override { return "http://127.0.0.1:11434/v1"; }
    bool supportsImages() const override { return false; }

  protected:
    std::string url(const ImageGeneratorConfig& config) const override;
    nlohmann::json model(const ImageGeneratorConfig& config) const override;
};

} // namespace quarn
