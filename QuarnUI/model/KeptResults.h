#pragma once

#include <map>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/ResultTable.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnUI/model/ToolpathSuggestion.h"

namespace quarn {

// Toolpath results with what followed them (suggestions, bit advice), by
// toolpath id: those an undo or redo step dropped, kept with the step so that
// going back to its document brings them back instead of recalculating.
struct KeptResults {
    ResultTable results;
    std::map<Uuid, ToolpathSuggestion> suggestions;
    std::map<Uuid, std::vector<BitAdvisor::Finding>> bitAdvice;
};

} // namespace quarn
