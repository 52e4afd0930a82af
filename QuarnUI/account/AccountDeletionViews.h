#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPushButton>
#include <QWidget>

#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudResult.h"
#include "QuarnCore/Platform/TaskQueue.h"

class QLabel;

namespace quarn {

class RevealableSecureField;

// The red "Delete Account…" of the account screens' button row.
class DeleteAccountButton : public QPushButton {
public:
    explicit DeleteAccountButton(std::function<void()> action, QWidget* parent = nullptr);
};

// Asks for the password and says what a deletion does. The request is the
// host's; the card only keeps it from running twice and shows its refusal.
class DeleteAccountCard : public QWidget {
public:
    using Delete = std::function<void(const std::string& password, CloudDone<CloudNothing>)>;

    DeleteAccountCard(Delete del, std::function<void()> cancel, std::optional<AccountDeletionError> startError,
                      TaskQueue& main, QWidget* parent = nullptr);

    void submit();
    const std::string& password() const { return password_; }
    bool working() const { return working_; }
    const std::optional<AccountDeletionError>& error() const { return error_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    Delete delete_;
    std::function<void()> cancel_;
    std::string password_;
    bool working_ = false;
    std::optional<AccountDeletionError> error_;

    RevealableSecureField* field_ = nullptr;
    QWidget* errorBox_ = nullptr;
    QLabel* errorText_ = nullptr;
    std::vector<QLabel*> bulletLines_;
    int bulletIndent_ = 0;
    QWidget* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

// Shown on the sign-in form once an account is gone.
class AccountDeletedNote : public QWidget {
public:
    explicit AccountDeletedNote(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quarn
