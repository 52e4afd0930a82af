#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "QuarnCore/Wifi/WifiNetworkJoiner.h"

class QPushButton;
class QVBoxLayout;

namespace quarn {

// The Wi-Fi networks this computer can see, laser networks first, to pick
// one. Scans through the joiner when shown, unless names were given.
class NearbyNetworksSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 360;
    static constexpr int sheetHeight = 340;
    static constexpr int listHeight = 200;

    using PickHandler = std::function<void(const std::string& ssid)>;

    NearbyNetworksSheet(WifiNetworkJoiner& joiner, std::optional<std::string> message,
                        std::optional<std::vector<std::string>> names, PickHandler onPick, QWidget* parent = nullptr);

    // Forgets the list and scans again ("Look again").
    void scan();
    bool scanning() const { return !names_ && !problem_; }
    const std::optional<std::vector<std::string>>& names() const { return names_; }
    const std::optional<std::string>& problem() const { return problem_; }

    // "flame" for a laser's network (a name holding "mecpow" or starting with "mks"), "wifi" otherwise.
    static std::string symbolFor(const std::string& ssid);

    QPushButton* lookAgainButton() const { return lookAgain_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    WifiNetworkJoiner& joiner_;
    PickHandler onPick_;
    std::optional<std::vector<std::string>> names_;
    std::optional<std::string> problem_;
    QVBoxLayout* area_ = nullptr;
    QPushButton* lookAgain_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace quarn
