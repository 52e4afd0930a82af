/*
 * Keeps the choices for a vector clean-up and turns them into optimizer options. The constructor
 * fills in starting values for the job's units; the sheet then edits the public members directly,
 * and canRun() and runOptions() work from what these hold at the time. run() hands the options to
 * Editing and keeps the report, whose presence turns the cancel title into "Done".
 */
#include "QuarnUI/optimize/OptimizeSheetModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Stores.h"

#include <algorithm>

#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnCore/Tools/ToolLibrary.h"

namespace quarn {

namespace {

// The result points into `tools`, so it holds only while that vector is unchanged. Null for no id
// or an unknown one.
const Tool* libraryTool(const std::vector<Tool>& tools, const std::optional<Uuid>& id) {
    if (!id) return nullptr;
    const auto it = std::find_if(tools.begin(), tools.end(), [&](const Tool& t) { return t.id == *id; });
    return it == tools.end() ? nullptr : &*it;
}

} // namespace

OptimizeSheetModel::OptimizeSheetModel(Stores& stores, const Document& document, Editing& editing)
    : stores_(stores), document_(document), editing_(editing) {
    const bool inches = document_.project().job.units == Units::inches;
    // The inch values are round at 25.4 to the inch: 0.0508 is 0.002, 0.127 is 0.005 and 0.508 is
    // 0.02.
    options.simplifyTolerance = inches ? 0.0508 : 0.05;
    options.joinGap = inches ? 0.127 : 0.1;
    options.minShapeSize = inches ? 0.508 : 0.5;
    options.bitDiameter = 0;
    const std::vector<Tool>& tools = stores_.toolLibrary().tools();
    const auto endMill = std::find_if(tools.begin(), tools.end(), [](const Tool& t) { return t.type == ToolType::endMill; });
    if (endMill != tools.end()) bitID = endMill->id;
}

std::string OptimizeSheetModel::scopeLine() const {
    const std::size_t selected = editing_.selection().size();
    const std::string scope = selected ? std::to_string(selected) + " selected vectors"
                                       : "all " + std::to_string(document_.project().paths.size()) + " vectors";
    return "Cleans up " + scope + ".";
}

std::vector<OptimizeSheetModel::BitEntry> OptimizeSheetModel::bits() const {
    // A copy, so the erase below leaves the store's tools alone.
    std::vector<Tool> tools = stores_.toolsForMaterialOrAll();
    std::erase_if(tools, [](const Tool& t) { return t.type == ToolType::vBit || t.type == ToolType::laser; });
    const Units units = document_.project().job.units;
    const std::string unit = units == Units::inches ? "in" : "mm";
    std::vector<BitEntry> out;
    for (const Tool& t : DisplayOrder::sorted(tools, [](const Tool& t) { return t.name; }))
        out.push_back({t.id, t.name + " (" + units.format(t.diameter) + " " + unit + ")"});
    return out;
}

bool OptimizeSheetModel::canRun() const {
    if (document_.project().paths.empty()) return false;
    if (simplify || join || removeSmall) return true;
    // Bit fitting on its own needs a chosen bit.
    return fitBit && bitID.has_value();
}

VectorOptimizer::Options OptimizeSheetModel::runOptions() const {
    VectorOptimizer::Options o = options;
    if (!simplify) o.simplifyTolerance = 0;
    if (!join) o.joinGap = 0;
    if (!removeSmall) o.minShapeSize = 0;
    // Stays 0 when the step is off or the bit is no longer in the library.
    o.bitDiameter = 0;
    if (fitBit)
        if (const Tool* t = libraryTool(stores_.toolLibrary().tools(), bitID))
            o.bitDiameter = t->diameter;
    return o;
}

void OptimizeSheetModel::run() {
    if (!canRun()) return;
    report = editing_.optimizeVectors(runOptions());
}

} // namespace quarn
