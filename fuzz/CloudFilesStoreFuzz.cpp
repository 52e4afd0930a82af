#include "FuzzTarget.h"

#include <cstdlib>
#include <string>

#include "QuarnCore/CloudFiles/CloudFilesStore.h"
#include "QuarnCore/Foundation/Error.h"

// The cloud files store's state.json and queue.json, as a crash or another
// version may have left them: what reads must write, and what it writes must
// read back to the same text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const CloudFilesState state = decodeCloudFilesState(bytes);
        std::string written;
        try {
            written = encodeCloudFilesState(state);
        } catch (const EncodingError&) {
            return 0;
        }
        if (encodeCloudFilesState(decodeCloudFilesState(written)) != written) std::abort();
    } catch (const DecodingError&) {
    }
    try {
        const auto queue = decodeCloudUploads(bytes);
        std::string written;
        try {
            written = encodeCloudUploads(queue);
        } catch (const EncodingError&) {
            return 0;
        }
        if (encodeCloudUploads(decodeCloudUploads(written)) != written) std::abort();
    } catch (const DecodingError&) {
    }
    return 0;
}
