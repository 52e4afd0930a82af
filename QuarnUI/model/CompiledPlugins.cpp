#include "QuarnUI/model/CompiledPlugins.h"

#include "QuarnCRVPlugin/CRVPlugin.h"
#include "QuarnSTEPPlugin/STEPPlugin.h"
#include "QuarnSamplePlugin/SamplePlugin.h"
#include "QuarnTexturePlugin/TexturePlugin.h"
#include "QuarnVectorToolsPlugin/VectorToolsPlugins.h"

namespace quarn {

std::vector<std::shared_ptr<QuarnPlugin>> CompiledPlugins::all() {
    std::vector<std::shared_ptr<QuarnPlugin>> list;
    list.push_back(std::make_shared<SamplePlugin>());
    // Here, in order: CRV import, STEP import, AI providers, then the six
    // vector-tool plug-ins as one block.
    list.push_back(std::make_shared<CRVPlugin>());
    list.push_back(std::make_shared<STEPPlugin>());
    for (auto& plugin : VectorToolsPlugins::all()) list.push_back(std::move(plugin));
    list.push_back(std::make_shared<TexturePlugin>());
    return list;
}

} // namespace quarn
