#include "FuzzTarget.h"

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Models/HeightMap.h"

// Stored height maps and their masks, as a project file carries them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        HeightMap::fromPNG(fuzz::bytes(data, size), fuzz::bytes(data, size));
    } catch (const Error&) {
    }
    return 0;
}
