// The Wi-Fi help cards over a help model bound to a real controller.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "QuarnCore/MachineControl/WifiHelpModel.h"
#include "QuarnUI/machine/widgets/WifiHelpCards.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {
namespace {

using controllertest::ControllerRig;
using Strings = std::vector<std::string>;

// A joiner that answers scans and the current network as scripted.
class NearbyJoiner : public WifiNetworkJoiner {
  public:
    using WifiNetworkJoiner::WifiNetworkJoiner;
    Strings nearby;
    std::optional<std::string> current = std::string("Home");
    Strings joins;
    bool canScan() const override { return true; }
    void scan(ScanDone done) override {
        mainQueue().post([this, done] { done(nearby); });
    }
    void join(const std::string&, const std::string&, JoinDone) override {}
    bool canJoinByPrefix() const override { return false; }
    void currentNetwork(CurrentDone done) override {
        mainQueue().post([this, done] { done(current); });
    }
    void joinResolving(const std::string& ssid, const std::string&, Log, JoinedDone done) override {
        joins.push_back(ssid);
        mainQueue().post([done, ssid] { done(ssid); });
    }
};

struct HelpHost {
    HelpHost()
        : rig("laser", {}, nullptr, true, [](TaskQueue& main) { return std::make_shared<NearbyJoiner>(main); }),
          joiner(*static_cast<NearbyJoiner*>(rig.joiner.get())), object(rig.controller), model(rig.main, "laser", "") {
        model.probe = [this](const MachineConnection&, std::function<void(WifiHelp::ProbeAnswer)> done) {
            rig.main.post([this, done] { done(answer); });
        };
        window.resize(600, 420);
        auto* layout = new QVBoxLayout(&window);
        card = new WifiJoinHelpCard(model, [this](const std::string& host, std::optional<std::uint16_t>) {
            found.push_back(host);
        });
        layout->addWidget(card);
        layout->addStretch(1);
        window.show();
    }
    void bind() {
        model.bind(rig.controller->wifiHelpHost(), [this] { ++connects; },
                   [this](const std::string& name) { learned.push_back(name); });
        run();
    }
    void run() {
        for (int k = 0; k < 6; ++k) {
            rig.main.runPending();
            testing::settle();
        }
    }
    std::vector<QPushButton*> buttons(const QString& name) const {
        std::vector<QPushButton*> out;
        if (!card->card()) return out;
        for (auto* b : card->card()->findChildren<QPushButton*>())
            if (b->objectName() == name) out.push_back(b);
        return out;
    }
    QPushButton* action(const QString& title) const {
        if (!card->card()) return nullptr;
        for (auto* b : card->card()->findChildren<QPushButton*>())
            if (b->text() == title) return b;
        return nullptr;
    }

    ControllerRig rig;
    NearbyJoiner& joiner;
    MachineControllerObject object;
    WifiHelpModel model;
    WifiHelp::ProbeAnswer answer = WifiHelp::ProbeAnswer::silent;
    QWidget window;
    WifiJoinHelpCard* card;
    int connects = 0;
    Strings learned, found;
};

TEST(WifiJoinHelpCard, SeveralLaserNetworksComeFirstThenOtherNetworks) {
    HelpHost host;
    // The current network ("Home") is not offered.
    host.joiner.nearby = {"MKS_A1", "Cafe", "MKS_B2", "Home", "Office", "Garage"};
    host.rig.controller->use(MachineConnection::laserNetwork("MKS", "pw", 8080), "Shop laser");
    host.bind();
    ASSERT_TRUE(host.card->card()) << "no card";
    EXPECT_EQ(host.buttons("flame").size(), 2u);
    EXPECT_EQ(host.buttons("wifi").size(), 3u);
    auto* heading = host.card->card()->findChild<QLabel*>("otherNetworks");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), QString("Other networks"));
    EXPECT_EQ(host.card->card()->symbolName(), QString("wifi"));
    testing::saveScreenshot(host.window, "wifi-help-card");
    // A pick joins that network.
    QTest::mouseClick(host.buttons("flame")[0], Qt::LeftButton);
    host.run();
    ASSERT_FALSE(host.joiner.joins.empty());
    EXPECT_EQ(host.joiner.joins[0].rfind("MKS_", 0), 0u);
}

TEST(WifiJoinHelpCard, AReachableMachineGetsOneLine) {
    HelpHost host;
    host.answer = WifiHelp::ProbeAnswer::answered;
    host.rig.controller->use(MachineConnection::myNetwork("10.0.0.7", 23), "Shop laser");
    host.bind();
    EXPECT_FALSE(host.card->card());
    EXPECT_TRUE(host.card->reachableLine()->isVisible());
    EXPECT_EQ(host.card->reachableLine()->text().toStdString(), WifiHelp::reachableLine("laser"));
}

TEST(WifiHelpCard, TextsAndGotIt) {
    int dismissed = 0;
    WifiHelpCard card("laser", [&] { ++dismissed; });
    QStringList texts;
    for (auto* label : card.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Switch the laser on. Tavren will join its Wi-Fi network (the laser has no internet, "
                               "so this computer is offline while connected)."));
    EXPECT_TRUE(texts.contains(
        "Long jobs: a Wi-Fi drop-out stops the laser; a Raspberry Pi running Tavren Laser Server avoids that."));
    QTest::mouseClick(card.gotIt(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

} // namespace
} // namespace quarn
