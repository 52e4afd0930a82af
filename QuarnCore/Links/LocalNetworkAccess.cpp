/*
 * Recognises failures caused by the local-network policy, from the error itself or from the
 * network path, and turns errors into short log codes.
 */
#include "QuarnCore/Links/LocalNetworkAccess.h"

#include <cerrno>
#include <cstring>

namespace quarn::LocalNetworkAccess {

bool isDenied(const NetworkError& error) {
    return error.kind == NetworkError::Kind::dns && error.code == policyDeniedCode;
}

// Either source is enough. The path's denied flag counts only while the path is unsatisfied, so a
// working path is not reported as denied.
bool isDenied(const std::optional<NetworkError>& error, const std::optional<NetworkPath>& path) {
    if (error && isDenied(*error)) return true;
    return path && !path->satisfied && path->localNetworkDenied;
}

namespace {
// Symbolic names keep log codes the same across systems, whose errno numbers and strerror texts
// differ. A number not listed gives null, and code then falls back to strerror.
const char* posixErrorName(int number) {
    switch (number) {
    case EPERM: return "EPERM";
    case EACCES: return "EACCES";
    case ENETDOWN: return "ENETDOWN";
    case ENETUNREACH: return "ENETUNREACH";
    case ECONNABORTED: return "ECONNABORTED";
    case ECONNRESET: return "ECONNRESET";
    case ETIMEDOUT: return "ETIMEDOUT";
    case ECONNREFUSED: return "ECONNREFUSED";
    case EHOSTDOWN: return "EHOSTDOWN";
    case EHOSTUNREACH: return "EHOSTUNREACH";
    default: return nullptr;
    }
}
} // namespace

std::string code(const NetworkError& error) {
    switch (error.kind) {
    case NetworkError::Kind::posix: {
        const char* name = posixErrorName(error.code);
        return "NWError posix " + std::to_string(error.code) + " " + (name ? name : std::strerror(error.code));
    }
    case NetworkError::Kind::dns:
        // A policy denial reads "NWError dns -65570 PolicyDenied"; other name-service errors carry
        // the number alone.
        return "NWError dns " + std::to_string(error.code) + (error.code == policyDeniedCode ? " PolicyDenied" : "");
    case NetworkError::Kind::tls:
        return "NWError tls " + std::to_string(error.code);
    case NetworkError::Kind::other:
        return "NWError " + error.description;
    }
    return {};
}

} // namespace quarn::LocalNetworkAccess
