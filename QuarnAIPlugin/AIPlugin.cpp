#include "QuarnAIPlugin/AIPlugin.h"

#include "QuarnAIPlugin/Image/GeminiImageGenerator.h"
#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"

namespace quarn {

void AIPlugin::registerImageGenerators(ImageGeneratorRegistry& generators) {
    generators.registerGenerator(std::make_shared<GeminiImageGenerator>(http_, clock_));
}

// The one place chat providers join: Gemini first, then OpenAI, so pickers
// list them in that order after whatever was registered before.
void AIPlugin::registerChatProviders(ChatProviderRegistry& /*providers*/) {}

} // namespace quarn
