#include "FuzzTarget.h"

#include <string_view>

#include "QuarnCore/Simulation/GcodeMotion.h"

// G-code from outside, in both dialect settings that change how it reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    GcodeMotion::Start start;
    start.rapidRate = 5000;
    GcodeMotion::parse(text, start);
    start.laserMode = true;
    start.dwellMilliseconds = true;
    start.units = Units::inches;
    start.maxPower = 1000;
    GcodeMotion::parse(text, start);
    return 0;
}
