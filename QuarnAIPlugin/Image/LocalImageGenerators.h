#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnAIPlugin/Image/ImageHTTP.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// An image server speaking the OpenAI images API, usually on the user's own
// machine. The picture comes inline as Base64 or as a URL to fetch.
class OpenAICompatibleGenerator : public TransportImageGenerator {
public:
    OpenAICompatibleGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue);

    std::string id() const override { return "openai-compatible"; }
    std::string name() const override { return "Local server (OpenAI-compatible)"; }
    std::string defaultModel() const override { return {}; }
    std::vector<std::string> suggestedModels() const override { return {}; }
    bool needsAPIKey() const override { return false; }
    bool needsEndpoint() const override { return true; }
    std::string defaultEndpoint() const override { return "http://127.0.0.1:8080/v1"; }

    static nlohmann::json body(const ImageGenerationRequest& request, const ImageGeneratorConfig& config);

    AsyncStream<Bytes> generate(const ImageGenerationRequest& request,
                                const ImageGeneratorConfig& config) const override;
};

// A Stable Diffusion server with the Automatic1111 web API (Automatic1111
// itself, Draw Things). It draws with the model it has loaded.
class A1111Generator : public TransportImageGenerator {
public:
    A1111Generator(std::shared_ptr<HttpTransport> send, TaskQueue& queue);

    std::string id() const override { return "a1111"; }
    std::string name() const override { return "Draw Things / Automatic1111"; }
    std::string defaultModel() const override { return {}; }
    std::vector<std::string> suggestedModels() const override { return {}; }
    bool needsAPIKey() const override { return false; }
    bool needsEndpoint() const override { return true; }
    std::string defaultEndpoint() const override { return "http://127.0.0.1:7860"; }

    static nlohmann::json body(const ImageGenerationRequest& request);

    AsyncStream<Bytes> generate(const ImageGenerationRequest& request,
                                const ImageGeneratorConfig& config) const override;
};

} // namespace quarn
