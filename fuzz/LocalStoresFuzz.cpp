#include "FuzzTarget.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "QuarnCore/Cloud/PushRegistration.h"
#include "QuarnCore/Cloud/SyncedPrefs.h"
#include "QuarnCore/JobRun/JobResumeStore.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Library/RecentDesigns.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Tools/ToolLibrary.h"

namespace {

// One folder for the process, emptied before every input: the stores set
// unreadable files aside beside them.
const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        std::string name = (std::filesystem::temp_directory_path() / "quarn-stores-XXXXXX").string();
        if (!mkdtemp(name.data())) std::abort();
        return std::filesystem::path(name);
    }();
    return made;
}

std::filesystem::path fresh(const std::string& file, std::string_view bytes) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) std::filesystem::remove_all(entry, ignored);
    const auto path = folder() / file;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace

// The files and stored values this installation wrote once and reads again
// at every start, as another program or a damaged disk may have left them.
// The first byte picks the store; what reads must write back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    MemorySettingsStore defaults;
    MemorySecretStore secrets;
    switch (data[0] % 7) {
    case 0:
        if (const auto list = RecentDesigns::decode(text); list && RecentDesigns::decode(RecentDesigns::encode(*list)) != list)
            std::abort();
        break;
    case 1: {
        // The record and its program copy, split at the first form feed.
        const auto cut = text.find('\f');
        fresh("m.nc", cut == std::string::npos ? std::string_view() : std::string_view(text).substr(cut + 1));
        std::ofstream(folder() / "m.json", std::ios::binary) << text.substr(0, cut);
        (void)JobResumeStore(folder()).load("m");
        break;
    }
    case 2: {
        MachineLibrary<RouterMachine> routers(fresh("routers.json", text), defaults, secrets);
        (void)routers.selected();
        break;
    }
    case 3: {
        MachineLibrary<LaserMachine> lasers(fresh("lasers.json", text), defaults, secrets);
        (void)lasers.selected();
        break;
    }
    case 4: {
        ToolLibrary tools(fresh("tools.json", text), defaults,
                          [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)); },
                          "UTC");
        break;
    }
    case 5:
        defaults.setValue(PushCategories::storageKey, text);
        (void)PushCategories::load(defaults);
        break;
    default:
        if (const auto state = SyncedPrefsState::fromJsonText(text);
            state && SyncedPrefsState::fromJsonText(state->jsonText()) != state)
            std::abort();
        break;
    }
    return 0;
}
