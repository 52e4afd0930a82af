#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class AccountModel;
class CalmNote;
class SignInAgainCard;
class TaskQueue;
class ToolSyncModel;

// The account sheet: create an account, sign in, ask for a reset link, and
// see or leave the signed-in account. The session itself is the model's; the
// sheet keeps only what is being typed.
class AccountSheet : public QDialog {
public:
    enum class Content { deleteAccount, resetSent, signInAgain, signedIn, verification, form };
    static constexpr int width = 440;
    static constexpr const char* enterEmailFirst = "Enter your email first";

    // The first case that applies.
    static Content choose(bool showDeleteAccount, bool resetSent, bool signedIn, bool lapsed, bool verification);

    AccountSheet(AccountModel& model, TaskQueue& clock, QWidget* parent = nullptr);
    // `toolSync` fills the sign-in-again view's tool-sync row; without it the row is empty.
    AccountSheet(AccountModel& model, TaskQueue& clock, ToolSyncModel* toolSync, QWidget* parent = nullptr);

    // Files queued for upload to the ended account; unset: none wait.
    std::function<int()> cloudFilesWaiting;

    Content content() const { return content_; }
    bool creating() const { return creating_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& resetSentTo() const { return resetSentTo_; }
    const std::string& password() const { return password_; }

private:
    void rebuild();
    void buildForm(QVBoxLayout* column);
    void buildSignedIn(QVBoxLayout* column);
    void signInAgain(QVBoxLayout* column);
    void signInAgainNow();
    QLineEdit* emailField();
    // The password, kept in the sheet as typed; `newPassword` for one being chosen.
    QWidget* passwordField(bool newPassword);
    void forgotPassword(QVBoxLayout* column);
    void buttons(QVBoxLayout* column, const QString& primary, bool primaryDisabled, bool signOut);
    void submit();
    void resetPassword();
    void showError();
    void updatePrimary();

    AccountModel& model_;
    TaskQueue& clock_;
    ToolSyncModel* toolSync_ = nullptr;
    Content content_ = Content::form;
    bool creating_ = true;
    std::string name_, email_, password_;
    std::optional<std::string> error_;
    bool resetting_ = false;
    std::optional<std::string> resetSentTo_;

    QWidget* body_ = nullptr;
    QLineEdit* emailField_ = nullptr;
    CalmNote* errorNote_ = nullptr;
    QPushButton* primary_ = nullptr;
    SignInAgainCard* againCard_ = nullptr;
    std::optional<std::string> prefilledFor_;
};

} // namespace quarn
