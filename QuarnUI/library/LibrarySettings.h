#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "QuarnCore/Library/LibraryAddress.h"
#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn {

// The catalog address: stored in the settings, or given for one run by
// QUARN_CATALOG (then edits are used but never stored). Main thread.
class LibrarySettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString catalogAddress READ catalogAddressText WRITE setCatalogAddressText NOTIFY catalogAddressChanged)

public:
    // `environmentValue` is QUARN_CATALOG when set (even to nothing);
    // `executable` is where the development search for the built-in catalog starts.
    LibrarySettings(SettingsStore& defaults, std::optional<std::string> environmentValue,
                    std::filesystem::path executable, std::filesystem::path installedIndex = installedIndexPath(),
                    QObject* parent = nullptr);
    // The process's own environment and executable.
    static std::unique_ptr<LibrarySettings> forThisProcess(SettingsStore& defaults, QObject* parent = nullptr);

    const std::string& catalogAddress() const { return address_; }
    void setCatalogAddress(const std::string& address);
    bool overridden() const { return overridden_; }

    bool usesBuiltIn() const { return LibraryAddress::usesBuiltIn(address_); }
    // The index document, or none for a missing built-in catalog; `badAddress`
    // when the address is no catalog address.
    LibraryAddress::IndexURL indexURL() const;
    std::optional<std::string> serverCandidate() const { return LibraryAddress::serverCandidate(address_); }
    std::optional<std::string> builtInIndexURL() const;

    // <datadir>/quarn/Catalog/index.json of the installation.
    static std::filesystem::path installedIndexPath();

    QString catalogAddressText() const { return QString::fromStdString(address_); }
    void setCatalogAddressText(const QString& text) { setCatalogAddress(text.toStdString()); }

Q_SIGNALS:
    void catalogAddressChanged();

private:
    SettingsStore& defaults_;
    std::string address_;
    bool overridden_ = false;
    std::filesystem::path executable_;
    std::filesystem::path installedIndex_;
};

} // namespace quarn
