/*
 * Converts the first block of move records found, allowing at most two moves per record, then
 * scans the input as two ranges.
 */
#include "FuzzTarget.h"

#include "QuarnCRVPlugin/Core/CrvMoves.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::crv;
    const auto bytes = quarn::fuzz::bytes(data, size);
    const auto found = CrvMoveReader::firstBlock(bytes, {0, size});
    if (found.records) {
        const auto moves = CrvMoveReader::moves(*found.records, {25.4, 1, 2, 3});
        if (moves.size() > 2 * found.records->size())
            __builtin_trap();
    }
    // Size 5 gives {0, 2} and {2, 5}.
    const std::vector<ByteRange> halves{{0, size / 2}, {size / 2, size}};
    (void)CrvMoveReader::scanStats(bytes, halves, 30, true, CrvMoveReader::maxScanRecords);
    return 0;
}
