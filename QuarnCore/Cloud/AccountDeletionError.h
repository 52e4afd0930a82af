#pragma once

#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// Why deleting the cloud account did not happen, in the words the account
// screens show; what() is that sentence.
class AccountDeletionError : public Error {
public:
    enum class Kind { other, wrongPassword, passwordRequired, tooManyAttempts, notSignedIn, offline };

    explicit AccountDeletionError(Kind kind, int status = 0, std::string code = {});

    Kind kind() const { return kind_; }
    // Only for `other`: the answer's status (0 without one) and code.
    int status() const { return status_; }
    const std::string& code() const { return code_; }

    bool operator==(const AccountDeletionError& o) const {
        return kind_ == o.kind_ && (kind_ != Kind::other || (status_ == o.status_ && code_ == o.code_));
    }

    // Any failure of the deletion request, mapped by its code first, then its status.
    static AccountDeletionError from(std::exception_ptr error);

    // The contact address the `other` sentence names; a setting of the application.
    static void setPrivacyEmail(std::string email);
    static std::string privacyEmail();

private:
    Kind kind_;
    int status_;
    std::string code_;
};

// The texts of the account-deletion flow, and which holders of an account a
// deletion reaches.
namespace TavrenAccountDeletion {
inline constexpr std::string_view buttonTitle = "Delete Account\u2026";
inline constexpr std::string_view title = "Delete your Tavren account?";
inline constexpr std::string_view designsLeave = "Designs you published leave the Tavren Library.";
inline constexpr std::string_view toolsErased =
    "Your synced tool library is erased from our servers. Tools on this device stay.";
inline constexpr std::string_view filesKept = "Projects and files on your devices aren't touched.";
inline constexpr std::string_view passwordLabel = "Password";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view deleteAccount = "Delete Account";
inline constexpr std::string_view deleting = "Deleting your account\u2026";
inline constexpr std::string_view deleteHint = "Deletes your Tavren account for good.";
inline constexpr std::string_view doneTitle = "Your account was deleted.";
inline constexpr std::string_view doneDetail = "Thanks for trying Tavren.";
inline constexpr std::array<std::string_view, 3> bullets{designsLeave, toolsErased, filesKept};

// The contact address inside the `other` sentence; empty until a build or the
// user's settings give one.
std::string privacyEmail();

// Whether two server addresses name one account server: compared in lower case
// with every trailing "/" removed.
bool sameServer(std::string_view a, std::string_view b);
} // namespace TavrenAccountDeletion

} // namespace quarn
