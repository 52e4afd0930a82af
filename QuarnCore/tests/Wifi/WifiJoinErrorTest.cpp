/*
 * Covers how a failed join gets its kind and how joiners deliver their results. The kind comes
 * from the error's text unless one is given. The joiner tests use a hand-run task queue: a call
 * posts its answer, nothing arrives until runPending(), and the callbacks then fill local
 * variables. One joiner follows scripts, the other can neither scan nor join and asks the user to
 * do it.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Wifi/WifiNetworkJoiner.h"

using namespace quarn;
using Kind = WifiJoinError::Kind;

TEST(WifiJoinError, Classify) {
    struct Row {
        const char* text;
        Kind kind;
    };
    // Matching ignores case, and signs of a password problem are looked for before signs of a
    // missing network: the row containing both not found and password is passwordRefused. Text
    // that matches neither, including none, falls to other.
    const Row rows[] = {
        {"property 802-11-wireless-security is invalid", Kind::passwordRefused},
        {"error -3905 from driver", Kind::passwordRefused},
        {"Wrong PASSWORD", Kind::passwordRefused},
        {"Passphrase rejected", Kind::passwordRefused},
        {"Secrets were required, but not provided", Kind::passwordRefused},
        {"network not found, bad password", Kind::passwordRefused},
        {"Network NOT FOUND", Kind::notFound},
        {"No network with SSID 'x'", Kind::notFound},
        {"The operation timed out", Kind::other},
        {"", Kind::other},
    };
    for (const Row& r : rows) EXPECT_EQ(WifiJoinError::classify(r.text), r.kind) << r.text;

    // The message alone says nothing about the cause; the reason text decides the kind.
    EXPECT_EQ(WifiJoinError("Couldn't join.", "802-11-wireless-security.psk: invalid").kind, Kind::passwordRefused);
    EXPECT_EQ(WifiJoinError("Network not found here.").kind, Kind::notFound);
    // A kind given by the caller wins over the text, which would otherwise read as a refused
    // password.
    EXPECT_EQ(WifiJoinError("password", std::nullopt, Kind::denied).kind, Kind::denied);
    // The raw text of a kind has to lead back to the same kind.
    for (Kind k : {Kind::notFound, Kind::passwordRefused, Kind::denied, Kind::locationDenied, Kind::other})
        EXPECT_EQ(wifiJoinErrorKind(rawValue(k)), k);
    // Unknown spellings give no kind rather than falling back to other.
    EXPECT_EQ(wifiJoinErrorKind("NotFound"), std::nullopt);
}

namespace {

// A joiner that scans and joins from scripts, answering on the main queue.
class ScriptedJoiner : public WifiNetworkJoiner {
  public:
    using WifiNetworkJoiner::WifiNetworkJoiner;
    // Also decides canScan(), so scan() may be called only while this is set.
    std::optional<ScanResult> scanAnswer;
    std::vector<std::string> joined;
    bool canScan() const override { return scanAnswer.has_value(); }
    void scan(ScanDone done) override {
        // The task reads the answer when it runs, not when scan() is called, and holds a plain
        // pointer to the joiner, which must live until the queue has run.
        mainQueue().post([this, done] { done(*scanAnswer); });
    }
    void join(const std::string& ssid, const std::string&, JoinDone done) override {
        // Recorded at once, while success is reported on a later turn.
        joined.push_back(ssid);
        mainQueue().post([done] { done(std::nullopt); });
    }
    bool canJoinByPrefix() const override { return false; }
};

} // namespace

TEST(WifiNetworkJoiner, JoinResolvingUsesTheBroadcastSpelling) {
    ManualTaskQueue main;
    ScriptedJoiner joiner(main);
    joiner.scanAnswer = WifiNetworkJoiner::ScanResult{std::vector<std::string>{"Home", "MKS_AB12"}};
    std::vector<std::string> log;
    std::optional<WifiNetworkJoiner::JoinedName> result;
    joiner.joinResolving(" mks_ab12\t", "pw", [&](const std::string& l) { log.push_back(l); },
                         [&](WifiNetworkJoiner::JoinedName r) { result = std::move(r); });
    // Nothing may complete inside the call, so a caller can finish its own setup first.
    EXPECT_FALSE(result);
    // One run covers the whole chain: the scan answer starts the join, whose own answer is posted
    // during that run.
    main.runPending();
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<std::string>(*result), "MKS_AB12");
    EXPECT_EQ(log, std::vector<std::string>{"Wi-Fi: join “MKS_AB12”: joined"});

    // A failing scan does not stop the join of the trimmed name.
    ScriptedJoiner failing(main);
    // The scan result holds either names or an error; here it is the error.
    failing.scanAnswer = WifiNetworkJoiner::ScanResult{WifiJoinError("No radio.")};
    failing.joinResolving(" mks_ab12 ", "", [](const std::string&) {}, [](WifiNetworkJoiner::JoinedName) {});
    main.runPending();
    EXPECT_EQ(failing.joined, std::vector<std::string>{"mks_ab12"});
}

TEST(NoWifiJoiner, AsksToJoinByHandOnTheNextTurn) {
    ManualTaskQueue main;
    NoWifiJoiner joiner(main, "this computer");
    std::vector<std::string> log;
    std::optional<WifiNetworkJoiner::JoinedName> result;
    joiner.joinResolving(" MKS_AB12 ", "x", [&](const std::string& l) { log.push_back(l); },
                         [&](WifiNetworkJoiner::JoinedName r) { result = std::move(r); });
    EXPECT_FALSE(result) << "never completes inside the call";
    main.runPending();
    ASSERT_TRUE(result);
    const auto& e = std::get<WifiJoinError>(*result);
    // The name is trimmed before it is quoted, and the device text given to the constructor
    // appears in the advice.
    EXPECT_EQ(e.message, "Join “MKS_AB12” in this computer's Wi-Fi settings, then press Connect.");
    EXPECT_EQ(log, std::vector<std::string>{
                       "Wi-Fi: join “MKS_AB12”: failed (Join “MKS_AB12” in this computer's Wi-Fi settings, then press "
                       "Connect.)"});

    std::optional<WifiNetworkJoiner::ScanResult> scanned;
    // Two layers, because having no network is itself a valid answer: the outer one tells whether
    // the callback ran, the inner one what it said.
    std::optional<std::optional<std::string>> current;
    joiner.scan([&](WifiNetworkJoiner::ScanResult r) { scanned = std::move(r); });
    joiner.currentNetwork([&](std::optional<std::string> c) { current = c; });
    EXPECT_FALSE(scanned || current);
    main.runPending();
    EXPECT_EQ(std::get<WifiJoinError>(*scanned), WifiJoinError("Tavren can't list networks here.", std::nullopt, Kind::other));
    EXPECT_EQ(*current, std::nullopt);
}
