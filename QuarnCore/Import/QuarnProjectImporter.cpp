/*
 * Decodes a project file and passes on its paths, toolpaths and job size, renaming layer ids when
 * there are several layers.
 */
#include "QuarnCore/Import/QuarnProjectImporter.h"

#include <map>

#include "QuarnCore/Project/Project.h"

namespace quarn {

ImportedVectors QuarnProjectImporter::importVectors(std::string_view bytes, const std::string&) const {
    const Project file = Project::decode(bytes); // reads, then mends model depths
    ImportedVectors out;
    out.paths = file.paths.vector();
    if (file.layers->size() >= 2) {
        // Maps old layer ids to new ones; it must be complete before paths and toolpaths are
        // looked up in it.
        std::map<Uuid, Uuid> fresh;
        for (Layer layer : *file.layers) {
            const Uuid id = Uuid::random();
            fresh.try_emplace(layer.id, id);
            layer.id = id;
            out.layers.push_back(std::move(layer));
        }
        const Uuid first = out.layers.front().id;
        for (VectorPath& p : out.paths) {
            const auto it = p.layerID ? fresh.find(*p.layerID) : fresh.end();
            // A path with no layer, or one the file does not list, goes to the first layer. A
            // toolpath in that position keeps what it had.
            p.layerID = it == fresh.end() ? first : it->second;
        }
        out.toolpaths = *file.toolpaths;
        for (ToolpathSpec& s : out.toolpaths)
            if (s.layerID)
                if (const auto it = fresh.find(*s.layerID); it != fresh.end()) s.layerID = it->second;
    } else {
        out.toolpaths = *file.toolpaths;
    }
    out.suggestedJob = SuggestedJob{file.job.units, file.job.width, file.job.height, file.job.thickness, std::nullopt};
    return out;
}

} // namespace quarn
