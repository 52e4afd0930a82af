/*
 * Turns intents on annotated groups, plus suggestions placed in the assistant's list, into
 * toolpath drafts and checks what comes out. Rows run against a fresh project and tool library,
 * add groups and suggestions, and then take one of two routes. The direct route reads the result
 * of toolpathDrafts; the other calls createToolpathsFromIntents, which writes a note to the chat
 * and queues the drafts for the single editor slot in the generation model. Groups, suggestions
 * and tools have to be in place before either call, because they are its input.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnTexturePlugin/TextureStrategy.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathDraft.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"

using namespace quarn;
using namespace quarn::testing;
using Intent = AssistantIntent;

namespace {

// Starts from the first default tool so that fields not set here keep usable values. The new id
// matters because copies of one default would otherwise share it inside the same library.
Tool draftTool(ToolType type, double diameter) {
    Tool t = Tool::defaults().front();
    t.id = Uuid::random();
    t.type = type;
    t.diameter = diameter;
    t.name = std::string(type.rawValue());
    t.materials.reset();
    return t;
}

// A 300 x 200 x 18 mm router job; groups are added with their intents.
struct DraftHarness : AssistantHarness {
    // Fixes the numbers the rows count on: with an 18 mm board a through cut is 18 deep and a 30
    // deep pocket is held to 18. The project is edited as a copy and takes effect only through
    // setProject.
    DraftHarness() : AssistantHarness(true, true) {
        Project p = app().document().project();
        p.job.units = Units::millimeters;
        p.job.width = 300;
        p.job.height = 200;
        p.job.thickness = 18;
        p.job.noRouter = false;
        // none() is a job without a laser, which differs from an unset value: the laser-only row
        // resets this field and still gets laser drafts.
        p.job.laser = JobLaser::none();
        app().document().setProject(p);
        app().stores().toolLibrary().setTools({draftTool(ToolType::endMill, 6), draftTool(ToolType::vBit, 12),
                                               draftTool(ToolType::ballNose, 3)});
    }
    // One square in a new group with the intent; returns the group id.
    Uuid group(Intent intent, double x = 10) {
        // Path and annotation are tied together only by the shared id, so both must be stored in
        // the same project. Rows pass x as 10, 50 or 90, which keeps the 20 wide squares apart.
        Project p = app().document().project();
        const Uuid id = Uuid::random();
        VectorPath path = rectanglePath(x, 10, 20, 20);
        path.groupID = id;
        p.paths.push_back(path);
        GroupAnnotation a;
        a.id = id;
        a.label = "G";
        a.intent = intent;
        p.annotations.mutate().push_back(a);
        app().document().setProject(p);
        return id;
    }
    // Ids come back in document order, which matters because the caller compares whole vectors.
    std::vector<Uuid> pathsOf(const Uuid& group) {
        std::vector<Uuid> out;
        for (const VectorPath& p : *app().document().project().paths)
            if (p.groupID == group) out.push_back(p.id);
        return out;
    }
    // Adds the suggestion directly, without a chat turn. An argument left out stays empty, so the
    // draft has to find that value by itself.
    void suggest(Intent intent, std::vector<Uuid> groups, std::optional<double> depth = std::nullopt,
                 std::optional<std::string> toolType = std::nullopt, std::optional<std::string> pattern = std::nullopt) {
        AssistantCommand::SuggestToolpath s;
        s.intent = intent;
        s.depth = depth;
        s.toolType = std::move(toolType);
        s.pattern = std::move(pattern);
        assistant().suggestions.push_back({s, std::move(groups), Uuid::random()});
    }
    // Reads the label from the registered strategy so that expected names follow it. The kind must
    // be registered, since the result is dereferenced unchecked.
    std::string label(const char* kind) { return app().plugins().toolpaths().strategy(ToolpathKind(kind))->label(); }
};

TEST(AssistantDrafts, EdgeCases) {
    struct Row {
        const char* name;
        // Returns void because a failing ASSERT leaves the enclosing function with a plain return.
        // It therefore ends one row, and the loop below goes on to the next.
        std::function<void(DraftHarness&)> check;
    };
    const std::vector<Row> rows = {
        {"three pocket sources make one draft",
         [](DraftHarness& h) {
             // Group c has no intent of its own and gets in only through the suggestion, while a
             // is named by both its annotation and the suggestion and must not appear twice.
             const Uuid a = h.group(Intent::pocket, 10), b = h.group(Intent::pocket, 50), c = h.group(Intent::none, 90);
             h.suggest(Intent::pocket, {c, a});
             const auto drafts = h.assistant().toolpathDrafts(nullptr);
             ASSERT_EQ(drafts.size(), 1u);
             EXPECT_EQ(drafts[0].kind, ToolpathKind::pocket);
             // The wanted order is a, b, c, as the groups were added, although the suggestion
             // names c first.
             std::vector<Uuid> want = h.pathsOf(a);
             for (const Uuid& id : h.pathsOf(b))
                 want.push_back(id);
             for (const Uuid& id : h.pathsOf(c))
                 want.push_back(id);
             EXPECT_EQ(drafts[0].pathIDs, want);
         }},
        {"numbers follow the project's profiles",
         [](DraftHarness& h) {
             Project p = h.app().document().project();
             for (int i = 0; i < 2; ++i) {
                 // Two existing profiles make the next number 2 + 1 = 3, and the second draft of
                 // the same batch takes 4, so drafts not yet saved count too.
                 ToolpathSpec s;
                 s.kind = ToolpathKind::profile;
                 p.toolpaths.mutate().push_back(s);
             }
             h.app().document().setProject(p);
             h.group(Intent::cutThrough, 10);
             h.group(Intent::onLine, 50);
             const auto drafts = h.assistant().toolpathDrafts(nullptr);
             ASSERT_EQ(drafts.size(), 2u);
             EXPECT_EQ(drafts[0].name, "AI " + h.label("profile") + " 3");
             EXPECT_EQ(drafts[1].name, "AI " + h.label("profile") + " 4");
             // Without a suggestion the intent alone decides: cutting through runs outside the
             // line at the full 18 mm, and on-line runs on it at 1 mm.
             EXPECT_EQ(drafts[0].side, ProfileSide::outside);
             EXPECT_EQ(drafts[0].cutDepth, 18);
             EXPECT_EQ(drafts[1].side, ProfileSide::on);
             EXPECT_EQ(drafts[1].cutDepth, 1.0);
         }},
        {"a ball nose suggestion takes the tapered ball nose",
         [](DraftHarness& h) {
             // Replaces the library so that it has no plain ball nose; the suggested type can then
             // be met only by the tapered one.
             h.app().stores().toolLibrary().setTools(
                 {draftTool(ToolType::endMill, 6), draftTool(ToolType::taperedBallNose, 3)});
             const Uuid g = h.group(Intent::pocket);
             h.suggest(Intent::pocket, {g}, std::nullopt, std::string("ballNose"));
             const auto drafts = h.assistant().toolpathDrafts(nullptr);
             ASSERT_EQ(drafts.size(), 1u);
             EXPECT_EQ(drafts[0].tool.type, ToolType::taperedBallNose);
         }},
        {"depths",
         [](DraftHarness& h) {
             const Uuid pocket = h.group(Intent::pocket, 10);
             const Uuid texture = h.group(Intent::texture, 50);
             // Both depths ask for too much: 30 in an 18 mm board comes back as 18, and the
             // texture's 12 comes back as 9, half the thickness.
             h.suggest(Intent::pocket, {pocket}, 30.0);
             h.suggest(Intent::texture, {texture}, 12.0, std::nullopt, std::string("waves"));
             // A relief group: a model framed by a path of the group.
             Project p = h.app().document().project();
             const Uuid relief = Uuid::random();
             VectorPath frame = rectanglePath(120, 10, 40, 40);
             frame.groupID = relief;
             p.paths.push_back(frame);
             p.annotations.mutate().push_back(GroupAnnotation{relief, "G3", Intent::reliefRough, "", std::nullopt});
             const auto png = HeightMap(1, 1, {0.f}).pngData().value();
             p.models = std::vector<PlacedModel>{PlacedModel(Uuid::random(), frame.id, png, 6, "m", false, std::nullopt)};
             // p was copied after the two group() calls, so storing it keeps their paths and
             // annotations. A copy taken before them would wipe both groups here.
             h.app().document().setProject(p);
             h.suggest(Intent::reliefRough, {relief}, 2.0);
             const auto drafts = h.assistant().toolpathDrafts(nullptr);
             ASSERT_EQ(drafts.size(), 3u);
             EXPECT_EQ(drafts[0].cutDepth, 18);
             EXPECT_EQ(drafts[1].kind.rawValue, std::string(TextureStrategy::kindID));
             // A texture keeps its depth among the strategy's parameters, so it is read by key and
             // not from cutDepth.
             EXPECT_EQ(drafts[1].parameters.doubleValue(TextureStrategy::depth), 9);
             EXPECT_EQ(drafts[1].parameters.stringValue(TextureStrategy::pattern), "waves");
             EXPECT_EQ(drafts[2].kind.rawValue, "3d-rough");
             // The suggested 2 mm must not reach a relief draft, whose group frames a model with a
             // depth of its own.
             EXPECT_NE(drafts[2].cutDepth, 2.0);
         }},
        {"inch on-line depth",
         [](DraftHarness& h) {
             Project p = h.app().document().project();
             p.job.units = Units::inches;
             h.app().document().setProject(p);
             h.group(Intent::onLine);
             const auto drafts = h.assistant().toolpathDrafts(nullptr);
             ASSERT_EQ(drafts.size(), 1u);
             // Depths stay in millimeters in an inch job: 0.04 in × 25.4 = 1.016 mm, in place of
             // the 1 mm used for a metric job.
             EXPECT_EQ(drafts[0].cutDepth, 1.016);
         }},
        {"laser-only job",
         [](DraftHarness& h) {
             Project p = h.app().document().project();
             p.job.noRouter = true;
             p.job.laser.reset();
             h.app().document().setProject(p);
             h.group(Intent::cutThrough, 10);
             h.group(Intent::onLine, 50);
             h.group(Intent::texture, 90);
             const auto drafts = h.assistant().toolpathDrafts(nullptr);
             // Three groups give two drafts, because the texture intent yields nothing when only a
             // laser is available.
             ASSERT_EQ(drafts.size(), 2u);
             EXPECT_EQ(drafts[0].kind.rawValue, "laser-cut");
             EXPECT_EQ(drafts[1].kind.rawValue, "laser-fill");
             EXPECT_EQ(drafts[1].parameters.stringValue(LaserEngraveStrategy::mode()), "line");
             // The harness library holds router bits only, so the laser tool is not one of them.
             EXPECT_TRUE(drafts[0].tool.isLaser());
         }},
        {"hasIntents",
         [](DraftHarness& h) {
             const Uuid g = h.group(Intent::pocket);
             AssistantChatItem reply;
             reply.kind = AssistantChatItem::Kind::assistant;
             reply.intentGroupIDs = {g};
             EXPECT_TRUE(h.assistant().hasIntents(reply));
             reply.streaming = true;
             EXPECT_FALSE(h.assistant().hasIntents(reply));
             reply.streaming = false;
             Project p = h.app().document().project();
             // Removes the paths but leaves the annotations, which shows that an intent counts
             // only while its group still has something on the material.
             p.paths = CowList<VectorPath>();
             h.app().document().setProject(p);
             EXPECT_FALSE(h.assistant().hasIntents(reply));
         }},
        {"drafts wait while the editor is open",
         [](DraftHarness& h) {
             h.group(Intent::cutThrough, 10);
             h.group(Intent::pocket, 50);
             // An occupied slot stands for the open editor. The new drafts must leave "Mine"
             // alone, so both wait in the queue.
             ToolpathDraft open;
             open.spec.name = "Mine";
             h.app().generation().setToolpathDraft(open);
             h.assistant().createToolpathsFromIntents(nullptr);
             EXPECT_EQ(h.app().generation().toolpathDraft()->spec.name, "Mine");
             ASSERT_EQ(h.assistant().draftQueue.size(), 2u);
             EXPECT_EQ(h.assistant().items().back().text,
                       "Review 2 toolpath drafts: AI " + h.label("profile") + " 1, AI " + h.label("pocket") +
                           " 1. Nothing is cut or saved until you confirm each one.");
             h.app().generation().setToolpathDraft(std::nullopt);
             // Moves the front of the queue into the freed slot: the profile is shown and the
             // pocket stays, so the queue goes from 2 to 1.
             h.assistant().presentNextDraft();
             EXPECT_EQ(h.app().generation().toolpathDraft()->spec.name, "AI " + h.label("profile") + " 1");
             EXPECT_TRUE(h.app().generation().toolpathDraft()->isNew);
             EXPECT_EQ(h.assistant().draftQueue.size(), 1u);
         }},
        {"the notes when nothing can be drafted",
         [](DraftHarness& h) {
             h.assistant().createToolpathsFromIntents(nullptr);
             EXPECT_EQ(h.assistant().items().back().text, "No AI groups with a machining intent are on the material.");
             h.group(Intent::pocket);
             // The pocket group gets past the first note, which leaves the empty library as the
             // thing to report.
             h.app().stores().toolLibrary().setTools({});
             h.assistant().createToolpathsFromIntents(nullptr);
             EXPECT_EQ(h.assistant().items().back().text, "The Tool Library is empty; add a bit first.");
         }},
        {"one draft is named in the singular",
         [](DraftHarness& h) {
             h.group(Intent::vcarve);
             h.assistant().createToolpathsFromIntents(nullptr);
             EXPECT_EQ(h.assistant().items().back().text,
                       "Review 1 toolpath draft: AI " + h.label("vcarve") +
                           " 1. Nothing is cut or saved until you confirm each one.");
             // With the editor free the draft is shown at once, without a call to
             // presentNextDraft. The V bit is picked although an end mill comes first in the
             // library.
             EXPECT_EQ(h.app().generation().toolpathDraft()->spec.tool.type, ToolType::vBit);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new harness for each row keeps groups, tools and queued drafts from leaking into the
        // next.
        DraftHarness h;
        row.check(h);
    }
}

} // namespace
