#include "FuzzTarget.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/PushTap.h"
#include "QuarnCore/Cloud/SyncPush.h"
#include "QuarnCore/Foundation/JsonText.h"

// A notification's payload as the platform hands it over: the sync areas, the
// route of a tap and its alert, none of which may fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const auto payload = json::tryParse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (payload.is_discarded()) return 0;
    (void)syncPushAreas(payload);
    if (const auto tap = PushTap::from(payload)) {
        // A tap's route is the payload's route, with its alert.
        if (!(PushRoute::from(payload) == std::optional(tap->route))) std::abort();
        if (!(PushAlert::from(payload) == tap->alert)) std::abort();
    }
    return 0;
}
