#include "FuzzTarget.h"

#include "QuarnCore/Project/Project.h"
#include "QuarnVectorToolsPlugin/SmoothingOriginals.h"

// The smoothing originals blob of a project file: whatever reads must write
// and read back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    Project project;
    project.pluginData.mutate()[SmoothingOriginals::key] = Cow<Project::Bytes>(Project::Bytes(data, data + size));
    const SmoothingOriginals originals = SmoothingOriginals::load(project);
    const auto bytes = originals.data();
    if (originals.shapes.empty()) return bytes ? (__builtin_trap(), 0) : 0;
    if (!bytes) return 0;
    Project again;
    again.pluginData.mutate()[SmoothingOriginals::key] = Cow<Project::Bytes>(*bytes);
    if (!(SmoothingOriginals::load(again) == originals)) __builtin_trap();
    return 0;
}
