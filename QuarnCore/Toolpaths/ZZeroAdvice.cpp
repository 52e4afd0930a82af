/*
 * Finds the point in a job's running order where a toolpath meets a floor that an earlier one has
 * cleared, and words the advice about setting Z zero again. evaluate() gathers the depth, the two
 * tools and the units, and the text methods work from those stored values alone.
 */
#include "QuarnCore/Toolpaths/ZZeroAdvice.h"

#include <fmt/format.h>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ClearedFloor.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn {

// The first toolpath with an entry in floors decides the outcome: if nothing before it clears, the
// result is none and later toolpaths are not looked at.
std::optional<ZZeroAdvice> ZZeroAdvice::evaluate(const Project& project,
                                                 const std::optional<std::vector<ToolpathSpec>>& order,
                                                 const ToolpathRegistry& registry) {
    if (project.job.zOrigin == ZOrigin::machineBed) return std::nullopt;
    const std::vector<ToolpathSpec> run = order ? *order : ClearedFloor::runOrder(project, registry);
    const auto floors = ClearedFloor::floors(run, project, registry);
    for (std::size_t n = 0; n < run.size(); ++n) {
        const auto found = floors.find(run[n].id);
        if (found == floors.end()) continue;
        const ToolpathSpec* clearing = nullptr;
        double deepest = 0;
        // Keeps the deepest clearing toolpath, and the earlier one on a tie: depths 2, 3, 3 select
        // the second.
        for (std::size_t k = 0; k < n; ++k)
            if (const auto d = ClearedFloor::clearDepth(run[k], project, registry); d && (!clearing || *d > deepest)) {
                clearing = &run[k];
                deepest = *d;
            }
        if (!clearing) return std::nullopt;
        return ZZeroAdvice(found->second, clearing->tool, run[n].tool, run[n].id, project.job.units);
    }
    return std::nullopt;
}

std::string ZZeroAdvice::depthText() const {
    return units.trimmed(floor) + (units == Units::inches ? " in" : " mm");
}

std::string ZZeroAdvice::headline() { return "The material top will be gone before the bit change"; }

// The depth text fills three places, unit included, so "3 mm" also produces "set Z to -3 mm, not
// 0".
std::string ZZeroAdvice::message() const {
    const std::string d = depthText();
    return fmt::format("This job clears the whole board {} deep with the {}, so the top of the material will be gone "
                       "when you change to the {}. Set Z zero to the machine bed, or touch the next bit off on the "
                       "cleared floor and set Z to -{}, not 0: the floor is {} below the original top.",
                       d, ToolNaming::shortName(clearingTool), ToolNaming::shortName(nextTool), d, d);
}

std::string ZZeroAdvice::help() const { return "Clears with: " + clearingTool.name + "\nThen: " + nextTool.name; }

} // namespace quarn
