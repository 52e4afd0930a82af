#include "FuzzTarget.h"

#include <string>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudSession.h"

// The preferences API's reply: read, or an unreadable reply, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        (void)CloudSession::parsePrefs(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const CloudError&) {
    }
    return 0;
}
