#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "QuarnCore/Cloud/CloudResult.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Platform/TaskQueue.h"

class QLabel;
class QPushButton;

namespace quarn {

class CalmNote;

// The words for a failed account request.
namespace PasswordResetText {
inline constexpr const char* rateLimited = "Too many tries just now. Wait a minute, then try again.";
inline constexpr const char* offline = "Tavren can't reach the internet just now. Check the connection and try again.";
std::string problem(const std::exception_ptr& error);
} // namespace PasswordResetText

// Where the reset link went, a resend at most once a minute, and the way back.
class PasswordResetSentCard : public QWidget {
public:
    using SendAgain = std::function<void(CloudDone<CloudNothing>)>;
    static constexpr double restSeconds = 60;

    PasswordResetSentCard(std::string email, SendAgain sendAgain, std::function<void()> back, TaskQueue& clock,
                          QWidget* parent = nullptr);
    ~PasswordResetSentCard() override;

    void send();
    bool resting() const { return resting_; }
    bool working() const { return working_; }
    const std::optional<std::string>& note() const { return note_; }
    bool sentAgain() const { return sentAgain_; }

private:
    void rest();
    void refresh();

    std::string email_;
    SendAgain sendAgain_;
    std::function<void()> back_;
    TaskQueue& clock_;
    int sends_ = 0;
    bool resting_ = true;
    bool working_ = false;
    std::optional<std::string> note_;
    bool sentAgain_ = false;
    std::optional<TaskQueue::TimerId> restTimer_;

    CalmNote* noteView_ = nullptr;
    QLabel* sentAgainLabel_ = nullptr;
    QLabel* restCaption_ = nullptr;
    QPushButton* sendAgainButton_ = nullptr;
    QWidget* spinner_ = nullptr;
};

// Asks the user to open the confirmation link, then sign in; or to send the
// message again at most once a minute, or to use another address.
class EmailVerificationCard : public QWidget {
public:
    enum class Note { none, problem, sent, stillWaiting };
    using Resend = std::function<void(CloudDone<CloudNothing>)>;
    using SignIn = std::function<void(const std::string& password, CloudDone<bool>)>;
    static constexpr double restSeconds = 60;

    // `password` is the host's; `notNow` absent shows no "Not Now".
    EmailVerificationCard(CloudVerificationNeeded verification, std::string* password, Resend resend, SignIn signIn,
                          std::function<void()> back, std::function<void()> notNow, TaskQueue& clock,
                          QWidget* parent = nullptr);
    ~EmailVerificationCard() override;

    void sendAgain();
    void trySignIn();
    bool working() const { return working_; }
    bool resting() const { return resting_; }
    Note note() const { return note_; }
    const std::string& problem() const { return problem_; }

private:
    void refresh();

    CloudVerificationNeeded verification_;
    std::string* password_;
    Resend resend_;
    SignIn signIn_;
    std::function<void()> back_;
    TaskQueue& clock_;
    bool working_ = false;
    bool resting_ = false;
    Note note_ = Note::none;
    std::string problem_;
    std::optional<TaskQueue::TimerId> restTimer_;

    CalmNote* problemView_ = nullptr;
    QLabel* sentLabel_ = nullptr;
    QLabel* waitingLabel_ = nullptr;
    QPushButton* different_ = nullptr;
    QPushButton* resendButton_ = nullptr;
    QPushButton* signInButton_ = nullptr;
    QWidget* spinner_ = nullptr;
};

} // namespace quarn
