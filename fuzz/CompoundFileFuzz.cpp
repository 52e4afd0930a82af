/*
 * Opens the input as a compound file, then reads every entry's contents and one stream by name;
 * only a CompoundFileError may end this early.
 */
#include "FuzzTarget.h"

#include <vector>

#include "QuarnCRVPlugin/Core/CompoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::crv;
    try {
        const CompoundFile file(std::vector<std::uint8_t>(data, data + size));
        std::size_t total = 0;
        for (const auto& entry : file.entries())
            total += file.contents(entry).size();
        // Three entries in a 1000-byte input may total 3000 bytes at most.
        if (total > file.entries().size() * size)
            __builtin_trap();  // no stream holds more than the file
        (void)file.stream("2dDataV2");
    } catch (const CompoundFileError&) {
    }
    return 0;
}
