/*
 * Checks the text that describes a drawing to an assistant, and how references in the reply find
 * their way back to groups. Small builders make numbered ids, rectangular paths and whole
 * projects, which the tests pass to the scene functions and compare with literal results. Labels
 * such as G2 and M2 follow from the order of paths and models in the project, so the order in
 * which a test adds them is part of what it expects. Coordinates are millimetres throughout, even
 * where the job works in inches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssistantFixtures.h"
#include "QuarnCore/AI/AssistantScene.h"

using namespace quarn;
namespace scene = AssistantScene;

namespace {

// The first 24 characters are fixed and n fills the twelve digits after them, so a test can turn
// an id back into its number. n must not be negative: the minus sign is no hex digit, and the
// result of parse is dereferenced unchecked.
Uuid sceneID(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

// The corners run counter-clockwise from the lower left with Y up. The box of the path is r
// itself, so the boxes expected below can be read from the arguments.
VectorPath scenePath(int id, Rect2 r, std::optional<Uuid> group = std::nullopt, bool closed = true) {
    return VectorPath(sceneID(id), {r.minPoint(), {r.maxX, r.minY}, r.maxPoint(), {r.minX, r.maxY}}, closed, group);
}

// The sizes are millimetres whatever units says: a 24 × 16 inch job is passed as 609.6 × 406.4.
Project sceneProject(double width, double height, double thickness, std::vector<VectorPath> paths,
                     Units units = Units::millimeters) {
    Project p;
    p.job = assistantFixtures::job(width, height, thickness, units);
    p.paths = CowList<VectorPath>(std::move(paths));
    return p;
}

// A three-letter text and a loose rectangle.
Project oakSign() {
    // This one id ties together the letters' group, the text block and the annotation.
    const Uuid word = sceneID(100);
    Project p = sceneProject(600, 400, 18,
                             {scenePath(1, Rect2(50, 100, 110, 160), word), scenePath(2, Rect2(120, 100, 180, 160), word),
                              scenePath(3, Rect2(190, 100, 250, 160), word), scenePath(4, Rect2(20, 20, 580, 380))});
    TextBlock t;
    t.id = word;
    t.text = "OAK";
    p.textBlocks.set({t});
    p.annotations.set({GroupAnnotation{word, "Title", AssistantIntent::vcarve, "oak letters", std::nullopt}});
    return p;
}

TEST(AssistantScene, WorkedSummaryByteForByte) {
    const Project p = oakSign();
    const Project::IDSet selection{sceneID(4)};
    // The box 50–250 spans all three letters, and 560 × 360 is 580 − 20 by 380 − 20. The note "oak
    // letters" is not printed because the text takes its place, yet the group still carries it.
    EXPECT_EQ(scene::summary(p, selection),
              "DESIGN SUMMARY (mm, origin bottom-left, Y up)\n"
              "Material: 600 × 400 × 18 mm\n"
              "Groups (2):\n"
              "- G1: text “OAK”, 3 closed, box x 50–250 y 100–160, intent vcarve\n"
              "- G2: 1 closed, box x 20–580 y 20–380, SELECTED\n"
              "The user has selected G2 (box x 20–580 y 20–380). Focus modifications on the selection.\n"
              "Selected: 1 vector, 560 × 360 mm, ungrouped. pathRefs or ref \"selection\" targets exactly these "
              "vectors (they are grouped for you).");
    const auto groups = scene::groups(p, selection);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].id, sceneID(100));
    EXPECT_EQ(groups[0].pathIDs, (std::vector<Uuid>{sceneID(1), sceneID(2), sceneID(3)}));
    EXPECT_EQ(groups[0].note, "oak letters");
    EXPECT_EQ(groups[1].id, sceneID(4)); // a loose path is keyed by its own id
}

TEST(AssistantScene, InchMaterialLine) {
    // Dividing by 25.4 gives 24.00, 16.00 and, for the thickness, 0.7087, shown as 0.71.
    const Project p = sceneProject(609.6, 406.4, 18, {}, Units::inches);
    EXPECT_EQ(scene::summary(p, {}),
              "DESIGN SUMMARY (mm, origin bottom-left, Y up)\n"
              "Material: 609.6 × 406.4 × 18 mm (24.00 × 16.00 × 0.71 in; the user works in inches)\n"
              "The material is empty: nothing has been drawn yet.");
}

TEST(AssistantScene, EmptyDesignIsThreeLinesEvenWithModels) {
    Project p = sceneProject(300, 200, 18, {});
    PlacedModel m;
    m.frameID = sceneID(9);
    m.name = "Owl";
    m.depth = 5;
    p.models.set({m});
    EXPECT_EQ(scene::summary(p, {}), "DESIGN SUMMARY (mm, origin bottom-left, Y up)\nMaterial: 300 × 200 × 18 mm\n"
                                     "The material is empty: nothing has been drawn yet.");
}

// Splits the summary so that lines can be addressed by index: 0 heading, 1 material, 2 group
// count, 3 the first group.
std::vector<std::string> sceneSummaryLines(const Project& p, const Project::IDSet& selection) {
    std::vector<std::string> lines;
    std::string text = scene::summary(p, selection), line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // The summary has no final line feed, so its last line is still pending here. A line feed
    // added at the end would show up as one empty line more and fail the line counts.
    lines.push_back(line);
    return lines;
}

TEST(AssistantScene, GroupLines) {
    struct Row {
        const char* name;
        Project project;
        Project::IDSet selection;
        std::string expected; // the first group line
    };
    const Uuid g = sceneID(100);
    std::vector<Row> rows;
    // 12.25 is exact in binary and lies midway between 12.2 and 12.3. The expected 12.3 needs
    // halves rounded up, where printf's "%.1f" would round to the even digit and give 12.2.
    rows.push_back({"two open paths", sceneProject(300, 200, 18, {scenePath(1, Rect2(0, 0, 10, 10), g, false),
                                                                  scenePath(2, Rect2(5, 5, 20, 12.25), g, false)}),
                    {}, "- G1: 0 closed, 2 open, box x 0–20 y 0–12.3"});
    {
        // Paths with neither points nor a curve keep the empty scenePath.
        Project p = sceneProject(300, 200, 18, {VectorPath(sceneID(1), std::vector<Vec2>{}, true)});
        // With no point to take in, the box stays inverted, from +inf to -inf, and is printed that
        // way.
        rows.push_back({"empty bounds", p, {}, "- G1: 1 closed, box x inf–-inf y inf–-inf"});
    }
    {
        Project p = sceneProject(300, 200, 18, {scenePath(1, Rect2(0, 0, 10, 10), g)});
        TextBlock t;
        t.id = g;
        t.text = "The quick brown fox jumps over the lazy dog again";
        p.textBlocks.set({t});
        p.annotations.set({GroupAnnotation{g, "x", AssistantIntent::none, "never shown", std::nullopt}});
        // The cut counts 40 characters including the space after "lazy", and that space stays
        // inside the quotes. Each row holds its own copy of p, so p can be changed step by step
        // for the rows that follow.
        rows.push_back({"long text cut at 40, note hidden, intent none left out", p, {},
                        "- G1: text “The quick brown fox jumps over the lazy ”, 1 closed, box x 0–10 y 0–10"});
        t.text = "";
        p.textBlocks.set({t});
        // What hides the note is the presence of a text block, not its content: an empty text
        // still prints its quotes.
        rows.push_back({"present but empty text", p, {}, "- G1: text “”, 1 closed, box x 0–10 y 0–10"});
        p.textBlocks.set({});
        rows.push_back({"note without text", p, {}, "- G1: never shown, 1 closed, box x 0–10 y 0–10"});
        p.annotations.set({GroupAnnotation{g, "x", AssistantIntent::pocket, "", std::nullopt}});
        rows.push_back({"empty note", p, {}, "- G1: 1 closed, box x 0–10 y 0–10, intent pocket"});
    }
    {
        Project p = sceneProject(300, 200, 18, {scenePath(1, Rect2(0, 0, 10, 10), g), scenePath(2, Rect2(20, 0, 30, 10), g)});
        rows.push_back({"one selected path marks the whole group", p, {sceneID(2)},
                        "- G1: 2 closed, box x 0–30 y 0–10, SELECTED"});
        rows.push_back({"selected ids that match no path", p, {sceneID(77)}, "- G1: 2 closed, box x 0–30 y 0–10"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto lines = sceneSummaryLines(row.project, row.selection);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3], row.expected);
        // Heading, material, count and one group make four lines. A selection that hits a path
        // adds two, the sentence naming the group and the "Selected:" line; an id that matches
        // nothing adds none.
        const bool selected = row.expected.ends_with("SELECTED");
        EXPECT_EQ(lines.size(), selected ? 6u : 4u);
    }
}

TEST(AssistantScene, SixtyGroupLinesThenACount) {
    std::vector<VectorPath> paths;
    // Path i + 1 covers x from i to i + 1, one loose path per group. Sixty group lines fill
    // indexes 3 to 62 and the count of the rest follows at 63. Labels go on past the cut, so the
    // selected G61 is still named although it has no line of its own.
    for (int i = 0; i < 61; ++i) paths.push_back(scenePath(i + 1, Rect2(i, 0, i + 1, 1)));
    const Project p = sceneProject(300, 200, 18, paths);
    const auto lines = sceneSummaryLines(p, {sceneID(61)});
    EXPECT_EQ(lines[2], "Groups (61):");
    EXPECT_EQ(lines[62], "- G60: 1 closed, box x 59–60 y 0–1");
    EXPECT_EQ(lines[63], "- …and 1 more groups");
    ASSERT_EQ(lines.size(), 66u);
    EXPECT_EQ(lines[64], "The user has selected G61 (box x 60–61 y 0–1). Focus modifications on the selection.");
}

TEST(AssistantScene, SelectionLinePlaces) {
    const Uuid g1 = sceneID(100), g2 = sceneID(200);
    const Project p = sceneProject(300, 200, 18,
                                   {scenePath(1, Rect2(0, 0, 10, 10), g1), scenePath(2, Rect2(20, 0, 30, 10), g1),
                                    scenePath(3, Rect2(0, 50, 10, 60), g2), scenePath(4, Rect2(100, 100, 150, 120)),
                                    scenePath(5, Rect2(200, 100, 210, 120))});
    struct Row {
        Project::IDSet selection;
        std::optional<std::string> expected;
    };
    const std::string ending = ". pathRefs or ref \"selection\" targets exactly these vectors";
    // The size is that of the selected paths, not of their groups: path 2 alone gives 10 × 10,
    // while G1 is 30 wide. Paths 2 and 4 together span x 20–150 and y 0–120, hence 130 × 120. The
    // words about grouping appear once a loose path is among the selected ones, and a selection
    // that matches no path gives no line.
    const Row rows[]{
        {{}, std::nullopt},
        {{sceneID(99)}, std::nullopt},
        {{sceneID(2)}, "Selected: 1 vector, 10 × 10 mm, group G1" + ending + "."},
        {{sceneID(2), sceneID(4)},
         "Selected: 2 vectors, 130 × 120 mm, group G1 and 1 ungrouped" + ending + " (they are grouped for you)."},
        {{sceneID(1), sceneID(3)}, "Selected: 2 vectors, 10 × 60 mm, groups G1, G2" + ending + "."},
        {{sceneID(4), sceneID(5)}, "Selected: 2 vectors, 110 × 20 mm, ungrouped" + ending + " (they are grouped for you)."},
    };
    for (const Row& row : rows) EXPECT_EQ(scene::selectionLine(p, row.selection), row.expected);

    // Only the units change and the coordinates stay in millimetres, so 10 mm reads as 10 / 25.4 =
    // 0.39 in.
    Project inches = p;
    inches.job.units = Units::inches;
    EXPECT_EQ(scene::selectionLine(inches, {sceneID(2)}), "Selected: 1 vector, 0.39 × 0.39 in, group G1" + ending + ".");
}

TEST(AssistantScene, ModelsOnFrames) {
    const Uuid frameGroup = sceneID(300);
    Project p = sceneProject(300, 200, 18,
                             {scenePath(1, Rect2(0, 0, 10, 10)), scenePath(2, Rect2(50, 40, 170, 100), frameGroup),
                              scenePath(3, Rect2(60, 50, 80, 60), frameGroup)});
    PlacedModel owl, fox, lost;
    owl.frameID = sceneID(2);
    owl.name = "Owl carved in a very long name that goes past forty characters";
    owl.depth = 6.25;
    fox.frameID = sceneID(2);
    fox.name = "Fox";
    fox.depth = 3;
    lost.frameID = sceneID(50);
    lost.name = "Lost";
    // Models are numbered by their place in this list. The first has a frame that no path matches,
    // so it is left out of the results but still uses up M1; the other two become M2 and M3.
    p.models.set({lost, owl, fox});
    const auto groups = scene::groups(p, {});
    EXPECT_EQ(groups[1].modelLabel, "M2"); // the first model on the frame wins it
    // The group keeps the full name; the 40-character cut is made for the summary line.
    EXPECT_EQ(groups[1].modelName, owl.name);
    EXPECT_FALSE(groups[0].isModel());
    const auto models = scene::models(p, groups);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].label, "M2");
    EXPECT_EQ(models[1].label, "M3");
    EXPECT_EQ(models[1].group, groups[1]);
    EXPECT_EQ(std::hash<SceneModel>{}(models[1]), std::hash<SceneModel>{}(scene::models(p, groups)[1]));
    SceneGroup renamed = groups[1];
    renamed.modelName = "Fox";
    EXPECT_NE(std::hash<SceneGroup>{}(renamed), std::hash<SceneGroup>{}(groups[1]));
    const auto lines = sceneSummaryLines(p, {});
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], "- G2: 2 closed, box x 50–170 y 40–100, frame of 3D model M2");
    // Path 3 lies inside path 2, so the frame and its group share one box of 120 × 60. The depth
    // 6.25 again rounds its half up, to 6.3.
    EXPECT_EQ(lines[5], "Model M2: Owl carved in a very long name that goes 120 × 60 mm, 6.3 mm deep, frame G2");
    EXPECT_EQ(lines[6], "Model M3: Fox 120 × 60 mm, 3 mm deep, frame G2");
}

std::vector<SceneGroup> sceneReferenceGroups() {
    std::vector<SceneGroup> groups(4);
    for (int i = 0; i < 4; ++i) {
        groups[static_cast<std::size_t>(i)].id = sceneID(i + 1);
        groups[static_cast<std::size_t>(i)].label = "G" + std::to_string(i + 1);
    }
    groups[1].selected = true;
    groups[2].modelLabel = "M1";
    groups[3].label = "M1"; // a label always wins over a model label
    return groups;
}

TEST(AssistantScene, ReferencesResolveWithinTheShownList) {
    const auto groups = sceneReferenceGroups();
    struct Row {
        std::string reference;
        std::vector<Uuid> last;
        std::vector<int> expected; // 1-based positions in the list
    };
    const std::string id3 = sceneID(3).string();
    std::string lower3 = id3;
    for (char& c : lower3) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Labels and words match in any case, and blanks, tabs and no-break spaces around them are
    // dropped, but spaces inside are not. "last" picks the groups whose ids were passed in, in
    // list order, so {3, 1} gives {1, 3}; when none of those ids exists it falls back to the final
    // group. An id has to match without a blank in front.
    const Row rows[]{
        {"G2", {}, {2}},
        {"g2", {}, {2}},
        {" G2 ", {}, {2}},
        {"\tG2\xC2\xA0", {}, {2}}, // a tab and a no-break space around it
        {"G 2", {}, {}},
        {"G2\n", {}, {}}, // line feeds are not trimmed
        {"G9", {}, {}},
        {"all", {}, {1, 2, 3, 4}},
        {" ALL", {}, {1, 2, 3, 4}},
        {"Last", {}, {4}},
        {"last", {sceneID(99)}, {4}}, // ids of groups that no longer exist
        {"previous", {sceneID(3), sceneID(1)}, {1, 3}},
        {"selection", {}, {2}},
        {"Selected", {}, {2}},
        {"the model", {}, {3}},
        {"This 3D relief", {}, {3}},
        {"models", {}, {3}},
        {"the the model", {}, {}},
        {"the  model", {}, {}},
        {"M1", {}, {4}},
        {id3, {}, {3}},
        {lower3, {}, {3}},
        {" " + id3, {}, {}},
    };
    for (const Row& row : rows) {
        std::vector<int> got;
        // Skips the fixed 24 characters of sceneID; stoi reads the rest as decimal, leading zeros
        // included.
        for (const SceneGroup& g : scene::resolve(row.reference, groups, row.last))
            got.push_back(std::stoi(std::string(g.id.string().substr(24))));
        EXPECT_EQ(got, row.expected) << "“" << row.reference << "”";
    }
    // With no group named M1, "M1" names the group that frames model M1.
    auto framed = groups;
    // Drops the group that is labelled M1, which had hidden the model label of G3.
    framed.pop_back();
    ASSERT_EQ(scene::resolve("m1", framed, {}).size(), 1u);
    EXPECT_EQ(scene::resolve("m1", framed, {})[0].label, "G3");
    // Empty lists and nothing to find.
    EXPECT_TRUE(scene::resolve("all", {}, {}).empty());
    EXPECT_TRUE(scene::resolve("last", {}, {}).empty());
    // These two lines clear the only selected group and the only model frame. Both words must then
    // find nothing, with no fallback such as "last" has.
    framed[1].selected = false;
    framed[2].modelLabel.reset();
    EXPECT_TRUE(scene::resolve("selection", framed, {}).empty());
    EXPECT_TRUE(scene::resolve("the model", framed, {}).empty());
    EXPECT_TRUE(scene::resolve("G1", framed, {}).size() == 1);
}

TEST(AssistantScene, ReferenceWords) {
    for (const char* word : {"last", " Latest\t", "PREVIOUS"}) EXPECT_TRUE(scene::isLastRef(word)) << word;
    for (const char* word : {"the last", "lastly", "last one"}) EXPECT_FALSE(scene::isLastRef(word)) << word;
    // "the" may stand before "this" or "that", but no word may be doubled, and just one space may
    // separate two words. A name after the noun, as in "model M1", also fails.
    for (const char* word : {"the model", "This 3D relief", "models", "that placed model", "Model Frame", "the this model",
                             "3d models", "reliefs"})
        EXPECT_TRUE(scene::isModelRef(word)) << word;
    for (const char* word : {"the the model", "the  model", "a model", "model M1", "this that the model"})
        EXPECT_FALSE(scene::isModelRef(word)) << word;
}

} // namespace
