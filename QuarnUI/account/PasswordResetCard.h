#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "QuarnCore/Cloud/CloudResult.h"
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

} // namespace quarn
