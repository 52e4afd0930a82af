#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/PushTap.h"

namespace quarn {
namespace {

using Json = nlohmann::json;
using R = PushRoute;

TEST(PushKinds, RawValuesMatchExactly) {
    for (const auto kind : allPushKinds) EXPECT_EQ(pushKind(rawValue(kind)), kind);
    EXPECT_FALSE(pushKind("Design_Liked"));
    EXPECT_FALSE(pushKind(" design_liked"));
    EXPECT_TRUE(isDesign(PushKind::designUpdated));
    EXPECT_FALSE(isDesign(PushKind::conversionFailed));
    EXPECT_TRUE(isConversion(PushKind::conversionFinished));
    EXPECT_FALSE(isConversion(PushKind::announcement));
}

TEST(PushRoutes, ReadFromThePayload) {
    struct Row {
        const char* payload;
        std::optional<PushRoute> route;
    };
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

    const auto tap = PushTap::from(Json::parse(R"({"tavren":{"kind":"design_liked","designId":"d"},"aps":{"alert":"A"}})"));
    ASSERT_TRUE(tap);
    EXPECT_EQ(*tap, (PushTap{R{R::Design{"d", PushKind::designLiked}}, PushAlert("", "A")}));
    EXPECT_FALSE(PushTap::from(Json::parse(R"({"aps":{"alert":"A"}})")));
}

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
