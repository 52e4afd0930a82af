#include "FuzzTarget.h"

#include <cstdio>
#include <string>

#include "QuarnCore/Links/TinyHTTP.h"

namespace {

// Chunked framing written here, apart from the reader, in pieces of `step` bytes.
std::string framed(const std::string& body, std::size_t step) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += step) {
        const std::string piece = body.substr(at, step);
        char size[20];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        out += size;
        out += (at / step) % 2 ? ";note=1\r\n" : "\r\n";
        out += piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

// A board's web reply: the whole input as a response and as a chunked body;
// the input's bytes also go through the chunked framing and must come back whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string all(reinterpret_cast<const char*>(data), size);
    if (const auto body = TinyHTTP::body(all); body && body->size() > all.size()) __builtin_trap();
    if (TinyHTTP::dechunk(all).size() > all.size()) __builtin_trap();

    const std::size_t step = size ? data[0] % 61 + 1 : 1;
    const std::string chunked = framed(all, step);
    if (TinyHTTP::dechunk(chunked) != all) __builtin_trap();
    const auto reply = TinyHTTP::body("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked);
    if (!reply || *reply != all) __builtin_trap();
    return 0;
}
