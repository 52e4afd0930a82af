/*
 * Splits the input at newlines and passes each line to the Grbl reply readers, then gives the
 * whole text to the program reader. Results are ignored, so only a crash, sanitizer report or
 * escaping exception counts.
 */
#include "FuzzTarget.h"

#include <string>

#include "QuarnCore/Machine/Grbl.h"

// Every line a controller sends back, through each reader of replies.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    // Equality admits a last empty line: "ok\n" gives "ok", then "" at start 3.
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        Grbl::clean(line);
        Grbl::asciiOnly(line);
        Grbl::isLegacyJogRefusal(line);
        Grbl::bannerVersion(line);
        Grbl::infoVersion(line);
        Grbl::settingValue(line);
        Grbl::messageText(line);
        Grbl::streamTakeover(line);
        Grbl::receiveBuffer(line);
        Grbl::streamCapacityOverride(line);
        Grbl::legacyJog(line);
        start = end + 1;
    }
    Grbl::program(all);
    return 0;
}
