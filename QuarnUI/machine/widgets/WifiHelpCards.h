#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "QuarnCore/Wifi/WifiHelp.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class AdviceCard;
class WifiHelpModel;

// The live Wi-Fi help of a machine window: what the help model found out,
// the networks to join and the card's buttons.
class WifiJoinHelpCard : public QWidget {
    Q_OBJECT
public:
    using Found = std::function<void(const std::string& host, std::optional<std::uint16_t> port)>;
    // The machine finder sheet, registered by the finder; while unset "Find on Wi-Fi…" is not offered.
    using FinderFactory = std::function<QWidget*(Found onFound, QWidget* parent)>;
    static FinderFactory& finderFactory();
    // Opens the system's location or local-network settings; while unset those buttons are not offered.
    using SettingsOpener = std::function<void(WifiHelp::Action::Kind)>;
    static SettingsOpener& settingsOpener();

    // The model must outlive the card: the window holds it for its whole life.
    WifiJoinHelpCard(WifiHelpModel& model, Found onFound, QWidget* parent = nullptr);
    ~WifiJoinHelpCard() override;

    // Shows what the model holds now; the model's changes call it.
    void refresh();
    // The card shown now, none with the one-line hint or nothing.
    AdviceCard* card() const { return card_; }
    QLabel* reachableLine() const { return reachable_; }
    QWidget* finder() const { return finder_; }

private:
    void build(const WifiHelp::Card& card, bool denied, bool checking);
    void act(const WifiHelp::Action& action);

    WifiHelpModel& model_;
    std::function<void()> previousOnChange_;
    Found onFound_;
    QVBoxLayout* layout_;
    AdviceCard* card_ = nullptr;
    QLabel* reachable_;
    QPointer<QWidget> finder_;
    std::optional<WifiHelp::Card> shown_;
    bool shownChecking_ = false;
    bool shownDenied_ = false;
};

// The note under a Wi-Fi connection in the machine settings, until "Got it".
class WifiHelpCard : public QWidget {
    Q_OBJECT
public:
    WifiHelpCard(const QString& noun, std::function<void()> onDismiss, QWidget* parent = nullptr);
    QPushButton* gotIt() const { return gotIt_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* gotIt_;
};

} // namespace quarn
