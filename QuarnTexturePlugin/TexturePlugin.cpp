/*
 * Registers one shared TextureStrategy with the host's toolpath registry, then has the host
 * refresh.
 */
#include "QuarnTexturePlugin/TexturePlugin.h"

#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnTexturePlugin/TextureStrategy.h"

namespace quarn {

void TexturePlugin::activate(PluginHost& host) {
    host.toolpaths().registerStrategy(std::make_shared<TextureStrategy>());
    host.refresh();
}

} // namespace quarn
