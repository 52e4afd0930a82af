#include "FuzzTarget.h"

#include <string_view>

#include "QuarnCore/STEP/STEPFile.h"

// Any bytes: the reader reads or throws its own error, never anything else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        const STEPFile f = STEPFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        // In the order of their numbers, each found where it is.
        for (std::size_t k = 0; k < f.entities.size(); ++k) {
            const auto& e = f.entities[k];
            if (k > 0 && f.entities[k - 1].id >= e.id) __builtin_trap();
            if (f.entity(e.id) != &e) __builtin_trap();
        }
    } catch (const STEPError&) {
    }
    return 0;
}
