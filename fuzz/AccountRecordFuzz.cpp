#include "FuzzTarget.h"

#include <cstdlib>
#include <string>

#include "QuarnUI/account/AccountModel.h"

// The account remembered in the key ring, as another version or a damaged
// item may hold it: a record that reads writes and reads back equal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const auto record = StoredAccount::decode(std::string(reinterpret_cast<const char*>(data), size));
    if (record && !(StoredAccount::decode(record->json()) == record)) std::abort();
    return 0;
}
