/*
 * Tests live arrays, whose copies the document makes again whenever their source or settings
 * change. Most tests go the same way: a text block holding "{Name}" is filled from a list field,
 * beginArray makes a draft from the selection, previewArray shows it without touching the
 * document, and commitArray stores it. Two of the longer tests compare the copies in the document
 * with copies made again from an empty cache, so nothing stale can pass. The last tests take the
 * summary's wording, the layout cache and the renderer on their own. Counts in summaries include
 * the original, while copyCount() leaves it out.
 */
#include <bit>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnUI/model/ArrayLayoutCache.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {
namespace {

using testing::boundsOf;
using testing::idsOf;
using testing::lettersOf;
using testing::straightBlock;
using testing::TextHarness;

// The setup shared by the live array tests. The field has to be in the document before the text is
// added, since the letters are drawn from the field's current value.
struct LiveArrayTest : ::testing::Test {
    TextHarness h;
    AppModel& m = h.m();
    TextBlock block;

    // A name tag whose text is the next name of a list.
    void addNameTag(std::int64_t position) {
        JobField names;
        names.name = "Name";
        names.kind = JobField::Kind::list;
        names.values = "Ann,Bob,Cy,Dee,Eve,Flo";
        names.position = position;
        m.document().mutate("Job fields", [&](Project& p) { p.jobFields.mutate().push_back(names); });
        block = straightBlock("{Name}", {20, 150}, 10, "left");
        // The letters come from a copy holding the filled-in name, while the block that is stored
        // keeps "{Name}". At position 0 the document thus shows "Ann", and each array copy can
        // still take a name of its own.
        TextBlock shown = block;
        shown.text = TextFields::substitute(block.text, m.fields().fieldValues(m.document().project()));
        m.texts().addText(block, lettersOf(shown), std::nullopt, "Add text");
        QCoreApplication::processEvents();
    }
    // A name tag over `values`, shown as the Text sheet stores it, so the
    // copies' letters stand as laid out.
    void addShownNameTag(const std::string& values) {
        JobField names;
        names.name = "Name";
        names.kind = JobField::Kind::list;
        names.values = values;
        m.document().mutate("Job fields", [&](Project& p) { p.jobFields.mutate().push_back(names); });
        block = straightBlock("{Name}", {20, 150}, 10, "left");
        // Here the filled-in text is kept in the block itself, next to its "{Name}" pattern, so
        // the stored block and its letters agree.
        block.renderedText = TextFields::substitute(block.text, m.fields().fieldValues(m.document().project()));
        m.texts().addText(block, lettersOf(block), std::nullopt, "Add text");
    }
    // The Array sheet's draft for the name tag, or its array, as one row.
    Arrays::ArrayDraft rowOf(std::int64_t columns) {
        // The letters are selected first because beginArray works from the selection: the first
        // call gives a new draft, and calls after a commit reopen the array. One row of 4 columns
        // means the original and 3 copies. The other settings, such as the gap, stay as the draft
        // had them.
        m.editing().setSelection(idsOf(m.document().project().groupPaths(block.id)));
        m.arrays().beginArray();
        Arrays::ArrayDraft draft = *m.arrays().arrayDraft();
        draft.settings.layout = ArrayLayoutKind::grid;
        draft.settings.rows = 1;
        draft.settings.columns = columns;
        return draft;
    }
    // Points into the document's own list, so use the result before the next change to the
    // document. It is null when no array has the id.
    const PathArray* array(const Uuid& id) const {
        for (const PathArray& a : *m.document().project().arrays)
            if (a.id() == id) return &a;
        return nullptr;
    }
};

// The six names start at position 0 and fill two rows of three exactly, so no name is used twice
// and the list does not run short.
TEST_F(LiveArrayTest, AGridOfANameTagGivesSixDifferentCopiesInOneStep) {
    addNameTag(0);
    m.arrays().beginArray();
    ASSERT_TRUE(m.arrays().arrayDraft());
    const Arrays::ArrayDraft draft = *m.arrays().arrayDraft();
    EXPECT_TRUE(draft.isNew);
    EXPECT_EQ(draft.settings, ArraySettings{}); // 2 rows of 3, nothing remembered yet

    const auto summary = m.arrays().previewArray(draft);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->layout, 6);
    EXPECT_EQ(summary->headline(false), "6 copies");
    ASSERT_TRUE(m.arrays().arrayPreview());
    EXPECT_FALSE(m.arrays().arrayPreview()->paths.empty());
    // Taken after the preview, so the single step counted below belongs to the commit.
    const std::size_t undo = m.document().undoStack().size();
    EXPECT_TRUE(m.document().project().arrays->empty()); // the preview changes no document

