/*
 * Keeps each server's tokens in the key ring as JSON text, under an item name made from the server
 * address, so reading and saving have to be given the address in the same spelling.
 */
#include "QuarnUI/library/LibraryAccounts.h"
#include "QuarnCore/Foundation/JsonText.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace quarn::LibraryAccounts {

std::string accountName(const std::string& serverAddress) { return "session:" + serverAddress; }

std::string label(const std::string& serverAddress) {
    // host() leaves out scheme, port and path, and is empty for text without a host.
    const QString host = QUrl(QString::fromStdString(serverAddress)).host();
    return "Quarn Library sign-in (" + (host.isEmpty() ? serverAddress : host.toStdString()) + ")";
}

Read read(const SecretStore& store, const std::string& serverAddress) {
    KeyRead got = KeychainStore::read(store, accountName(serverAddress), KeychainStore::librarySessions());
    if (!got.ok()) return {std::nullopt, std::move(got.error)};
    // An empty key means nothing is saved, which is not an error.
    if (got.key.empty()) return {};
    try {
        return {CloudTokens::fromJson(quarn::json::parse(got.key)), std::nullopt};
    } catch (const std::exception&) {
        // Unreadable tokens count as none, so the user signs in again.
        return {};
    }
}

void save(SecretStore& store, const std::optional<CloudTokens>& tokens, const std::string& serverAddress) {
    // Stays empty without tokens or when they cannot be written as JSON; both remove the item.
    std::string value;
    if (tokens) {
        try {
            value = tokens->toJson().dump();
        } catch (const nlohmann::json::exception&) {
            // Text that is not UTF-8 cannot be kept; nothing saved means signed out next run.
        }
    }
    (void)KeychainStore::write(store, value, accountName(serverAddress), KeychainStore::librarySessions(),
                               label(serverAddress));
}

} // namespace quarn::LibraryAccounts
