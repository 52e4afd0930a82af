#include "FuzzTarget.h"

#include <algorithm>

#include "QuarnCRVPlugin/Core/CrvModels.h"
#include "QuarnCRVPlugin/Core/LzmaDecoder.h"

// Input: 5 property bytes, the output size (32-bit little-endian, capped at
// 64 MiB, or at a relief record's cap in the application-limits build), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::crv;
    if (size < 9)
        return 0;
    const std::uint32_t asked = data[5] | data[6] << 8 | data[7] << 16 | std::uint32_t{data[8]} << 24;
#ifdef QUARN_FUZZ_APPLICATION_LIMITS
    // As a CRV relief record may ask.
    const std::int64_t outputSize = std::min<std::int64_t>(asked, std::int64_t{CrvModelReader::maxReliefBytes});
#else
    const std::int64_t outputSize = std::min<std::int64_t>(asked, std::int64_t{64} << 20);
#endif
    try {
        const LzmaOutput out = decodeLzma({data + 9, size - 9}, {data, 5}, outputSize);
        // All of it, or less only when the input ran out.
        if (out.endedEarly() ? static_cast<std::int64_t>(out.bytes.size()) >= outputSize
                             : static_cast<std::int64_t>(out.bytes.size()) != outputSize)
            __builtin_trap();
    } catch (const LzmaDecodeError&) {
    }
    return 0;
}