    m.arrays().commitArray(draft);
    EXPECT_FALSE(m.arrays().arrayPreview());
    EXPECT_EQ(m.document().undoStack().size(), undo + 1);
    EXPECT_EQ(m.document().undoHistory().front(), "Array");
    EXPECT_EQ(m.editing().selection(), idsOf(m.document().project().groupPaths(block.id)));
    const PathArray* a = array(draft.arrayID);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->copyCount(), 5);
    // Each place shows another name, so each outline differs from every other.
    std::set<double> widths;
    // Widths are rounded to a millionth, so that the tiny rounding errors of a moved copy do not
    // make two equal outlines count as different.
    auto width = [](const std::vector<VectorPath>& v) {
        const Rect2 b = boundsOf(v);
        return std::round((b.maxX - b.minX) * 1e6);
    };
    // The original goes in with its 5 copies; six entries in the set mean that no two places show
    // the same width.
    widths.insert(width(m.document().project().groupPaths(block.id)));
    for (const Uuid& g : a->copyGroupIDs()) {
        const auto copy = m.document().project().groupPaths(g);
        ASSERT_FALSE(copy.empty());
        widths.insert(width(copy));
    }
    EXPECT_EQ(widths.size(), 6u);
    // The committed settings are remembered for later arrays.
    EXPECT_EQ(m.arrays().lastArraySettings(), draft.settings);
}

// The preview keeps each copy unmoved with its move; placed, every copy is
// the one Create stores, point for point, turned copies included.
TEST_F(LiveArrayTest, ThePreviewPlacesEveryCopyAsCreateStoresIt) {
    addNameTag(0);
    // A plain rectangle joins the name tag, so the sources hold both text that is laid out for
    // each copy and a shape that is simply repeated.
    m.editing().addPaths({testing::rectanglePath(60, 150, 8, 4)}, false, "Draw");
    Project::IDSet all;
    for (const VectorPath& p : m.document().project().paths) all.insert(p.id);
    for (const ArrayLayoutKind layout : {ArrayLayoutKind::grid, ArrayLayoutKind::circle}) {
        SCOPED_TRACE(static_cast<int>(layout));
        m.editing().setSelection(all);
        m.arrays().beginArray();
        ASSERT_TRUE(m.arrays().arrayDraft());
        Arrays::ArrayDraft draft = *m.arrays().arrayDraft();
        draft.settings.layout = layout;
        draft.settings.faceCentre = true;
        draft.settings.count = 5;
        ASSERT_TRUE(m.arrays().previewArray(draft));
        // The placed paths are copied out by id because the commit ends the preview, and the
        // reference below must not be used after that.
        std::map<Uuid, VectorPath> shown;
        const Arrays::ArrayPreview& preview = *m.arrays().arrayPreview();
        for (std::size_t i = 0; i < preview.paths.size(); ++i) shown.emplace(preview.paths[i].id, preview.placed(i));
        // At least one move has to differ from the identity; otherwise the comparison would say
        // nothing about placing.
        EXPECT_TRUE(std::any_of(preview.moves.begin(), preview.moves.end(),
                                [](const Transform2D& t) { return t != Transform2D::identity; }));
        m.arrays().commitArray(draft);
        const PathArray* made = array(draft.arrayID);
        ASSERT_NE(made, nullptr);
        const std::set<Uuid> groups(made->copyGroupIDs().begin(), made->copyGroupIDs().end());
        std::size_t copies = 0;
        for (const VectorPath& p : m.document().project().paths) {
            // Sources and other paths are passed over; what remains belongs to one of the array's
            // copy groups.
            if (!p.groupID || !groups.contains(*p.groupID)) continue;
            ++copies;
            // The preview and the commit have to give a copy's path the same id, or the lookup
            // fails here.
            const auto it = shown.find(p.id);
            ASSERT_NE(it, shown.end());
            EXPECT_EQ(it->second, p);
            EXPECT_EQ(it->second.curve(), p.curve());
        }
        // Each stored copy path was found in the preview, so equal counts also rule out a preview
        // path that was not stored.
        EXPECT_EQ(copies, shown.size());
        // Takes the array away again, so the second layout starts from the same sources.
        m.document().undo();
    }
}

