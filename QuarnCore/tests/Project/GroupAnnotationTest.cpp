/*
 * Checks how the assistant's labels on groups of paths are stored as JSON, together with two small
 * project rules. Intents travel as exact text, and an unknown one is read as none but kept so that
 * saving does not lose it. The remaining tests cover which fields a read requires, where Scribble
 * is allowed and how array origins compare.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/GroupAnnotation.h"

using namespace quarn;
using nlohmann::json;

namespace {

// The intent is passed as raw text, not as the enum, so that a test can supply one the enum does
// not know.
json annotationJson(const std::string& intent) {
    return json{{"id", "6f1c2b9e-3d4a-4b5c-8d7e-0f1a2b3c4d5e"}, {"label", "Sign"}, {"intent", intent}, {"note", "n"}};
}

TEST(AssistantIntent, RawValuesAreExactAndRoundTrip) {
    for (AssistantIntent i : assistantIntent::allCases)
        EXPECT_EQ(assistantIntent::fromRawValue(assistantIntent::rawValue(i)), i) << assistantIntent::rawValue(i);
    EXPECT_EQ(assistantIntent::rawValue(AssistantIntent::cutThrough), "cut_through");
    EXPECT_EQ(assistantIntent::label(AssistantIntent::reliefDetail), "Detail Finishing");
    // Matching is exact: a capital, a hyphen for the underscore, empty text and a leading blank
    // are each refused.
    for (const char* text : {"Pocket", "cut-through", "", " none"})
        EXPECT_FALSE(assistantIntent::fromRawValue(text).has_value()) << text;
}

TEST(AssistantIntent, ExactlyTheThreeReliefIntentsAreRelief) {
    std::vector<AssistantIntent> relief;
    for (AssistantIntent i : assistantIntent::allCases)
        if (assistantIntent::isRelief(i)) relief.push_back(i);
    // Comparing whole lists also fixes the order, which follows allCases.
    EXPECT_EQ(relief, (std::vector<AssistantIntent>{AssistantIntent::reliefRough, AssistantIntent::reliefFinish,
                                                     AssistantIntent::reliefDetail}));
}

TEST(GroupAnnotation, RoundTripsWithExactlyItsFourKeys) {
    GroupAnnotation a{Uuid::random(), "Heart", AssistantIntent::vcarve, "deep", std::nullopt};
    json j = a.toJson();
    // The empty fifth member adds no key to the JSON.
    EXPECT_EQ(j, (json{{"id", a.id.string()}, {"label", "Heart"}, {"intent", "vcarve"}, {"note", "deep"}}));
    EXPECT_EQ(GroupAnnotation::fromJson(j), a);
    // Equal annotations must hash equally, or lookups in hashed containers would miss them.
    EXPECT_EQ(std::hash<GroupAnnotation>{}(GroupAnnotation::fromJson(j)), std::hash<GroupAnnotation>{}(a));
}

TEST(GroupAnnotation, UnknownIntentReadsAsNoneAndIsWrittenBack) {
    // A label from a newer assistant must not make a project unreadable.
    GroupAnnotation a = GroupAnnotation::fromJson(annotationJson("Pocket"));
    EXPECT_EQ(a.intent, AssistantIntent::none);
    // The text survives although the intent in memory is none, so opening and saving a project
    // keeps the unknown label.
    EXPECT_EQ(a.toJson()["intent"], "Pocket");
    // Once the intent is set by the user, the old text is no longer written.
    a.intent = AssistantIntent::pocket;
    EXPECT_EQ(a.toJson()["intent"], "pocket");
}

TEST(GroupAnnotation, MissingKeysAndWrongTypesFailTheRead) {
    // Each key is tried twice, once missing and once holding a number where text is expected. Both
    // must end in a DecodingError.
    for (const char* key : {"id", "label", "intent", "note"}) {
        json j = annotationJson("pocket");
        j.erase(key);
        EXPECT_THROW(GroupAnnotation::fromJson(j), DecodingError) << key;
        j = annotationJson("pocket");
        j[key] = 3;
        EXPECT_THROW(GroupAnnotation::fromJson(j), DecodingError) << key;
    }
    json extra = annotationJson("pocket");
    // Unknown extra keys are ignored, unlike missing ones.
    extra["future"] = true;
    EXPECT_NO_THROW(GroupAnnotation::fromJson(extra));
}

TEST(ScribblePolicy, OnlyTheChatComposerRefusesScribble) {
    EXPECT_FALSE(ScribblePolicy::allowsScribble(ScribblePolicy::Field::chatComposer));
    EXPECT_TRUE(ScribblePolicy::allowsScribble(ScribblePolicy::Field::other));
}

TEST(ArrayMadeFrom, OptionalListsCompareElementByElement) {
    using List = std::vector<std::optional<ArrayMadeFrom>>;
    EXPECT_EQ((List{std::nullopt, ArrayMadeFrom{1, 2}}), (List{std::nullopt, ArrayMadeFrom{1, 2}}));
    // An absent origin is not the same as one whose numbers are both zero.
    EXPECT_NE((List{std::nullopt}), (List{ArrayMadeFrom{0, 0}}));
    // The two numbers are not interchangeable.
    EXPECT_NE((ArrayMadeFrom{1, 2}), (ArrayMadeFrom{2, 1}));
}

} // namespace
