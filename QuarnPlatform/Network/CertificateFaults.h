#pragma once

#include <algorithm>
#include <optional>

#include <QList>
#include <QSslCertificate>
#include <QSslError>

namespace quarn {

// Why a certificate was refused, for the user to act on.
enum class CertificateFault { untrusted, otherHost, expired, notYetValid };

// The refused certificate's real fault, weighed as OpenSSL checks a chain: a
// chain no trusted authority vouches for first, then the name, then the dates.
// Qt leaves an expired certificate out of the trusted ones, so one the user
// trusts would read as untrusted too: for a certificate among `trusted` only
// its dates and its name count.
inline CertificateFault certificateFault(const QList<QSslError>& errors, const QSslCertificate& refused,
                                         const QList<QSslCertificate>& trusted) {
    const auto has = [&](QSslError::SslError kind) {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const QSslError& e) { return e.error() == kind; });
    };
    const auto dateOrName = [](QSslError::SslError e) {
        return e == QSslError::HostNameMismatch || e == QSslError::CertificateExpired ||
               e == QSslError::CertificateNotYetValid;
    };
    const bool anyDateOrName =
        std::any_of(errors.begin(), errors.end(), [&](const QSslError& e) { return dateOrName(e.error()); });
    const bool onlyDatesOrName =
        std::all_of(errors.begin(), errors.end(), [&](const QSslError& e) { return dateOrName(e.error()); });
    if (!anyDateOrName || (!onlyDatesOrName && !trusted.contains(refused)))
        return CertificateFault::untrusted;
    if (has(QSslError::HostNameMismatch))
        return CertificateFault::otherHost;
    if (has(QSslError::CertificateExpired))
        return CertificateFault::expired;
    return CertificateFault::notYetValid;
}

// The first certificate the errors name, if any does.
inline std::optional<QSslCertificate> refusedCertificate(const QList<QSslError>& errors) {
    for (const QSslError& e : errors)
        if (!e.certificate().isNull())
            return e.certificate();
    return std::nullopt;
}

} // namespace quarn
