#include "FuzzTarget.h"

#include <string>
#include <string_view>

#include "QuarnCore/Card/CardHTTPMessage.h"

// A board's web reply as the card client reads it: whether it is whole, where a
// chunked body ends, and the reply itself, at every length it may have reached.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t step = size ? data[0] % 97 + 1 : 1;
    // The client's own way, the reply growing piece by piece; whole readings
    // (each linear in what has arrived) only at a few lengths, so the target
    // stays linear itself.
    CardHTTPWire::ReplyScan scan;
    std::size_t nextWhole = 0;
    for (std::size_t cut = 0;; cut = std::min(size, cut + step)) {
        const std::string_view seen = all.substr(0, cut);
        const bool done = CardHTTPWire::complete(seen, scan);
        if (cut >= nextWhole || cut == size) {
            nextWhole = cut + size / 8 + 1;
            if (done != CardHTTPWire::complete(seen)) __builtin_trap();
            if (const auto end = CardHTTPWire::chunkedEnd(seen); end && *end > seen.size()) __builtin_trap();
            try {
                const CardHTTPResponse reply = CardHTTPWire::parse(seen);
                if (reply.body.size() > seen.size()) __builtin_trap();
                reply.text();
            } catch (const CardHTTPError&) {
            }
        }
        // The client stops reading once the reply is whole.
        if (done || cut == size) break;
    }
    return 0;
}
