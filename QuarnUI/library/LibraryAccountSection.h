#pragma once

#include <functional>
#include <optional>
#include <string>

#include "QuarnCore/Cloud/CloudResult.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnUI/look/Fieldset.h"

class QDialog;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quarn {

class EmailVerificationCard;
class LibraryModel;
class RevealableSecureField;
class TaskQueue;

// Settings → Library's account of the connected library server: sign in or
// create an account, confirm the address, sign out, delete the account.
class LibraryAccountSection : public Fieldset {
    Q_OBJECT
public:
    enum class Shown { signedIn, awaitingConfirmation, signedOut };
    // An operation that ends with the text for the result line, or an error.
    using Operation = std::function<void(std::function<void(CloudResult<std::string>)>)>;

    LibraryAccountSection(LibraryModel& library, TaskQueue& clock, QWidget* parent = nullptr);

    Shown shown() const;
    // Signs in or creates the account with the typed values.
    void submit();
    void run(Operation operation);

    bool creating() const { return creating_; }
    void setCreating(bool creating);
    bool working() const { return working_; }
    const std::string& message() const { return message_; }
    bool deleted() const { return deleted_; }
    // The delete-account sheet while it is up.
    QDialog* deleteSheet() const { return deleteSheet_; }

    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const;
    QPushButton* submitButton() const { return submit_; }
    EmailVerificationCard* verificationCard() const { return card_; }

private:
    void refresh();
    void openDeleteSheet();
    void closeDeleteSheet();

    LibraryModel& library_;
    TaskQueue& clock_;
    std::string password_; // the form's, shared with the confirmation card
    bool creating_ = false;
    bool working_ = false;
    std::string message_;
    bool deleted_ = false;

    QWidget* signedIn_ = nullptr;
    QLabel* who_ = nullptr;
    QWidget* emailRow_ = nullptr;
    QLabel* emailText_ = nullptr;
    QLabel* notConfirmed_ = nullptr;
    QLabel* confirmNote_ = nullptr;
    QPushButton* sendAgain_ = nullptr;
    QPushButton* confirmed_ = nullptr;

    QWidget* cardHolder_ = nullptr;
    EmailVerificationCard* card_ = nullptr;
    std::optional<CloudVerificationNeeded> cardFor_;

    QWidget* signedOut_ = nullptr;
    QWidget* deletedNote_ = nullptr;
    QToolButton* signInMode_ = nullptr;
    QToolButton* createMode_ = nullptr;
    QFormLayout* form_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    RevealableSecureField* passwordBox_ = nullptr;
    QPushButton* submit_ = nullptr;

    QLabel* messageLabel_ = nullptr;
    QDialog* deleteSheet_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
