#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/BuildInfo.h"

using quarn::BuildInfo;
using nlohmann::json;

namespace {

json infoWith(json buildDict, json version = "1.4.0", json bundleVersion = "212") {
    json info = json::object();
    info["CFBundleShortVersionString"] = version;
    info["CFBundleVersion"] = bundleVersion;
    if (!buildDict.is_null()) info["TavrenBuild"] = buildDict;
    return info;
}

TEST(BuildInfo, UnknownDisplay) {
    EXPECT_EQ(BuildInfo::unknown().display(), "0.1.0 (build 0 dev, 0000000)");
    EXPECT_EQ(BuildInfo::fromInfoDictionary(nullptr), std::nullopt);
    json noBuildDict = infoWith(nullptr);
    EXPECT_EQ(BuildInfo::fromInfoDictionary(&noBuildDict), std::nullopt);
}

TEST(BuildInfo, DisplayMarksDevAndDirty) {
    EXPECT_EQ(BuildInfo("1.4.0", 212, "3f9c2ab", false, true, false).display(), "1.4.0 (build 212, 3f9c2ab)");
    EXPECT_EQ(BuildInfo("1.4.0", 212, "3f9c2ab", true, false, false).display(),
              "1.4.0 (build 212 dev, 3f9c2ab-dirty)");
    EXPECT_EQ(BuildInfo("1.4.0", 212, "3f9c2ab", false, false, true).display(), "1.4.0 (build 212, 3f9c2ab)");
    EXPECT_EQ(BuildInfo("1.4.0", 212, "3f9c2ab", false, true, false).nameAndDisplay(),
              "Tavren 1.4.0 (build 212, 3f9c2ab)");
}

TEST(BuildInfo, BundleVersionForms) {
    struct Row { json value; std::int64_t expected; };
    for (const Row& row : {Row{"212", 212}, Row{212, 212}, Row{"212a", 0}, Row{"1.2", 0}, Row{"+7", 7},
                           Row{"-3", -3}, Row{"99999999999999999999", 0}, Row{true, 0}}) {
        json info = infoWith(json::object(), "1.4.0", row.value);
        auto b = BuildInfo::fromInfoDictionary(&info);
        ASSERT_TRUE(b) << row.value.dump();
        EXPECT_EQ(b->build, row.expected) << row.value.dump();
    }
}

TEST(BuildInfo, FlagRule) {
    struct Row { json value; bool expected; };
    for (const Row& row : {Row{"TRUE", true}, Row{"true", true}, Row{"1", true}, Row{true, true}, Row{2, true},
                           Row{"yes", false}, Row{"0", false}, Row{0, false}, Row{1.5, false}}) {
        json info = infoWith(json{{"dirty", row.value}});
        auto b = BuildInfo::fromInfoDictionary(&info);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->dirty, row.expected) << row.value.dump();
    }
    json info = infoWith(json{{"runID", ""}, {"sha", 5}});
    auto b = BuildInfo::fromInfoDictionary(&info);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->runID, std::nullopt);
    EXPECT_EQ(b->sha, "0000000");
    EXPECT_EQ(b->version, "1.4.0");
}

TEST(BuildInfo, RunLabel) {
    BuildInfo b("1.0.0", 1, "abcd", false, false, false);
    EXPECT_EQ(b.runLabel(), std::nullopt);
    b.runID = "";
    EXPECT_EQ(b.runLabel(), std::nullopt);
    b.runID = "42";
    EXPECT_EQ(b.runLabel(), "run 42");
}

TEST(BuildInfo, ParseScript) {
    EXPECT_EQ(BuildInfo::parseScript("VERSION = 1.0\nBUILD=1\nSHA=abc\n"), std::nullopt);
    auto b = BuildInfo::parseScript("VERSION=1.0\r\nBUILD=5\r\nSHA=a=b\r\nDIRTY=true\r\nCI=1\r\nRUN_ID=\r\nDATE=today");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->sha, "a=b");
    EXPECT_FALSE(b->dirty);
    EXPECT_TRUE(b->ci);
    EXPECT_EQ(b->build, 5);
    EXPECT_EQ(b->runID, std::nullopt);
    EXPECT_EQ(b->date, "today");
    EXPECT_EQ(BuildInfo::parseScript("VERSION=1.0\nBUILD=5\n"), std::nullopt);
    EXPECT_EQ(BuildInfo::parseScript("VERSION=1.0\nBUILD=x\nSHA=a"), std::nullopt);
    auto later = BuildInfo::parseScript("VERSION=1.0\nBUILD=5\nSHA=a\nSHA=b");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->sha, "b");
}

TEST(BuildInfo, ParseDisplayRoundTrips) {
    for (const char* bad : {"1.4 (build 2, abcd)", "1.4.0 (build 2, abc)", "1.4.0 (build 2, abcd) x",
                            "1.4.0 (build 2, 0123456789012345678901234567890123456789a)"})
        EXPECT_EQ(BuildInfo::parseDisplay(bad), std::nullopt) << bad;
    for (const BuildInfo& b : {BuildInfo("1.4.0", 212, "3f9c2ab", true, false, false),
                               BuildInfo("2.0.10", 0, "ABCD", false, true, false),
                               BuildInfo("1.4.0", 3, "3f9c2ab", false, false, true)}) {
        auto parsed = BuildInfo::parseDisplay(b.display());
        ASSERT_TRUE(parsed) << b.display();
        EXPECT_EQ(parsed->display(), b.display());
    }
    auto release = BuildInfo::parseDisplay(BuildInfo("1.4.0", 3, "3f9c2ab", false, false, true).display());
    EXPECT_TRUE(release->ci);
    EXPECT_FALSE(release->release);
}

TEST(BuildInfo, OverrideChangesNothing) {
    setenv(BuildInfo::overrideKey, "9.9.9 (build 9, abcd)", 1);
    EXPECT_EQ(BuildInfo::current(), BuildInfo::bundled());
    unsetenv(BuildInfo::overrideKey);
    EXPECT_FALSE(BuildInfo::bundled().sha.empty());
}

} // namespace
