/*
 * Reads a material name from the input, traps if it is present but empty, and looks up its
 * species.
 */
#include "FuzzTarget.h"

#include "QuarnCRVPlugin/Core/CrvMaterial.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::crv;
    if (const auto name = CrvMaterial::name(quarn::fuzz::bytes(data, size))) {
        if (name->empty())
            __builtin_trap();
        (void)CrvMaterial::species(*name);
    }
    return 0;
}
