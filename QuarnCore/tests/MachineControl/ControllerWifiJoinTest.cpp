// The controller's Wi-Fi connect: the reachability check, joining the
// laser's own network through a scripted joiner, and learning names and ports.
#include <gtest/gtest.h>

#include "QuarnCore/Links/GrblPortFinder.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/MachineControl/WifiHelpModel.h"
#include "QuarnCore/tests/MachineControl/ControllerTestSupport.h"

namespace quarn {
namespace {

using controllertest::ControllerRig;
using Strings = std::vector<std::string>;

// Answers scans and joins as a test scripts them, on the main queue.
class ScriptedJoiner : public WifiNetworkJoiner {
  public:
    using WifiNetworkJoiner::WifiNetworkJoiner;
    // These two switches decide which way the controller can resolve a name that is just a prefix:
    // by scanning, by joining on the prefix, or not at all. Set them before connect.
    bool scans = true;
    bool byPrefix = false;
    // Either a list of network names or a WifiJoinError for a scan that fails. It is read when the
    // posted answer runs, not when the scan is asked for.
    ScanResult scanAnswer = std::vector<std::string>{};
    // The joined name for each request; none: the requested one.
    std::optional<JoinedName> joinAnswer;
    // Each request is kept as "name / password", so a test can check both with one comparison.
    Strings joins;

    bool canScan() const override { return scans; }
    void scan(ScanDone done) override {
        mainQueue().post([this, done] { done(scanAnswer); });
    }
    // Does nothing and doesn't call back, because joinResolving is overridden below and answers by
    // itself.
    void join(const std::string&, const std::string&, JoinDone) override {}
    bool canJoinByPrefix() const override { return byPrefix; }
    // The request is recorded and logged at once, while the answer comes later through the main
    // queue. Unlike the scan answer, the join answer is copied at the time of the call, so
    // changing joinAnswer afterwards has no effect on a join under way.
    void joinResolving(const std::string& ssid, const std::string& password, Log log, JoinedDone done) override {
        joins.push_back(ssid + " / " + password);
        log("Wi-Fi: join \u201C" + ssid + "\u201D: tried");
        const JoinedName answer = joinAnswer.value_or(JoinedName(ssid));
        mainQueue().post([done, answer] { done(answer); });
    }
};

// Bundles a controller rig whose joiner is the scripted one with short forms for choosing a
// connection, connecting and reading the log. The cast to ScriptedJoiner holds because the factory
// passed to the rig creates exactly that type.
struct WifiRig {
    WifiRig()
        : rig("laser", {}, nullptr, true, [](TaskQueue& main) { return std::make_shared<ScriptedJoiner>(main); }),
          joiner(*static_cast<ScriptedJoiner*>(rig.joiner.get())) {}
    // Must stay declared before the joiner reference: members are initialised in this order, and
    // the reference is taken from rig.joiner.
    ControllerRig rig;
    ScriptedJoiner& joiner;
    // What the controller asked to have saved, in order. An empty list means that the connection
    // was left as the user saved it.
    std::vector<MachineConnection> remembered;