// Starting at position 2 leaves Cy, Dee, Eve and Flo, so 4 of the 6 places can be filled. The
// summary gives both numbers, and the note about the short run is still there after the commit.
TEST_F(LiveArrayTest, AListRunningShortLimitsTheCopiesAndSaysSo) {
    addNameTag(2);
    m.arrays().beginArray();
    const auto summary = m.arrays().previewArray(*m.arrays().arrayDraft());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->made, 4);
    EXPECT_EQ(summary->headline(false), "4 copies (the layout holds 6)");
    EXPECT_EQ(summary->shortRun, std::optional<std::string>("4 Name values left \u2014 this run cuts 4."));
    ASSERT_TRUE(summary->split);
    m.arrays().commitArray(*m.arrays().arrayDraft());
    ASSERT_EQ(m.arrays().arrayShortRunNotes().size(), 1u);
    EXPECT_EQ(m.arrays().runCopiesByField().begin()->second, 4);
}

// Only the record that ties the copies to their source goes away, so the number of paths stays the
// same and one undo restores the link.
TEST_F(LiveArrayTest, BreakApartKeepsTheCopiesAndUndoBringsTheRecordBack) {
    addNameTag(0);
    m.arrays().beginArray();
    m.arrays().commitArray(*m.arrays().arrayDraft());
    const std::size_t paths = m.document().project().paths.size();
    // The commit leaves the source selected, which is how breakApartSelectedArray knows the array
    // it is to work on.
    ASSERT_NE(m.arrays().selectedArray(), std::nullopt);
    m.arrays().breakApartSelectedArray();
    EXPECT_TRUE(m.document().project().arrays->empty());
    EXPECT_EQ(m.document().project().paths.size(), paths);
    EXPECT_EQ(m.document().undoHistory().front(), "Break Apart");
    m.document().undo();
    EXPECT_EQ(m.document().project().arrays->size(), 1u);
}

TEST_F(LiveArrayTest, CancellingThePreviewLeavesNothing) {
    addNameTag(0);
    m.arrays().beginArray();
    // Taken after beginArray, so the comparison covers just the preview and its cancelling with
    // nullopt.
    const Project before = m.document().project();
    m.arrays().previewArray(*m.arrays().arrayDraft());
    m.arrays().previewArray(std::nullopt);
    EXPECT_FALSE(m.arrays().arrayPreview());
    EXPECT_EQ(m.document().project(), before);
}

TEST_F(LiveArrayTest, ATurnedNameTagsCopiesStandTurnedBesideIt) {
    addNameTag(0);
    const Rect2 laid = boundsOf(m.document().project().groupPaths(block.id));
    m.editing().setSelection(idsOf(m.document().project().groupPaths(block.id)));
    // A quarter turn about the middle of the text's own bounds, so the tag turns where it stands.
    m.editing().transformSelection(Transform2D::rotationAbout(std::numbers::pi / 2, {(laid.minX + laid.maxX) / 2, (laid.minY + laid.maxY) / 2}), "Rotate");
    const Rect2 source = boundsOf(m.document().project().groupPaths(block.id));
    // The checks on the copy mean something only if the turned source is taller than it is wide.
    ASSERT_GT(source.height(), source.width());
    m.arrays().beginArray();
    Arrays::ArrayDraft draft = *m.arrays().arrayDraft();
    draft.settings.layout = ArrayLayoutKind::grid;
    draft.settings.rows = 1;
    draft.settings.columns = 2;
    draft.settings.gapX = 5;
    ASSERT_TRUE(m.arrays().previewArray(draft));
    std::vector<VectorPath> copy;
    // The source's own group is left out, so the bounds measured below are those of the copy
    // alone.
    for (std::size_t i = 0; i < m.arrays().arrayPreview()->paths.size(); ++i)
        if (const VectorPath p = m.arrays().arrayPreview()->placed(i); p.groupID != block.id) copy.push_back(p);
    ASSERT_FALSE(copy.empty());
    const Rect2 placed = boundsOf(copy);
    // "Bob" stands turned like "Ann", one gap to the right on the same line.
    EXPECT_GT(placed.height(), placed.width());
    EXPECT_GT(placed.minX, source.maxX);
    // With a gap of 5 the copy starts beyond the source's right edge but no more than 5 away; the
    // 1e-6 allows for rounding.
    EXPECT_LT(placed.minX, source.maxX + 5 + 1e-6);
    // The two height ranges overlap, which is what standing on the same line comes down to here.
    EXPECT_LT(placed.minY, source.maxY);
    EXPECT_GT(placed.maxY, source.minY);
    m.arrays().commitArray(draft);
    const PathArray* a = array(draft.arrayID);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->copyCount(), 1);
    EXPECT_EQ(m.document().project().groupPaths(a->copyGroupIDs().front()), copy) << "the preview shows what is made";
}

