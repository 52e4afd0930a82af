#include "FuzzTarget.h"

#include <string_view>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Library/CatalogEntry.h"

// A catalog's index.json from a web server or a folder: decoded strictly; an
// index that decodes must write and read back to the same index.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CatalogIndex index;
    try {
        index = CatalogIndex::decode(text);
    } catch (const DecodingError&) {
        return 0;
    }
    if (!(CatalogIndex::decode(index.encoded()) == index)) __builtin_trap();
    return 0;
}
