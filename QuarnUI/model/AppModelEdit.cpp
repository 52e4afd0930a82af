// Array regeneration inside an edit: the layout cache's limit follows the
// copies the project lays out.
#include <algorithm>

#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/ArrayLayoutCache.h"

namespace quarn {

bool AppModel::regenerateArraysIn(Project& project, const TextFieldValues& values) {
    if (project.arrays->empty()) return false;
    arrayLayouts_->limit = std::max<std::size_t>(arrayLayoutMinimum,
                                                 2 * static_cast<std::size_t>(project.arrayVaryingCopyLayouts()));
    const Project::ArrayRenderer render =
        arrayRenderer_ ? arrayRenderer_(project) : project.barcodeArrayRenderer();
    return project.regenerateArrays(values, render);
}

} // namespace quarn
