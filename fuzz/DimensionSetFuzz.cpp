#include "FuzzTarget.h"

#include "QuarnCore/Project/Project.h"
#include "QuarnVectorToolsPlugin/Dimension.h"

// The dimensions blob of a project file, as the dimensions plug-in reads it:
// whatever reads must write and read back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    Project project;
    project.pluginData.mutate()[DimensionSet::key] = Cow<Project::Bytes>(Project::Bytes(data, data + size));
    const DimensionSet set = DimensionSet::load(project);
    if (set.items.size() > DimensionSet::maxItems) __builtin_trap();
    for (const Dimension& d : set.items) (void)d.layout(project);
    if (set.items.empty()) return 0;
    Project again;
    set.save(again);
    if (!(DimensionSet::load(again) == set)) __builtin_trap();
    return 0;
}
