#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/AI/AIService.h"
#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/AI/ImageGeneratorConfig.h"
#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

// What one picture should show. Compared and hashed over every field.
struct ImageGenerationRequest {
    std::string prompt;
    std::string negativePrompt = {}; // "" for nothing
    std::int64_t width = 0, height = 0; // pixels wanted; each generator decides how far it honours them
    std::optional<std::int64_t> seed = {}; // none lets the service choose
    // Pictures the service may take as references; only kind image is used,
    // and only by generators that support references.
    std::vector<ChatAttachment> referenceImages = {};

    bool operator==(const ImageGenerationRequest&) const = default;
};

// One picture-generating service. A generator keeps no state between calls;
// the defaults hold for one that does not say otherwise.
class ImageGenerator : public AIService {
public:
    using Bytes = std::vector<std::uint8_t>;

    virtual bool supportsReferenceImages() const { return false; }

    // Makes one picture: the stream yields its encoded bytes exactly as the
    // service delivered them, once, then finishes; or finishes with an
    // ImageGenerationError, or the transport's own error when the request got
    // no answer. Dropping the stream cancels the request.
    virtual AsyncStream<Bytes> generate(const ImageGenerationRequest& request,
                                        const ImageGeneratorConfig& config) const = 0;
};

} // namespace quarn

template <> struct std::hash<quarn::ImageGenerationRequest> {
    std::size_t operator()(const quarn::ImageGenerationRequest& r) const noexcept {
        return quarn::Hasher()
            .add(r.prompt)
            .add(r.negativePrompt)
            .add(r.width)
            .add(r.height)
            .add(r.seed)
            .add(r.referenceImages)
            .value();
    }
};
