/*
 * Activates plug-ins against a set of registries and keeps copies of most registries' contents as
 * lists. Loading runs the plug-in's activation, records its details and then refreshes the lists.
 * The lists are snapshots, so something registered outside a load appears only after the next
 * refresh().
 */
#include "QuarnKit/Plugins/PluginHost.h"

#include <algorithm>

#include "QuarnKit/Plugins/CorePluginAdapter.h"

namespace quarn {

// The core registries are held by reference and must outlive the host.
PluginHost::PluginHost(ToolpathRegistry& toolpaths, PostProcessorRegistry& postProcessors,
                       ImporterRegistry& importers, ToolImporterRegistry& toolImporters,
                       ImageGeneratorRegistry& imageGenerators, ChatProviderRegistry& chatProviders,
                       std::shared_ptr<DesignToolRegistry> designTools, QObject* parent)
    : QObject(parent), toolpaths_(toolpaths), postProcessors_(postProcessors), importers_(importers),
      toolImporters_(toolImporters), imageGenerators_(imageGenerators), chatProviders_(chatProviders),
      designTools_(designTools ? std::move(designTools) : std::make_shared<DesignToolRegistry>()),
      vectorCommands_(std::make_unique<VectorCommandRegistry>()),
      canvasDecorations_(std::make_unique<CanvasDecorationRegistry>()) {
    refresh();
}

void PluginHost::load(QuarnPlugin& plugin) {
    // Activation first: a plug-in sees every earlier plug-in's contributions.
    plugin.activate(*this);
    // If activate throws, this is not reached and the plug-in is not listed.
    LoadedPlugin entry{plugin.id(), plugin.name(), plugin.version()};
    // Loading an id again moves its entry to the end. Only the entry is erased; nothing is
    // unregistered here.
    std::erase_if(loaded_, [&](const LoadedPlugin& p) { return p.id == entry.id; });
    loaded_.push_back(std::move(entry));
    Q_EMIT loadedChanged();
    refresh();
}

void PluginHost::load(const std::vector<std::shared_ptr<QuarnPlugin>>& plugins) {
    // The pointers must not be null. Each plug-in gets its own full refresh.
    for (const auto& plugin : plugins) load(*plugin);
}

// Each list is replaced before its signal, so a slot reads the new contents of that list, while
// the lists further down still hold the old ones.
void PluginHost::refresh() {
    toolpathStrategies_ = toolpaths_.all();
    Q_EMIT toolpathStrategiesChanged();
    postProcessorList_ = postProcessors_.all();
    Q_EMIT postProcessorListChanged();
    importerList_ = importers_.all();
    Q_EMIT importerListChanged();
    imageGeneratorList_ = imageGenerators_.all();
    Q_EMIT imageGeneratorListChanged();
    chatProviderList_ = chatProviders_.all();
    Q_EMIT chatProviderListChanged();
    vectorCommandList_ = vectorCommands_->all();
    Q_EMIT vectorCommandListChanged();
}

// PluginHost::load calls this, and the refresh that follows there publishes what was registered.
void CorePluginAdapter::activate(PluginHost& host) {
    plugin_->registerToolpaths(host.toolpaths(), host.postProcessors());
    plugin_->registerImporters(host.importers());
    plugin_->registerToolImporters(host.toolImporters());
    plugin_->registerImageGenerators(host.imageGenerators());
    plugin_->registerChatProviders(host.chatProviders());
}

} // namespace quarn
