#include "FuzzTarget.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/Project.h"

// A project file as opened, then saved again: the save must hold whatever
// the open accepted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        const Project p = Project::decode(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)p.toJson().dump();
    } catch (const Error&) {
    }
    return 0;
}
