#include "FuzzTarget.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuarnCore/Buildbotics/Buildbotics.h"
#include "QuarnCore/Foundation/JsonText.h"

// The controller's state messages, one a line, merged into the state as the
// session does, with the status, messages and units read after each.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    nlohmann::json state = nlohmann::json::object();
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const auto update = json::tryParse(all.substr(start, end - start));
        if (update.is_object()) {
            Buildbotics::merge(update, state);
            if (!state.is_object()) __builtin_trap();
            Buildbotics::status(state);
            Buildbotics::messages(state);
            Buildbotics::imperial(state);
        }
        start = end + 1;
    }
    return 0;
}
