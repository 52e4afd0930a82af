/*
 * Pins the bit advisor's wording, its rules on unsuitable tool types, the state of a freshly built
 * analysis and the comparison used to rank bits. The expected texts are exact, so a change of
 * wording in the advisor has to be made here too. The rule, wording and ordering tests call
 * BitAdvisor directly, while AnalysisStart builds Analysis objects from adviceSpec and reads what
 * the constructor has already filled in. Diameters are in millimetres, whatever units the project
 * displays.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Tools/BitAdvisor.h"

using namespace quarn;
namespace BA = BitAdvisor;

namespace {

ToolpathSpec adviceSpec(std::string kind, ToolType type, double diameter) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.kind = ToolpathKind(std::move(kind));
    s.tool.type = type;
    s.tool.diameter = diameter;
    return s;
}

TEST(BitAdvisor, Articles) {
    const std::pair<std::string, std::string> rows[] = {
        {"8 mm end mill", "an 8 mm end mill"}, {"18 degree V-bit", "an 18 degree V-bit"},
        {"6 mm end mill", "a 6 mm end mill"},  {"1/4 in end mill", "a 1/4 in end mill"},
        {"O-flute bit", "an O-flute bit"},     {"up-cut bit", "a up-cut bit"},
        {"11 mm bit", "an 11 mm bit"},         {"80 mm bit", "a 80 mm bit"},
        {"", ""},
    };
    // Empty input must come back empty, without an article in front. Streaming the input names the
    // failing row.
    for (const auto& [in, out] : rows) EXPECT_EQ(BA::withArticle(in), out) << in;
}

TEST(BitAdvisor, FindingTexts) {
    BA::Finding f{BA::Kind::tooBig, Uuid::random(), "This bit misses some detail",
                  "It reaches 60% of the model's detail.", std::nullopt};
    // The summary puts the full stop after the headline itself, so headlines are written without
    // one while messages carry their own.
    EXPECT_EQ(f.summary(), "This bit misses some detail. It reaches 60% of the model's detail.");
    // The kind is part of the id, so findings of different kinds on one spec keep different ids.
    EXPECT_EQ(f.id(), f.specID.string() + "|tooBig");
    EXPECT_FALSE(f.isTip());
    f.headline = "This bit is too wide for some spots";
    const auto titled = f.titled("Profile 1");
    EXPECT_EQ(titled.headline, "Profile 1: This bit is too wide for some spots");
    EXPECT_EQ(titled.message, f.message);
    EXPECT_EQ(BA::kindFromRawValue("betterBit"), BA::Kind::betterBit);
    // Raw values are matched by case, and an unknown one gives nullopt, not a default kind.
    EXPECT_EQ(BA::kindFromRawValue("BetterBit"), std::nullopt);
}

TEST(BitAdvisor, TypeRules) {
    struct Row { std::string kind; ToolType type; bool wrong; };
    const Row rows[] = {
        {"vcarve", ToolType::endMill, true},     {"vcarve", ToolType::vBit, false},
        {"vcarve", ToolType::laser, false},      {"pocket", ToolType::vBit, true},
        {"pocket", ToolType::form, false},       {"profile", ToolType::roundover, false},
        {"profile", ToolType::keyhole, true},    {"area-clearance", ToolType::ballNose, true},
        {"3d-finish", ToolType::endMill, true},  {"3d-finish", ToolType::radiusedEndMill, false},
        {"drill", ToolType::chamfer, true},      {"3d-rough", ToolType::ballNose, false},
    };
    for (const Row& r : rows) {
        const auto rule = BA::typeRule(ToolpathKind(r.kind));
        // An assert, not an expect, because the next line dereferences the optional.
        ASSERT_TRUE(rule) << r.kind;
        EXPECT_EQ(rule->wrong.count(r.type) > 0, r.wrong) << r.kind << " " << ToolType(r.type).rawValue();
    }
    // A kind without a rule gives nullopt, so callers must test the result before they use it.
    EXPECT_EQ(BA::typeRule(ToolpathKind("laser-cut")), std::nullopt);
    EXPECT_EQ(BA::typeRule(ToolpathKind("drill"))->reason, "This bit makes a cone, not a round hole.");
}

TEST(BitAdvisor, AnalysisStart) {
    BA::Context context;
    context.knownReach = {{"k", 0.5}};
    JobSetup metric = Project().job;
    metric.units = Units::millimeters;
    const BA::Analysis a(adviceSpec("pocket", ToolType::radiusedEndMill, 6), Project(metric), std::nullopt, context);
    // The spec's own type leads the list, and the types after it depend on the toolpath kind.
    EXPECT_EQ(a.need.types, (std::vector<ToolType>{ToolType::radiusedEndMill, ToolType::endMill}));
    EXPECT_EQ(a.reachMemo, context.knownReach);
    EXPECT_EQ(a.kindLabel(), "a pocket");
    EXPECT_EQ(a.fmt(12.7), "12.7 mm");

    JobSetup inches = Project().job;
    inches.units = Units::inches;
    const BA::Analysis b(adviceSpec("3d-detail", ToolType::vBit, 6), Project(inches), std::nullopt, {});
    // Lengths stay in millimetres and are converted only for the text: 6.35 / 25.4 = 0.25.
    EXPECT_EQ(b.fmt(6.35), "0.25 in");
    EXPECT_EQ(b.kindLabel(), "detail finishing");
    EXPECT_EQ(b.need.types, (std::vector<ToolType>{ToolType::vBit, ToolType::ballNose, ToolType::taperedBallNose}));
    // An unknown kind falls back to its raw text as the label, and only the spec's own type is
    // needed.
    const BA::Analysis c(adviceSpec("mystery", ToolType::vBit, 6), Project(), std::nullopt, {});
    EXPECT_EQ(c.kindLabel(), "mystery");
    EXPECT_EQ(c.need.types, std::vector<ToolType>{ToolType::vBit});
}

TEST(BitAdvisor, OrderAndSpecialty) {
    Tool a, b;
    a.name = "B bit";
    b.name = "A bit";
    a.diameter = 3;
    // Far below the comparison's tolerance, so 3 and 3 + 1e-12 count as equal even though b is a
    // hair larger.
    b.diameter = 3 + 1e-12;
    auto byDiameter = [](const Tool& t) { return t.diameter; };
    EXPECT_TRUE(BA::Analysis::order(b, a, byDiameter)); // a tie: the name decides
    EXPECT_FALSE(BA::Analysis::order(a, b, byDiameter));
    // A real difference outranks the name: 3 comes before 4 although "B bit" sorts after "A bit".
    b.diameter = 4;
    EXPECT_TRUE(BA::Analysis::order(a, b, byDiameter));
    b = a;
    EXPECT_FALSE(BA::Analysis::order(a, b, byDiameter)); // the same id
    // Now only the id differs. Exactly one direction may be true, which keeps the sorted order
    // definite for otherwise identical bits.
    b.id = Uuid::random();
    EXPECT_NE(BA::Analysis::order(a, b, byDiameter), BA::Analysis::order(b, a, byDiameter));
    a.name = "1/8 O-Flute for Acrylic";
    EXPECT_TRUE(BA::Analysis::isSpecialty(a));
    // Only the name has changed since the check above, so the name alone decides.
    a.name = "1/8 Downcut";
    EXPECT_FALSE(BA::Analysis::isSpecialty(a));
    EXPECT_DOUBLE_EQ(BA::standardSizes()[2], 6.35);
    EXPECT_DOUBLE_EQ(BA::standardVSizes()[6], 50.8);
}

} // namespace
