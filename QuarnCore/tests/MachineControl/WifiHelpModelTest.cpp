/*
 * Drives WifiHelpModel through a fake host, a fake joiner and a scripted probe, all on one manual
 * queue, so nothing happens until a test runs that queue. A test binds the model, then changes the
 * host's target. The model answers the change with a probe, may go on to a scan or a join, and
 * ends in a state that the test reads. Answers are posted and not given directly, which lets tests
 * look at the model between question and answer.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/MachineControl/WifiHelpModel.h"

using namespace quarn;
using WifiHelp::ProbeAnswer;
using K = WifiHelp::State::Kind;

namespace {

class FakeJoiner : public WifiNetworkJoiner {
  public:
    using WifiNetworkJoiner::WifiNetworkJoiner;
    std::optional<std::string> current;
    ScanResult scanAnswer = std::vector<std::string>{};
    // Must be set before a test starts a join: the posted answer dereferences it without a check.
    std::optional<JoinedName> joinAnswer;
    // Counted so that a test can prove that no scan or network query took place, which the
    // resulting state alone wouldn't show.
    int scans = 0, currents = 0;
    std::vector<std::string> joinRequests;

    bool canScan() const override { return true; }
    void scan(ScanDone done) override {
        ++scans;
        mainQueue().post([this, done] { done(scanAnswer); });
    }
    void join(const std::string&, const std::string&, JoinDone) override {}
    bool canJoinByPrefix() const override { return false; }
    void currentNetwork(CurrentDone done) override {
        ++currents;
        mainQueue().post([this, done] { done(current); });
    }
    // The log line is written during the call and the answer follows through the queue. The line
    // has the name as requested, which may differ from the name in the answer.
    void joinResolving(const std::string& ssid, const std::string&, Log log, JoinedDone done) override {
        joinRequests.push_back(ssid);
        log("Wi-Fi: join “" + ssid + "”: tried");
        mainQueue().post([this, done] { done(*joinAnswer); });
    }
};

class FakeHost : public WifiHelpHost {
  public:
    explicit FakeHost(TaskQueue& main) : joinerImpl(main) {}
    std::string portText;
    std::optional<LaserController::WifiTarget> target;
    bool isConnected = false, problem = false, isJoining = false;
    std::optional<JoinFailure> pendingFailure;
    std::vector<std::string> console;
    FakeJoiner joinerImpl;
    int subscriptions = 0;
    // Holds one observer. A second observe call would replace it, and the subscriptions counter
    // would show that.
    std::function<void(Change)> observer;

    std::string port() const override { return portText; }
    std::optional<LaserController::WifiTarget> wifiTarget() const override { return target; }
    bool connected() const override { return isConnected; }
    bool hasProblem() const override { return problem; }
    bool joining() const override { return isJoining; }
    // Hands over the failure and clears it in one step, so it can be taken once.
    std::optional<JoinFailure> takeJoinFailure() override { return std::exchange(pendingFailure, std::nullopt); }
    void appendConsole(const std::string& line) override { console.push_back(line); }
    WifiNetworkJoiner& joiner() override { return joinerImpl; }
    // Calls the observer four times before returning, so the model must cope with changes while it
    // is still binding. The returned token is a placeholder: releasing it doesn't stop the calls.
    std::shared_ptr<void> observe(std::function<void(Change)> changed) override {
        ++subscriptions;
        observer = changed;
        for (Change c : {Change::port, Change::target, Change::connected, Change::problem}) changed(c);
        return std::make_shared<int>(0);
    }
    void change(Change c) {
        if (observer) observer(c);
    }
    // Target and port text are both updated before either change is reported, so an observer never
    // sees the two disagree. The two reports fall in the same turn of the queue.
    void choose(LaserController::WifiTarget t) {
        target = t;
        portText = "wifi:" + t.host + ":" + std::to_string(t.port);
        change(Change::target);
        change(Change::port);
    }
};

// The laserNetwork flag makes this a target on the laser's own network, for which the model may
// scan and join.
LaserController::WifiTarget laserTarget(std::string ssid) {
    LaserController::WifiTarget t;
    t.host = "192.168.4.1";
    t.ssid = std::move(ssid);
    t.password = "pw";
    t.laserNetwork = true;
    return t;
}

struct Rig {
    // Declared first because the host's joiner and the model are both built with this queue. It is
    // therefore also destroyed last.
    ManualTaskQueue main;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(main);
    WifiHelpModel model{main, "laser", "computer"};
    std::vector<ProbeAnswer> answers; // one per probe, the last repeats
    int probes = 0, connects = 0;
    std::vector<std::string> learned;
    std::vector<std::function<void(ProbeAnswer)>> held; // probes that answer only when told

    bool holdProbes = false;

    Rig() {
        model.probe = [this](const MachineConnection&, std::function<void(ProbeAnswer)> done) {
            // Picks the answer by the number of probes so far. With two answers, the first probe
            // gets the first and all later ones the second. The empty case is handled before,
            // because size() - 1 would wrap around there.
            const ProbeAnswer a = answers.empty() ? ProbeAnswer::silent
                                                  : answers[std::min<std::size_t>(probes, answers.size() - 1)];
            ++probes;
            // Keeps the callback instead of answering, so that a test can answer later, after the
            // situation has changed.
            if (holdProbes) return held.push_back(done);
            main.post([done, a] { done(a); });
        };
    }
    void bind() {
        model.bind(host, [this] { ++connects; }, [this](const std::string& n) { learned.push_back(n); });
    }
};

} // namespace

TEST(WifiHelpModel, ChangesInOneTurnCheckOnce) {
    Rig rig;
    rig.bind();
    rig.bind(); // the windows bind again each time they show
    EXPECT_EQ(rig.host->subscriptions, 1);
    rig.host->joinerImpl.scanAnswer = std::vector<std::string>{"Home", "mks_ab12"};
    // The saved name and the one found by the scan differ in upper and lower case alone. They must
    // count as the same network, and the state takes the spelling from the scan.
    rig.host->choose(laserTarget("MKS_AB12"));
    rig.main.runPending();
    EXPECT_EQ(rig.probes, 1);
    ASSERT_TRUE(rig.model.state());
    EXPECT_EQ(rig.model.state()->kind, K::joinable);
    EXPECT_EQ(rig.model.state()->network, "mks_ab12") << "the broadcast spelling";
    EXPECT_EQ(rig.host->joinerImpl.scans, 1);
    EXPECT_FALSE(rig.model.checking());
    // The same target is not checked again; a port that names another host clears the state.
    rig.host->change(WifiHelpHost::Change::connected);
    rig.main.runPending();
    EXPECT_EQ(rig.probes, 1);
    rig.host->portText = "wifi:10.0.0.9:23";
    rig.host->change(WifiHelpHost::Change::port);
    rig.main.runPending();
    EXPECT_FALSE(rig.model.state());
    EXPECT_FALSE(rig.model.connection());
}

TEST(WifiHelpModel, MyNetworkNeverScans) {
    Rig rig;
    rig.bind();
    LaserController::WifiTarget t;
    // No network name and no laserNetwork flag: the laser is on the user's own Wi-Fi. There is
    // nothing to join, so neither a scan nor a query of the current network may be made.
    t.host = "10.0.0.5";
    rig.host->choose(t);
    rig.main.runPending();
    EXPECT_EQ(rig.model.state()->kind, K::myNetworkUnreachable);
    EXPECT_EQ(rig.host->joinerImpl.scans + rig.host->joinerImpl.currents, 0);
    EXPECT_EQ(rig.model.card()->message, "No answer from 10.0.0.5. Is the laser on the same Wi-Fi as this computer?");
}

TEST(WifiHelpModel, JoinThenConnectOnTheThirdCheck) {
    Rig rig;
    rig.model.retryDelay = 1.5;
    rig.bind();
    rig.host->choose(laserTarget("mks_ab12"));
    rig.main.runPending();
    // The first check has already used some probes, so the script has to be laid out from this
    // count on.
    const int before = rig.probes;
    // With one probe made before, entries 0 to 2 are silent and entry 3 answers. The join's own
    // probes are numbers 1, 2 and 3, so the third one succeeds.
    rig.answers = std::vector<ProbeAnswer>(before + 2, ProbeAnswer::silent);
    rig.answers.push_back(ProbeAnswer::answered);
    rig.host->joinerImpl.joinAnswer = WifiNetworkJoiner::JoinedName{std::string("MKS_AB12")};
    rig.model.join("mks_ab12");
    EXPECT_EQ(rig.model.state()->kind, K::joining);
    rig.main.runPending();
    // Here the difference in letter case is worth saving, although it didn't matter when names
    // were matched.
    EXPECT_EQ(rig.learned, std::vector<std::string>{"MKS_AB12"});
    EXPECT_EQ(rig.host->console, std::vector<std::string>{"Wi-Fi: join “mks_ab12”: tried"});
    EXPECT_EQ(rig.model.state()->kind, K::joining) << "stays while the retries run";
    // Five delays are more than the retries need. The probe count must still stop at the third,
    // and connect must be called once.
    for (int i = 0; i < 5; ++i) rig.main.advance(1.5);
    EXPECT_EQ(rig.probes, before + 3);
    EXPECT_EQ(rig.connects, 1);
    EXPECT_TRUE(rig.model.connectClicked());
    EXPECT_EQ(rig.model.state()->kind, K::reachable);
    // The learned name reaching the controller does not start another check.
    rig.host->target->ssid = "MKS_AB12";
    rig.host->change(WifiHelpHost::Change::target);
    rig.main.runPending();
    EXPECT_EQ(rig.probes, before + 3);
    EXPECT_EQ(rig.connects, 1);
}

TEST(WifiHelpModel, JoinedNameEqualButForBlanksIsNotLearned) {
    Rig rig;
    rig.bind();
    // The saved name has a blank in front and a tab behind. The join reports the same name without
    // them, which is no new knowledge, so the learned callback is not called.
    rig.host->choose(laserTarget(" MKS_AB12\t"));
    rig.main.runPending();
    rig.host->joinerImpl.joinAnswer = WifiNetworkJoiner::JoinedName{std::string("MKS_AB12")};
    // The ellipsis marks a name start in the display. It is cut off before the joiner is asked,
    // hence the request for "MKS".
    rig.model.join("MKS…");
    rig.main.runPending();
    EXPECT_EQ(rig.host->joinerImpl.joinRequests, std::vector<std::string>{"MKS"});
    EXPECT_TRUE(rig.learned.empty());
}

TEST(WifiHelpModel, FailedJoins) {
    Rig rig;
    rig.bind();
    rig.host->choose(laserTarget("MKS"));
    rig.main.runPending();
    // Choosing the target has already led to a check, so later scans are compared with this count
    // and not with zero.
    const int scans = rig.host->joinerImpl.scans;
    rig.host->joinerImpl.joinAnswer =
        WifiNetworkJoiner::JoinedName{WifiJoinError("No.", std::nullopt, WifiJoinError::Kind::passwordRefused)};
    rig.model.join("MKS_A");
    rig.main.runPending();
    EXPECT_EQ(rig.model.state()->kind, K::passwordRefused);
    EXPECT_FALSE(rig.model.checking());
    EXPECT_EQ(rig.host->joinerImpl.scans, scans) << "a refused password is never followed by a scan";

    // For a network that wasn't found, a scan follows and the matching names are offered. "Home"
    // doesn't start with "MKS" and is left out.
    rig.host->joinerImpl.scanAnswer = std::vector<std::string>{"MKS_A", "MKS_B", "Home"};
    rig.host->joinerImpl.joinAnswer =
        WifiNetworkJoiner::JoinedName{WifiJoinError("Gone.", std::nullopt, WifiJoinError::Kind::notFound)};
    rig.model.join("MKS_A");
    rig.main.runPending();
    EXPECT_EQ(rig.model.state()->kind, K::failedPick);
    EXPECT_EQ(rig.model.state()->choices, (std::vector<std::string>{"MKS_A", "MKS_B"}));
    // The checking flag goes up at once, before the queue runs. The new look finds the same
    // networks, so the state is the same pick again.
    rig.model.lookAgain();
    EXPECT_TRUE(rig.model.checking());
    rig.main.runPending();
    EXPECT_EQ(rig.model.state()->kind, K::failedPick);
}

TEST(WifiHelpModel, LateAnswersChangeNothing) {
    Rig rig;
    rig.holdProbes = true;
    rig.host->joinerImpl.scanAnswer = std::vector<std::string>{"MKS_AB12"};
    rig.bind();
    rig.host->choose(laserTarget("MKS_AB12"));
    rig.main.runPending();
    ASSERT_EQ(rig.held.size(), 1u);
    // Connect is pressed while the probe is still unanswered. From here on that probe is out of
    // date, and its answer must neither set a state nor leave the checking flag up.
    rig.model.connectPressed();
    EXPECT_TRUE(rig.model.connectClicked());
    rig.held[0](ProbeAnswer::answered);
    rig.main.runPending();
    EXPECT_FALSE(rig.model.state());
    EXPECT_FALSE(rig.model.checking());

    // A problem after Connect brings a check back; one while not asked to connect does not.
    rig.host->problem = true;
    rig.host->change(WifiHelpHost::Change::problem);
    rig.main.runPending();
    EXPECT_EQ(rig.held.size(), 2u);
    // The new probe's answer counts again. The board is silent but its network is in the scan, so
    // the state becomes joinable.
    rig.held[1](ProbeAnswer::silent);
    rig.main.runPending();
    EXPECT_EQ(rig.model.state()->kind, K::joinable);
}
