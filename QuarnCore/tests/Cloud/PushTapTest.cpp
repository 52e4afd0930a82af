/*
 * Checks how the JSON payload of a push notification becomes a route, an alert text and a tap, and
 * what a tap on a design leads to once the design has been looked up. Most tests walk a table of
 * payloads and expected results, compared with ==, and print the payload of a failing row. Reading
 * never reports an error to the caller: a payload without a usable route gives nullopt, and
 * unusable alert text reads as empty. The routes come first because a tap is built from a route
 * and an alert together.
 */
#include <regex>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/PushTap.h"

namespace quarn {
namespace {

using Json = nlohmann::json;
using R = PushRoute;

// Each kind must survive the trip through its raw text and back. The match is exact, with neither
// case folding nor trimming, so a capital letter or a leading space makes the text unknown.
TEST(PushKinds, RawValuesMatchExactly) {
    for (const auto kind : allPushKinds) EXPECT_EQ(pushKind(rawValue(kind)), kind);
    EXPECT_FALSE(pushKind("Design_Liked"));
    EXPECT_FALSE(pushKind(" design_liked"));
    EXPECT_TRUE(isDesign(PushKind::designUpdated));
    EXPECT_FALSE(isDesign(PushKind::conversionFailed));
    EXPECT_TRUE(isConversion(PushKind::conversionFinished));
    EXPECT_FALSE(isConversion(PushKind::announcement));
}

// The kind is matched as it stands, while ids and addresses are trimmed first. A design route
// can't do without an id, so a missing, blank or numeric one gives nullopt. A conversion route
// can: a missing or numeric id leaves it empty and the route still stands.
TEST(PushRoutes, ReadFromThePayload) {
    struct Row {
        const char* payload;
        std::optional<PushRoute> route;
    };
    // These are raw strings, so the \n in a row reaches the JSON parser as an escape and turns
    // into a real newline there. The id "  Ab12 \n" therefore arrives with spaces and a line break
    // around it and has to come out as "Ab12", its capitals kept.
    const Row rows[] = {
        {R"({"aps":{"alert":"Hi"}})", std::nullopt},
        {R"({"tavren":"design_liked"})", std::nullopt},
        {R"({"tavren":{"kind":"Design_Liked","designId":"d1"}})", std::nullopt},
        {R"({"tavren":{"kind":"design_liked ","designId":"d1"}})", std::nullopt},
        {R"({"tavren":{"kind":7,"designId":"d1"}})", std::nullopt},
        {R"({"tavren":{"kind":"design_liked","designId":"  Ab12 \n"}})", R{R::Design{"Ab12", PushKind::designLiked}}},
        {R"({"tavren":{"kind":"design_moderated","designId":"x"}})", R{R::Design{"x", PushKind::designModerated}}},
        {R"({"tavren":{"kind":"design_liked","designId":"   "}})", std::nullopt},
        {R"({"tavren":{"kind":"design_liked","designId":42}})", std::nullopt},
        {R"({"tavren":{"kind":"design_updated"}})", std::nullopt},
        {R"({"tavren":{"kind":"conversion_failed"}})", R{R::Conversion{std::nullopt, true}}},
        {R"({"tavren":{"kind":"conversion_finished","conversionId":"job-1"}})", R{R::Conversion{"job-1", false}}},
        {R"({"tavren":{"kind":"conversion_finished","conversionId":9}})", R{R::Conversion{std::nullopt, false}}},
        {R"({"tavren":{"kind":"announcement","url":"https://tavren.example/news"}})",
         R{R::Link{"https://tavren.example/news"}}},
        {R"({"tavren":{"kind":"announcement","url":" HTTP://Tavren.example:8080/a?b#c "}})",
         R{R::Link{"HTTP://Tavren.example:8080/a?b#c"}}},
        {R"({"tavren":{"kind":"announcement","url":"ftp://tavren.example/x"}})", std::nullopt},
        {R"({"tavren":{"kind":"announcement","url":"javascript:void-0"}})", std::nullopt},
        {R"({"tavren":{"kind":"announcement","url":"/news"}})", std::nullopt},
        {R"({"tavren":{"kind":"announcement","url":"https:///news"}})", std::nullopt},
        {R"({"tavren":{"kind":"announcement","url":"not a url"}})", std::nullopt},
        {R"({"tavren":{"kind":"announcement"}})", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(PushRoute::from(Json::parse(row.payload)), row.route) << row.payload;
}

// Announcement links against the address form they must have, written as a
// regular expression here; and a long address, which the reader once matched
// with a recursion a character deep, read in one pass.
TEST(PushRoutes, LinksNeedASchemeAndAHostWhateverTheirLength) {
    const std::regex form(R"(([A-Za-z][A-Za-z0-9+.\-]*)://([^/?#@]*@)?([^/?#:]+|\[[0-9A-Fa-f:.]+\])(:\d*)?([/?#].*)?)");
    const char* urls[] = {"https://a", "http://user:pw@host:80/x", "https://@host", "https://a@b@c/d",
                          "https://[::1]:8080/", "https://[::1", "https://[]/", "https://[zz]/", "https://:80/",
                          "https://host:8a/", "https://host:/", "https://host?q", "https://host#f",
                          "https://a:b@/x", "https://a:b@[fe80::1]", "https://h:1:2", "h1ttps://x", "1http://x",
                          "https:/x", "https//x", "https://", "HtTpS://Example.com/A"};
    for (const char* url : urls) {
        std::smatch m;
        const std::string text(url);
        std::string scheme = std::regex_match(text, m, form) ? m[1].str() : "";
        // Schemes compare without regard to case, so "HtTpS" must pass. The cast is needed because
        // tolower is undefined for a negative char.
        for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool web = scheme == "https" || scheme == "http";
        Json payload{{"tavren", {{"kind", "announcement"}, {"url", url}}}};
        EXPECT_EQ(PushRoute::from(payload).has_value(), web) << url;
    }
    // The regular expression is not run on this text, as a backtracking matcher could run out of
    // stack on it. The route must hold all 200,000 bars unchanged, so neither a cut nor an escaped
    // address would pass.
    const std::string longURL = "https://tavren.example/" + std::string(200'000, '|');
    Json payload{{"tavren", {{"kind", "announcement"}, {"url", longURL}}}};
    EXPECT_EQ(PushRoute::from(payload), std::optional(R{R::Link{longURL}}));
}

// A plain text alert becomes the body and leaves the title empty. An object gives title and body
// separately, and a field that isn't text reads as empty without spoiling the other: title 3 with
// body "B" gives just "B".
TEST(PushAlerts, TakeTheirTextTrimmed) {
    struct Row {
        const char* payload;
        PushAlert alert;
    };
    const Row rows[] = {
        {R"({"aps":{"alert":"  Your design was liked \n"}})", PushAlert("", "Your design was liked")},
        {R"({"aps":{"alert":{"title":" Liked "}}})", PushAlert("Liked", "")},
        {R"({"aps":{"alert":{"title":"T","body":"B","loc-key":"x"}}})", PushAlert("T", "B")},
        {R"({"aps":{"alert":{"title":3,"body":"B"}}})", PushAlert("", "B")},
        {R"({"aps":{"alert":5}})", PushAlert()},
        {R"({"aps":"alert"})", PushAlert()},
        {R"({})", PushAlert()},
    };
    for (const auto& row : rows) EXPECT_EQ(PushAlert::from(Json::parse(row.payload)), row.alert) << row.payload;
    EXPECT_TRUE(PushAlert(" \n", "\t").isEmpty());

    // A tap needs a route. With one, the alert comes along; the last payload has an alert alone
    // and yields no tap.
    const auto tap = PushTap::from(Json::parse(R"({"tavren":{"kind":"design_liked","designId":"d"},"aps":{"alert":"A"}})"));
    ASSERT_TRUE(tap);
    EXPECT_EQ(*tap, (PushTap{R{R::Design{"d", PushKind::designLiked}}, PushAlert("", "A")}));
    EXPECT_FALSE(PushTap::from(Json::parse(R"({"aps":{"alert":"A"}})")));
}

// A design that was found is shown whatever the kind and alert. A notice takes three things
// together: the lookup says not found, the kind is designModerated, and the alert has some text,
// of which a body alone is enough. A failed lookup doesn't prove the design is gone, so even a
// moderated one ends in CouldNotOpen.
TEST(PushDesignTaps, OutcomeOfTheLookup) {
    const DesignLookup found{DesignLookup::Found{}}, notFound{DesignLookup::NotFound{}}, failed{DesignLookup::Failed{}};
    const PushAlert some("Removed", "Your design broke a rule."), none;
    struct Row {
        DesignLookup lookup;
        PushKind kind;
        PushAlert alert;
        PushDesignTap outcome;
    };
    const PushDesignTap show{PushDesignTap::Show{}}, couldNot{PushDesignTap::CouldNotOpen{}};
    const Row rows[] = {
        {found, PushKind::designModerated, some, show},
        {found, PushKind::designLiked, none, show},
        {notFound, PushKind::designModerated, some, PushDesignTap{PushDesignTap::Notice{some}}},
        {notFound, PushKind::designModerated, PushAlert("", "Body only"),
         PushDesignTap{PushDesignTap::Notice{PushAlert("", "Body only")}}},
        {notFound, PushKind::designModerated, none, couldNot},
        {notFound, PushKind::designLiked, some, couldNot},
        {failed, PushKind::designModerated, some, couldNot},
        {failed, PushKind::designUpdated, none, couldNot},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(PushDesignTap::outcome(rows[i].lookup, rows[i].kind, rows[i].alert), rows[i].outcome) << "row " << i;
}

} // namespace
} // namespace quarn
