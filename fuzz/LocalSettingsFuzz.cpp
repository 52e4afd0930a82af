#include "FuzzTarget.h"
#include "ScratchFile.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <QString>
#include <nlohmann/json.hpp>

#include "QuarnPlatform/Settings/QSettingsStore.h"

// The user's defaults file as the application opens it, whatever another
// program or a crash left in it: every key it names is read back, and a value
// written beside them survives.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::filesystem::path& file = fuzz::scratchFile("Tavren.json");
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        QSettingsStore store(QString::fromStdString(file.string()));
        const auto j = nlohmann::json::parse(data, data + size, nullptr, false);
        if (!j.is_discarded() && j.is_object()) {
            int asked = 0;
            for (auto it = j.begin(); it != j.end() && asked < 256; ++it, ++asked) (void)store.value(it.key());
        }
        store.setValue("fuzz.check", SettingValue{std::int64_t{7}});
        if (store.value("fuzz.check") != SettingValue{std::int64_t{7}}) __builtin_trap();
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return 0;
}
