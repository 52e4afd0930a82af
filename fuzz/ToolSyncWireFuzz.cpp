#include "FuzzTarget.h"

#include <string>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/ToolSyncCoding.h"

// The tool-sync API's pull and push replies: read, or an unreadable reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        (void)ToolSyncCoding::parsePull(bytes);
    } catch (const CloudError&) {
    }
    try {
        (void)ToolSyncCoding::parsePushResult(bytes);
    } catch (const CloudError&) {
    }
    return 0;
}
