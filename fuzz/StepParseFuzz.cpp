#include "FuzzTarget.h"

#include <string_view>

#include "QuarnCore/STEP/STEPFile.h"

// Any bytes: the reader reads or throws its own error, never anything else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        const STEPFile f = STEPFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& [id, e] : f.entities)
            if (e.id != id) __builtin_trap();
    } catch (const STEPError&) {
    }
    return 0;
}