// There are 1100 different texts for the 11 × 100 places. That is more than the 1024 entries a new
// cache keeps, so the second preview can find each one only if the cache made room for them during
// the first.
TEST_F(LiveArrayTest, ALayoutPastTheCacheMinimumLaysEachTextOutOnceOverKeystrokes) {
    JobField names;
    names.name = "Name";
    names.kind = JobField::Kind::list;
    // Builds "0,1,2" and so on up to 1099, with a comma before each value but the first. The first
    // value is "0", which is why the source's letters are drawn from that text.
    for (int i = 0; i < 1100; ++i) names.values += (i ? "," : "") + std::to_string(i);
    m.document().mutate("Job fields", [&](Project& p) { p.jobFields.mutate().push_back(names); });
    block = straightBlock("{Name}", {20, 150}, 2, "left");
    TextBlock shown = block;
    shown.text = "0";
    m.texts().addText(block, lettersOf(shown), std::nullopt, "Add text");
    m.editing().setSelection(idsOf(m.document().project().groupPaths(block.id)));
    m.arrays().beginArray();
    Arrays::ArrayDraft draft = *m.arrays().arrayDraft();
    draft.settings.layout = ArrayLayoutKind::grid;
    draft.settings.rows = 11;
    draft.settings.columns = 100;
    const auto opened = m.arrays().previewArray(draft);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->made, 1100);
    const std::size_t misses = m.arrays().arrayLayouts().misses;
    // A wider gap changes where the copies stand but not what they read, so the number of misses
    // must stay put.
    draft.settings.gapX = 7;
    ASSERT_TRUE(m.arrays().previewArray(draft));
    EXPECT_EQ(m.arrays().arrayLayouts().misses, misses) << "a keystroke that only moves copies lays nothing out";
}

// Each copy's letters to the bit, points and curves, in the order the copies stand.
std::vector<std::vector<std::uint64_t>> copyGeometry(const Project& p, const PathArray& a) {
    std::vector<std::vector<std::uint64_t>> out;
    // One list is made for each copy. The reference into out holds only until the next
    // emplace_back, which may move the lists, so both it and put are made again in every round.
    for (const Uuid& g : a.copyGroupIDs()) {
        std::vector<std::uint64_t>& bits = out.emplace_back();
        auto put = [&bits](Vec2 q) {
            // The bits are compared and not the values, so even a difference in the last place, or
            // 0.0 against -0.0, counts as a change.
            bits.push_back(std::bit_cast<std::uint64_t>(q.x));
            bits.push_back(std::bit_cast<std::uint64_t>(q.y));
        };
        for (const VectorPath& v : p.groupPaths(g)) {
            for (const Vec2& q : v.points()) put(q);
            // A path without a curve adds its points alone. One with a curve adds its start point
            // and then three points for each segment.
            if (!v.curve()) continue;
            put(v.curve()->start);
            for (const PathSegment& s : v.curve()->segments) {
                put(s.c1);
                put(s.c2);
                put(s.to);
            }
        }
    }
    return out;
}

