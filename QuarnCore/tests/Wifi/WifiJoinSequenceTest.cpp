/*
 * Runs the join sequence against a scripted radio and compares its result, its log and the number
 * of radio calls. The sequence first checks the current network, then does a full scan to learn
 * the broadcast spellings. For a spelling it does a directed scan, associates with the results
 * found and may fall back to joinAny(). A success or a refused password ends it; other failures
 * lead on to the next attempt. The radio remembers its last directed scan, since associate()
 * receives only an index into it.
 */
#include <gtest/gtest.h>

#include <map>

#include "QuarnCore/Wifi/WifiJoinSequence.h"

using namespace quarn;
using Kind = WifiJoinError::Kind;
using Lines = std::vector<std::string>;

namespace {

// Strength serves two purposes in these tests: it sets the order of attempts and, printed in the
// log, shows which result was used.
ScannedNetwork named(const char* ssid, int strength) { return {std::string(ssid), strength}; }
// A result whose name the system withholds, which is different from a network with another name.
ScannedNetwork hidden(int strength) { return {std::nullopt, strength}; }

// Answers from scripts and counts every call.
class ScriptedRadio : public WifiRadio {
  public:
    std::optional<std::string> current;
    // Either a list of networks or an error. The default is a scan that works and finds nothing.
    Scan full = std::vector<ScannedNetwork>{};
    std::map<std::string, Scan> directed;           // by name; missing: empty results
    std::map<std::string, WifiJoinError> refusals;  // association failures by the scanned ssid ("" hidden)
    // Failures of joinAny(), by the name passed to it. A name without an entry joins, as with
    // associations.
    std::map<std::string, WifiJoinError> anyRefusals;
    int fullScans = 0, directedScans = 0, associations = 0, anyJoins = 0;

    std::optional<std::string> currentSSID() override { return current; }
    Scan scanAll() override {
        ++fullScans;
        return full;
    }
    Scan scanDirected(const std::string& name) override {
        ++directedScans;
        auto it = directed.find(name);
        Scan s = it == directed.end() ? Scan{std::vector<ScannedNetwork>{}} : it->second;
        // Kept for associate(). A failed scan empties it, so a later index cannot pick a network
        // from an earlier scan.
        last = std::holds_alternative<WifiJoinError>(s) ? std::vector<ScannedNetwork>{}
                                                        : std::get<std::vector<ScannedNetwork>>(s);
        return s;
    }
    std::optional<WifiJoinError> associate(std::size_t index, const std::string&) override {
        ++associations;
        // An index outside the last directed scan makes at() throw, which fails the test instead
        // of reading past the list.
        auto it = refusals.find(last.at(index).ssid.value_or(""));
        if (it == refusals.end()) return std::nullopt;
        return it->second;
    }
    std::optional<WifiJoinError> joinAny(const std::string& ssid, const std::string&) override {
        ++anyJoins;
        auto it = anyRefusals.find(ssid);
        if (it == anyRefusals.end()) return std::nullopt;
        return it->second;
    }
    std::string directedScanMethod() const override { return "directed scan for"; }
    std::string associateMethod(const ScannedNetwork& n) const override {
        return "radio join (" + std::string(n.ssid ? "" : "name hidden, ") + std::to_string(n.strength) + ")";
    }
    std::string joinAnyMethod() const override { return "any join"; }

  private:
    std::vector<ScannedNetwork> last;
};

struct Outcome {
    WifiJoinSequence::Result result;
    Lines log;
};

// Fixes the password, device and noun, so tests differ only in radio and name. The log lambda
// refers to a local list, which is safe to move out because run() has returned by then.
Outcome runOn(ScriptedRadio& radio, const std::string& name) {
    Lines log;
    WifiJoinSequence::Result r = WifiJoinSequence::run(name, "secret", radio, "this computer", "laser",
                                                       [&](const std::string& l) { log.push_back(l); });
    return {std::move(r), std::move(log)};
}

} // namespace

// The comparison trims the given name and ignores case, and the result carries the spelling the
// system reports. No scan of either sort is needed.
TEST(WifiJoinSequence, AlreadyOnTheNetwork) {
    ScriptedRadio radio;
    radio.current = "MKS_AB12";
    const Outcome o = runOn(radio, " mks_ab12 ");
    EXPECT_EQ(std::get<std::string>(o.result), "MKS_AB12");
    EXPECT_EQ(o.log, Lines{"Wi-Fi: already on “MKS_AB12”: joined"});
    EXPECT_EQ(radio.fullScans + radio.directedScans, 0);
}

