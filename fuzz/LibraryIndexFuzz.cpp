#include "FuzzTarget.h"

#include <cstdlib>
#include <string_view>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Library/DesignLibrary.h"

// My Library's library.json: an index that reads writes and reads back equal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const LibraryDocument document = LibraryDocument::decode(bytes);
        std::string written;
        try {
            written = document.encoded();
        } catch (const EncodingError&) {
            return 0; // a size that is not finite is refused on save
        }
        if (!(LibraryDocument::decode(written) == document)) std::abort();
    } catch (const Error&) {
    }
    return 0;
}
