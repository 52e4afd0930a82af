#pragma once

#include <memory>
#include <string>

#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Plugins/CorePlugin.h"

namespace quarn {

// Brings the AI services in: activation registers the Gemini image generator,
// then the Gemini and OpenAI chat providers. The plug-in's other providers
// and generators are complete but left for a host to register.
class AIPlugin : public CorePlugin {
public:
    // `http` serves every registered service, whole replies and streams alike;
    // their next steps and pauses run on `clock`, which outlives them.
    AIPlugin(std::shared_ptr<HttpTransport> http, TaskQueue& clock) : http_(std::move(http)), clock_(clock) {}

    std::string id() const override { return "com.quarn.ai"; }
    std::string name() const override { return "AI Providers"; }

    void registerToolpaths(ToolpathRegistry&, PostProcessorRegistry&) override {}
    void registerImageGenerators(ImageGeneratorRegistry& generators) override;
    void registerChatProviders(ChatProviderRegistry& providers) override;

private:
    std::shared_ptr<HttpTransport> http_;
    TaskQueue& clock_;
};

} // namespace quarn
