/*
 * Checks how a saved hotspot name becomes an ordered list of names to try, and how those are tried
 * in turn until a result is reported. The join itself is a callback, so the tests supply the
 * outcomes and no network is needed. The last test covers the translation of system error codes
 * into names and outcomes.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Wifi/HotspotAttempt.h"

using namespace quarn;
using Kind = WifiJoinError::Kind;
using Attempts = std::vector<HotspotAttempt>;

TEST(HotspotAttempt, Attempts) {
    struct Row {
        const char* saved;
        Attempts attempts;
    };
    // The flag is true where the name is matched as a prefix. Spaces and the ellipsis are trimmed
    // first; an empty rest gives the default prefixes, while a lone dash gives nothing to try. The
    // saved spelling leads, and a variant equal to an earlier one is not repeated.
    const Row rows[] = {
        {"   ", {{"MECPOW_", true}, {"MKS", true}}},
        {"…", {{"MECPOW_", true}, {"MKS", true}}},
        {"MECPOW_AB12",
         {{"MECPOW_AB12", false}, {"mecpow_ab12", false}, {"MECPOW_", true}, {"mecpow_", true}, {"Mecpow_", true}}},
        {"mecpow_", {{"mecpow_", true}, {"MECPOW_", true}, {"Mecpow_", true}}},
        {"MKS", {{"MKS", true}}},
        {" MKS_X… ", {{"MKS_X", false}, {"mks_x", false}}},
        {"-", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(HotspotAttempt::attempts(r.saved), r.attempts) << r.saved;
}

TEST(HotspotAttempt, JoinFirst) {
    std::vector<std::string> log, tried;
    std::optional<std::variant<std::string, WifiJoinError>> result;
    // result must be empty on entry, so a second completion fails the test; it is reset before
    // each new run.
    const auto record = [&](std::variant<std::string, WifiJoinError> r) {
        EXPECT_FALSE(result) << "completes once";
        result = std::move(r);
    };
    // With no attempts the join callback must not run, and the error has to come from joinFirst
    // itself. Nothing is logged either, as the full log compared further down shows.
    HotspotAttempt::joinFirst("-", [&](const HotspotAttempt&, HotspotAttempt::JoinDone) { FAIL(); },
                              [&](const std::string& l) { log.push_back(l); }, record);
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<WifiJoinError>(*result), WifiJoinError("Couldn't join “-”.", std::nullopt, Kind::notFound));

    result.reset();
    HotspotAttempt::joinFirst(
        "MKS_AB12",
        [&](const HotspotAttempt& a, HotspotAttempt::JoinDone done) {
            tried.push_back(a.name);
            // Not found moves on to the next spelling, and the last error is the one reported. The
            // log shows the detail text if there is one, otherwise the message.
            done(tried.size() == 1 ? WifiJoinError("Gone.", std::nullopt, Kind::notFound)
                                   : WifiJoinError("No.", "user said no", Kind::denied));
        },
        [&](const std::string& l) { log.push_back(l); }, record);
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<WifiJoinError>(*result).kind, Kind::denied);
    EXPECT_EQ(tried, (std::vector<std::string>{"MKS_AB12", "mks_ab12"}));
    EXPECT_EQ(log, (std::vector<std::string>{"Wi-Fi: hotspot join “MKS_AB12”: failed (Gone.)",
                                             "Wi-Fi: hotspot join “mks_ab12”: failed (user said no)"}));

    result.reset();
    log.clear();
    HotspotAttempt::joinFirst("MKS", [&](const HotspotAttempt&, HotspotAttempt::JoinDone done) { done(std::nullopt); },
                              [&](const std::string& l) { log.push_back(l); }, record);
    EXPECT_EQ(std::get<std::string>(*result), "MKS");
    EXPECT_EQ(log, std::vector<std::string>{"Wi-Fi: hotspot join (name starts with) “MKS”: joined"});
}

TEST(HotspotJoinCode, NamesAndOutcomes) {
    // The same number gets a name only in its own domain, since codes of other domains mean other
    // things.
    EXPECT_EQ(HotspotJoinCode::describe(HotspotJoinCode::domain, 7), "NEHotspotConfigurationErrorDomain 7 userDenied");
    EXPECT_EQ(HotspotJoinCode::describe("OtherDomain", 7), "OtherDomain 7");
    EXPECT_EQ(HotspotJoinCode::name(99), "code 99");
    EXPECT_EQ(HotspotJoinCode::name(-1), "code -1");
    EXPECT_EQ(HotspotJoinCode::name(17), "systemDenied");
    // Code 13 counts as joined although it arrives as an error. An unknown code becomes not found,
    // the kind that moved on to the next name above.
    EXPECT_EQ(HotspotJoinCode::outcome(13), HotspotJoinCode::Outcome{HotspotJoinCode::Joined{}});
    EXPECT_EQ(HotspotJoinCode::outcome(0), HotspotJoinCode::Outcome{Kind::passwordRefused});
    EXPECT_EQ(HotspotJoinCode::outcome(16), HotspotJoinCode::Outcome{Kind::denied});
    EXPECT_EQ(HotspotJoinCode::outcome(99), HotspotJoinCode::Outcome{Kind::notFound});
}
