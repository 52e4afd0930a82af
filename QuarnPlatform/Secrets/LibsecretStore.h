#pragma once

#include "QuarnCore/Platform/SecretStore.h"

namespace quarn {

// Secrets in the desktop key chain through the Secret Service (libsecret), one
// item per service and account in the default collection. There is no
// plain-text fallback: when no Secret Service answers, nothing is kept.
class LibsecretStore final : public SecretStore {
public:
    // Whether a Secret Service answers on the session bus that is already
    // running. Never starts a bus: with none, libsecret would launch one on the
    // X display and a key chain daemon whose first write waits on a prompt.
    static bool reachable();

    SecretRead read(const std::string& service, const std::string& account) const override;
    SecretRead presence(const std::string& service, const std::string& account) const override;
    SecretOutcome setSecret(const std::string& service, const std::string& account, const std::string& secret,
                            const std::string& label = {}) override;
    SecretOutcome removeSecret(const std::string& service, const std::string& account) override;
};

} // namespace quarn
