/*
 * Checks how a saved network name is compared with the names seen nearby: which spellings belong
 * to it, how lists are ordered, and whether to join, ask or give up. Names are compared without
 * regard to letter case, but handed back exactly as they were seen, including bytes that aren't
 * valid text.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Links/LaserNetworkName.h"

using namespace quarn;
using Names = std::vector<std::string>;

TEST(LaserNetworkName, MoreOnlyPrefixes) {
    for (const char* name : {"", "   ", "MKS", "mks_", "Mecpow-", "MKS_DLC32", "_-."})
        EXPECT_TRUE(LaserNetworkName::isOnlyPrefix(name)) << name;
    for (const char* name : {"MKS_DLC32_A1B2", "MECPOW_X1234"})
        EXPECT_FALSE(LaserNetworkName::isOnlyPrefix(name)) << name;
}

TEST(LaserNetworkName, Lists) {
    // The saved spelling leads, then the others in the order seen, with blanks and exact repeats
    // dropped.
    EXPECT_EQ(LaserNetworkName::spellings("mks_ab12", {"MKS_AB12", "mks_ab12", "", "mks_ab12", "Mks_ab12"}),
              (Names{"mks_ab12", "MKS_AB12", "Mks_ab12"}));
    EXPECT_EQ(LaserNetworkName::spellings(" \t", {"", " "}), Names{});
    // Blank names go, but the rest aren't trimmed, so " a" stays distinct from "a".
    EXPECT_EQ(LaserNetworkName::clean({"a", " ", "a", "A", " a"}), (Names{"a", "A", " a"}));
    // Here the name is trimmed first, then followed by its upper and lower case forms. A form
    // equal to an earlier one is left out, as with "MKS".
    EXPECT_EQ(LaserNetworkName::caseVariants(" Mks_x "), (Names{"Mks_x", "MKS_X", "mks_x"}));
    EXPECT_EQ(LaserNetworkName::caseVariants("MKS"), (Names{"MKS", "mks"}));
    EXPECT_EQ(LaserNetworkName::caseVariants("\t"), Names{});
    EXPECT_EQ(LaserNetworkName::aToZ({"b", "a", "B", "A"}), (Names{"A", "a", "B", "b"}));
    EXPECT_EQ(LaserNetworkName::resolve("mks_ab12", {"Home", "MKS_AB12"}), "MKS_AB12");
    EXPECT_EQ(LaserNetworkName::resolve("mks_ab12", {"Home"}), std::nullopt);

    const LaserNetworkName::Listing l =
        LaserNetworkName::listing("MECPOW_X1", {"Home", "mecpow_x1", "MKS_B", "MECPOW_A"});
    // The saved network comes first in its nearby spelling; the other laser networks follow
    // alphabetically.
    EXPECT_EQ(l.laser, (Names{"mecpow_x1", "MECPOW_A", "MKS_B"}));
    EXPECT_EQ(l.other, Names{"Home"});
    EXPECT_EQ(l.all(), (Names{"mecpow_x1", "MECPOW_A", "MKS_B", "Home"}));
    // A saved prefix does not claim networks as its own.
    EXPECT_EQ(LaserNetworkName::listing("MKS", {"MKS_A", "Zed", "mks"}).laser, (Names{"mks", "MKS_A"}));
    EXPECT_TRUE(LaserNetworkName::listing("x", {"", " "}).isEmpty());
    EXPECT_EQ(LaserNetworkName::laserFirst({"Zed", "MKS_A", "Alpha", "laser-MECPOW-01"}),
              (Names{"laser-MECPOW-01", "MKS_A", "Alpha", "Zed"}));
}

TEST(LaserNetworkName, MatchesAndChoice) {
    struct Row {
        const char* saved;
        Names nearby;
        Names matches;
    };
    // "mecpow" is found anywhere in a name, but "mks" only at its start, so "My MKS" is no match.
    const Row rows[] = {
        {"MECPOW_", {"Laser-MECPOW-01", "MKS_A", "mecpow_b"}, {"Laser-MECPOW-01", "mecpow_b"}},
        {"MKS", {"MKS-DLC32", "mks_x", "My MKS"}, {"MKS-DLC32", "mks_x"}},
        {"mks_dlc32", {"MKS_DLC32_A", "MKS_B", "mks_dlc3"}, {"MKS_DLC32_A"}},
        {"", {"Home", "mks_x", "xmecpowx"}, {"mks_x", "xmecpowx"}},
    };
    for (const Row& r : rows) EXPECT_EQ(LaserNetworkName::matches(r.saved, r.nearby), r.matches) << r.saved;

    using namespace LaserNetworkName;
    EXPECT_EQ(choose(" MKS_AB12 ", {}), Choice{Saved{"MKS_AB12"}});
    EXPECT_EQ(choose("MKS", {"mks_b", "Home", "MKS_A"}), (Choice{Ask{{"MKS_A", "mks_b"}}}));
    // The repeated name counts once, which leaves one candidate and no need to ask.
    EXPECT_EQ(choose("MKS", {"Home", "MKS_A", "MKS_A"}), Choice{Join{"MKS_A"}});
    EXPECT_EQ(choose("MECPOW", {"Home"}), Choice{NoMatch{}});
}

TEST(LaserNetworkName, CaseAndBrokenBytes) {
    // A saved name in another letter case still names the machine's network.
    EXPECT_EQ(LaserNetworkName::resolve("MKS-DLC32", {"mks-dlc32"}), "mks-dlc32");
    // The bytes ff and fe never occur in UTF-8, and e2 82 begins a three-byte character that lacks
    // its last byte. Both names must come through unchanged.
    const std::string broken = "MKS_\xff\xfe";
    const std::string truncated = "mks_\xe2\x82";
    EXPECT_TRUE(LaserNetworkName::isLaserNetwork(broken));
    EXPECT_FALSE(LaserNetworkName::isOnlyPrefix(broken));
    EXPECT_EQ(LaserNetworkName::spellings(broken, {truncated, broken}).front(), broken);
    EXPECT_EQ(LaserNetworkName::aToZ({broken, truncated, "a"}).front(), "a");
    EXPECT_EQ(LaserNetworkName::listing(truncated, {broken, truncated, "Home"}).laser.front(), truncated);
}
