#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnAIPlugin/Image/ImageHTTP.h"
#include "QuarnAIPlugin/Image/ImageHTTP.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// A queue-style generation job: one submit, a status URL polled once a second
// until the job completes, fails or runs out of time, then the result and its
// first picture.
struct FalQueue {
    std::shared_ptr<HttpTransport> send;
    // Set on every status and result request.
    HttpHeaders headers;
    // A URL text of the queue's reply as the URL to request; none when unusable.
    std::function<std::optional<WebUrl>(const std::string&)> queueURL;
    // Seconds of pauses after which the job is given up.
    double maxWait = 300;

    static nlohmann::json body(const ImageGenerationRequest& request);
    // Submits and follows the job on `run`, which it finishes. The queue's
    // URLs get the key only on the submit URL's scheme, host and port.
    void run(http::ImageRun& run, HttpRequest submit) const;
};

// The fal service's queue, reached directly.
class FalGenerator : public TransportImageGenerator {
public:
    static constexpr const char* defaultQueueBase = "https://queue.fal.run/";

    // Requests and pauses run on `queue`.
    FalGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue, std::string queueBase = defaultQueueBase);

    std::string id() const override { return "fal"; }
    std::string name() const override { return "fal.ai"; }
    std::string defaultModel() const override { return "fal-ai/qwen-image"; }
    std::vector<std::string> suggestedModels() const override { return {"fal-ai/qwen-image", "fal-ai/flux/schnell"}; }
    std::optional<std::string> signUpURL() const override { return "https://fal.ai/dashboard/keys"; }

    AsyncStream<Bytes> generate(const ImageGenerationRequest& request,
                                const ImageGeneratorConfig& config) const override;
};

// Hugging Face's inference router: models it serves through fal run as
// queued jobs on the router's fal route, others on its own inference route.
class HuggingFaceGenerator : public TransportImageGenerator {
public:
    static constexpr const char* defaultRouterBase = "https://router.huggingface.co";

    HuggingFaceGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue,
                         std::string routerBase = defaultRouterBase);

    std::string id() const override { return "huggingface"; }
    std::string name() const override { return "Hugging Face"; }
    std::string defaultModel() const override { return "Qwen/Qwen-Image"; }
    std::vector<std::string> suggestedModels() const override {
        return {"Qwen/Qwen-Image", "black-forest-labs/FLUX.1-schnell"};
    }
    std::optional<std::string> signUpURL() const override { return "https://huggingface.co/settings/tokens"; }

    // The fal model of a Hugging Face model served through fal (exact match).
    static std::optional<std::string> falModel(std::string_view model);
    static nlohmann::json inferenceBody(const ImageGenerationRequest& request);

    AsyncStream<Bytes> generate(const ImageGenerationRequest& request,
                                const ImageGeneratorConfig& config) const override;
};

// Replicate predictions: the reply is held until the picture is ready when
// the server can, else the prediction is polled every 1.5 s for 300 s.
class ReplicateGenerator : public TransportImageGenerator {
public:
    static constexpr const char* defaultAPIBase = "https://api.replicate.com/";

    ReplicateGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue, std::string apiBase = defaultAPIBase);

    std::string id() const override { return "replicate"; }
    std::string name() const override { return "Replicate"; }
    std::string defaultModel() const override { return "qwen/qwen-image"; }
    std::vector<std::string> suggestedModels() const override {
        return {"qwen/qwen-image", "black-forest-labs/flux-schnell"};
    }
    std::optional<std::string> signUpURL() const override { return "https://replicate.com/account/api-tokens"; }

    // The nearest of the service's aspect ratios; ties go to the earlier entry.
    static std::string aspectRatio(std::int64_t width, std::int64_t height);
    // A string, or the first of an array of strings.
    static std::optional<std::string> firstOutput(const nlohmann::json* output);

    AsyncStream<Bytes> generate(const ImageGenerationRequest& request,
                                const ImageGeneratorConfig& config) const override;
};

} // namespace quarn