// Letters laid out for earlier keystrokes, and copies made for them, serve
// the next keystroke only where they are the same: after typing into a live
// array's source every copy is the copy made afresh, with nothing kept, for
// the text as it now stands, and copies of other names keep letters of their own.
TEST_F(LiveArrayTest, TypingIntoTheSourceGivesEveryCopyTheLettersItsOwnTextHas) {
    // In a row of four the source shows Ann and the copies show Bob, Ann and Bo. One name thus
    // comes back in a copy, and "Bo" begins like "Bob", two cases where kept letters could be
    // mixed up.
    addShownNameTag("Ann,Bob,Ann,Bo");
    m.arrays().commitArray(rowOf(4));
    // The texts get longer, shorter and longer again, and the 7 stands first after a 1 and then
    // straight after the space, so a kept letter is wanted again in another place.
    for (const char* text : {"{Name} 1", "{Name} 17", "{Name} 7", "{Name} 7 a"}) {
        TextBlock typed = m.document().project().textBlocks->front();
        typed.text = text;
        m.texts().updateText(typed);
    }
    ASSERT_EQ(m.document().project().arrays->size(), 1u);
    const PathArray& a = m.document().project().arrays->front();
    ASSERT_EQ(a.copyCount(), 3);
    // Without a hit no letter was reused, and the comparison below would say nothing about reuse.
    EXPECT_GT(m.arrays().arrayLayouts().letters.hits, 0u);
    const auto typed = copyGeometry(m.document().project(), a);

    // The same design with its copies taken away and made again from nothing.
    Project afresh = m.document().project();
    // Works on a copy of the project, so the live document stays as the typing left it.
    afresh.removeArrayCopies(afresh.arrays->front());
    ArrayLayoutCache nothingKept;
    afresh.regenerateArrays(m.fields().fieldValues(afresh), Arrays::arrayRenderer(afresh, nothingKept));
    EXPECT_EQ(typed, copyGeometry(afresh, afresh.arrays->front()));

    // Bob, Ann and Bo each keep letters of their own.
    ASSERT_EQ(typed.size(), 3u);
    // The lists follow the copies: Bob, Ann, Bo. The last check compares the amount of outline
    // data, which differs between Ann and Bo.
    EXPECT_NE(typed[0], typed[1]);
    EXPECT_NE(typed[0], typed[2]);
    EXPECT_NE(typed[1].size(), typed[2].size());
}

