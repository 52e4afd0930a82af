#include "FuzzTarget.h"

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Platform/PngCodec.h"

// Placed and traced pictures through the core's own decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const PngCodec codec;
    try {
        GrayImage::decode(fuzz::bytes(data, size), 512, &codec);
    } catch (const Error&) {
    }
    return 0;
}
