#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "QuarnCore/Wifi/WifiMachineBrowser.h"

class QPushButton;
class QVBoxLayout;
class QLabel;

namespace quarn {

class TaskQueue;

// "Find on Wi-Fi": boards that announce themselves on the network, to pick
// one instead of typing its address. Browses while shown; a pick is resolved
// and handed on with its port for a Telnet service, without one for a web page.
class WifiFinderSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 380;
    static constexpr int sheetHeight = 340;
    static constexpr int listHeight = 160;

    using PickHandler = std::function<void(const std::string& host, std::optional<std::uint16_t> port)>;

    WifiFinderSheet(ServiceBrowser& services, TaskQueue& main, PickHandler onPick, QWidget* parent = nullptr);
    ~WifiFinderSheet() override;

    // What pressing its row does.
    void pick(const WifiMachineBrowser::Found& found);

    const std::vector<WifiMachineBrowser::Found>& found() const { return found_; }
    const std::optional<WifiMachineBrowser::Found>& resolving() const { return resolving_; }
    const std::optional<std::string>& problem() const { return problem_; }
    QPushButton* cancelButton() const { return cancel_; }

    static constexpr const char* noAvahiText =
        "Tavren can't look for boards: the Avahi service isn't running. Type the address instead.";

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    ServiceBrowser& services_;
    TaskQueue& main_;
    PickHandler onPick_;
    WifiMachineBrowser browser_;
    std::vector<WifiMachineBrowser::Found> found_;
    std::optional<WifiMachineBrowser::Found> resolving_;
    std::unique_ptr<WifiMachineBrowser::Resolve> resolve_;
    std::optional<std::string> problem_;
    QVBoxLayout* area_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace quarn
