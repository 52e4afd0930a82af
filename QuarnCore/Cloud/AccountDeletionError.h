#pragma once

#include <exception>
#include <string>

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

} // namespace quarn