TEST(WifiJoinSequence, BroadcastSpellingsAreTriedExactFirst) {
    ScriptedRadio radio;
    // The stronger network has the other spelling. The exact one is still tried first, and its
    // failure, being neither a success nor a refused password, leads on to MKS_AB12.
    radio.full = std::vector<ScannedNetwork>{named("MKS_AB12", 50), named("mks_ab12", 40)};
    radio.directed["mks_ab12"] = std::vector<ScannedNetwork>{named("mks_ab12", 40)};
    radio.refusals.emplace("mks_ab12", WifiJoinError("Activation failed.", std::nullopt, Kind::other));
    radio.directed["MKS_AB12"] = std::vector<ScannedNetwork>{named("MKS_AB12", 50)};
    const Outcome o = runOn(radio, "mks_ab12");
    EXPECT_EQ(std::get<std::string>(o.result), "MKS_AB12");
    EXPECT_EQ(o.log, (Lines{"Wi-Fi: scan for “mks_ab12”: 2 networks, broadcast as “mks_ab12”, “MKS_AB12”",
                            "Wi-Fi: radio join (40) “mks_ab12”: failed (Activation failed.)",
                            "Wi-Fi: radio join (50) “MKS_AB12”: joined"}));
}

TEST(WifiJoinSequence, NamelessDirectedResults) {
    struct Row {
        std::optional<std::size_t> fullHidden; // nameless results of the full scan; none: the scan failed
        std::size_t directedHidden;
        bool used;
    };
    // Nameless results are worth trying only if the directed scan narrowed things down and left
    // few of them. Three against four in the full scan are used, four against four are not. Five
    // are too many even against nine. When the full scan failed there is nothing to compare with,
    // and only the upper bound applies: four pass, five do not.
    const Row rows[] = {
        {4, 3, true}, {4, 4, false}, {4, 2, true}, {9, 2, true}, {9, 5, false}, {std::nullopt, 4, true},
        {std::nullopt, 5, false},
    };
    for (const Row& r : rows) {
        std::vector<ScannedNetwork> full, directed;
        for (std::size_t i = 0; i < r.fullHidden.value_or(0); ++i) full.push_back(hidden(10));
        // Strength grows with the position, so the strongest result is the last one; with three
        // results the first candidate must be index 2.
        for (std::size_t i = 0; i < r.directedHidden; ++i) directed.push_back(hidden(static_cast<int>(i)));
        // Stays empty when the full scan failed, which is not the same as a scan that found zero
        // nameless networks.
        std::optional<std::size_t> count;
        if (r.fullHidden) count = full.size();
        const std::vector<std::size_t> positions =
            ScannedNetwork::directedCandidates(directed, "MKS_AB12", count, WifiJoinSequence::maxUnnamed);
        EXPECT_EQ(!positions.empty(), r.used) << r.fullHidden.value_or(0) << " " << r.directedHidden;
        if (!positions.empty()) {
            EXPECT_EQ(positions.front(), r.directedHidden - 1) << "strongest first";
        }
    }
    // A named match leaves the nameless result alone; folded spellings follow exact ones, each strongest first.
    EXPECT_EQ(ScannedNetwork::directedCandidates({named("mks_a", 90), hidden(99), named("MKS_A", 10), named("MKS_A", 20)},
                                                 "MKS_A", std::nullopt, 4),
              (std::vector<std::size_t>{3, 2, 0}));

    // Names hidden in the full scan: case variants, nameless directed results tried.
    ScriptedRadio radio;
    radio.full = std::vector<ScannedNetwork>{hidden(1), hidden(2), hidden(3), hidden(4)};
    // Three nameless results against four in the full scan, so they qualify. The one of strength 8
    // goes first, and the log line proves it.
    radio.directed["Mks_ab12"] = std::vector<ScannedNetwork>{hidden(5), hidden(8), hidden(6)};
    const Outcome o = runOn(radio, "Mks_ab12");
    // No broadcast spelling is known, so the result is the name as it was given.
    EXPECT_EQ(std::get<std::string>(o.result), "Mks_ab12");
    EXPECT_EQ(o.log, (Lines{"Wi-Fi: scan for “Mks_ab12”: 4 networks, names hidden",
                            "Wi-Fi: radio join (name hidden, 8) “Mks_ab12”: joined"}));
}

