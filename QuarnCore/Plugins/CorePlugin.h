#pragma once

#include <string>

namespace quarn {

class ToolpathRegistry;
class PostProcessorRegistry;
class ImporterRegistry;
class ToolImporterRegistry;
class ImageGeneratorRegistry;
class ChatProviderRegistry;

// A plug-in that knows only core types and contributes only to the core
// registries; the kit loads it through an adapter.
class CorePlugin {
public:
    virtual ~CorePlugin() = default;

    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    virtual std::string version() const { return "1.0"; }

    virtual void registerToolpaths(ToolpathRegistry& toolpaths, PostProcessorRegistry& postProcessors) = 0;
    virtual void registerImporters(ImporterRegistry&) {}
    virtual void registerToolImporters(ToolImporterRegistry&) {}
    virtual void registerImageGenerators(ImageGeneratorRegistry&) {}
    virtual void registerChatProviders(ChatProviderRegistry&) {}
};

} // namespace quarn
