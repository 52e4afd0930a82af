#include "FuzzTarget.h"

#include <vector>

#include "QuarnCore/Models/ZipArchive.h"

// Every entry of an archive, each up to 64 MB (the application's own 1 GiB in
// the build at its limits).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        const ZipArchive archive(std::vector<std::uint8_t>(data, data + size));
        for (const auto& name : archive.entries()) {
            try {
#ifdef QUARN_FUZZ_APPLICATION_LIMITS
                archive.data(name, ZipArchive::maxInflatedBytes);
#else
                archive.data(name, std::int64_t{64} << 20);
#endif
            } catch (const ZipArchive::ZipError&) {
            }
        }
    } catch (const ZipArchive::ZipError&) {
    }
    return 0;
}
