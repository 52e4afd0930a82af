/*
 * Asks Gemini for a picture with a single POST and extracts the image bytes from the JSON reply.
 * generate() starts a run on the queue that sends what body() builds and gives the parsed reply to
 * picture(). A reply with no decodable picture becomes a badResponse error carrying the most
 * specific reason found.
 */
#include "QuarnAIPlugin/Image/GeminiImageGenerator.h"

#include "QuarnAIPlugin/Image/ImageHTTP.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

GeminiImageGenerator::GeminiImageGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue, std::string apiBase)
    : TransportImageGenerator(std::move(send), queue, std::move(apiBase)) {}

std::vector<std::string> GeminiImageGenerator::suggestedModels() const {
    return {"gemini-3.1-flash-image-preview", "gemini-3.1-flash-image", "gemini-3.1-flash-lite-image"};
}

nlohmann::json GeminiImageGenerator::body(const ImageGenerationRequest& request) {
    std::string text = request.prompt;
    // Unwanted content travels inside the prompt text: "a cat" with negative "hats" becomes "a
    // cat", a blank line, then "Avoid: hats".
    if (!request.negativePrompt.empty()) text += "\n\nAvoid: " + request.negativePrompt;
    nlohmann::json parts = nlohmann::json::array({{{"text", text}}});
    for (const ChatAttachment& attachment : request.referenceImages) {
        // Attachments of other kinds are dropped silently; the images follow the text part in
        // their given order.
        if (!attachment.isImage()) continue;
        parts.push_back({{"inline_data", {{"mime_type", attachment.mimeType}, {"data", attachment.base64()}}}});
    }
    return {{"contents", nlohmann::json::array({{{"parts", parts}}})},
            {"generationConfig", {{"responseModalities", {"TEXT", "IMAGE"}}}}};
}

ImageGenerator::Bytes GeminiImageGenerator::picture(const nlohmann::json& reply) {
    static const nlohmann::json none = nlohmann::json::array();
    const nlohmann::json* parts = &none;
    if (const auto* candidates = looseJson::member(reply, "candidates");
        candidates && candidates->is_array() && !candidates->empty())
        if (const auto* content = looseJson::member(candidates->front(), "content"))
            if (const auto* list = looseJson::member(*content, "parts"); list && list->is_array()) parts = list;
    for (const auto& part : *parts) {
        // Either spelling of the key is accepted, camel case first. A part whose data is missing
        // or fails to decode is passed over, and the next part is tried.
        const nlohmann::json* data = looseJson::member(part, "inlineData");
        if (!data) data = looseJson::member(part, "inline_data");
        if (!data) continue;
        // The picture's text is read where it lies: it can be tens of megabytes.
        if (const auto* encoded = looseJson::member(*data, "data"); encoded && encoded->is_string())
            if (auto bytes = base64::decode(encoded->get_ref<const std::string&>())) return std::move(*bytes);
    }
    // Reached only when no part gave a picture. Texts "Sorry" and "no" join as "Sorry no"; the
    // flag, unlike a test for empty text, still adds the space after an empty first part.
    std::string said;
    bool first = true;
    for (const auto& part : *parts)
        if (const auto text = looseJson::string(part, "text")) {
            if (!first) said += ' ';
            said += *text;
            first = false;
        }
    // A block reason is checked before the model's own words, so it wins when both are present.
    if (const auto* feedback = looseJson::member(reply, "promptFeedback"))
        if (const auto reason = looseJson::string(*feedback, "blockReason"))
            throw ImageGenerationError::badResponse("the request was blocked (" + http::clipped(*reason) + ")");
    if (!said.empty()) {
        const auto bounds = characters::boundaries(said);
        // Cutting at a character boundary rather than a byte count avoids splitting a multi-byte
        // character in the error message.
        if (bounds.size() > 201) said.resize(bounds[200]);
        throw ImageGenerationError::badResponse("no image; the model said: " + said);
    }
    throw ImageGenerationError::badResponse("no image in reply");
}

AsyncStream<ImageGenerator::Bytes> GeminiImageGenerator::generate(const ImageGenerationRequest& request,
                                                                  const ImageGeneratorConfig& config) const {
    // The run captures copies and a shared transport, not `this`, so it does not depend on the
    // caller's arguments staying alive.
    return http::ImageRun::start(
        queue_, [send = send_, base = base_, name = name(), model = defaultModel(), request,
                 config](http::ImageRun& run) {
            const auto call = http::hostedCall(config, name, model, base);
            const std::string url = http::appendingPath(
                call.root, "v1beta/models/" + http::modelPath<ImageGenerationError>(call.model) + ":generateContent");
            // The key goes in a header, which keeps it out of the URL.
            run.send(*send, http::postJson(url, {{"x-goog-api-key", call.key}}, body(request), 180),
                     [&run](std::string reply) { run.finish(picture(http::json(reply))); });
        });
}

} // namespace quarn