    // Runs the main queue after the choice, so that work posted by it is done before the test
    // connects.
    void use(const MachineConnection& connection) {
        rig.controller->use(connection, "Shop laser");
        rig.main.runPending();
    }
    // The callback captures this, so the WifiRig must not be moved or destroyed while the
    // controller can still call it.
    void connect() {
        rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt,
                                [this](const MachineConnection& c) { remembered.push_back(c); });
    }
    LaserController& c() { return *rig.controller; }
    const LaserController::Fields& f() { return rig.controller->fields(); }
    // Picks the log lines that begin with "connect: " and cuts off those nine characters. The
    // rfind from position 0 matches at the start of the line and nowhere else.
    Strings connectLines() const {
        Strings out;
        for (const auto& line : rig.log)
            if (line.rfind("connect: ", 0) == 0) out.push_back(line.substr(9));
        return out;
    }
};

// The request is there right after connect, without running the queue, which shows that nothing is
// waited for. No reachability check and no join take place, as those belong to the laser's own
// network.
TEST(ControllerWifi, AMyNetworkTargetOpensAtOnceWithoutAProbe) {
    WifiRig w;
    w.use(MachineConnection::myNetwork("10.0.0.7", 8080));
    w.connect();
    EXPECT_TRUE(w.rig.reachChecks.empty());
    EXPECT_FALSE(w.f().joining);
    EXPECT_FALSE(w.f().onLaserNetwork);
    ASSERT_EQ(w.rig.wifiRequests.size(), 1u);
    const auto& r = w.rig.wifiRequests[0];
    EXPECT_EQ(r.host, "10.0.0.7");
    EXPECT_EQ(r.port, 8080);
    EXPECT_EQ(r.hint, "Is the laser on the same Wi-Fi?");
    EXPECT_FALSE(r.noAnswerMessage);
    // The fallback list is the same fixed pair even though one of its ports is the port being
    // opened.
    EXPECT_EQ(r.fallbackPorts, (std::vector<std::uint16_t>{23, 8080}));
    EXPECT_EQ(w.f().connectAttempt, (LaserController::ConnectAttempt{"Wi-Fi", "10.0.0.7:8080"}));
    EXPECT_TRUE(w.joiner.joins.empty());
}

TEST(ControllerWifi, APortOfNoTargetIsNotAnAddress) {
    WifiRig w;
    // A port text is selected without choosing a saved connection, so there is no target it could
    // belong to. Connect then stops with a problem that quotes the text after "wifi:", and opens
    // nothing.
    w.c().selectPort(std::string("wifi:10.0.0.9:23"));
    w.connect();
    EXPECT_EQ(w.f().problem, "\u201C10.0.0.9:23\u201D isn't an address. Use the laser's IP address or name "
                             "(mks-dlc32.local), with :port if it isn't 23.");
    EXPECT_TRUE(w.rig.wifiRequests.empty());
}

TEST(ControllerWifi, ABoardThatAnswersConnectsAfterAPauseWithTheTrimmedName) {
    WifiRig w;
    w.rig.boardAnswers = true;
    // The blanks around the name are deliberate: the hint, the no-answer message and the connect
    // log must all show it without them.
    w.use(MachineConnection::laserNetwork("  MKS_DLC32_A1B2 ", "secret", 8080));
    w.connect();
    EXPECT_TRUE(w.f().joining);
    w.rig.main.runPending();
    EXPECT_EQ(w.rig.reachChecks, Strings{"192.168.4.1:8080 1.5"});
    EXPECT_TRUE(w.rig.wifiRequests.empty());
    // The two steps enclose the pause: nothing has opened after 0.29 s, and after 0.31 s in all
    // the request is there. The joining flag stays up until then.
    w.rig.main.advance(0.29);
    EXPECT_TRUE(w.rig.wifiRequests.empty());
    w.rig.main.advance(0.02);
    ASSERT_EQ(w.rig.wifiRequests.size(), 1u);
    EXPECT_FALSE(w.f().joining);
    EXPECT_TRUE(w.f().onLaserNetwork);
    const auto& r = w.rig.wifiRequests[0];
    EXPECT_EQ(r.hint, "Is the laser switched on, and is this computer on its Wi-Fi network (\u201CMKS_DLC32_A1B2\u201D)?");
    ASSERT_TRUE(r.noAnswerMessage);
    // The request carries a function that builds the message from the ports that were tried. It is
    // compared with the finder's own text, so the wording is kept in one place.
    EXPECT_EQ(r.noAnswerMessage({8080, 23}),
              GrblPortFinder::noAnswerMessage("laser", "192.168.4.1", "computer", "MKS_DLC32_A1B2", {8080, 23}));
    EXPECT_TRUE(w.joiner.joins.empty());
    EXPECT_EQ(w.connectLines(),
              (Strings{ConnectLog::line("Wi-Fi", "192.168.4.1:8080",
                                        "answered before joining: already on the laser's network, no join needed"),
                       ConnectLog::line("Wi-Fi", "192.168.4.1:8080",
                                        "connecting on the laser's own network \u201CMKS_DLC32_A1B2\u201D")}));
}

// Without an answer from the board, the controller joins the saved network before it opens the
// connection. When the join fails, the connection must not be opened at all, as the laser could
// not be reached over it.
TEST(ControllerWifi, ASilentBoardJoinsFirstAndAFailedJoinOpensNothing) {
    WifiRig w;
    w.use(MachineConnection::laserNetwork("MKS_DLC32_A1B2", "secret", 8080));
    w.connect();
    w.rig.main.runPending();
    EXPECT_EQ(w.joiner.joins, Strings{"MKS_DLC32_A1B2 / secret"});
    EXPECT_EQ(w.f().console.lines().back().entry.text, "Wi-Fi: join \u201CMKS_DLC32_A1B2\u201D: tried");
    ASSERT_EQ(w.rig.wifiRequests.size(), 1u);
    EXPECT_FALSE(w.f().joining);
    // The joiner answers with the name that was requested, so there is nothing new to save.
    EXPECT_TRUE(w.remembered.empty());

    WifiRig failing;
    failing.joiner.joinAnswer = WifiJoinError("The password was refused.", std::string("bad key"),
                                              WifiJoinError::Kind::passwordRefused);
    failing.use(MachineConnection::laserNetwork("MKS_DLC32_A1B2", "secret", 8080));
    failing.connect();
    failing.rig.main.runPending();
    failing.rig.main.runPending();
    EXPECT_TRUE(failing.rig.wifiRequests.empty());
    // The user sees the plain message. The kind and the technical detail "bad key" go to the
    // connect log alone.
    EXPECT_EQ(failing.f().problem, "The password was refused.");
    EXPECT_EQ(failing.connectLines().back(),
              ConnectLog::line("Wi-Fi join", "\u201CMKS_DLC32_A1B2\u201D", "failed (passwordRefused)", "bad key"));
    // Taking the failure also clears it, so the second call returns nothing and the same failure
    // can't be handled twice.
    const auto failure = failing.c().takeJoinFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->ssid, "MKS_DLC32_A1B2");
    EXPECT_FALSE(failing.c().takeJoinFailure());
}

