#include "FuzzTarget.h"

#include "QuarnCore/Import/EPS/EPSImporter.h"
#include "QuarnCore/Import/ImportError.h"

// EPS files: container, prolog learning, interpreter, decode filters and pictures.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        EPSImporter::importEPS(fuzz::bytes(data, size), "Fuzz");
    } catch (const ImportError&) {
    }
    return 0;
}
