#include "FuzzTarget.h"

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Models/ModelFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        const TriangleList t = modelformat::triangles(ModelFormat::obj, fuzz::bytes(data, size), modelformat::maxTriangles);
        HeightMap::fromTriangles(t, HeightMap::Orientation::front, 64);
    } catch (const Error&) {
    }
    return 0;
}