TEST(ControllerWifi, PrefixNamesAreResolvedByScanning) {
    // A prefix-only saved name and the networks nearby.
    {
        SCOPED_TRACE("one match is learned, then joined");
        WifiRig w;
        // The saved name "MKS" is the start of one network nearby, so that network is joined with
        // the saved password. The full name is handed to the remember callback and also appears in
        // the hint of the request.
        w.joiner.scanAnswer = Strings{"Home", "MKS_DLC32_77AA"};
        w.use(MachineConnection::laserNetwork("MKS", "pw", 8080));
        w.connect();
        for (int k = 0; k < 3; ++k) w.rig.main.runPending();
        EXPECT_EQ(w.joiner.joins, Strings{"MKS_DLC32_77AA / pw"});
        ASSERT_EQ(w.remembered.size(), 1u);
        EXPECT_EQ(w.remembered[0].ssid, "MKS_DLC32_77AA");
        ASSERT_EQ(w.rig.wifiRequests.size(), 1u);
        EXPECT_NE(w.rig.wifiRequests[0].hint.find("MKS_DLC32_77AA"), std::string::npos);
    }
    {
        SCOPED_TRACE("several are asked; a pick runs once, closing runs nothing");
        WifiRig w;
        // Two names start with "MKS", so the controller can't decide and offers both. "Home" is
        // filtered out, hence a choice of two and not three. No join may start before the user has
        // picked.
        w.joiner.scanAnswer = Strings{"MKS_B", "Home", "MKS_A"};
        w.use(MachineConnection::laserNetwork("MKS", "pw", 8080));
        w.connect();
        w.rig.main.runPending();
        w.rig.main.runPending();
        ASSERT_TRUE(w.f().networkChoice);
        EXPECT_EQ(w.f().networkChoice->size(), 2u);
        EXPECT_TRUE(w.joiner.joins.empty());
        w.c().chooseNetwork(std::string("MKS_B"));
        // The first pick used up the choice, so this second one must be ignored. Otherwise two
        // joins would run for one connect.
        w.c().chooseNetwork(std::string("MKS_A"));
        EXPECT_FALSE(w.f().networkChoice);
        w.rig.main.runPending();
        EXPECT_EQ(w.joiner.joins, Strings{"MKS_B / pw"});
        ASSERT_EQ(w.remembered.size(), 1u);
        EXPECT_EQ(w.remembered[0].ssid, "MKS_B");
        EXPECT_EQ(w.rig.wifiRequests.size(), 1u);

        WifiRig closing;
        closing.joiner.scanAnswer = Strings{"MKS_B", "MKS_A"};
        closing.use(MachineConnection::laserNetwork("MKS", "pw", 8080));
        closing.connect();
        closing.rig.main.runPending();
        closing.rig.main.runPending();
        // No name means that the user closed the question. That ends the attempt quietly: joining
        // is cleared, nothing is opened and no problem is shown.
        closing.c().chooseNetwork(std::nullopt);
        closing.rig.main.runPending();
        EXPECT_TRUE(closing.joiner.joins.empty());
        EXPECT_TRUE(closing.rig.wifiRequests.empty());
        EXPECT_FALSE(closing.f().joining);
        EXPECT_FALSE(closing.f().problem);
    }
    {
        SCOPED_TRACE("none, or a failed scan, opens with the saved name");
        // Both an empty match and a scan error leave the prefix unresolved. There is no name to
        // join, so the connection is tried as it stands, and the hint quotes "MKS" as saved.
        for (const WifiNetworkJoiner::ScanResult& scan :
             {WifiNetworkJoiner::ScanResult(Strings{"Home"}), WifiNetworkJoiner::ScanResult(WifiJoinError("off"))}) {
            WifiRig w;
            w.joiner.scanAnswer = scan;
            w.use(MachineConnection::laserNetwork("MKS", "pw", 8080));
            w.connect();
            w.rig.main.runPending();
            w.rig.main.runPending();
            EXPECT_TRUE(w.joiner.joins.empty());
            ASSERT_EQ(w.rig.wifiRequests.size(), 1u);
            EXPECT_NE(w.rig.wifiRequests[0].hint.find("(\u201CMKS\u201D)"), std::string::npos);
        }
    }
    {
        SCOPED_TRACE("a joiner by prefix with no name saved");
        WifiRig w;
        w.joiner.scans = false;
        w.joiner.byPrefix = true;
        // The answer has to be set here: with an empty saved name, the joiner's default of echoing
        // the request would return an empty name.
        w.joiner.joinAnswer = WifiNetworkJoiner::JoinedName(std::string("MECPOW_X1"));
        w.use(MachineConnection::laserNetwork("", "pw", 8080));
        w.connect();
        w.rig.main.runPending();
        EXPECT_EQ(w.connectLines()[1],
                  ConnectLog::line("Wi-Fi join", "(no network name saved)",
                                   "joining by name start: \u201CMECPOW_\u2026\u201D, then \u201CMKS\u2026\u201D"));
        w.rig.main.runPending();
        // The request goes out with an empty name and the saved password. The name that the join
        // reports back is then remembered, so the connection has a full name from now on.
        EXPECT_EQ(w.joiner.joins, Strings{" / pw"});
        ASSERT_EQ(w.remembered.size(), 1u);
        EXPECT_EQ(w.remembered[0].ssid, "MECPOW_X1");
    }
    {
        // With neither way to resolve the prefix, the controller skips the join and opens the
        // connection directly.
        SCOPED_TRACE("a joiner that can neither scan nor join by prefix");
        WifiRig w;
        w.joiner.scans = false;
        w.use(MachineConnection::laserNetwork("MKS", "pw", 8080));
        w.connect();
        w.rig.main.runPending();
        EXPECT_TRUE(w.joiner.joins.empty());
        EXPECT_EQ(w.rig.wifiRequests.size(), 1u);
    }
}

