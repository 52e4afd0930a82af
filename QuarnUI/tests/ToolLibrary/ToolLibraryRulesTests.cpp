/*
 * Tests the rules behind the tool library window as plain functions, with no widgets. They cover
 * which bit is opened first, the texts for folders, imports and tool rows, the limits on typed
 * values, the editor's rows, the drawn cutter profile and the marking of bits for materials. Most
 * tests walk a table of cases. They share the convention that a bit without a group belongs to "My
 * Tools" and that " / " separates folder levels.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "QuarnUI/toollibrary/ToolLibraryRules.h"

using namespace quarn;
namespace R = quarn::ToolLibraryRules;

namespace {

// Each bit gets a fresh id, so two bits with equal values are still told apart.
Tool bitIn(std::string name, std::optional<std::string> group, ToolType type = ToolType::endMill, double dia = 6.35) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.group = std::move(group);
    t.type = type;
    t.diameter = dia;
    t.feedRate = 1000;
    return t;
}

// The numbers are power as a fraction of 1, speed in mm/min and beam width in mm.
Tool laserIn(std::string name) { return Tool::laser(std::move(name), "Wood", 0.5, 1200, 0.1); }

} // namespace

TEST(ToolLibraryChoice, OpenOnABitFollowsTheRuleCaseByCase) {
    const Tool laser = laserIn("Cut plywood");
    const Tool deep = bitIn("Deep", std::string("Acme / Metric / Ball"));
    const Tool shallow = bitIn("Shallow", std::string("Acme"));
    const Tool mine = bitIn("Mine", std::nullopt);
    // Built in a lambda that is called at once, so the bit can get its material list and still be
    // const.
    const Tool foamOnly = [] {
        Tool t = bitIn("Foam cutter", std::string("Zeta"));
        t.materials = std::vector<ToolMaterial>{ToolMaterial::foam};
        return t;
    }();
    // List order is deliberately not tree order: the laser entry comes first and shallow stands
    // before deep, although deep's sub-folder is shown ahead of it. A rule that simply took the
    // first entry would fail.
    const std::vector<Tool> lib{laser, shallow, deep, mine, foamOnly};
    // foamOnly lists foam as its single material, so it fails this filter.
    const R::Filter wood = [](const Tool& t) { return t.suits(WoodSpecies::generic); };
    // Hides every bit. The fallback then ignores the tree and gives shallow, the first entry in
    // list order that is no laser. Tree order would have given mine.
    const R::Filter nothing = [](const Tool&) { return false; };

    // The editor's bit stays.
    EXPECT_EQ(R::openOnABit(lib, foamOnly.id, "", nullptr), foamOnly.id);
    // A missing bit: the first visible one, "My Tools" first.
    EXPECT_EQ(R::openOnABit(lib, Uuid::random(), "", nullptr), mine.id);
    // Without "My Tools" bits the first folder's sub-folders come before its own bits.
    EXPECT_EQ(R::openOnABit({laser, shallow, deep}, std::nullopt, "", nullptr), deep.id);
    // Blanks are no search; a real search takes the first match.
    EXPECT_EQ(R::openOnABit(lib, std::nullopt, "   ", nullptr), mine.id);
    // foamOnly is the one bit with foam in its name or materials, so the search passes over mine,
    // which would win without it.
    EXPECT_EQ(R::openOnABit(lib, std::nullopt, "foam", nullptr), foamOnly.id);
    // A filter that hides every bit falls back to the library's first bit.
    EXPECT_EQ(R::openOnABit(lib, std::nullopt, "", nothing), shallow.id);
    // Foam-only bits do not suit wood: the first wood bit of the tree wins.
    EXPECT_EQ(R::openOnABit({laser, foamOnly}, std::nullopt, "", wood), foamOnly.id) << "fallback, filtered out";
    // Laser settings are never picked; an empty library picks nothing.
    EXPECT_EQ(R::openOnABit({laser}, std::nullopt, "", nullptr), std::nullopt);
    EXPECT_EQ(R::openOnABit({}, std::nullopt, "", nullptr), std::nullopt);
    // After a delete the current bit is not kept even when it still exists.
    EXPECT_EQ(R::openOnABit(lib, foamOnly.id, "", nullptr, false), mine.id);
}

TEST(ToolLibraryCommands, NewDuplicateFolderAndImportTexts) {
    const Tool n = R::newTool();
    EXPECT_EQ(n.name, "New Tool");
    EXPECT_EQ(n.type, ToolType::endMill);
    EXPECT_DOUBLE_EQ(n.diameter, 6.35);
    EXPECT_DOUBLE_EQ(n.stepdown, 2.5);
    EXPECT_DOUBLE_EQ(n.stepover, 0.4);
    EXPECT_DOUBLE_EQ(n.feedRate, 1500);
    EXPECT_DOUBLE_EQ(n.plungeRate, 500);
    EXPECT_EQ(n.spindleRPM, 18000);
    // The optional values start unset, so a new bit goes to "My Tools" with no materials marked.
    EXPECT_FALSE(n.group || n.materials || n.shank || n.copiedFrom);
    // Two new tools need different ids, since tools are looked up by id.
    EXPECT_NE(R::newTool().id, n.id);

    Tool src = bitIn("Down-cut", std::string("Imperial / Softwood"));
    src.shank = 6.35;
    src.materials = std::vector<ToolMaterial>{ToolMaterial::mdf};
    const Tool copy = R::duplicateOf(src);
    EXPECT_EQ(copy.name, "Down-cut copy");
    // The copy lands in "My Tools" and not beside the original, while shank and materials come
    // along.
    EXPECT_FALSE(copy.group);
    EXPECT_NE(copy.id, src.id);
    EXPECT_EQ(copy.shank, src.shank);
    EXPECT_EQ(copy.materials, src.materials);

    const std::vector<Tool> lib{bitIn("a", std::string("Imperial")), bitIn("b", std::string("Imperial / Softwood")),
                                bitIn("c", std::string("Imperial bits")), bitIn("d", std::nullopt),
                                [] {
                                    Tool l = laserIn("L");
                                    l.group = "Imperial / Laser";
                                    return l;
                                }()};
    // Counts the folder, its sub-folders and the laser entry in one of them: "a", "b" and "L".
    // "Imperial bits" shares the first letters but is a different folder, so names must be
    // compared by whole levels.
    EXPECT_EQ(R::folderToolCount(lib, "Imperial"), 3);
    EXPECT_EQ(R::removeFolderTitle(3, "Imperial"), "Remove 3 tools in \u201CImperial\u201D?");
    EXPECT_EQ(R::removeFolderTitle(1, "X"), "Remove 1 tool in \u201CX\u201D?");

    // The second number is the total read and the first the number added, so 3 of 5 leaves 2
    // already present. When they are equal the bracket is dropped.
    EXPECT_EQ(R::importMessage(3, 5, {}), "Imported 3 tools (2 already in the library).");
    EXPECT_EQ(R::importMessage(1, 1, {}), "Imported 1 tool.");
    EXPECT_EQ(R::importMessage(0, 2, {}), "Imported 0 tools (2 already in the library).");
    std::vector<std::string> notes;
    for (int i = 1; i <= 15; ++i) notes.push_back("note " + std::to_string(i));
    const std::string fifteen = R::importMessage(15, 15, notes);
    EXPECT_NE(fifteen.find("Imported 15 tools.\n\nnote 1\n"), std::string::npos);
    // Twelve notes are listed and the rest are summed up: 15 - 12 = 3.
    EXPECT_NE(fifteen.find("note 12\n\u2026and 3 more notes."), std::string::npos);
    EXPECT_EQ(fifteen.find("note 13"), std::string::npos);
    // Exactly twelve is the edge where everything fits and no closing line is added.
    notes.resize(12);
    const std::string twelve = R::importMessage(12, 12, notes);
    EXPECT_TRUE(twelve.ends_with("note 12"));
    EXPECT_EQ(twelve.find("more notes"), std::string::npos);

    // The flag adds the words about where the library is saved. The count uses the singular for 1
    // alone, so 0 reads "0 bits".
    EXPECT_EQ(R::footerText(1, true), "1 bit, saved on this computer. Feeds and speeds are starting points \u2014 "
                                      "check them for your bits and material.");
    EXPECT_TRUE(R::footerText(0, true).starts_with("0 bits, saved"));
    EXPECT_EQ(R::footerText(4, false).find("saved on"), std::string::npos);
}

TEST(ToolLibraryDetail, LinesForEachKindInBothLocales) {
    // Its shank appears in the row text and not in the detail text, which names the folder
    // instead.
    Tool end = bitIn("E", std::nullopt);
    end.shank = 6.35;
    Tool v = bitIn("V", std::string("Imperial / V-Bits"), ToolType::vBit, 12.7);
    v.angle = 60;
    // 2000 / 25.4 is 78.7, shown as 79 in/min. The 12.7 mm diameter becomes 0.5000 in.
    v.feedRate = 2000;
    // 1500 / 25.4 is 59.06, shown as 59 in/min. The beam width stays in millimetres even in an
    // inch job.
    Tool laser = Tool::laser("Burn", "x", 0.55, 1500, 0.1);
    // Clears the folder so the detail ends in "My Tools".
    laser.group.reset();
    Tool taper = bitIn("T", std::nullopt, ToolType::taperedBallNose, 3);
    taper.angle = 10;
    taper.tipRadius = 0.25;
    Tool round0 = bitIn("R", std::nullopt, ToolType::roundover, 12);
    struct Case {
        const Tool* tool;
        Units units;
        std::string detail;
        std::string row;
    } cases[] = {
        {&end, Units::millimeters, "End Mill \u00B7 6.35 mm \u00B7 F 1000 mm/min \u00B7 My Tools",
         "End Mill \u00B7 6.35 mm \u00B7 6.35 mm shank \u00B7 F 1000 mm/min"},
        {&v, Units::inches, "V-Bit \u00B7 0.5000 in \u00B7 60\u00B0 \u00B7 F 79 in/min \u00B7 Imperial \u203A V-Bits",
         "V-Bit \u00B7 0.5000 in \u00B7 60\u00B0 \u00B7 F 79 in/min"},
        {&laser, Units::inches, "Laser \u00B7 55% power \u00B7 59 in/min \u00B7 beam 0.1 mm \u00B7 My Tools",
         "Laser \u00B7 55% power \u00B7 59 in/min \u00B7 beam 0.1 mm"},
        {&laser, Units::millimeters, "Laser \u00B7 55% power \u00B7 1500 mm/min \u00B7 beam 0.1 mm \u00B7 My Tools", ""},
        {&taper, Units::millimeters,
         "Tapered Ball Nose \u00B7 3.00 mm \u00B7 10\u00B0 \u00B7 R 0.25 \u00B7 F 1000 mm/min \u00B7 My Tools", ""},
        {&round0, Units::millimeters, "Roundover \u00B7 12.00 mm \u00B7 F 1000 mm/min \u00B7 My Tools", ""},
    };
    // German uses a decimal comma, so a number formatted through the C locale would read "6,35".
    // The texts must be the same under both.
    for (const char* loc : {"C", "de_DE.UTF-8"}) {
        // The German locale has to be installed on the machine, or the test stops here.
        ASSERT_NE(std::setlocale(LC_ALL, loc), nullptr) << loc;
        for (const auto& c : cases) {
            EXPECT_EQ(R::detail(*c.tool, c.units), c.detail) << loc;
            // An empty row text means that the case checks the detail line alone.
            if (!c.row.empty()) {
                EXPECT_EQ(R::rowDetail(*c.tool, c.units), c.row) << loc;
            }
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(ToolEditorRules, EntriesAreClampedOrRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct StepCase {
        // Percent becomes a fraction held between 0.01 and 0.95: 0.5 gives 0.005 and is raised to
        // 0.01, 120 gives 1.2 and is cut to 0.95. NaN takes the lower limit.
        double in, stored;
    } steps[] = {{0.5, 0.01}, {120, 0.95}, {40, 0.4}, {1, 0.01}, {nan, 0.01}};
    for (auto c : steps) EXPECT_DOUBLE_EQ(R::stepoverFromPercent(c.in), c.stored) << c.in;
    struct RpmCase {
        double in;
        // Held between 0 and 1 000 000 and rounded to a whole number, with 12000.5 going up. NaN
        // becomes 0, because this rule gets no old value to fall back on.
        std::int64_t stored;
    } rpms[] = {{2'000'000, 1'000'000}, {12000.5, 12001}, {-3, 0}, {nan, 0}, {18000, 18000}};
    for (auto c : rpms) EXPECT_EQ(R::rpmFromEntry(c.in), c.stored) << c.in;
    struct OldCase {
        // Finite entries are clamped, so 150% becomes 1.0. NaN and infinity are no usable entry
        // and keep the old value; infinity is not treated as a very large number.
        double in, old, stored;
    } powers[] = {{150, 0.3, 1.0}, {-5, 0.3, 0}, {55.5, 0.3, 0.555}, {nan, 0.3, 0.3}, {inf, 0.3, 0.3}};
    for (auto c : powers) EXPECT_DOUBLE_EQ(R::powerFromPercent(c.in, c.old), c.stored) << c.in;
    OldCase angles[] = {{60, 90, 60}, {nan, 90, 90}, {inf, 45, 45}, {-inf, 45, 45}};
    for (auto c : angles) EXPECT_DOUBLE_EQ(R::angleFromEntry(c.in, c.old), c.stored) << c.in;
    // The angle must stay strictly between 0 and 180. The test fixes the open range and not the
    // exact limits.
    EXPECT_GT(R::angleFromEntry(0, 90), 0);
    EXPECT_LT(R::angleFromEntry(200, 90), 180);
    // Zero, negative and NaN entries mean that no shank is set, so clearing the field removes the
    // value.
    EXPECT_EQ(R::shankFromEntry(0), std::nullopt);
    EXPECT_EQ(R::shankFromEntry(-1), std::nullopt);
    EXPECT_EQ(R::shankFromEntry(nan), std::nullopt);
    EXPECT_EQ(R::shankFromEntry(6.35), 6.35);
    EXPECT_GT(R::diameterFromEntry(0, 6), 0);
    // 120 is over the limit of 101.6 mm. As with the angle, the lower end is tested as above zero
    // without naming the smallest value.
    EXPECT_LE(R::diameterFromEntry(120, 6), 101.6);
    EXPECT_DOUBLE_EQ(R::diameterFromEntry(nan, 6), 6);
}

TEST(ToolEditorRules, RowsPerType) {
    // The rows every listed cutting type ends with, after those of its own geometry.
    const std::vector<std::string> cutting{"Pass depth", "Stepover", "Feed rate", "Plunge rate", "Spindle speed"};
    struct Case {
        ToolType type;
        std::string diameter;
        std::vector<std::string> further;
    } cases[] = {
        {ToolType::endMill, "Diameter", {}},
        {ToolType::ballNose, "Diameter", {}},
        {ToolType::vBit, "Diameter (top)", {"Included angle"}},
        {ToolType::drill, "Diameter", {"Point angle"}},
        {ToolType::radiusedEndMill, "Diameter", {"Corner radius"}},
        {ToolType::engraving, "Diameter (top)", {"Flat tip diameter", "Included angle"}},
        {ToolType::chamfer, "Diameter (top)", {"Flat tip diameter", "Included angle"}},
        {ToolType::taperedBallNose, "Diameter (top)", {"Tip radius", "Taper angle (included)"}},
        {ToolType::roundover, "Diameter", {"Roundover radius", "Flat tip diameter"}},
        {ToolType::keyhole, "Cutter diameter", {"Neck diameter"}},
        {ToolType::form, "Diameter", {}},
    };
    for (const auto& c : cases) {
        // The order is fixed: general rows, then the type's own, then cutting data. The comparison
        // covers order as well as content.
        std::vector<std::string> want{"Name", "Folder", "Type", c.diameter, "Flute length", "Shank"};
        want.insert(want.end(), c.further.begin(), c.further.end());
        want.insert(want.end(), cutting.begin(), cutting.end());
        EXPECT_EQ(R::editorRows(bitIn("x", std::nullopt, c.type)), want) << c.type.label();
    }
    // A laser entry has no cutter geometry, so it shares just the name and folder rows.
    EXPECT_EQ(R::editorRows(laserIn("l")), (std::vector<std::string>{"Name", "Folder", "Beam width", "Speed", "Power"}));
}

TEST(ToolProfile, OutlineOfABallNoseAndAKeyhole) {
    // 6.35 mm ball nose in 200 × 96: r = 3.175, heights r − √(r² − x²), Hmax = r,
    // T = 1.6 r, k = min(82 / 5.08, 184 / 6.35) = 16.1417…
    Tool ball = bitIn("B", std::nullopt, ToolType::ballNose, 6.35);
    const auto pts = R::profileOutline(ball, 200, 96);
    // Two points run down the left side, then 65 go from the rim (i = 64) to the axis (i = 0), 65
    // go back out and two run up the right side. On the left, step i sits at index 2 + 64 - i.
    ASSERT_EQ(pts.size(), 2u + 65 + 65 + 2);
    // The height sets the scale here: 82 / 5.08 = 16.14 is less than 184 / 6.35 = 28.98.
    const double r = 3.175, k = 82 / (1.6 * r);
    EXPECT_NEAR(pts[0].x, 100 - r * k, 1e-9);
    // y grows downward and 89 is the level of the tip. 1.6 r times k is exactly 82, so the top
    // lies at y = 7.
    EXPECT_NEAR(pts[0].y, 89 - 1.6 * r * k, 1e-9);
    EXPECT_NEAR(pts[1].y, 89 - r * k, 1e-9);
    EXPECT_NEAR(pts[2].x, 100 - r * k, 1e-9) << "i = 64 at the rim";
    // The tolerance is wider because r² − x² is nearly zero at the rim, and the square root
    // enlarges its rounding error.
    EXPECT_NEAR(pts[2].y, 89 - r * k, 1e-6);
    EXPECT_NEAR(pts[66].x, 100, 1e-9) << "i = 0 on the axis at the tip";
    EXPECT_NEAR(pts[66].y, 89, 1e-9);
    // Half-way out, x = r/2: h = r − √(3/4) r.
    EXPECT_NEAR(pts[2 + 32].y, 89 - (r - std::sqrt(0.75) * r) * k, 1e-6);
    EXPECT_NEAR(pts.back().x, 100 + r * k, 1e-9);

    // Keyhole 10 mm with a 4 mm neck: flat cutter, so Hmax = r/2; T = 1.2 r.
    Tool key = bitIn("K", std::nullopt, ToolType::keyhole, 10);
    key.neckDiameter = 4;
    const auto kp = R::profileOutline(key, 200, 96);
    // One more point on each side than the ball nose, for the step from the neck out to the wider
    // cutter.
    ASSERT_EQ(kp.size(), 3u + 65 + 65 + 3);
    // 82 / 6 = 13.67 is less than 184 / 10 = 18.4, so height sets the scale again.
    const double kr = 5, kk = std::min(82 / (1.2 * kr), 184 / (2 * kr));
    EXPECT_NEAR(kp[0].x, 100 - 2 * kk, 1e-9) << "neck";
    EXPECT_NEAR(kp[0].y, 89 - 6 * kk, 1e-9);
    // The neck ends at the top of the cutter, half its radius above the tip: 2.5 mm for r = 5.
    EXPECT_NEAR(kp[1].y, 89 - 2.5 * kk, 1e-9);
    EXPECT_NEAR(kp[2].x, 100 - 5 * kk, 1e-9) << "out to the cutter";
    // The right side mirrors the left, so the third point from the end matches kp[2].
    EXPECT_NEAR(kp[kp.size() - 3].x, 100 + 5 * kk, 1e-9);
    EXPECT_NEAR(kp.back().x, 100 + 2 * kk, 1e-9);

    // A diameter of 0 still draws with r = 0.01.
    Tool zero = bitIn("Z", std::nullopt, ToolType::endMill, 0);
    // The scale divides by the radius, so a true zero would give infinite or undefined points.
    for (const auto& p : R::profileOutline(zero, 200, 96)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(ToolMaterialsRules, ScopesQuestionsAndMarks) {
    const Tool ball = bitIn("Ball", std::string("Acme / Ball Nose"));
    const Tool top = bitIn("Top", std::string("Acme"));
    const Tool other = bitIn("Other", std::string("Acme Tools"));
    const Tool mine = bitIn("Mine", std::nullopt);
    const std::vector<Tool> lib{ball, top, other, mine};
    const auto s = R::materialScopes(lib, ball);
    // The collection is the first folder level. "Acme Tools" is a separate one, although it begins
    // with the same word.
    EXPECT_EQ(s.collection, "Acme");
    EXPECT_EQ(s.folder, std::vector<Uuid>{ball.id});
    // Takes in the bit directly in "Acme" as well as those in its sub-folders, in library order.
    EXPECT_EQ(s.collectionIds, (std::vector<Uuid>{ball.id, top.id}));
    const auto none = R::materialScopes(lib, mine);
    EXPECT_FALSE(none.collection);
    // With no group there is no collection name, and the scope is the bits that have no group
    // either.
    EXPECT_EQ(none.collectionIds, std::vector<Uuid>{mine.id});

    // True asks about marking and false about taking off. Without a name the text says "this
    // collection".
    EXPECT_EQ(R::familyQuestion(true, 12, std::string("Acme"), ToolMaterialFamily::metal),
              "Mark all 12 bits in \u201CAcme\u201D for metal?");
    EXPECT_EQ(R::familyQuestion(false, 2, std::nullopt, ToolMaterialFamily::wood),
              "Take wood & mdf off all 2 bits in \u201Cthis collection\u201D?");
    EXPECT_TRUE(R::familyInformative(3).starts_with("3 of them are already sorted by material in their folders"));

    // Only bits without their own list whose folder names a material count.
    Tool alu = bitIn("Alu", std::string("Acme / Aluminum"));
    Tool own = bitIn("Own", std::string("Acme / Aluminum"));
    // An empty list is still the bit's own list, so its folder name no longer counts.
    own.materials = std::vector<ToolMaterial>{};
    // alu counts, own has its own list and the folder of top names no material, which leaves 1.
    EXPECT_EQ(R::folderSortedCount({alu, own, top}, {alu.id, own.id, top.id}), 1);

    // Ids that vanished are skipped; the rest get the set in the fixed order.
    auto out = R::marked(lib, {top.id, Uuid::random()}, {ToolMaterial::foam, ToolMaterial::softwood});
    EXPECT_EQ(out[1].materials, (std::vector<ToolMaterial>{ToolMaterial::softwood, ToolMaterial::foam}));
    // Bits that were not listed keep their state, here having no list at all.
    EXPECT_FALSE(out[0].materials);
    out = R::withFamily(out, {top.id, ball.id}, ToolMaterialFamily::metal, true);
    // Index 2 is metal in the order wood, plastic, metal, foam.
    EXPECT_TRUE(R::familiesTicked(out, {top.id, ball.id})[2]);
    out = R::withFamily(out, {top.id}, ToolMaterialFamily::metal, false);
    // Taking metal off removes just that family, so top is back to the two materials it had
    // before.
    EXPECT_EQ(out[1].materials, (std::vector<ToolMaterial>{ToolMaterial::softwood, ToolMaterial::foam}));

    Tool empty = mine;
    empty.materials = std::vector<ToolMaterial>{};
    // An empty list reads as marked for nothing, which differs from having no list, where the
    // folder name decides.
    EXPECT_TRUE(R::materialsSummary(empty).starts_with("Not marked for any material"));
    Tool explicitOne = mine;
    explicitOne.materials = std::vector<ToolMaterial>{ToolMaterial::plastic, ToolMaterial::mdf};
    EXPECT_EQ(R::materialsSummary(explicitOne), "MDF, Plastic / acrylic (marked by you)");
    EXPECT_EQ(R::materialsSummary(alu), "Aluminum (from its folder name)");
}

// A family is ticked when every listed bit is marked for all its materials,
// by its own list or, without one, by its folder name.
TEST(ToolMaterialsRules, FamiliesTickedOverACollection) {
    using M = ToolMaterial;
    auto marked = [](std::string name, std::vector<M> materials) {
        Tool t = bitIn(std::move(name), std::string("Acme / Metric"));
        t.materials = std::move(materials);
        return t;
    };
    const Tool woodMetal = marked("WM", {M::softwood, M::hardwood, M::mdf, M::plywood, M::aluminum, M::brassCopper, M::steel});
    // All ten materials, so it never stops a family from being ticked and each result depends on
    // the bit beside it.
    const Tool everything = marked("All", {M::softwood, M::hardwood, M::mdf, M::plywood, M::plastic, M::aluminum,
                                           M::brassCopper, M::steel, M::foam, M::composite});
    // Plywood is missing, which is enough to lose wood. Composite is missing too, yet plastic and
    // foam stay ticked, so neither of them needs it.
    const Tool partWood = marked("PW", {M::softwood, M::hardwood, M::mdf, M::plastic, M::foam});
    // The folder would give it all materials. Its own empty list overrides that and unticks every
    // family.
    const Tool ownEmpty = [&] {
        Tool t = bitIn("Own", std::string("Acme / All materials"));
        t.materials = std::vector<M>{};
        return t;
    }();
    // The material name stands in a middle folder level, so the whole folder path is searched and
    // not just its end.
    const Tool byFolder = bitIn("Folder", std::string("Acme / All materials / Ball"));
    const Tool aluFolder = bitIn("Alu", std::string("Acme / Aluminum"));
    const std::vector<Tool> lib{woodMetal, everything, partWood, ownEmpty, byFolder, aluFolder};
    using Ticks = std::array<bool, 4>; // wood, plastic, metal, foam
    const struct {
        const char* what;
        std::vector<Uuid> ids;
        Ticks want;
    } cases[] = {
        {"one bit, all ten", {everything.id}, {true, true, true, true}},
        {"wood and metal by hand", {woodMetal.id, everything.id}, {true, false, true, false}},
        {"a wood missing", {everything.id, partWood.id}, {false, true, false, true}},
        {"all ten by folder name", {everything.id, byFolder.id}, {true, true, true, true}},
        {"an own empty list wins over the folder", {everything.id, ownEmpty.id}, {false, false, false, false}},
        {"aluminum alone is not metal", {everything.id, aluFolder.id}, {false, false, false, false}},
        {"out of library order", {byFolder.id, woodMetal.id, everything.id}, {true, false, true, false}},
        {"a vanished id is skipped", {Uuid::random(), everything.id, Uuid::random()}, {true, true, true, true}},
        {"none listed", {}, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::familiesTicked(lib, c.ids), c.want) << c.what;
        // The same answer from each bit's material set, family by family.
        for (std::size_t f = 0; f < 4; ++f) {
            // Starts as true, so an empty id list ticks every family. An id missing from the
            // library matches no tool and changes nothing.
            bool every = true;
            for (const Uuid& id : c.ids)
                for (const Tool& t : lib)
                    if (t.id == id) {
                        // Works the answer out a second way, from each bit's resolved materials,
                        // so the table and the rule are checked against each other.
                        const auto set = t.materialSet();
                        for (M m : ToolMaterialFamily(ToolMaterialFamily::allCases[f]).materials())
                            every = every && set.contains(m);
                    }
            EXPECT_EQ(c.want[f], every) << c.what << ", family " << f;
        }
    }
}
