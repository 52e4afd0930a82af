/*
 * Holds the catalog address in use and turns it into the index location the library loads. The
 * constructor lets LibraryAddress choose between the environment value and the stored setting;
 * later edits go through setCatalogAddress, which signals listeners. The paths to the installed
 * index and the executable are kept only for finding the built-in catalog.
 */
#include "QuarnUI/library/LibrarySettings.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QDir>

namespace quarn {

LibrarySettings::LibrarySettings(SettingsStore& defaults, std::optional<std::string> environmentValue,
                                 std::filesystem::path executable, std::filesystem::path installedIndex,
                                 QObject* parent)
    : QObject(parent), defaults_(defaults), executable_(std::move(executable)),
      installedIndex_(std::move(installedIndex)) {
    const LibraryAddress::Initial initial =
        LibraryAddress::initial(environmentValue, defaults_.string(LibraryAddress::settingKey));
    address_ = initial.address;
    overridden_ = initial.overridden;
}

std::unique_ptr<LibrarySettings> LibrarySettings::forThisProcess(SettingsStore& defaults, QObject* parent) {
    std::optional<std::string> environment;
    if (const char* value = std::getenv(LibraryAddress::environmentKey)) environment = value;
    std::error_code ignored;
    // A failed read gives an empty path instead of an exception.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return std::make_unique<LibrarySettings>(defaults, environment, executable, installedIndexPath(), parent);
}

void LibrarySettings::setCatalogAddress(const std::string& address) {
    // Stops here for an equal address, so listeners aren't told of a change that didn't happen.
    if (address == address_) return;
    address_ = address;
    // A value given for one run must not overwrite the user's stored address.
    if (!overridden_) defaults_.setValue(LibraryAddress::settingKey, address);
    Q_EMIT catalogAddressChanged();
}

LibraryAddress::IndexURL LibrarySettings::indexURL() const {
    return LibraryAddress::indexURL(address_, QDir::homePath().toStdString(), installedIndex_, executable_);
}

std::optional<std::string> LibrarySettings::builtInIndexURL() const {
    return LibraryAddress::builtInIndexURL(installedIndex_, executable_);
}

std::filesystem::path LibrarySettings::installedIndexPath() {
    // Beside the program first: a package or any prefix finds its own catalog,
    // whatever prefix the build was configured with.
    if (QCoreApplication::instance()) {
        // A program in /opt/app/bin finds /opt/app/share/quarn/Catalog/index.json once the ".." is
        // folded away. Qt knows the program's folder only while an application object exists.
        const std::filesystem::path beside = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
                                             ".." / "share" / "quarn" / "Catalog" / "index.json";
        std::error_code ignored;
        if (std::filesystem::is_regular_file(beside, ignored)) return beside.lexically_normal();
    }
#ifdef QUARN_DATADIR
    return std::filesystem::path(QUARN_DATADIR) / "quarn" / "Catalog" / "index.json";
#else
    return {};
#endif
}

} // namespace quarn