TEST(ControllerWifi, JoinFailedMessages) {
    using Kind = WifiJoinError::Kind;
    // Starts with a full stop because it is appended straight to the first sentence of the
    // message.
    const std::string advice = ". Join it in this computer's Wi-Fi settings (it may ask for the password once), then "
                               "press Connect again.";
    struct Case {
        WifiJoinError error;
        std::string ssid;
        std::string expected;
    };
    // A refused password, denied location access and a network that isn't nearby keep the joiner's
    // own message. The kinds other and denied get the general advice instead. It quotes the
    // network when the full name is known, as with "MKS_A"; for a bare "MKS" or an empty name it
    // says "the laser's Wi-Fi network".
    const std::vector<Case> cases{
        {WifiJoinError("Wrong password.", std::string("kCWErrorDomain 1"), Kind::passwordRefused), "MKS_A",
         "Wrong password."},
        {WifiJoinError("Location is off.", std::nullopt, Kind::locationDenied), "MKS_A", "Location is off."},
        {WifiJoinError("Not nearby.", std::nullopt, Kind::notFound), "MKS_A", "Not nearby."},
        {WifiJoinError("Failed.", std::string("CWErrorDomain -3900"), Kind::other), "MKS_A",
         "Tavren couldn't join \u201CMKS_A\u201D" + advice},
        {WifiJoinError("Not allowed.", std::nullopt, Kind::denied), "MKS_A",
         "Tavren couldn't join \u201CMKS_A\u201D" + advice},
        {WifiJoinError("Not allowed.", std::nullopt, Kind::denied), "MKS", "Tavren couldn't join the laser's Wi-Fi network" + advice},
        {WifiJoinError("Not allowed.", std::nullopt, Kind::denied), "", "Tavren couldn't join the laser's Wi-Fi network" + advice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message + " " + c.ssid);
        EXPECT_EQ(LaserController::joinFailedMessage(c.error, c.ssid, "laser"), c.expected);
    }
}

