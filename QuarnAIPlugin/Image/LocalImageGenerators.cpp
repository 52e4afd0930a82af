/*
 * Generates pictures with two kinds of image server, each asked by a single POST whose JSON reply
 * holds the picture or its URL. generate() captures copies of the request, the settings it needs
 * and the transport pointer and hands a step to ImageRun::start, so nothing in the step refers
 * back to the generator. The step settles the endpoint, posts the result of body() and reads the
 * picture out of the reply; an exception on the way becomes the stream's error.
 */
#include "QuarnAIPlugin/Image/LocalImageGenerators.h"

#include "QuarnAIPlugin/Image/ImageHTTP.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

OpenAICompatibleGenerator::OpenAICompatibleGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue)
    : TransportImageGenerator(std::move(send), queue) {}

// Width and height are clamped separately, so 1000 by 3000 is asked for as "992x2048". Model and
// negative prompt are left out when empty rather than sent as empty strings.
nlohmann::json OpenAICompatibleGenerator::body(const ImageGenerationRequest& request,
                                               const ImageGeneratorConfig& config) {
    nlohmann::json body = {
        {"prompt", request.prompt},
        {"size", std::to_string(http::clampedSide(request.width)) + "x" +
                     std::to_string(http::clampedSide(request.height))},
        {"n", 1},
        {"response_format", "b64_json"},
    };
    if (!config.model.empty()) body["model"] = config.model;
    if (!request.negativePrompt.empty()) body["negative_prompt"] = request.negativePrompt;
    return body;
}

AsyncStream<ImageGenerator::Bytes> OpenAICompatibleGenerator::generate(const ImageGenerationRequest& request,
                                                                       const ImageGeneratorConfig& config) const {
    return http::ImageRun::start(queue_, [send = send_, name = name(), fallback = defaultEndpoint(), request,
                                          config](http::ImageRun& run) {
        // Only an empty endpoint takes the fallback; one made of blanks reaches endpoint() and
        // fails with missingEndpoint.
        const WebUrl base =
            http::endpoint<ImageGenerationError>(config.endpoint.empty() ? fallback : config.endpoint, name);
        HttpHeaders headers;
        // The key is optional here, so the transport check applies only when there is one; without
        // a key, plain http to another computer is accepted.
        if (const std::string key = characters::trimmedWhitespace(config.apiKey); !key.empty()) {
            http::checkKeyTransport(base);
            headers.emplace_back("Authorization", "Bearer " + key);
        }
        // The default endpoint's path becomes "/v1/images/generations". `run` may be captured by
        // reference because the callback that send registers holds the run; the transport is
        // captured for the download that can follow.
        run.send(*send, http::postJson(http::appendingPath(base, "images/generations"), headers, body(request, config), 600),
                 [&run, send](std::string reply) {
                     const nlohmann::json object = http::json(reply);
                     const nlohmann::json* data = looseJson::member(object, "data");
                     if (!data || !data->is_array() || data->empty() || !data->front().is_object())
                         throw ImageGenerationError::badResponse("no data in reply");
                     const nlohmann::json& first = data->front();
                     // Text that does not decode falls through to "url"; the reply is refused when
                     // that is absent too.
                     if (const auto encoded = looseJson::string(first, "b64_json"))
                         if (auto bytes = base64::decode(*encoded)) return run.finish(std::move(*bytes));
                     // The key stays with the server: the picture's host gets none.
                     if (const auto url = looseJson::string(first, "url"))
                         return run.finishWithImage(*url, {}, *send);
                     throw ImageGenerationError::badResponse("no image in reply");
                 });
    });
}

A1111Generator::A1111Generator(std::shared_ptr<HttpTransport> send, TaskQueue& queue)
    : TransportImageGenerator(std::move(send), queue) {}

// Unlike the OpenAI body, this one sends negative_prompt even when empty; the seed appears only
// when the request has one.
nlohmann::json A1111Generator::body(const ImageGenerationRequest& request) {
    nlohmann::json body = {
        {"prompt", request.prompt},
        {"negative_prompt", request.negativePrompt},
        {"width", http::clampedSide(request.width)},
        {"height", http::clampedSide(request.height)},
        {"batch_size", 1},
    };
    if (request.seed) body["seed"] = *request.seed;
    return body;
}

AsyncStream<ImageGenerator::Bytes> A1111Generator::generate(const ImageGenerationRequest& request,
                                                            const ImageGeneratorConfig& config) const {
    // Of the settings only the endpoint is captured: a configured key is neither sent nor checked.
    return http::ImageRun::start(queue_, [send = send_, name = name(), fallback = defaultEndpoint(), request,
                                          endpoint = config.endpoint](http::ImageRun& run) {
        const WebUrl base = http::endpoint<ImageGenerationError>(endpoint.empty() ? fallback : endpoint, name);
        run.send(*send, http::postJson(http::appendingPath(base, "sdapi/v1/txt2img"), {}, body(request), 900),
                 [&run](std::string reply) {
                     const nlohmann::json object = http::json(reply);
                     const nlohmann::json* images = looseJson::member(object, "images");
                     if (images && images->is_array() && !images->empty() && images->front().is_string()) {
                         // Only the first picture counts. "data:image/png;base64,AAAA" leaves
                         // "AAAA"; without a comma the whole text is decoded.
                         const std::string first = images->front().get<std::string>();
                         // After the last comma: a data-URI prefix goes, plain Base64 stays whole.
                         const auto comma = first.rfind(',');
                         const std::string_view encoded =
                             comma == std::string::npos ? std::string_view(first) : std::string_view(first).substr(comma + 1);
                         if (auto bytes = base64::decode(encoded)) return run.finish(std::move(*bytes));
                     }
                     throw ImageGenerationError::badResponse("no image in reply");
                 });
    });
}

} // namespace quarn
