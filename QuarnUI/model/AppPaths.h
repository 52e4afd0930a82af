#pragma once

#include <string>

namespace quarn {

// Where the application keeps its own files. The application uses the
// desktop's data folder; tests pass a temporary folder.
struct AppPaths {
    std::string appData; // e.g. ~/.local/share/Quarn

    // QStandardPaths' application data location; nothing is created.
    static AppPaths standard();
    std::string versions() const { return appData + "/Versions"; }
};

} // namespace quarn
