/*
 * Maps whatever went wrong with an account deletion to one kind and builds the sentence shown for
 * it. AccountDeletionError::from sorts the exception by type, then by server code and status, and
 * the constructor gets its text from deletionSentence. The general sentence also reads the contact
 * address, a process-wide setting that is read and written under a mutex.
 */
#include "QuarnCore/Cloud/AccountDeletionError.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn {

namespace {

// Not recursive: code that holds it must not build an AccountDeletionError of kind other, whose
// sentence takes the same lock.
std::mutex privacyEmailLock;
// No built-in address: a build or the user sets one.
std::string privacyEmailSetting;

std::string deletionSentence(AccountDeletionError::Kind kind) {
    using Kind = AccountDeletionError::Kind;
    switch (kind) {
    case Kind::wrongPassword: return "That password isn't right.";
    case Kind::passwordRequired: return "Type your password to delete your account.";
    case Kind::tooManyAttempts: return "Too many tries. Wait a few minutes and try again.";
    case Kind::notSignedIn: return "You're signed out. Sign in again, then try again.";
    case Kind::offline: return "Can't reach Tavren. Check your connection and try again.";
    // The address is read while the error is being built, so a later setPrivacyEmail doesn't
    // change the text of an existing error.
    case Kind::other: break;
    }
    const std::string email = AccountDeletionError::privacyEmail();
    if (email.empty()) return "Something went wrong. Try again.";
    return "Something went wrong. Try again, or email " + email + ".";
}

// The unqualified name of the thrown object's type.
std::string thrownTypeName(const std::type_info* type) {
    if (!type) return "unknown";
    int status = 0;
    // __cxa_demangle returns memory from malloc, so the pointer has to be released with free and
    // not delete.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                     &std::free);
    std::string text = status == 0 && name ? name.get() : type->name();
    // Keeps what follows the last "::", so a type quarn::Sample is reported as "Sample".
    const auto colon = text.rfind("::");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

} // namespace

AccountDeletionError::AccountDeletionError(Kind kind, int status, std::string code)
    : Error(deletionSentence(kind)), kind_(kind), status_(kind == Kind::other ? status : 0),
      code_(kind == Kind::other ? std::move(code) : std::string()) {}

void AccountDeletionError::setPrivacyEmail(std::string email) {
    const std::lock_guard guard(privacyEmailLock);
    privacyEmailSetting = std::move(email);
}

std::string AccountDeletionError::privacyEmail() {
    const std::lock_guard guard(privacyEmailLock);
    return privacyEmailSetting;
}

AccountDeletionError AccountDeletionError::from(std::exception_ptr error) {
    try {
        // The pointer must hold an exception, as rethrowing a null one is undefined. Rethrowing
        // lets the handlers below pick by type.
        std::rethrow_exception(error);
    } catch (const AccountDeletionError& e) {
        // An error that is already mapped passes through unchanged, so mapping twice does no harm.
        return e;
    } catch (const CloudError& e) {
        const auto& c = e.code;
        // Codes are tested before statuses because they say more: "wrong_password" sent with
        // status 401 has to become wrongPassword, not notSignedIn.
        if (c == "wrong_password") return AccountDeletionError(Kind::wrongPassword);
        if (c == "password_required") return AccountDeletionError(Kind::passwordRequired);
        if (c == "too_many_attempts" || c == "too_many_requests" || c == "rate_limited" || c == "throttled")
            return AccountDeletionError(Kind::tooManyAttempts);
        if (c == "not_signed_in" || c == "email_unverified") return AccountDeletionError(Kind::notSignedIn);
        if (e.status == 401) return AccountDeletionError(Kind::notSignedIn);
        if (e.status == 429) return AccountDeletionError(Kind::tooManyAttempts);
        // The gateway statuses 502 to 504 count as the service being out of reach. A 500 with an
        // unknown code goes on to other, with both details kept.
        if (e.status >= 502 && e.status <= 504) return AccountDeletionError(Kind::offline);
        return AccountDeletionError(Kind::other, e.status, e.code);
    } catch (const TransportError&) {
        return AccountDeletionError(Kind::offline);
    } catch (...) {
        // The current exception type can only be asked for while the exception is being handled,
        // so this call must stay inside the handler.
        return AccountDeletionError(Kind::other, 0, thrownTypeName(abi::__cxa_current_exception_type()));
    }
}

namespace TavrenAccountDeletion {

std::string privacyEmail() { return AccountDeletionError::privacyEmail(); }

bool sameServer(std::string_view a, std::string_view b) {
    // This compares text only: "Cloud/" and "cloud//" both become "cloud", but a port written on
    // one side alone makes the two differ. The cast to unsigned char is needed because
    // std::tolower is undefined for other negative values than EOF.
    const auto key = [](std::string_view url) {
        std::string text(url);
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (!text.empty() && text.back() == '/') text.pop_back();
        return text;
    };
    return key(a) == key(b);
}

} // namespace TavrenAccountDeletion

} // namespace quarn
