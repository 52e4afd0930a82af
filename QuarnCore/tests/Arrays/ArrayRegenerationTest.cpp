/*
 * Runs arrays through a whole project: sources are added, copies are made from them, and the
 * copies are remade or taken out as settings, job fields, counters or the path list change. Copies
 * are ordinary paths in the project's list, recognised by ids that derive from the array's id, the
 * copy's number and the path's index. Toolpaths that cut a source list the matching copies as
 * well, so many tests check both lists. Text and barcodes that differ from copy to copy are drawn
 * by a renderer passed in with the call. A second regeneration with equal values and an equivalent
 * renderer must report no change.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QuarnCore/Arrays/ArrayLayout.h"
#include "QuarnCore/Arrays/ArrayStats.h"
#include "QuarnCore/Arrays/Barcode.h"
#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Project/Project.h"
#include "ArraysTestSupport.h"
#include "ScanSupport.h"

namespace quarn {
namespace {

// The corners run counter-clockwise with y upwards, starting at `at`, which makes the signed area
// positive. The id is new on each call, so two equal squares are still different paths.
VectorPath squarePath(Vec2 at, double size, std::optional<Uuid> group = std::nullopt) {
    return VectorPath(Uuid::random(),
                      {at, {at.x + size, at.y}, {at.x + size, at.y + size}, {at.x, at.y + size}}, true, group);
}

// Shoelace sum over the closed outline, with the modulo joining the last point to the first. It is
// positive for a counter-clockwise outline: a square of side 10 gives 100, the same square run
// backwards -100.
double signedArea(const std::vector<Vec2>& pts) {
    double a = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) a += pts[i].cross(pts[(i + 1) % pts.size()]);
    return a / 2;
}

// Name, moment and time zone are fixed, so two calls on an unchanged project give the same values.
// The checks that a second regeneration changes nothing rest on this.
TextFieldValues valuesOf(const Project& p) {
    using namespace std::chrono;
    return TextFieldValues::of(p, std::string("plate"), sys_days{year{2024} / 5 / 6} + hours{9}, "UTC");
}

// `places` includes the source's own, so row(4) makes three copies.
ArraySettings row(std::int64_t places, double gap = 5) {
    ArraySettings s;
    s.rows = 1;
    s.columns = places;
    s.gapX = gap;
    return s;
}

void addCut(Project& p, std::vector<Uuid> paths) {
    ToolpathSpec cut;
    cut.id = Uuid::random();
    cut.pathIDs = std::move(paths);
    p.toolpaths.mutate().push_back(cut);
}

// Finds a copy's paths by the group id derived for it, in list order. Copies are numbered from 1,
// and the paths of an ungrouped source are grouped in its copies too.
std::vector<VectorPath> copyPaths(const Project& p, const Uuid& arrayID, std::uint64_t copy) {
    std::vector<VectorPath> out;
    for (const VectorPath& path : *p.paths)
        if (path.groupID == ArrayIDs::copyGroup(arrayID, copy)) out.push_back(path);
    return out;
}

// A stand-in for the application's text layout: one rectangle per character
// from the block's own origin, 2 + d tall for a digit d, 1 tall otherwise.
Project::ArrayRenderer fakeTextRenderer(const Project& p) {
    // The blocks are captured by value, so the renderer knows those present when it was made and
    // doesn't depend on the project afterwards. A group that is none of them yields nothing, which
    // lets a caller try another renderer.
    return [blocks = *p.textBlocks](const Uuid& group, const std::string& text)
               -> std::optional<std::vector<VectorPath>> {
        const auto b = std::find_if(blocks.begin(), blocks.end(), [&](const TextBlock& t) { return t.id == group; });
        if (b == blocks.end()) return std::nullopt;
        std::vector<VectorPath> out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The height carries the digit, so the text can be read back from outlines alone: "7"
            // is drawn 9 tall, and a letter or space 1 tall.
            const double h = std::isdigit(static_cast<unsigned char>(text[i])) ? 2 + (text[i] - '0') : 1;
            const double x = b->origin.x + 6.0 * static_cast<double>(i);
            out.push_back(VectorPath(Uuid::random(),
                                     {{x, b->origin.y}, {x + 5, b->origin.y}, {x + 5, b->origin.y + h},
                                      {x, b->origin.y + h}},
                                     true, group));
        }
        return out;
    };
}

// Reverses the fake renderer's heights: 9 reads as "7". The limit of 1.5 lies between the 1 of
// other characters and the 2 of "0". It measures bounds, so it works for copies that are shifted
// but not for turned ones.
std::string readFakeText(const std::vector<VectorPath>& paths) {
    std::string out;
    for (const VectorPath& p : paths) {
        const double h = p.bounds().height();
        out += h < 1.5 ? '?' : static_cast<char>('0' + static_cast<int>(std::lround(h - 2)));
    }
    return out;
}

// A text block whose outlines are what the fake renderer draws for its shown text.
Uuid addText(Project& p, const std::string& text, const std::string& shown, Vec2 origin) {
    TextBlock t;
    t.id = Uuid::random();
    t.text = text;
    t.renderedText = shown;
    t.origin = origin;
    // The block has to be in the project before the renderer is made, because the renderer copies
    // the blocks at that moment and would otherwise return nothing to draw.
    p.textBlocks.mutate().push_back(t);
    const auto drawn = fakeTextRenderer(p)(t.id, shown);
    for (const VectorPath& path : *drawn) p.paths.push_back(path);
    return t.id;
}

using testing::listField;

// Taking the copies out takes every path holding a copy's id, an ungrouped
// one too, and each toolpath's hold on them, and leaves every other path.
TEST(ArrayRegeneration, TakingCopiesOutTakesEveryPathWithACopysId) {
    Project p;
    const VectorPath rect = squarePath({10, 10}, 10);
    p.paths.push_back(rect);
    const Uuid id = Uuid::random();
    ASSERT_EQ(p.addArray({rect.id}, ArraySettings{}, id, valuesOf(p)), id);
    const VectorPath other = squarePath({200, 200}, 3);
    VectorPath clash = squarePath({300, 300}, 3);
    // This path has no group but bears the id of copy 2's path, so a removal that went by group
    // alone would leave it behind.
    clash.id = ArrayIDs::copyPath(id, 2, 0);
    p.paths.push_back(other);
    p.paths.push_back(clash);
    ToolpathSpec cut;
    cut.id = Uuid::random();
    // One source, one copy and one unrelated path: just the middle one may leave the toolpath, and
    // the other two keep their order.
    cut.pathIDs = {rect.id, ArrayIDs::copyPath(id, 4, 0), other.id};
    p.toolpaths.mutate().push_back(cut);

    p.removeArrayCopies(p.arrays->front());
    std::vector<Uuid> left;
    for (const VectorPath& v : *p.paths) left.push_back(v.id);
    EXPECT_EQ(left, (std::vector<Uuid>{rect.id, other.id}));
    EXPECT_EQ(p.toolpaths->front().pathIDs, (std::vector<Uuid>{rect.id, other.id}));
}

TEST(ArrayRegeneration, SecondRunChangesNothingAndDeletedCopiesComeBack) {
    Project p;
    // A project without arrays has nothing to regenerate and reports no change.
    EXPECT_FALSE(p.regenerateArrays(valuesOf(p)));
    const VectorPath rect = squarePath({10, 10}, 10);
    p.paths.push_back(rect);
    addCut(p, {rect.id});
    const Uuid id = Uuid::random();
    ASSERT_EQ(p.addArray({rect.id}, ArraySettings{}, id, valuesOf(p)), id);
    // The default two rows of three have six places, one of them the source's.
    ASSERT_EQ(p.arrays->front().copyCount(), 5);
    EXPECT_EQ(p.paths->size(), 6u);

    // The toolpath cuts every copy, copy by copy behind its own path.
    std::vector<Uuid> expected{rect.id};
    for (std::uint64_t k = 1; k <= 5; ++k) expected.push_back(ArrayIDs::copyPath(id, k, 0));
    EXPECT_EQ(p.toolpaths->front().pathIDs, expected);
    // Copy 4 is the middle of the second row, shifted by (15, -15) from (10, 10).
    EXPECT_EQ(copyPaths(p, id, 4).front().points().front(), Vec2(25, -5));

    const Project before = p;
    // The count is compared with its value just before, as earlier work has already raised it. An
    // equal count shows that no copy was rebuilt, where equal paths alone could also come from
    // rebuilding the same ones.
    const std::int64_t rebuilt = ArrayStats::rebuilt;
    EXPECT_FALSE(p.regenerateArrays(valuesOf(p)));
    EXPECT_EQ(ArrayStats::rebuilt, rebuilt);
    EXPECT_EQ(p, before);

    // Deleted as the canvas deletes: the path and the toolpath's reference to it.
    p.paths.eraseIf([&](const VectorPath& v) { return v.id == ArrayIDs::copyPath(id, 3, 0); });
    std::erase(p.toolpaths.mutate().front().pathIDs, ArrayIDs::copyPath(id, 3, 0));
    EXPECT_TRUE(p.regenerateArrays(valuesOf(p)));
    EXPECT_NE(p.path(ArrayIDs::copyPath(id, 3, 0)), nullptr);
    // The returned copy has its old id, and the toolpath lists it at its old position instead of
    // at the end.
    EXPECT_EQ(p.toolpaths->front().pathIDs, expected);

    // Selecting a copy selects the sources; an unknown id leaves.
    const VectorPath other = squarePath({200, 200}, 5);
    p.paths.push_back(other);
    // The copy's id becomes its source's, the id of an ordinary path passes through, and the
    // random one is dropped.
    EXPECT_EQ(p.redirectingArrayCopies({ArrayIDs::copyPath(id, 2, 0), other.id, Uuid::random()}),
              (Project::IDSet{rect.id, other.id}));
    EXPECT_EQ(p.arrayContaining(ArrayIDs::copyPath(id, 2, 0))->id(), id);
    EXPECT_EQ(p.arraysWholly({rect.id}).size(), 1u);

    // Without sources the array goes, with its copies.
    p.paths.eraseIf([&](const VectorPath& v) { return v.id == rect.id; });
    EXPECT_TRUE(p.regenerateArrays(valuesOf(p)));
    EXPECT_TRUE(p.arrays->empty());
    // The unrelated square is what remains.
    EXPECT_EQ(p.paths->size(), 1u);
}

TEST(ArrayRegeneration, MirroredCopiesKeepTheWinding) {
    Project p;
    const VectorPath rect = squarePath({10, 10}, 10);
    ASSERT_GT(signedArea(rect.points()), 0);
    PathArray a(Uuid::random(), {}, {rect.id}, {}, 0);
    // The second transform mirrors, x to 50 - x, which carries 10..20 to 30..40. The first stands
    // for the source's place and produces no path, so two transforms give one.
    const auto copies =
        p.makeCopies(a, {rect}, {Transform2D::identity, Transform2D(-1, 0, 0, 1, 50, 0)}, valuesOf(p), {}, {});
    ASSERT_EQ(copies.paths.size(), 1u);
    // Mirroring alone would turn the outline clockwise, so the copy's points have to be put in
    // reverse order.
    EXPECT_GT(signedArea(copies.paths[0].points()), 0);
    EXPECT_EQ(copies.paths[0].bounds(), Rect2(30, 10, 40, 20));
    EXPECT_TRUE(p.makeCopies(a, {rect}, {Transform2D::identity}, valuesOf(p), {}, {}).paths.empty());
}

TEST(ArrayRegeneration, ListValuesLimitThePlaces) {
    Project p;
    // Positions count from zero, so the source shows "Ash" and the list still has "Elm" for one
    // copy.
    p.jobFields = Cow<std::vector<JobField>>(std::vector<JobField>{listField("Wood", "Oak, Ash, Elm", 1)});
    const Uuid text = addText(p, "{Wood}", "Ash", {0, 0});
    const Uuid id = Uuid::random();
    p.addArray({p.paths->front().id}, row(4, 20), id, valuesOf(p));
    EXPECT_EQ(p.arrays->front().copyCount(), 1);
    // Four places are laid out, but two values remain from the current position on, so two are
    // made: the source and one copy.
    EXPECT_EQ(p.arrayCopies(p.arrays->front()).layout, 4);
    EXPECT_EQ(p.arrayCopies(p.arrays->front()).made, 2);

    std::vector<JobField> fields = *p.jobFields;
    // "Elm" is the last value and the source uses it, so no copy is left to make. The array itself
    // stays.
    fields[0].position = 2;
    p.setJobFields(fields);
    EXPECT_TRUE(p.regenerateArrays(valuesOf(p)));
    EXPECT_EQ(p.arrays->front().copyCount(), 0);
    EXPECT_EQ(p.arrays->front().madeFrom->copyPaths, 0);
    EXPECT_EQ(p.paths->size(), 3u); // "Ash" laid out, no copies
    EXPECT_EQ(p.arraySourceTexts(p.arrays->front()), std::vector<std::string>{"{Wood}"});
    EXPECT_TRUE(p.arrayCopiesVary());
    (void)text;
}

TEST(ArrayRegeneration, CountersGiveEachCopyItsOwnText) {
    Project p;
    p.setTextCounter(7);
    addText(p, "No {counter}", "No 7", {0, 0});
    const Uuid id = Uuid::random();
    Project::IDSet all;
    for (const VectorPath& v : *p.paths) all.insert(v.id);
    p.addArray(all, row(4, 10), id, valuesOf(p), fakeTextRenderer(p));
    ASSERT_EQ(p.arrays->front().copyCount(), 3);
    // Four characters at a pitch of 6, the last without its space of 1, are 23 wide, so the step
    // is 33.
    const double step = 4 * 6 - 1 + 10; // the source's width plus the gap
    const char* shown[] = {"8", "9", "10"};
    for (std::uint64_t v = 1; v <= 3; ++v) {
        std::vector<VectorPath> copy = copyPaths(p, id, v);
        // Moves the copy back onto the source's place. Copy 3 reads "No 10", one character longer
        // than the source, and must still start at 0: the step comes from the source's width, not
        // the copy's.
        for (VectorPath& c : copy) c = c.transformed(Transform2D::translation(-step * static_cast<double>(v), 0));
        EXPECT_EQ(readFakeText(copy), std::string("???") + shown[v - 1]) << v;
        EXPECT_EQ(copy.front().bounds().minX, 0) << v;
    }
    // One run uses the numbers 7 to 10, the source's and those of the three copies, so the counter
    // has to move on by 4.
    EXPECT_EQ(p.runCounterStep(), 4);
    EXPECT_EQ(p.arrayVaryingCopyLayouts(), 3);
    // Unchanged, nothing is laid out again.
    EXPECT_FALSE(p.regenerateArrays(valuesOf(p), fakeTextRenderer(p)));
}

TEST(ArrayRegeneration, SerialNumberQRCodesScan) {
    Project p;
    p.setTextCounter(7);
    BarcodeBlock block;
    block.id = Uuid::random();
    block.settings = {BarcodeKind::qr, "{serial:4}", QRErrorCorrection::M, 1, 0, true, false, false};
    // Has to be what the content gives at counter 7, padded to four digits, since the outlines
    // drawn below encode this text.
    block.renderedContent = "0007";
    block.center = {20, 20};
    p.setBarcodes({block});
    const BarcodeSymbol symbol = BarcodeSymbol::encode(BarcodeKind::qr, "0007", QRErrorCorrection::M);
    for (const VectorPath& v : Barcode::paths(symbol, block.settings, block.center, block.id)) p.paths.push_back(v);
    Project::IDSet all;
    for (const VectorPath& v : *p.paths) all.insert(v.id);
    const Uuid id = Uuid::random();
    p.addArray(all, row(4), id, valuesOf(p), p.barcodeArrayRenderer());
    ASSERT_EQ(p.arrays->front().copyCount(), 3);
    const char* expected[] = {"0008", "0009", "0010"};
    for (std::uint64_t v = 1; v <= 3; ++v) {
        std::vector<Rect2> rects;
        for (const VectorPath& c : copyPaths(p, id, v)) rects.push_back(c.bounds());
        // Exactly one code must be read from a copy's outlines, so the check covers the drawn
        // modules and not just the stored text.
        EXPECT_THAT(testing::scan(rects, 1), ::testing::ElementsAre(expected[v - 1])) << v;
    }
    EXPECT_FALSE(p.regenerateArrays(valuesOf(p), p.barcodeArrayRenderer()));
    // A group that belongs to no barcode block gives no outlines.
    EXPECT_FALSE(p.barcodeArrayRenderer()(Uuid::random(), "x"));
}

TEST(ArrayRegeneration, SavedProjectReadsBackAndRegeneratesUnchanged) {
    Project p;
    p.setTextCounter(3);
    p.jobFields = Cow<std::vector<JobField>>(std::vector<JobField>{listField("Wood", "Oak, Ash, Elm, Yew", 0)});
    // The shown text must agree with the fields' values: list position 0 is "Oak", and counter 3
    // in two digits is "03".
    addText(p, "{Wood} {serial:2}", "Oak 03", {0, 0});
    Project::IDSet text;
    for (const VectorPath& v : *p.paths) text.insert(v.id);
    BarcodeBlock block;
    block.id = Uuid::random();
    block.settings = {BarcodeKind::code128, "T{counter}", QRErrorCorrection::M, 0.5, 10, true, false, false};
    block.renderedContent = "T3";
    block.center = {100, 100};
    p.setBarcodes({block});
    const BarcodeSymbol symbol = BarcodeSymbol::encode(BarcodeKind::code128, "T3", QRErrorCorrection::M);
    Project::IDSet code;
    for (const VectorPath& v : Barcode::paths(symbol, block.settings, block.center, block.id)) {
        p.paths.push_back(v);
        code.insert(v.id);
    }
    // Text is tried first, and a group it doesn't know goes on to the barcodes, so one renderer
    // serves both arrays. It is built anew from the project given, so the project read back is
    // drawn from its own blocks.
    auto render = [&](const Project& of) {
        return [text = fakeTextRenderer(of), codes = of.barcodeArrayRenderer()](const Uuid& g, const std::string& s) {
            auto r = text(g, s);
            return r ? r : codes(g, s);
        };
    };
    ArraySettings circle;
    circle.layout = ArrayLayoutKind::circle;
    // Three places fit within the four wood names, so the list doesn't cut this array short.
    circle.count = 3;
    p.addArray(text, circle, Uuid::random(), valuesOf(p), render(p));
    p.addArray(code, row(2, 30), Uuid::random(), valuesOf(p), render(p));
    ASSERT_EQ(p.arrays->size(), 2u);
    ASSERT_EQ(p.arrays->back().copyCount(), 1);

    const std::string saved = p.encoded();
    Project read = Project::decode(saved);
    // What the array was made from has to survive saving, or the project read back would remake
    // its copies and report a change.
    EXPECT_FALSE(read.regenerateArrays(valuesOf(read), render(read)));
    EXPECT_EQ(read.encoded(), saved);
}

TEST(ArrayRegeneration, HugeGridsFromAFileStayBounded) {
    Project p;
    const VectorPath rect = squarePath({0, 0}, 1);
    p.paths.push_back(rect);
    ArraySettings s;
    s.rows = s.columns = 100'000;
    // Put straight into the list, with settings that ask for ten billion places and no copies made
    // yet, so that the regeneration alone has to bound them.
    p.arrays.mutate().emplace_back(Uuid::random(), std::vector<Uuid>{}, std::vector<Uuid>{rect.id}, s, 0);
    EXPECT_TRUE(p.regenerateArrays(valuesOf(p)));
    // One of the permitted places is the source's own.
    EXPECT_EQ(p.arrays->front().copyCount(), ArrayLayout::maxPlaces - 1);
}

// Copies are written over where they stand only where taking them out and
// putting them back after the last source would give the same list: however
// the list stands around them, a regeneration reads as one from nothing.
TEST(ArrayRegeneration, CopiesRemadeWhereverTheyStandReadAsCopiesMadeFromNothing) {
    enum class Around { asMade, pathAfter, pathAmid, sourceAfter, idClash, copyOutOfOrder };
    const std::pair<Around, const char*> cases[] = {
        {Around::asMade, "as made"},
        {Around::pathAfter, "another path after the copies"},
        {Around::pathAmid, "another path amid the copies"},
        {Around::sourceAfter, "a source after the copies"},
        {Around::idClash, "another path with a copy's id"},
        {Around::copyOutOfOrder, "a copy moved before the sources"},
    };
    for (const auto& [around, name] : cases) {
        // The new gap of 7 moves every copy, while the number of places stays at 4, grows to 6 or
        // shrinks to 2.
        for (const ArraySettings& next : {row(4, 7), row(6, 7), row(2, 7)}) {
            SCOPED_TRACE(::testing::Message() << name << ", then " << next.columns << " places");
            Project p;
            const VectorPath a = squarePath({10, 10}, 10), b = squarePath({10, 30}, 4);
            p.paths.push_back(a);
            p.paths.push_back(b);
            // Just the second source is cut, so the toolpath should end up with one path for each
            // place.
            addCut(p, {b.id});
            const Uuid id = Uuid::random();
            ASSERT_EQ(p.addArray({a.id, b.id}, row(4), id, valuesOf(p)), id);
            std::vector<VectorPath> list = p.paths->vector();
            // Two sources and three copies of two paths each: a, b, then the pairs of copies 1, 2
            // and 3.
            ASSERT_EQ(list.size(), 8u);
            const VectorPath other = squarePath({300, 300}, 3);
            switch (around) {
            case Around::asMade: break;
            case Around::pathAfter: list.push_back(other); break;
            // Index 5 lies between the two paths of copy 2, so even a single copy no longer stands
            // together.
            case Around::pathAmid: list.insert(list.begin() + 5, other); break;
            // Moves the second source from index 1 to the end, behind all the copies.
            case Around::sourceAfter: std::rotate(list.begin() + 1, list.begin() + 2, list.end()); break;
            case Around::idClash: {
                VectorPath clash = other;
                // The list now holds two paths with the id of copy 2's second path, and this one
                // is in no group.
                clash.id = ArrayIDs::copyPath(id, 2, 1);
                list.push_back(clash);
                break;
            }
            // Brings the first path of copy 3, at index 6, to the very front.
            case Around::copyOutOfOrder: std::rotate(list.begin(), list.begin() + 6, list.begin() + 7); break;
            }
            p.paths.assign(list);

            // Copied after the list was disturbed, so both projects start alike. This one loses
            // its copies before the settings change and so has to make them from nothing, which
            // gives the order that the other must match.
            Project afresh = p;
            afresh.removeArrayCopies(afresh.arrays->front());
            afresh.setArraySettings(id, next, valuesOf(afresh));
            p.setArraySettings(id, next, valuesOf(p));
            EXPECT_EQ(p.arrays->front().copyCount(), next.columns - 1);
            EXPECT_EQ(p.paths->vector(), afresh.paths->vector());
            EXPECT_EQ(p.toolpaths->front().pathIDs, afresh.toolpaths->front().pathIDs);
            EXPECT_EQ(p.toolpaths->front().pathIDs.size(), static_cast<std::size_t>(next.columns));
        }
    }
}

} // namespace
} // namespace quarn
