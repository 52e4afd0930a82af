#include "FuzzTarget.h"

#include <string_view>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Wifi/NetworkNames.h"

// What NetworkManager hands over as text: a network's name (raw bytes), and a
// refused call's error name and message, split at the first NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::string shown = WifiText::displaySSID(all);
    // Shown names are well-formed, hide nothing and reorder nothing.
    for (char32_t c : text::scalars(shown))
        if (text::hidesOrReorders(c)) __builtin_trap();
    if (text::utf8(text::scalars(shown)) != shown) __builtin_trap();
    if (shown.size() > 12 * all.size()) __builtin_trap();

    const auto nul = all.find('\0');
    const std::string_view name = all.substr(0, nul);
    const std::string_view message = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
    const WifiJoinError e = WifiText::callFailure(name, message);
    if (e.message.empty() || !e.reason) __builtin_trap();
    // Unless the call was denied, the kind is what its text says.
    if (e.kind != WifiJoinError::Kind::denied && e.kind != WifiJoinError::classify(*e.reason)) __builtin_trap();
    return 0;
}
