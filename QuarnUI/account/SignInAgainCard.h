#pragma once

#include <optional>
#include <string>

#include <QWidget>

class QLabel;

namespace quarn {

// Says that this computer's sign-in ended and what waits for the next one.
class SignInAgainCard : public QWidget {
public:
    static constexpr const char* headline = "Your Sign-In Has Ended";
    static std::string message();
    static std::optional<std::string> waitingLine(int waiting);
    // A warning that waiting files stay with the ended account when another is typed.
    static std::optional<std::string> otherAccountLine(int waiting, const std::optional<std::string>& lapsedEmail,
                                                       const std::string& typed);

    SignInAgainCard(int waiting, std::optional<std::string> lapsedEmail, std::string typedEmail,
                    QWidget* parent = nullptr);
    void setWaiting(int waiting);
    void setTypedEmail(std::string typed);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    int waiting_;
    std::optional<std::string> lapsedEmail_;
    std::string typed_;
    QWidget* waitingRow_ = nullptr;
    QLabel* waitingText_ = nullptr;
    QLabel* otherAccount_ = nullptr;
    QLabel* message_ = nullptr;
    int textIndent_ = 0;
};

} // namespace quarn
