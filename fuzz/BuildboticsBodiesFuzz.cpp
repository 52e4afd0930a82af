#include "FuzzTarget.h"

#include <string_view>

#include "QuarnCore/Buildbotics/BuildboticsHTTP.h"

// A controller's answers to the login and to the file system's listing, as
// whole HTTP replies. What the login hands out goes into later request heads,
// so it must never break a line there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const auto reply = BuildboticsHTTP::parse(all, true);
    if (!reply) return 0;
    for (const auto& [name, value] : BuildboticsHTTP::loginHeaders(*reply))
        if (value.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    (void)BuildboticsHTTP::isListing(*reply);
    return 0;
}
