/*
 * Reads the same bytes twice, as a whole listing and as a lone size text, and traps if a listed
 * file can't be found again by its name.
 */
#include "FuzzTarget.h"

#include <string>
#include <string_view>

#include "QuarnCore/Card/CardListing.h"

// A board's listing of its card, and the size texts in it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    if (const auto listing = CardListing::parse(all)) {
        listing->freeBytes();
        // Folders are exempt: the lookup by name must find files only.
        for (const auto& file : listing->files) {
            file.baseName();
            if (!file.isFolder && !listing->file(file.name)) __builtin_trap();
        }
    }
    if (const auto reading = CardSize::parse(all)) CardSize::text(reading->bytes);
    return 0;
}
