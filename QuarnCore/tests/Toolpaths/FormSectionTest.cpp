/*
 * Checks the order of sections in a settings form and the descriptors of the parameters shown
 * there. FormSection::rank turns a section title into a number, lower meaning nearer the top, and
 * ordered sorts items by such a rank. The descriptor test builds one parameter of each kind and
 * checks its stored type, equality and hash.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Toolpaths/FormSection.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

using namespace quarn;

namespace {

using Title = std::optional<std::string>;

// Titles match by exact case: "clearing" gets 80, the same as no title or an unknown one, while
// "Clearing" gets 70.
TEST(FormSection, RanksByExactTitle) {
    const std::pair<Title, int> rows[] = {
        {std::nullopt, 80}, {"Profile options", 80}, {"clearing", 80}, {"Bit", 20},
        {"End mill", 10}, {"Clearing", 70}, {"Entry & direction", 90}, {"Vectors", 110},
    };
    for (const auto& [title, rank] : rows) EXPECT_EQ(FormSection::rank(title), rank) << title.value_or("none");
}

// Both the flag and the pocket kind are needed. Clearing then drops from 70 to 14, between "End
// mill" at 10 and "Bit" at 20; a profile keeps 70.
TEST(FormSection, EndMillRanksOnlyMoveAPocketsClearingAndWall) {
    EXPECT_EQ(FormSection::rank("Clearing", true, "pocket"), 14);
    EXPECT_EQ(FormSection::rank("Wall", true, "pocket"), 35);
    EXPECT_EQ(FormSection::rank("Clearing", true, "profile"), 70);
    EXPECT_EQ(FormSection::rank("Clearing", false, "pocket"), 70);
    EXPECT_EQ(FormSection::rank(std::nullopt, true, "pocket"), 80);
    EXPECT_TRUE(FormSection::clearingFollowsEndMill("pocket"));
    EXPECT_FALSE(FormSection::clearingFollowsEndMill("vcarve"));
}

TEST(FormSection, OrderedIsStable) {
    const std::vector<std::pair<std::string, Title>> items{
        {"a", "Depth"}, {"b", std::nullopt}, {"c", "Depth"}, {"d", "Bit"}};
    const auto out = FormSection::ordered(
        items, [](const Title& t) { return FormSection::rank(t); }, [](const auto& i) { return i.second; });
    std::string names;
    for (const auto& i : out) names += i.first;
    // Bit ranks first and the untitled item last. The two Depth items share a rank, so a stays
    // ahead of c.
    EXPECT_EQ(names, "dacb");
}

TEST(ParameterDescriptor, FactoriesStoreTheKindsCase) {
    using Tag = ParameterDescriptor::Kind::Tag;
    const auto len = ParameterDescriptor::length("a", "A", 3, ParameterDescriptor::Range{0, 5}, "h", "d", "Depth");
    EXPECT_EQ(len.kind.tag, Tag::length);
    // The default was passed as the integer 3, but a length stores it as a double.
    EXPECT_TRUE(len.defaultValue.isDouble());
    EXPECT_EQ(len.section, "Depth");
    EXPECT_EQ(len.detail, "d");
    const auto count = ParameterDescriptor::integer("n", "N", 2, ParameterDescriptor::Range{0, 9});
    EXPECT_TRUE(count.defaultValue.isInteger());
    const auto num = ParameterDescriptor::number("lpi", "Lines", 254, "lpi");
    EXPECT_EQ(num.kind.unit, "lpi");
    const auto pick = ParameterDescriptor::choice("c", "C", {{"a", "Alpha"}, {"b", "Beta"}}, "b");
    EXPECT_EQ(pick.defaultValue, ParameterValue::ofString("b"));
    EXPECT_FALSE(pick.range);
    EXPECT_TRUE(ParameterDescriptor::boolean("s", "S", true).defaultValue.isBool());

    // withZero returns a changed copy and leaves len as it was. Clearing zero again makes the copy
    // equal to len, so nothing else was altered.
    const auto zeroed = len.withZero(ParameterDescriptor::ZeroOff{"Test cut at a smaller size", 50});
    EXPECT_FALSE(len.zero);
    ASSERT_TRUE(zeroed.zero);
    EXPECT_NE(zeroed, len);
    auto same = zeroed;
    same.zero = std::nullopt;
    EXPECT_EQ(same, len);
    // Equal descriptors must hash alike, or unordered containers would fail to find them.
    EXPECT_EQ(std::hash<ParameterDescriptor>{}(same), std::hash<ParameterDescriptor>{}(len));
    // Equal kinds need equal payloads.
    EXPECT_NE(ParameterDescriptor::number("k", "K", 1, "DPI"), ParameterDescriptor::number("k", "K", 1, "lpi"));
}

} // namespace
