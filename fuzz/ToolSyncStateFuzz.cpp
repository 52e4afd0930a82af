#include "FuzzTarget.h"

#include <cstdlib>
#include <string_view>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Tools/ToolSyncState.h"

// The tool-sync state file beside the tool library: a state that reads must
// write and read back equal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const ToolSyncState state = ToolSyncState::decode(bytes);
        std::string written;
        try {
            written = state.encoded();
        } catch (const EncodingError&) {
            return 0; // a tool that cannot be written (a number out of range) is refused on save
        }
        if (!(ToolSyncState::decode(written) == state)) std::abort();
    } catch (const Error&) {
    }
    return 0;
}
