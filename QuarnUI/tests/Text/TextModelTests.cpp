/*
 * Runs text through the whole app model: blocks are added, edited, aligned and opened, and the
 * project, selection, undo history and toolpaths are read back. Drawn letters are ordinary paths
 * whose groupID is the block's id, so groupPaths(block.id) finds them again after each operation.
 * Most tests start with addSign, which leaves its block in the fixture and one step on the undo
 * stack, and the step counts below include that step.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "QuarnCore/Project/TextRelayout.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {
namespace {

using testing::boundsOf;
using testing::idsOf;
using testing::lettersOf;
using testing::straightBlock;
using testing::TextHarness;

// The angle of the affine map that carries `block`'s own straight letters onto the drawn ones.
double drawnAngleDegrees(const Project& p, const TextBlock& block) {
    // The fit pairs the block's own letters with the drawn ones, so the block passed in must hold
    // the text that is drawn now. Without a fit the result is NaN, which fails any EXPECT_NEAR.
    const auto fit = TextRelayout::bestFit(lettersOf(block), p.groupPaths(block.id));
    if (!fit) return std::nan("");
    // A rotation has its cosine in a and its sine in b: a quarter turn has a = 0 and b = 1, which
    // gives 90.
    return std::atan2(fit->transform.b, fit->transform.a) * 180 / std::numbers::pi;
}

// The reference m is bound from h, so h must stay declared before it.
struct TextModelTest : ::testing::Test {
    TextHarness h;
    AppModel& m = h.m();
    TextBlock block;

    // Straight text starts at its origin (the left end of its widest line), so
    // the Text sheet centres it by moving the origin half its width left.
    void addSign(const std::string& text) {
        // The width is measured at 25.4, straightBlock's default capital height; if the two
        // differ, the sign is no longer centred. A sign 60 wide on a job 200 wide gets its origin
        // at x = 100 - 30 = 70.
        const double width = TextGeometry::glyphs(text, TextGeometry::font("Helvetica", false, false, 25.4)).width;
        block = straightBlock(text, {m.document().project().job.width / 2 - width / 2, m.document().project().job.height / 2});
        m.texts().addText(block, lettersOf(block), std::nullopt, "Add text");
    }
};

TEST_F(TextModelTest, AddedTextIsOneSelectedGroupOnTheMaterialsCentre) {
    addSign("Text");
    const auto letters = m.document().project().groupPaths(block.id);
    ASSERT_EQ(letters.size(), 5u); // e keeps its counter as a second path
    EXPECT_EQ(m.editing().selection(), idsOf(letters));
    EXPECT_EQ(m.document().undoHistory(), std::vector<std::string>{"Add text"});
    ASSERT_TRUE(m.document().project().textBlock(block.id));
    const Rect2 b = boundsOf(letters);
    EXPECT_NEAR((b.minX + b.maxX) / 2, m.document().project().job.width / 2, 1.5); // side bearings differ a little
    // The flat top of the T is the highest point, a capital above the baseline.
    const double capital =
        boundsOf(TextGeometry::outlines("T", "Helvetica", false, false, 25.4, TextAlignment::left, {0, 0})).maxY;
    EXPECT_NEAR(b.maxY, m.document().project().job.height / 2 + capital, 1e-6);
}

// The toolpath is made from the letters as they stand before the edit, so afterwards its path list
// must have been rewritten to the new letters.
TEST_F(TextModelTest, AnEditFollowsTheRotatedLettersAndRequeuesTheirToolpathAtOnce) {
    addSign("Text");
    const Vec2 centre{m.document().project().job.width / 2, m.document().project().job.height / 2};
    m.editing().transformSelection(Transform2D::rotationAbout(std::numbers::pi / 6, centre), "Rotate");
    const std::vector<Uuid> oldLetters = [&] {
        std::vector<Uuid> ids;
        for (const VectorPath& p : m.document().project().groupPaths(block.id)) ids.push_back(p.id);
        return ids;
    }();
    const ToolpathSpec profile = testing::profileToolpath(m.document().project(), oldLetters);
    m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(profile); });
    EXPECT_FALSE(m.generation().computing().contains(profile.id));
    // Counted after the setup, so that the edit has to add exactly one step for its letters, block
    // and toolpath together.
    const std::size_t steps = m.document().undoStack().size();

    // This copy dates from before the rotation and knows nothing of it; the 30 degrees expected
    // below can only come from what the project holds.
    TextBlock edited = block;
    edited.text = "Sign";
    m.texts().updateText(edited);

    EXPECT_EQ(m.document().undoStack().size(), steps + 1);
    EXPECT_EQ(m.document().undoHistory().front(), "Edit text");
    EXPECT_EQ(m.document().project().textBlock(block.id)->text, "Sign");
    // Measured with the edited block, because the letters of "Text" would not match the drawn
    // "Sign".
    EXPECT_NEAR(drawnAngleDegrees(m.document().project(), edited), 30, 1e-6);
    const std::set<Uuid> newLetters = idsOf(m.document().project().groupPaths(block.id));
    EXPECT_EQ(m.editing().selection(), newLetters);
    const std::vector<Uuid>& cut = m.document().project().toolpaths->front().pathIDs;
    EXPECT_EQ(std::set<Uuid>(cut.begin(), cut.end()), newLetters);
    EXPECT_TRUE(m.generation().computing().contains(profile.id)); // not waiting for the automatic recalculation
}

TEST_F(TextModelTest, EditsThatGiveNoLettersKeepTheOldOnesAndRecordNothing) {
    addSign("Text");
    const Project before = m.document().project();
    // Neither string gives a letter path, one being empty and the other only spaces.
    for (const char* text : {"", "   "}) {
        TextBlock edited = block;
        edited.text = text;
        m.texts().updateText(edited);
        EXPECT_EQ(m.document().project(), before) << '"' << text << '"';
        EXPECT_EQ(m.document().undoStack().size(), 1u) << '"' << text << '"';
    }
    // Adding text of only spaces adds nothing.
    const TextBlock spaces = straightBlock("   ", {10, 10});
    // The letter list passed here is empty, which is the case under test.
    m.texts().addText(spaces, lettersOf(spaces), std::nullopt, "Add text");
    EXPECT_EQ(m.document().undoStack().size(), 1u);
    EXPECT_FALSE(m.document().project().textBlock(spaces.id));
}

TEST_F(TextModelTest, AddingTextAlongAPathThatGoesRemovesItInTheSameStep) {
    const VectorPath line(Uuid::random(), std::vector<Vec2>{{0, 50}, {200, 50}}, false);
    m.editing().addPaths({line}, false, "Draw");
    const ToolpathSpec profile = testing::profileToolpath(m.document().project(), {line.id});
    m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(profile); });
    TextBlock b = straightBlock("ON", {100, 50}, 10);
    // The block keeps the points themselves and no curveID, so its layout does not need the line
    // that is about to be removed.
    b.curvePoints = line.points();
    const auto letters = TextGeometry::letterPaths(*Texts::layout(b, nullptr), b.id);
    // The third argument names the path that goes. The toolpath cut only that line, so it stays in
    // the project with an empty path list.
    m.texts().addText(b, letters, line.id, "Text on curve");
    EXPECT_EQ(m.document().project().path(line.id), nullptr);
    EXPECT_TRUE(m.document().project().toolpaths->front().pathIDs.empty());
    EXPECT_EQ(m.document().undoHistory().front(), "Text on curve");
    // A single undo has to bring the line back and take the block away, which shows that both were
    // one step.
    m.document().undo();
    EXPECT_NE(m.document().project().path(line.id), nullptr);
    EXPECT_FALSE(m.document().project().textBlock(b.id));
}

TEST_F(TextModelTest, DrawnScaleAndWhetherAnEditRedrawsShapes) {
    addSign("Hi");
    const Vec2 centre{m.document().project().job.width / 2, m.document().project().job.height / 2};
    struct Case {
        const char* what;
        Transform2D transform;
        double scale;
    } cases[] = {
        {"moved", Transform2D::translation(13, -7), 1},
        {"rotated", Transform2D::rotationAbout(1.1, centre), 1},
        {"twice the size", Transform2D::scale(2, 2), 2},
    };
    // Each round selects the letters, transforms them and undoes that, so every case starts from
    // the sign as it was added.
    for (const Case& k : cases) {
        m.editing().setSelection(idsOf(m.document().project().groupPaths(block.id)));
        m.editing().transformSelection(k.transform, k.what);
        EXPECT_NEAR(m.texts().textDrawnScale(block.id), k.scale, 1e-6) << k.what;
        EXPECT_FALSE(m.texts().textEditRedrawsShapes(block.id)) << k.what;
        m.document().undo();
    }
    // A letter reshaped by hand: no affine map explains the drawing any more.
    m.document().mutate("Edit nodes", [&](Project& p) {
        // The callback returns false for the paths it leaves alone and true for those it changed.
        // In each path of the block one point rises by 5 while its neighbours stay.
        p.paths.modifyEach([&](VectorPath& v) {
            if (v.groupID != block.id) return false;
            v.modifyPoints([](std::vector<Vec2>& pts) { pts[pts.size() / 2].y += 5; });
            return true;
        });
    });
    EXPECT_TRUE(m.texts().textEditRedrawsShapes(block.id));
    // An id that belongs to no block reads as scale 1.
    EXPECT_EQ(m.texts().textDrawnScale(Uuid::random()), 1);
}

TEST_F(TextModelTest, AligningSeveralBlocksIsOneStepThatSelectsTheirLetters) {
    addSign("One");
    const TextBlock first = block;
    addSign("Two");
    // Cleared so that the selection checked at the end can only come from the alignment.
    m.editing().setSelection({});
    // The random id between the two blocks matches nothing and must not stop the second block from
    // being aligned.
    m.texts().setTextAlignment(TextAlignment::right, {first.id, Uuid::random(), block.id});
    EXPECT_EQ(m.document().undoHistory().front(), "Align text right");
    // Two added signs and one alignment.
    EXPECT_EQ(m.document().undoStack().size(), 3u);
    EXPECT_EQ(m.document().project().textBlock(first.id)->alignment, "right");
    EXPECT_EQ(m.document().project().textBlock(block.id)->alignment, "right");
    std::set<Uuid> all = idsOf(m.document().project().groupPaths(first.id));
    all.merge(idsOf(m.document().project().groupPaths(block.id)));
    EXPECT_EQ(m.editing().selection(), all);
}

TEST_F(TextModelTest, OpeningTheEditor) {
    addSign("Edit");
    const VectorPath plain = testing::rectanglePath(0, 0, 10, 10);
    // The sign's letters have to remain selected after this, since the lookup by plain.id below
    // falls back on the selection.
    m.editing().addPaths({plain}, false, "Draw");
    const Uuid letter = m.document().project().groupPaths(block.id).front().id;

    EXPECT_FALSE(m.editing().openForEditing(plain.id));
    EXPECT_FALSE(m.texts().textPlacement());
    // Not a letter: the first selected block.
    EXPECT_EQ(m.texts().editableTextBlock(plain.id)->id, block.id);
    m.editing().setSelection({plain.id});
    EXPECT_FALSE(m.texts().editableTextBlock(plain.id));

    // Only the rectangle is selected at this point, so opening by a letter's id must find the
    // block itself and then select its whole group.
    EXPECT_TRUE(m.editing().openForEditing(letter));
    ASSERT_TRUE(m.texts().textPlacement());
    EXPECT_EQ(m.texts().textPlacement()->editing, *m.document().project().textBlock(block.id));
    EXPECT_EQ(m.texts().textPlacement()->origin, block.origin);
    EXPECT_EQ(m.editing().selection(), idsOf(m.document().project().groupPaths(block.id)));
}

} // namespace
} // namespace quarn
