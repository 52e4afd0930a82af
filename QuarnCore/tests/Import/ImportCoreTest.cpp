/*
 * Checks the parts that importers share: the registry that picks an importer by extension, the
 * report shown after an import, the notes it is built from, the suggested job and the matching of
 * font names. The registry tests register FakeImporter objects beside the built-ins and read back
 * order, extensions and lookups through ids() and found(). The report tests compare whole strings,
 * so a change of wording, rounding or section order has to be made here too. Most tests build
 * their own objects; only the lookup by file reads the shared registries.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "QuarnCore/Import/ImportReport.h"
#include "QuarnCore/Import/ImportedText.h"
#include "QuarnCore/Import/ImportedVectors.h"
#include "QuarnCore/Import/ImporterRegistry.h"

using namespace quarn;

namespace {

// Stands in for an importer without reading anything. Its name starts with "Fake", so a lookup can
// tell it from a built-in registered under the same id.
class FakeImporter final : public VectorImporter {
public:
    FakeImporter(std::string id, std::vector<std::string> exts) : id_(std::move(id)), exts_(std::move(exts)) {}
    std::string id() const override { return id_; }
    std::string name() const override { return "Fake " + id_; }
    std::vector<std::string> fileExtensions() const override { return exts_; }
    ImportedVectors importVectors(std::string_view, const std::string&) const override { return {}; }
    using VectorImporter::importVectors;

private:
    std::string id_;
    std::vector<std::string> exts_;
};

// Keeps the order of the registry, which is part of what the tests compare.
std::vector<std::string> ids(const ImporterRegistry& r) {
    std::vector<std::string> out;
    for (const auto& i : r.all()) out.push_back(i->id());
    return out;
}

// Returns the name, not the id: after a replacement both importers have the id "dxf", and only
// "Fake dxf" shows which one answered. "-" stands for a null result.
std::string found(const ImporterRegistry& r, std::string_view ext) {
    const auto i = r.importerForExtension(ext);
    return i ? i->name() : "-";
}

TEST(ImporterRegistry, BuiltinsAndLookupsByExtension) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::string>>> registered; // after the built-ins
        std::vector<std::string> unregistered;
        std::vector<std::string> order;
        std::vector<std::string> extensions;
        std::vector<std::pair<std::string, std::string>> lookups; // extension -> importer name
    };
    // A lookup lowers the case of the text it is given, so "SVG" finds svg, but compares it with
    // the extensions as registered. That is why DWG appears as "dwg" in the list and is found
    // under neither spelling. In the list an extension stands once, at its first place: late adds
    // no second eps, although it now answers for it.
    const std::vector<Case> cases{
        {"built-ins only", {}, {}, {"svg", "dxf", "eps", "quarn"}, {"svg", "dxf", "eps", "epsf", "epsi", "quarn"},
         {{"SVG", "SVG"}, {"svg", "SVG"}, {"", "-"}, {"Quarn", "Tavren Project"}, {"dxf", "DXF"}, {"EPSI", "EPS"},
          {"ps", "-"}}},
        {"a second dxf replaces the built-in in place", {{"dxf", {"dxf", "dwg"}}}, {}, {"svg", "dxf", "eps", "quarn"},
         {"svg", "dxf", "dwg", "eps", "epsf", "epsi", "quarn"}, {{"dxf", "Fake dxf"}, {"dwg", "Fake dxf"}}},
        {"the newest claim of an extension wins; others still answer", {{"late", {"eps"}}}, {},
         {"svg", "dxf", "eps", "quarn", "late"}, {"svg", "dxf", "eps", "epsf", "epsi", "quarn"},
         {{"eps", "Fake late"}, {"epsf", "EPS"}}},
        {"an upper-case entry is listed lower-cased but never found", {{"cad", {"DWG", "SVG"}}}, {},
         {"svg", "dxf", "eps", "quarn", "cad"}, {"svg", "dxf", "eps", "epsf", "epsi", "quarn", "dwg"},
         {{"dwg", "-"}, {"DWG", "-"}, {"svg", "SVG"}}},
        {"unregistering an unknown id changes nothing", {}, {"nothing"}, {"svg", "dxf", "eps", "quarn"},
         {"svg", "dxf", "eps", "epsf", "epsi", "quarn"}, {}},
        {"unregister removes the entry and its place", {{"x", {"x"}}, {"svg", {"svg"}}}, {"svg"},
         {"dxf", "eps", "quarn", "x"}, {"dxf", "eps", "epsf", "epsi", "quarn", "x"}, {{"svg", "-"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new registry filled with the built-ins, so replacements and removals do
        // not carry over.
        ImporterRegistry r(true);
        // Registrations come before removals. In the last row the fake svg therefore takes the
        // built-in's place first, and removing it does not bring the built-in back.
        for (const auto& [id, exts] : c.registered) r.registerImporter(std::make_shared<FakeImporter>(id, exts));
        for (const auto& id : c.unregistered) r.unregisterImporter(id);
        EXPECT_EQ(ids(r), c.order);
        EXPECT_EQ(r.fileExtensions(), c.extensions);
        for (const auto& [ext, name] : c.lookups) EXPECT_EQ(found(r, ext), name) << ext;
    }
    // Needs the opposite order from the table, removal and then registration. The place of svg is
    // gone by then, so the new entry goes to the end instead of the front.
    ImporterRegistry moved(true);
    moved.unregisterImporter("svg");
    moved.registerImporter(std::make_shared<FakeImporter>("svg", std::vector<std::string>{"svg"}));
    EXPECT_EQ(ids(moved), (std::vector<std::string>{"dxf", "eps", "quarn", "svg"}));
}

TEST(ImporterRegistry, LookupByFileUsesThePathsExtension) {
    // This registry is shared by the whole process. A test that changed it would affect this one,
    // depending on the order they run in.
    const ImporterRegistry& r = ImporterRegistry::shared();
    EXPECT_EQ(r.importerFor("/tmp/Drawing.SVG")->id(), "svg");
    EXPECT_EQ(r.importerFor("/tmp/plan.quarn")->id(), "quarn");
    EXPECT_EQ(r.importerFor("/tmp/Plan.Dxf")->id(), "dxf");
    EXPECT_EQ(r.importerFor("/tmp/noextension"), nullptr);
    EXPECT_TRUE(ImporterRegistry().all().empty());
    // Holds only while no other code in the test program has registered a tool importer before
    // this point.
    EXPECT_TRUE(ToolImporterRegistry::shared().all().empty());
}

// The notes are mixed on purpose to show grouping by kind. The padded and the plain "Units were
// millimetres" become one line, the repeated SPLINE note too, and the note of blanks disappears.
// An empty subject adds no "subject: " prefix.
TEST(ImportReport, PlainTextGroupsTrimsAndDropsRepeats) {
    const std::vector<ImportNote> notes{
        ImportNote::note("  Units were millimetres  "),
        ImportNote::notImported("IMAGE", "pictures are not read"),
        ImportNote::imported("two curves approximated", std::string("SPLINE")),
        ImportNote::note("Units were millimetres"),
        ImportNote::check("Check the scale", std::string("")),
        ImportNote::note("   "),
        ImportNote::check(std::string(ImportReport::zeroLine)),
        ImportNote::imported("two curves approximated", std::string("SPLINE")),
    };
    const ImportReport r(ImportReport::titleFor({"a.dxf"}), notes);
    EXPECT_EQ(r.title, "Imported a.dxf");
    EXPECT_EQ(r.plainText(), "Check before cutting\n"
                             "• Check the scale\n"
                             "• Confirm the zero position and safe Z in Job Setup.\n"
                             "\n"
                             "Imported\n"
                             "• SPLINE: two curves approximated\n"
                             "\n"
                             "Not imported\n"
                             "• IMAGE: pictures are not read\n"
                             "\n"
                             "Notes\n"
                             "• Units were millimetres");
    // Lines come without the bullet, which plainText() adds.
    EXPECT_EQ(r.lines(ImportNote::Kind::notImported), std::vector<std::string>{"IMAGE: pictures are not read"});

    const ImportReport two("t", {ImportNote::note("b"), ImportNote::check("a")});
    // Kinds without notes get no section. The check comes first although it was added last, so
    // section order follows the kind and not the input.
    ASSERT_EQ(two.sections.size(), 2u);
    EXPECT_EQ(two.sections[0].heading(), "Check before cutting");
    EXPECT_EQ(two.sections[1].heading(), "Notes");
    EXPECT_TRUE(two.lines(ImportNote::Kind::imported).empty());
    // The title is the same in both; separately built reports still have different ids.
    EXPECT_NE(two.id, ImportReport("t", {}).id);
    EXPECT_TRUE(ImportReport("t", {}).isEmpty());
    EXPECT_EQ(ImportReport("t", {}).plainText(), "");
}

// Lengths go in as millimetres, and the unit only selects how they are written: 3.175 in inches is
// 3.175 / 25.4 = 0.125. Large values lose their decimals (123.456 gives 123), small ones keep them
// (6.35), and -0.001 must give "0", not "-0".
TEST(ImportReport, WordingOfLengthsAndLines) {
    const Units mm = Units::millimeters, in = Units::inches;
    const std::vector<std::tuple<double, Units, std::string>> lengths{
        {0.0001, mm, "0"}, {-0.001, mm, "0"},  {25.4, in, "1"},    {3.175, in, "0.125"}, {6.35, mm, "6.35"},
        {600.4, mm, "600"}, {18, mm, "18"},    {0.5, mm, "0.5"},   {1.5875, in, "0.0625"}, {-6.35, mm, "-6.35"},
        {123.456, mm, "123"}, {0.25, mm, "0.25"}, {0.001, in, "0"},
    };
    for (const auto& [v, u, text] : lengths) EXPECT_EQ(ImportReport::length(v, u), text) << v;

    // The unit is written once, after the last number. Two or three dimensions are accepted.
    EXPECT_EQ(ImportReport::size({600, 400, 18}, mm), "600 × 400 × 18 mm");
    EXPECT_EQ(ImportReport::size({25.4, 12.7}, in), "1 × 0.5 in");
    // The material is lower-cased to fit into the sentence, while a model name below keeps its
    // case and gets quotation marks.
    EXPECT_EQ(ImportReport::materialLine(600, 400, 18, std::string("Walnut"), mm), "Material: 600 × 400 × 18 mm walnut");
    EXPECT_EQ(ImportReport::materialLine(600, 400, 18, std::nullopt, mm), "Material: 600 × 400 × 18 mm");
    EXPECT_EQ(ImportReport::modelLine(std::string("Rose"), 100, 50, 6.35, mm),
              "3D model “Rose”: 100 × 50 × 6.35 mm, top at the material surface");
    EXPECT_EQ(ImportReport::modelLine(std::nullopt, 25.4, 25.4, 3.175, in),
              "3D model: 1 × 1 × 0.125 in, top at the material surface");
    // Each count picks its own singular or plural, and a count of zero is left out. With both at
    // zero there is no line at all, hence nullopt and not an empty string.
    EXPECT_EQ(ImportReport::toolpathCountLine(3, 2), "3 router toolpaths, 2 laser toolpaths");
    EXPECT_EQ(ImportReport::toolpathCountLine(0, 1), "1 laser toolpath");
    EXPECT_EQ(ImportReport::toolpathCountLine(1, 0), "1 router toolpath");
    EXPECT_EQ(ImportReport::toolpathCountLine(0, 0), std::nullopt);
    // Only a single file is named in the title; two files, or none, are counted.
    EXPECT_EQ(ImportReport::titleFor({"a.svg", "b.svg"}), "Imported 2 files");
    EXPECT_EQ(ImportReport::titleFor({}), "Imported 0 files");
    EXPECT_EQ(ImportReport::zeroLine, "Confirm the zero position and safe Z in Job Setup.");
}

TEST(ImportNote, LinesKindsAndWarnings) {
    EXPECT_EQ(ImportNote::imported("two curves approximated", std::string("SPLINE")).line(),
              "SPLINE: two curves approximated");
    EXPECT_EQ(ImportNote::check("text", std::string("")).line(), "text");
    // The number of a kind is fixed here, so reordering the enum breaks this test. Numbers that
    // match no kind give nullopt instead of an invalid enum value.
    EXPECT_EQ(ImportNote::kindFromRawValue(2), ImportNote::Kind::notImported);
    EXPECT_EQ(ImportNote::kindFromRawValue(4), std::nullopt);
    EXPECT_EQ(ImportNote::kindFromRawValue(-1), std::nullopt);

    ImportedVectors v;
    v.notes = {ImportNote::check("a"), ImportNote::notImported("LAYER", "b")};
    v.addWarnings({"c"});
    // Warnings are a view of the notes: each one gives its line, whatever its kind among these
    // three. An added warning becomes a note of kind notes.
    EXPECT_EQ(v.warnings(), (std::vector<std::string>{"a", "LAYER: b", "c"}));
    EXPECT_EQ(v.notes.back(), ImportNote(ImportNote::Kind::notes, "c"));
    // Setting an empty list removes the earlier check and notImported notes as well, not just the
    // warning added as text.
    v.setWarnings({});
    EXPECT_TRUE(v.notes.empty());
    EXPECT_TRUE(v.importedMovesInLine().empty());
}

TEST(SuggestedJob, EqualSuggestionsHashAlikeWithSignedZero) {
    const SuggestedJob a{Units::millimeters, 0.0, 100, 18, WoodSpecies::generic};
    SuggestedJob b = a;
    // 0.0 and -0.0 compare equal but differ in their bits. A hash made from the raw bits would
    // break the rule that equal keys hash alike, and unordered containers would miss entries.
    b.width = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<SuggestedJob>{}(a), std::hash<SuggestedJob>{}(b));
    b.species.reset();
    EXPECT_NE(a, b);
}

TEST(ImportedText, ResolvesFamilies) {
    const std::vector<std::string> common{"Arial", "Helvetica", "Times New Roman"};
    struct Case {
        std::optional<std::string> name;
        std::vector<std::string> installed;
        std::optional<std::string> expected;
    };
    // Trailing style words are dropped until a family fits: Futura-Medium-2 loses "2" and
    // "Medium". "Bold" alone leaves no family. Where two installed names differ only by a space,
    // as with Gill Sans, both rows expect the first in the installed list.
    const std::vector<Case> cases{
        {"Arial Bold", common, "Arial"},
        {"Swiss 721 BT", common, "Helvetica"},
        {"TimesNewRomanPSMT", common, "Times New Roman"},
        {"arial", common, "Arial"},
        {"Futura-Medium-2", {"Futura"}, "Futura"},
        {"Bold", common, std::nullopt},
        {"Gill_Sans", {"Gill Sans", "GillSans"}, "Gill Sans"},
        {"GillSans", {"GillSans", "Gill Sans"}, "GillSans"},
        {"Dutch 801 Roman", {"Times New Roman"}, "Times New Roman"},
        {"Swiss 721 Condensed", {"Arial"}, std::nullopt}, // alias family not installed, later rows miss
        {"Arial Narrow Italic", {"Arial Narrow"}, "Arial Narrow"},
        {"Arial Unicode", {"Arial"}, std::nullopt}, // a non-style last word stops the dropping
        {"Courier New PS", {"Courier New"}, "Courier New"}, // no word step; alias row 9
        {"CourierNewPSMT", {"Courier New"}, "Courier New"},
        {"", common, std::nullopt},
        {std::nullopt, common, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportedText::resolveFamily(c.name, c.installed), c.expected) << c.name.value_or("<none>");
    // Spaces, hyphens and the non-ASCII letter go, and case is lowered, so different spellings of
    // a font name meet in one key.
    EXPECT_EQ(ImportedText::squeezed("swiss 721-bt é"), "swiss721bt");
    EXPECT_TRUE(ImportedText::styleWords().contains("roman"));
    // Adding or removing a style word means changing this number as well.
    EXPECT_EQ(ImportedText::styleWords().size(), 16u);
}

} // namespace
