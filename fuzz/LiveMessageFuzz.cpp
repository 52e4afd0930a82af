#include "FuzzTarget.h"

#include <string_view>

#include "QuarnCore/Cloud/LiveMessage.h"

// Live-event frames from the cloud, one a line, as the socket hands them over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        (void)LiveMessage::parse(all.substr(start, end - start));
        start = end + 1;
    }
    (void)LiveMessage::parse(all);
    return 0;
}
