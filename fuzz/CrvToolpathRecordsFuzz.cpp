/*
 * Parses toolpaths against a few known vector keys taken from the input, and checks their order,
 * tool type and vector lists.
 */
#include "FuzzTarget.h"

#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::crv;
    const auto bytes = quarn::fuzz::bytes(data, size);
    // The identifiers the input starts with count as known vectors.
    std::set<ObjectKey> known;
    for (std::size_t at = 0; at + 16 <= size && known.size() < 4; at += 16) {
        ObjectKey key{};
        std::copy_n(data + at, 16, key.begin());
        // A repeated key does not grow the set, so it does not count towards the four.
        known.insert(key);
    }
    const auto parsed = CrvToolpathReader::parse(bytes, known);
    std::size_t previous = 0;
    for (const auto& raw : parsed.toolpaths) {
        if (raw.start < previous || raw.start >= size || raw.tool.type > 63 ||
            raw.vectors.size() > CrvToolpathReader::maxVectorList || (!raw.vectors.empty() && !known.contains(raw.vectors[0])))
            __builtin_trap();
        // Makes starts strictly increasing: after a start of 10, another 10 traps.
        previous = raw.start + 1;
        for (const auto& [name, value] : raw.params)
            (void)value.integer();
    }
    return 0;
}