TEST(WifiJoinSequence, RefusedPasswordStopsAtOnce) {
    ScriptedRadio radio;
    radio.full = WifiJoinError("Scanning not allowed.");
    // Two results are available, so a second association would be possible if the refusal did not
    // stop the sequence.
    radio.directed["mks_ab12"] = std::vector<ScannedNetwork>{named("mks_ab12", 3), named("mks_ab12", 2)};
    radio.refusals.emplace("mks_ab12", WifiJoinError("Couldn't.", "secrets were required", Kind::passwordRefused));
    const Outcome o = runOn(radio, "mks_ab12");
    const auto& e = std::get<WifiJoinError>(o.result);
    EXPECT_EQ(e.kind, Kind::passwordRefused);
    EXPECT_EQ(e.reason, "secrets were required");
    // The reason, when there is one, is quoted in place of the error's own message, both here and
    // in the log.
    EXPECT_EQ(e.message, "Couldn't join “mks_ab12” (secrets were required). Is the laser switched on? Join “mks_ab12” "
                         "in this computer's Wi-Fi settings, then press Connect.");
    // Repeating the same password elsewhere would only be refused again, so neither the second
    // result nor joinAny() is tried.
    EXPECT_EQ(radio.associations, 1);
    EXPECT_EQ(radio.anyJoins, 0);
    EXPECT_EQ(o.log, (Lines{"Wi-Fi: scan for “mks_ab12”: failed (Scanning not allowed.)",
                            "Wi-Fi: radio join (3) “mks_ab12”: failed (secrets were required)"}));
}

TEST(WifiJoinSequence, NotFoundOutranksLaterKinds) {
    // Swaps which step reports notFound, the association or joinAny(). The kind must survive in
    // both orders, so neither the first nor the last error simply wins.
    for (bool notFoundFirst : {true, false}) {
        ScriptedRadio radio;
        radio.full = std::vector<ScannedNetwork>{named("Home", 5)};
        radio.directed["MKS_AB12"] = std::vector<ScannedNetwork>{named("MKS_AB12", 3)};
        const WifiJoinError notFound("No such network.", std::nullopt, Kind::notFound);
        const WifiJoinError other("Timed out.", std::nullopt, Kind::other);
        radio.refusals.emplace("MKS_AB12", notFoundFirst ? notFound : other);
        radio.anyRefusals.emplace("MKS_AB12", notFoundFirst ? other : notFound);
        const Outcome o = runOn(radio, "MKS_AB12");
        const auto& e = std::get<WifiJoinError>(o.result);
        EXPECT_EQ(e.kind, Kind::notFound) << notFoundFirst;
        EXPECT_EQ(o.log.front(), "Wi-Fi: scan for “MKS_AB12”: 1 networks, not this one");
        // The log still reports each attempt with its own error, whichever one the final result
        // keeps.
        EXPECT_EQ(o.log.back(), "Wi-Fi: any join “MKS_AB12”: failed (" + (notFoundFirst ? other : notFound).message + ")");
    }
}

TEST(WifiJoinSequence, BlankNameAndBoundedCalls) {
    ScriptedRadio blank;
    // Trimming leaves no name at all. The sequence then ends as notFound without a directed scan
    // or any attempt to join.
    const Outcome o = runOn(blank, " \t");
    const auto& e = std::get<WifiJoinError>(o.result);
    EXPECT_EQ(e.reason, "Could not find network .");
    EXPECT_EQ(e.kind, Kind::notFound);
    EXPECT_EQ(blank.directedScans + blank.associations + blank.anyJoins, 0);

    // Three spellings, each with many usable results, every attempt failing.
    ScriptedRadio radio;
    // Without a full scan no broadcast spelling is known, so the sequence works from the name as
    // given and its upper and lower case forms.
    radio.full = WifiJoinError("Busy.");
    for (const char* n : {"Mks_x", "MKS_X", "mks_x"}) {
        // Six equal results for each spelling, more than the sequence is willing to try.
        radio.directed[n] = std::vector<ScannedNetwork>(6, named(n, 1));
        radio.refusals.emplace(n, WifiJoinError("Failed.", std::nullopt, Kind::other));
        radio.anyRefusals.emplace(n, WifiJoinError("Failed.", std::nullopt, Kind::other));
    }
    const Outcome many = runOn(radio, "Mks_x");
    // Although three spellings failed, the message quotes the name the user gave.
    EXPECT_EQ(std::get<WifiJoinError>(many.result).message,
              "Couldn't join “Mks_x” (Failed.). Is the laser switched on? Join “Mks_x” in this computer's Wi-Fi "
              "settings, then press Connect.");
    EXPECT_EQ(radio.fullScans, 1);
    EXPECT_EQ(radio.directedScans, 3);
    // Eighteen results are on offer, but only nine associations are made. This bound, with one
    // joinAny() for each spelling, keeps a join that cannot succeed from going on too long.
    EXPECT_EQ(radio.associations, 9);
    EXPECT_EQ(radio.anyJoins, 3);
}