TEST(ControllerWifi, AFoundPortIsAlwaysToldAndRememberedOnlyWithASavedConnection) {
    WifiRig w;
    w.use(MachineConnection::myNetwork("10.0.0.7", 23));
    w.connect();
    ASSERT_EQ(w.rig.wifiRequests.size(), 1u);
    // The callback is copied out so that it can be called again after the user has switched to
    // another connection.
    const auto found = w.rig.wifiRequests[0].onPortFound;
    found(8080);
    w.rig.main.runPending();
    EXPECT_EQ(w.f().console.lines().back().entry.text, "Found the laser's GRBL port: 8080.");
    // The found port is passed to the remember callback and also put into the connection in use,
    // so 23 becomes 8080 in both places.
    ASSERT_EQ(w.remembered.size(), 1u);
    EXPECT_EQ(w.remembered[0].port, 8080);
    EXPECT_EQ(w.f().wifiConnection->port, 8080);

    // Now USB is chosen and the old callback reports again. The console line still appears, but
    // the count of remembered connections stays at 1, so a late find can't alter a connection that
    // it doesn't belong to.
    w.use(MachineConnection::usb());
    found(8081);
    w.rig.main.runPending();
    EXPECT_EQ(w.f().console.lines().back().entry.text, "Found the laser's GRBL port: 8081.");
    EXPECT_EQ(w.remembered.size(), 1u);
}

TEST(ControllerWifi, TheHelpHostReportsItsValuesAndTheirChanges) {
    WifiRig w;
    auto host = w.c().wifiHelpHost();
    std::vector<WifiHelpHost::Change> seen;
    auto token = host->observe([&](WifiHelpHost::Change change) { seen.push_back(change); });
    using C = WifiHelpHost::Change;
    // Subscribing reports all four values at once, in this order, so an observer needs no separate
    // first read.
    EXPECT_EQ(seen, (std::vector<C>{C::port, C::target, C::connected, C::problem}));
    seen.clear();
    w.use(MachineConnection::myNetwork("10.0.0.7", 23));
    // Choosing a connection reports the target before the port. An observer that acts on the first
    // of the two must expect the second to follow.
    EXPECT_EQ(seen, (std::vector<C>{C::target, C::port}));
    EXPECT_EQ(host->port(), "wifi:10.0.0.7:23");
    seen.clear();
    // The subscription lasts as long as the token. After the reset, a new choice is no longer
    // reported.
    token.reset();
    w.use(MachineConnection::myNetwork("10.0.0.8", 23));
    EXPECT_TRUE(seen.empty());
}

} // namespace
} // namespace quarn
