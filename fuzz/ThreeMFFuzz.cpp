/*
 * Builds a height map from the input read as a 3MF model, seen from the top; the result is
 * dropped, since only an exception other than Error counts.
 */
#include "FuzzTarget.h"

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Models/ModelFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
#ifdef QUARN_FUZZ_APPLICATION_LIMITS
        // The side the application imports models at.
        HeightMap::fromModel(fuzz::bytes(data, size), ModelFormat::threeMF, HeightMap::Orientation::top, 1000);
#else
        HeightMap::fromModel(fuzz::bytes(data, size), ModelFormat::threeMF, HeightMap::Orientation::top, 64);
#endif
    } catch (const Error&) {
    }
    return 0;
}
