#pragma once

#include <vector>

#include "QuarnCore/AI/AIService.h"
#include "QuarnCore/AI/ChatMessage.h"
#include "QuarnCore/AI/ImageGeneratorConfig.h"
#include "QuarnCore/Cloud/AccountField.h"
#include "QuarnCore/Platform/AsyncStream.h"

namespace quarn {

// One chat service the assistant can talk to. A provider keeps no state
// between calls; the defaults hold for one that does not say otherwise.
class ChatProvider : public AIService {
public:
    // Whether pictures (the canvas snapshot) may be sent.
    virtual bool supportsImages() const { return true; }
    // Whether PDFs travel as files; otherwise as their extracted text.
    virtual bool supportsPDF() const { return false; }
    // Extra fields of the provider's account in the settings.
    virtual std::vector<AccountField> accountFields() const { return {}; }

    // Streams the reply to one request. Neither blocks nor throws: the provider
    // works on its own thread or queue, yields the reply's events as they come
    // and finishes the stream at the end of the reply, or with the failure (as
    // a rule a ChatError). Dropping the stream cancels the provider's work.
    virtual AsyncStream<ChatEvent> stream(const ChatRequest& request, const ImageGeneratorConfig& config) const = 0;
};

} // namespace quarn
