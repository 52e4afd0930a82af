#include "FuzzTarget.h"

#include <vector>

#include "QuarnCore/Models/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        const ZipArchive archive(std::vector<std::uint8_t>(data, data + size));
        for (const auto& name : archive.entries()) {
            try {
                archive.data(name, std::int64_t{64} << 20);
            } catch (const ZipArchive::ZipError&) {
            }
        }
    } catch (const ZipArchive::ZipError&) {
    }
    return 0;
}
