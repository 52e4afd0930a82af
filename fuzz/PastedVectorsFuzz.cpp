#include "FuzzTarget.h"

#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Import/VectorClipboard.h"
#include "QuarnCore/STEP/CutList.h"

// Vectors pasted from another copy of the program, which must paste back as
// they came, and a cut list handed back by the conversion service.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        try {
            const CutList list = CutList::parse(text);
            (void)list.json();
        } catch (const nlohmann::json::exception&) {
        } catch (const Error&) {
        }
        return 0;
    }
    VectorClipboard pasted;
    try {
        pasted = VectorClipboard::decode(text);
    } catch (const Error&) {
        return 0;
    }
    std::string again;
    try {
        again = pasted.encoded();
    } catch (const EncodingError&) {
        return 0; // a coordinate that is not finite never goes back out
    }
    if (VectorClipboard::decode(again) != pasted) std::abort();
    (void)pasted.pastedPaths({1, 1});
    (void)VectorClipboard::svg(pasted.paths);
    return 0;
}
