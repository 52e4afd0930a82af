#include "FuzzTarget.h"

#include <string>
#include <string_view>

#include "QuarnCore/Buildbotics/Buildbotics.h"
#include "QuarnCore/Buildbotics/BuildboticsHTTP.h"

namespace {

bool sameReply(const std::optional<quarn::BuildboticsHTTP::Reply>& a,
               const std::optional<quarn::BuildboticsHTTP::Reply>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->status == b->status && a->headers == b->headers && a->body == b->body);
}

} // namespace

// A controller's HTTP reply read as it arrives, in pieces of a size the first
// byte picks, must come out as the whole read at once; its body as a config.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t step = size ? data[0] % 127 + 1 : 1;
    BuildboticsHTTP::ReplyReader reader;
    for (std::size_t at = 0; at < size; at += step) {
        reader.append(all.substr(at, step));
        const auto soFar = reader.reply(false);
        if (soFar && soFar->body.size() > size) __builtin_trap();
    }
    for (bool closed : {false, true}) {
        const auto whole = BuildboticsHTTP::parse(all, closed);
        if (!sameReply(reader.reply(closed), whole)) __builtin_trap();
        if (whole) {
            whole->text();
            Buildbotics::identify(whole->body);
        }
    }
    Buildbotics::identify(all);
    if (const auto endpoint = BuildboticsEndpoint::parse(all)) {
        endpoint->display();
        endpoint->webSocketURL();
    }
    return 0;
}
