#include "FuzzTarget.h"

#include <string>

#include "QuarnCore/Links/GrblPortFinder.h"

// The settings JSON a Wi-Fi board's web page answers, as the port finder reads it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string all(reinterpret_cast<const char*>(data), size);
    if (const auto setting = GrblPortFinder::telnetSetting(all)) {
        if (!setting->enabled && !setting->port) __builtin_trap();
        if (setting->port == 0) __builtin_trap();
    }
    return 0;
}
