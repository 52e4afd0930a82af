#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Design/CanvasDecoration.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnKit/Plugins/QuarnPlugin.h"

namespace quarn {

// The object plug-ins register into. It holds the core registries it is handed
// and the kit's own, and republishes most registries' contents as lists, each
// with its own change signal. Main thread only; it takes no lock.
class PluginHost : public QObject {
    Q_OBJECT
public:
    // A copy of an activated plug-in's descriptive properties.
    struct LoadedPlugin {
        std::string id;
        std::string name;
        std::string version;
        bool operator==(const LoadedPlugin&) const = default;
    };

    // Without a design-tool registry the host makes an empty one. Ends with refresh().
    PluginHost(ToolpathRegistry& toolpaths, PostProcessorRegistry& postProcessors, ImporterRegistry& importers,
               ToolImporterRegistry& toolImporters, ImageGeneratorRegistry& imageGenerators,
               ChatProviderRegistry& chatProviders, std::shared_ptr<DesignToolRegistry> designTools = nullptr,
               QObject* parent = nullptr);

    ToolpathRegistry& toolpaths() const { return toolpaths_; }
    PostProcessorRegistry& postProcessors() const { return postProcessors_; }
    ImporterRegistry& importers() const { return importers_; }
    ToolImporterRegistry& toolImporters() const { return toolImporters_; }
    ImageGeneratorRegistry& imageGenerators() const { return imageGenerators_; }
    ChatProviderRegistry& chatProviders() const { return chatProviders_; }
    DesignToolRegistry& designTools() const { return *designTools_; }
    VectorCommandRegistry& vectorCommands() const { return *vectorCommands_; }
    CanvasDecorationRegistry& canvasDecorations() const { return *canvasDecorations_; }

    const std::vector<LoadedPlugin>& loaded() const { return loaded_; }
    const std::vector<ToolpathRegistry::StrategyPtr>& toolpathStrategies() const { return toolpathStrategies_; }
    const std::vector<PostProcessor>& postProcessorList() const { return postProcessorList_; }
    const std::vector<std::shared_ptr<const VectorImporter>>& importerList() const { return importerList_; }
    const std::vector<ImageGeneratorRegistry::GeneratorPtr>& imageGeneratorList() const { return imageGeneratorList_; }
    const std::vector<ChatProviderRegistry::ProviderPtr>& chatProviderList() const { return chatProviderList_; }
    const std::vector<VectorCommandRegistry::CommandPtr>& vectorCommandList() const { return vectorCommandList_; }

    // Activates the plug-in, then lists it last in `loaded` (an entry with its
    // id goes first) and refreshes the published lists.
    void load(QuarnPlugin& plugin);
    void load(const std::vector<std::shared_ptr<QuarnPlugin>>& plugins);
    // Copies the registries' contents into the published lists; every list
    // publishes, changed or not.
    void refresh();

Q_SIGNALS:
    void loadedChanged();
    void toolpathStrategiesChanged();
    void postProcessorListChanged();
    void importerListChanged();
    void imageGeneratorListChanged();
    void chatProviderListChanged();
    void vectorCommandListChanged();

private:
    ToolpathRegistry& toolpaths_;
    PostProcessorRegistry& postProcessors_;
    ImporterRegistry& importers_;
    ToolImporterRegistry& toolImporters_;
    ImageGeneratorRegistry& imageGenerators_;
    ChatProviderRegistry& chatProviders_;
    std::shared_ptr<DesignToolRegistry> designTools_;
    std::unique_ptr<VectorCommandRegistry> vectorCommands_;
    std::unique_ptr<CanvasDecorationRegistry> canvasDecorations_;

    std::vector<LoadedPlugin> loaded_;
    std::vector<ToolpathRegistry::StrategyPtr> toolpathStrategies_;
    std::vector<PostProcessor> postProcessorList_;
    std::vector<std::shared_ptr<const VectorImporter>> importerList_;
    std::vector<ImageGeneratorRegistry::GeneratorPtr> imageGeneratorList_;
    std::vector<ChatProviderRegistry::ProviderPtr> chatProviderList_;
    std::vector<VectorCommandRegistry::CommandPtr> vectorCommandList_;
};

} // namespace quarn
