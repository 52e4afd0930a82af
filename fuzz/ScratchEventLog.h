#pragma once

// Sessions under fuzzing log every odd reply: into a folder of the run's own,
// capped, never the user's machine log (a four-minute run once grew it to
// half a gigabyte). The folder goes when the run ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "QuarnCore/Machine/MachineEventLog.h"

namespace quarn::fuzz {

inline void scratchEventLog() {
    static const bool moved = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-fuzz-log-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        static std::filesystem::path folder = pattern;
        MachineEventLog::setLogFile(folder / "laser-usb.log", std::uint64_t{1} << 20);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return true;
    }();
    (void)moved;
}

} // namespace quarn::fuzz
