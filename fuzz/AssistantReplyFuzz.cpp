#include "FuzzTarget.h"

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/AI/ReplyChecks.h"
#include "QuarnCore/AI/ToolCallFallback.h"

// A model's reply text through the reader of calls written as text, the
// cleaner and the reply checks. Recovered calls are numbered without gaps and
// their arguments are always a JSON object.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto calls = ToolCallFallback::parse(text);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].id != "fallback-" + std::to_string(i + 1)) std::abort();
        const auto arguments = looseJson::parse(calls[i].argumentsJSON);
        if (!arguments || !arguments->is_object()) std::abort();
    }
    ToolCallFallback::hasSimulatedCalls(text);
    ToolCallFallback::sanitize(text);
    ToolCallFallback::normalize(text);
    AssistantTextCheck::missing(text, {text}, {});
    AssistantToolpathCheck::mentionsToolpaths(text);
    AssistantToolpathCheck::saysNone(text);
    return 0;
}