// Copies written over where they stand must read as copies taken out and
// made again from nothing: order, ids, layers, geometry and the toolpath's
// list. Over keystrokes that keep and change each copy's number of letters,
// a changed count, a path drawn after the copies, undo and redo; and undo and
// redo give back the very design each step had.
TEST_F(LiveArrayTest, CopiesKeptAcrossEditsReadAsCopiesMadeFromNothing) {
    // Eight names are enough for the widest row used below, six columns, so no step is cut short
    // by the list.
    addShownNameTag("Ann,Bob,Cy,Dee,Eve,Flo,Gus,Hal");
    std::vector<Uuid> letters;
    for (const VectorPath& v : m.document().project().groupPaths(block.id)) letters.push_back(v.id);
    // The toolpath is made over the source letters before the array exists. The commit and each
    // later edit therefore have to put the copies' paths on its list as well.
    const ToolpathSpec profile = testing::profileToolpath(m.document().project(), letters);
    m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(profile); });
    Arrays::ArrayDraft draft = rowOf(4);
    m.arrays().commitArray(draft);

    // Takes the copies out of a duplicate of the live project, makes them again with an empty
    // cache, and compares the two. A failed ASSERT leaves this lambda alone, and the test goes on
    // with its next step.
    auto matchesAfresh = [&](const std::string& step) {
        SCOPED_TRACE(step);
        const Project& live = m.document().project();
        ASSERT_EQ(live.arrays->size(), 1u);
        Project afresh = live;
        afresh.removeArrayCopies(afresh.arrays->front());
        ArrayLayoutCache nothingKept;
        afresh.regenerateArrays(m.fields().fieldValues(afresh), Arrays::arrayRenderer(afresh, nothingKept));
        // Guards against both sides agreeing because neither has a copy.
        EXPECT_GT(live.arrays->front().copyCount(), 0);
        EXPECT_EQ(live.arrays->front().copyCount(), afresh.arrays->front().copyCount());
        // Compares the whole list of paths, so the order counts as well as the content.
        EXPECT_EQ(live.paths->vector(), afresh.paths->vector());
        ASSERT_EQ(live.toolpaths->size(), 1u);
        EXPECT_EQ(live.toolpaths->front().pathIDs, afresh.toolpaths->front().pathIDs);
        // More paths than the source has letters means the toolpath does hold paths of the copies.
        EXPECT_GT(live.toolpaths->front().pathIDs.size(), letters.size());
        // The canvas's set of copies follows the copies.
        EXPECT_EQ(m.document().arrayCopyPathIDs(), live.arrayCopyPathIDs());
    };
    auto type = [&](const std::string& text) {
        // Starts from the block as the document holds it now, not from the fixture's block, which
        // is left as it was when first added.
        TextBlock typed = *m.document().project().textBlock(block.id);
        typed.text = text;
        m.texts().updateText(typed);
    };
    // The design each step left, its change log aside.
    std::vector<std::pair<std::string, Project>> steps;
    // Checks the design and then keeps it, so steps[i] is the design after step i. The undo loop
    // at the end relies on this, with one undo step for each of the last five records.
    auto record = [&](const std::string& step) {
        matchesAfresh(step);
        steps.emplace_back(step, m.document().project());
    };
    auto sameDesign = [](Project a, const Project& b) {
        // The first project is passed by value, so its log can be overwritten without harm to the
        // caller's.
        a.changeLog = b.changeLog;
        return a == b;
    };

    record("committed");
    // " o" to " e" keeps the number of letters, " oc" adds one and " c" takes one away. The
    // repeated " c" changes nothing, and the line breaks move letters to further lines.
    for (const char* text : {"{Name} o", "{Name} e", "{Name} oc", "{Name} c", "{Name} c", "{Name}", "{Name}\noc",
                             "{Name}\noc\ne", "{Name}"}) {
        type(text);
        record(text);
    }
    // The same letters moved: each copy's letters as before, its move not.
    draft = rowOf(4);
    draft.settings.gapX += 3;
    m.arrays().commitArray(draft);
    record("a wider gap");
    type("{Name} o");
    record("{Name} o, a wider gap");
    // The same letters and moves on another layer.
    const Uuid layer = Uuid::random();
    m.document().mutate("Layer", [&](Project& p) {
        Layer other;
        other.id = layer;
        other.name = "Other";
        p.layers.mutate().push_back(other);
        // Only the source's letters are moved to the new layer; the copies have to follow by
        // themselves.
        for (std::size_t i = 0; i < p.paths.size(); ++i)
            if (p.paths[i].groupID == block.id) p.paths.mutableAt(i).layerID = layer;
    });
    record("the source on another layer");
    // The last path in the list is a copy's letter at this point, so its layer shows that the
    // copies took over the source's.
    EXPECT_EQ(m.document().project().paths->back().layerID, layer);
    draft = rowOf(6);
    ASSERT_FALSE(draft.isNew);
    m.arrays().commitArray(draft);
    record("six columns");
    type("{Name} x");
    record("{Name} x, six columns");
    // From here on the copies are no longer at the end of the list, so an edit has to put them
    // back where they stood and not add them after this path.
    m.editing().addPaths({VectorPath(Uuid::random(), {{400, 400}, {410, 400}, {410, 410}}, true)}, false);
    record("a path after the copies");
    type("{Name} xy");
    record("{Name} xy, a path after the copies");
    // Reuses the six-column draft, so this takes the row from 5 copies down to 1.
    draft.settings.columns = 2;
    m.arrays().commitArray(draft);
    record("two columns");
    type("{Name} z");
    record("{Name} z, two columns");

    // With 19 records this undoes steps 18 down to 14. Each undo has to bring back the design
    // recorded one step earlier, and the last one lands on "six columns".
    for (std::size_t undone = steps.size() - 1; undone > steps.size() - 6; --undone) {
        m.document().undo();
        matchesAfresh("undo " + steps[undone].first);
        EXPECT_TRUE(sameDesign(m.document().project(), steps[undone - 1].second)) << "undo " << steps[undone].first;
    }
    // Begins at the step undone last, so the five redos go through the same records forwards.
    for (std::size_t redone = steps.size() - 5; redone < steps.size(); ++redone) {
        m.document().redo();
        matchesAfresh("redo " + steps[redone].first);
        EXPECT_TRUE(sameDesign(m.document().project(), steps[redone].second)) << "redo " << steps[redone].first;
    }
}

