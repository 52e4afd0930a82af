#include "QuarnAIPlugin/AIPlugin.h"

#include "QuarnAIPlugin/Chat/OpenAIStyleProviders.h"
#include "QuarnAIPlugin/Image/GeminiImageGenerator.h"
#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"

namespace quarn {

namespace {

// Chat providers borrow their transport; the registry may outlive the plug-in,
// so each keeps a share of it.
template <class Provider> class SharingTransport : public Provider {
public:
    SharingTransport(std::shared_ptr<HttpTransport> http, TaskQueue& queue) : Provider(*http, queue), http_(std::move(http)) {}

private:
    std::shared_ptr<HttpTransport> http_;
};

} // namespace

void AIPlugin::registerImageGenerators(ImageGeneratorRegistry& generators) {
    generators.registerGenerator(std::make_shared<GeminiImageGenerator>(http_, clock_));
}

// The one place chat providers join: Gemini first, then OpenAI, so pickers
// list them in that order after whatever was registered before.
void AIPlugin::registerChatProviders(ChatProviderRegistry& providers) {
    providers.registerProvider(std::make_shared<SharingTransport<GeminiChatProvider>>(http_, clock_));
    providers.registerProvider(std::make_shared<SharingTransport<OpenAIChatProvider>>(http_, clock_));
}

} // namespace quarn
