#pragma once

#include "QuarnCore/Platform/SecretStore.h"

namespace quarn {

// Secrets in the desktop key chain through the Secret Service (libsecret), one
// item per service and account in the default collection. There is no
// plain-text fallback: when no Secret Service answers, nothing is kept.
class LibsecretStore final : public SecretStore {
public:
    SecretRead read(const std::string& service, const std::string& account) const override;
    bool setSecret(const std::string& service, const std::string& account, const std::string& secret) override;
    bool removeSecret(const std::string& service, const std::string& account) override;
};

} // namespace quarn