TEST_F(LiveArrayTest, AnArrayPastTheCopyCapSaysHowManyItMakes) {
    // 200 small squares in a 100 x 100 grid would make 2,000,000 copy paths.
    Project p;
    std::vector<Uuid> ids;
    // Each square is 0.005 wide and they start 0.01 apart, so they lie side by side without
    // touching.
    for (int i = 0; i < 200; ++i) {
        const VectorPath r = testing::rectanglePath(i * 0.01, 0, 0.005, 0.005);
        p.paths.push_back(r);
        ids.push_back(r.id);
    }
    ArraySettings s;
    s.rows = 100;
    s.columns = 100;
    const PathArray a(Uuid::random(), {}, ids, s, 0);
    const Arrays::ArraySummary summary = Arrays::arraySummary(p, a);
    EXPECT_EQ(summary.layout, 10'000);
    // The original and 5,000 copies: 5,000 × 200 squares are 1,000,000 copy paths, half of what
    // the full layout would need.
    EXPECT_EQ(summary.made, 5'001);
    EXPECT_EQ(summary.headline(false), "5001 copies (the layout holds 10000)");
}

// When made equals layout the number stands alone, and otherwise the layout's size is added. The
// fill flag adds the word "fit", and a single place reads as only the original.
TEST(ArrayHeadline, Wording) {
    struct Case {
        std::int64_t made, layout;
        bool fill;
        const char* text;
    } cases[] = {
        {6, 6, false, "6 copies"},
        {12, 20, true, "12 copies fit (the layout holds 20)"},
        {1, 6, false, "Only the original fits."},
        {4, 6, false, "4 copies (the layout holds 6)"},
    };
    for (const Case& c : cases) {
        Arrays::ArraySummary s;
        s.made = c.made;
        s.layout = c.layout;
        EXPECT_EQ(s.headline(c.fill), c.text);
    }
}

// Keys differ by their text alone; the whole block is the key.
TextBlock keyBlock(int n) {
    // The static id is made once and shared by every call, so two calls with the same number give
    // equal keys.
    static const Uuid id = Uuid::random();
    TextBlock b;
    b.id = id;
    b.text = "k" + std::to_string(n);
    return b;
}

TEST(ArrayLayoutCacheTest, EvictsTheLeastRecentlyUsedEntry) {
    ArrayLayoutCache cache;
    // One entry more than the limit of 1024, so exactly the oldest, number 0, is dropped.
    for (int i = 0; i < 1025; ++i) cache.insert({}, keyBlock(i));
    EXPECT_EQ(cache.size(), 1024u);
    EXPECT_FALSE(cache.contains(keyBlock(0)));
    EXPECT_TRUE(cache.contains(keyBlock(1)));

    // A lookup saves an entry from being next.
    EXPECT_TRUE(cache.lookup(keyBlock(1)));
    cache.insert({}, keyBlock(2000));
    EXPECT_TRUE(cache.contains(keyBlock(1)));
    EXPECT_FALSE(cache.contains(keyBlock(2)));
    EXPECT_EQ(*cache.head(), keyBlock(3));

    // A hit on the newest entry leaves the order alone.
    cache.lookup(keyBlock(2000));
    EXPECT_EQ(*cache.tail(), keyBlock(2000));
    EXPECT_EQ(*cache.head(), keyBlock(3));
    EXPECT_FALSE(cache.lookup(keyBlock(0)));
    // The hits are the lookups of 1 and 2000, and the miss is the dropped 0. The calls to contains
    // are not counted and do not change the order.
    EXPECT_EQ(cache.hits, 2u);
    EXPECT_EQ(cache.misses, 1u);

    // Replacing an entry keeps one of it.
    cache.insert({testing::rectanglePath(0, 0, 1, 1)}, keyBlock(5));
    EXPECT_EQ(cache.size(), 1024u);
    EXPECT_EQ(cache.lookup(keyBlock(5))->size(), 1u);

    // A limit unlike the default shows that removeAll clears the entries but leaves the limit
    // alone. The third hit is the lookup of 5 just above.
    cache.limit = 7;
    cache.removeAll();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.head(), nullptr);
    EXPECT_EQ(cache.limit, 7u);
    EXPECT_EQ(cache.hits, 3u);
}

struct ArrayRendererTest : ::testing::Test {
    TextHarness h;
};

TEST_F(ArrayRendererTest, LaysOutEachContentOnceAndNeverCachesTextOnACurve) {
    Project p;
    TextBlock straight = straightBlock("Tag", {0, 0}, 10, "left");
    const VectorPath line(Uuid::random(), std::vector<Vec2>{{0, 0}, {300, 0}}, false);
    TextBlock onCurve = straightBlock("Bent", {0, 0}, 10, "left");
    // This id makes the text follow the line. The id is all the block holds of the curve, so a
    // change to the line's shape would leave the cache key as it was.
    onCurve.curveID = line.id;
    p.paths.push_back(line);
    p.textBlocks.mutate() = {straight, onCurve};
    ArrayLayoutCache cache;
    const Project::ArrayRenderer render = Arrays::arrayRenderer(p, cache);

    const auto first = render(straight.id, "Tag 2");
    ASSERT_TRUE(first && !first->empty());
    // The first call laid the text out and stored it, so this one is answered from the cache: one
    // miss, then one hit.
    EXPECT_EQ(render(straight.id, "Tag 2"), first);
    EXPECT_EQ(cache.misses, 1u);
    EXPECT_EQ(cache.hits, 1u);
    // The block's own text is keyed without a rendered text.
    render(straight.id, "Tag");
    EXPECT_TRUE(cache.contains(straight));

    const std::size_t before = cache.size();
    ASSERT_TRUE(render(onCurve.id, "Bent 2"));
    render(onCurve.id, "Bent 2");
    EXPECT_EQ(cache.size(), before);
    // The third count is the lookup for plain "Tag". Both calls for the text on the curve passed
    // the cache by and left its counters alone.
    EXPECT_EQ(cache.hits + cache.misses, 3u);

    // An id that belongs to no text block gives no letters, which is different from an empty list.
    EXPECT_EQ(render(Uuid::random(), "x"), std::nullopt);
}

// Letters laid out for one document must not serve the next, whichever way it arrives. The project
// is saved first so that the "open" case has a file to read, and folder has to outlive the loop
// because it removes its directory when destroyed.
TEST_F(ArrayRendererTest, EveryWayOfReplacingTheDocumentEmptiesTheCacheButKeepsItsCounters) {
    AppModel& m = h.m();
    QTemporaryDir folder;
    const std::string file = folder.filePath("saved.quarn").toStdString();
    ASSERT_TRUE(m.document().writeProject(file, false));
    const std::vector<std::pair<std::string, std::function<void()>>> ways = {
        {"new", [&] { m.document().startNewProject(); }},
        {"install", [&] { m.document().install(Project::newJob()); }},
        {"open", [&] { m.document().openProject(file); }},
    };
    for (const auto& [name, replace] : ways) {
        SCOPED_TRACE(name);
        m.arrays().arrayLayouts().insert({}, keyBlock(1));
        // Read before the lookup, with 1 added for the hit it is about to score. The counters run
        // on from round to round, so a fixed number would not do.
        const std::size_t hits = m.arrays().arrayLayouts().hits + 1;
        m.arrays().arrayLayouts().lookup(keyBlock(1));
        // Set in each round, so that a way of replacing the document which reset the limit would
        // show up.
        m.arrays().arrayLayouts().limit = 3000;
        replace();
        EXPECT_EQ(m.arrays().arrayLayouts().size(), 0u);
        EXPECT_EQ(m.arrays().arrayLayouts().hits, hits);
        EXPECT_EQ(m.arrays().arrayLayouts().limit, 3000u);
    }
}

} // namespace
} // namespace quarn
