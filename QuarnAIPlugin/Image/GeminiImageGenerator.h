#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnAIPlugin/Image/ImageHTTP.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// Pictures from Google Gemini's content generation. The only generator that
// passes reference pictures on; the service chooses the size.
class GeminiImageGenerator : public TransportImageGenerator {
public:
    static constexpr const char* defaultAPIBase = "https://generativelanguage.googleapis.com/";

    // Steps run on `queue`; `apiBase` is the service's root (tests give loopback).
    GeminiImageGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue,
                         std::string apiBase = defaultAPIBase);

    std::string id() const override { return "gemini-image"; }
    std::string name() const override { return "Google Gemini (Nano Banana 2)"; }
    std::string defaultModel() const override { return "gemini-3.1-flash-image-preview"; }
    std::vector<std::string> suggestedModels() const override;
    std::optional<std::string> signUpURL() const override { return "https://aistudio.google.com/apikey"; }
    // One key serves the Gemini chat provider too.
    std::string keychainAccount() const override { return "google-gemini"; }
    bool supportsReferenceImages() const override { return true; }

    static nlohmann::json body(const ImageGenerationRequest& request);
    // The picture of a reply: the first part's inline data that decodes, else
    // the reason there is none, as badResponse.
    static Bytes picture(const nlohmann::json& reply);

    AsyncStream<Bytes> generate(const ImageGenerationRequest& request,
                                const ImageGeneratorConfig& config) const override;
};

} // namespace quarn
