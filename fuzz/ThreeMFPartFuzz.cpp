#include "FuzzTarget.h"

#include "QuarnCore/Models/ThreeMFReader.h"

// One model part's XML, parsed under the same budget a read uses.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    ThreeMFReader::Budget budget;
    budget.limit = 5'000'000;
    ThreeMFReader::PartStream stream(&budget);
    // Fed in two pieces, as the zip layer hands them over.
    const std::size_t half = size / 2;
    if (stream.feed(fuzz::bytes(data, half))) stream.feed(fuzz::bytes(data + half, size - half), true);
    stream.finish();
    ThreeMFReader::Transform::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
