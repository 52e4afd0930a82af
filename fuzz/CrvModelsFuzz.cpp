/*
 * Decodes model components under a work, byte and cell budget, then checks each height map's shape
 * and that the budget's counters stayed within their limits. An LzmaDecodeError is an accepted
 * answer to bad input; another exception type would escape and end the run.
 */
#include "FuzzTarget.h"

#include "QuarnCRVPlugin/Core/CrvModels.h"
#include "QuarnCRVPlugin/Core/LzmaDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::crv;
    const auto bytes = quarn::fuzz::bytes(data, size);
    // Reliefs may claim 400 MB each; the fuzzer's memory limit is lower, except
    // in the build at the application's own limits.
    CrvBudget budget;
    budget.workLimit = CrvBudget::workFor(size);
#ifndef QUARN_FUZZ_APPLICATION_LIMITS
    budget.decodedLimit = std::uint64_t{64} << 20;
    budget.cellLimit = std::uint64_t{8} << 20;
#endif
    try {
        const auto models = CrvModelReader::components(bytes, 25.4, &budget);
        for (const auto& c : models.components) {
            if (c.map.width < 1 || c.map.height < 1 ||
                static_cast<std::size_t>(c.map.width * c.map.height) != c.map.values.size() || c.top < 0)
                __builtin_trap();
        }
        // Reached only when decoding returns normally, since a decode error jumps past these
        // checks.
        if (budget.decodedBytes > budget.decodedLimit || budget.heightCells > budget.cellLimit ||
            budget.unpackedPastRate > budget.pastRateLimit)
            __builtin_trap();
    } catch (const LzmaDecodeError&) {
    }
    return 0;
}
