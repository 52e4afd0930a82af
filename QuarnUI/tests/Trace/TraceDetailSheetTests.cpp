/*
 * Tests the sheet that traces lettering and outlines off a placed height-map model, from its text
 * rules up to the window that hosts it. Most tests build a document holding a synthetic dome, open
 * the sheet's model over it and compare its counts, captions and resulting document changes.
 * Background counting goes through an injected executor, so a test decides when the work runs, and
 * results reach the sheet only once the test delivers them. Later tests drive the real widgets,
 * the main window's presenter and the hand-over of a depth map to the image tracing sheet. The
 * last suite checks which sheets open from environment values at launch.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "QuarnCore/Relief/ReliefTrace.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/DocumentActions.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/LaunchHooks.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/tests/Trace/TraceFixture.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/trace/ImageTraceSheet.h"
#include "QuarnUI/trace/TraceDetailSheet.h"
#include "QuarnUI/trace/TraceDetailSheetModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using Detail = TraceDetailSheetModel;
using Count = Detail::Count;

// A dome of half the depth with a raised bar of letter height on top: the
// bar stands 0.2 above the dome around it.
HeightMap domeWithBar(std::int64_t w, std::int64_t h) {
    // Heights are normalized, not millimetres: placing the map with depth 10 makes the 0.5 dome 5
    // mm tall and the bar's top about 7 mm, the numbers later tests rely on.
    std::vector<float> v(static_cast<std::size_t>(w * h));
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            // Adding half a cell samples cell centres, which keeps the shape symmetric in the
            // grid. With w = 120 the first column gives u = 1/120 - 1, about -0.992, and the last
            // gives +0.992.
            const double u = (x + 0.5) / w * 2 - 1, t = (y + 0.5) / h * 2 - 1;
            const double r2 = u * u + t * t;
            // Cells outside the unit circle stay at 0. That avoids the square root of a negative
            // number and gives the map flat corners, so its lowest height is exactly 0.
            double z = r2 < 1 ? 0.5 * std::sqrt(1 - r2) : 0;
            if (std::abs(u) < 0.12 && std::abs(t) < 0.45) z += 0.2;
            // Cells are stored row by row, x running fastest.
            v[static_cast<std::size_t>(y * w + x)] = static_cast<float>(z);
        }
    return HeightMap(w, h, std::move(v));
}

// Test document with one placed dome, plus control over when the sheet's background work runs.
// Declare it before any sheet that uses its executor, because the executor captures this rig and
// must not outlive it.
struct DetailRig {
    testing::TraceHarness t;
    PlacedModel model;
    // Work held back while park is set. Entries stay in the list after a test runs them, so an
    // index keeps meaning the same request and a late or superseded one can be run out of order.
    std::vector<std::function<void()>> parked;
    bool park = false;

    // Places the model at (20, 10), 60 by 60, with depth 10. Without a frame, the path list is
    // emptied before the project is installed, so the model remains while the path its frameID
    // refers to is gone.
    explicit DetailRig(const HeightMap& map = domeWithBar(120, 120), bool withFrame = true) {
        t.material(300, 200);
        Project p = t.m().document().project();
        model = testing::placeModel(p, 20, 10, 60, 60, map, 10, "Dome.stl");
        if (!withFrame) p.paths = std::vector<VectorPath>{};
        t.m().document().install(p);
    }
    // Looks at park on each call rather than once, so a test can switch between immediate and held
    // work after the sheet was built.
    Detail::Executor executor() {
        return [this](std::function<void()> work) {
            if (park) parked.push_back(std::move(work));
            else work();
        };
    }
};

// Checks the static text functions on their own, without a document. The rows also fix the
// precedence: an unread model wins over a count, and a known count stays on show while a new one
// is running.
TEST(TraceDetailSheet, HeadlinesAndMessages) {
    using Loops = Detail::Loops;
    // The two loops wind in opposite directions, and that alone tells a shape from a hole: the row
    // holding just the inner loop expects 0 shapes and 1 hole, although nothing surrounds it.
    const std::vector<Vec2> outer{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, hole{{1, 1}, {1, 2}, {2, 2}, {2, 1}};
    struct CountRow {
        bool map;
        std::optional<Count> count;
        bool counting;
        const char* headline;
        const char* message;
    };
    const char* quick = "A quick look at a small copy of the model; the trace itself works on every cell.";
    for (const CountRow& r : {
             CountRow{false, Count{1, 3}, true, "Reading the model…", quick},
             CountRow{true, std::nullopt, true, "Looking…", quick},
             CountRow{true, std::nullopt, false, "Nothing found yet", quick},
             CountRow{true, Count{0, 0}, false, "Nothing found",
                      "Try a lower sensitivity, or a wider line width. A smooth model with no lettering or lines has "
                      "nothing to trace."},
             CountRow{true, Count{1, 3}, true, "About 1 line and 3 shapes",
                      "A quick look at a small copy of the model. Trace works on every cell, so it may find a little "
                      "more. The vectors are selected afterwards, ready for Emboss & Engrave."},
             CountRow{true, Count{0, 3}, false, "About 0 lines and 3 shapes", nullptr},
             CountRow{true, Count{2, 1}, false, "About 2 lines and 1 shape", nullptr},
         }) {
        EXPECT_EQ(Detail::countHeadline(r.map, r.count, r.counting), r.headline);
        // Rows with a null message check only the headline; comparing a string with a null pointer
        // would be undefined.
        if (r.message) {
            EXPECT_EQ(Detail::countMessage(r.map, r.count), r.message) << r.headline;
        }
    }
    // The raised flag matters just for the empty result, where the advice flips between a lower
    // and a higher level. An empty loop list means a finished search without a find, while no list
    // at all means no result yet.
    struct LevelRow {
        bool map;
        std::optional<Loops> loops;
        bool counting;
        bool raised;
        const char* headline;
        const char* message;
    };
    const char* drawn = "The outlines are drawn on the model above. Holes, like the middle of an O, are kept. The "
                        "vectors are selected afterwards, ready for Emboss & Engrave.";
    for (const LevelRow& r : {
             LevelRow{false, Loops{outer}, false, true, "Reading the model…", quick},
             LevelRow{true, Loops{}, false, true, "Nothing found", "Nothing stands above this height. Try a lower one."},
             LevelRow{true, Loops{}, false, false, "Nothing found", "Nothing sinks below this height. Try a higher one."},
             LevelRow{true, Loops{outer, outer}, false, true, "About 2 shapes", drawn},
             LevelRow{true, Loops{outer, hole}, true, true, "About 1 shape and 1 hole", drawn},
             LevelRow{true, Loops{hole}, false, true, "About 0 shapes and 1 hole", drawn},
             LevelRow{true, std::nullopt, true, true, "Looking…", quick},
             LevelRow{true, std::nullopt, false, true, "Nothing found yet", quick},
         }) {
        EXPECT_EQ(Detail::levelHeadline(r.map, r.loops, r.counting), r.headline);
        EXPECT_EQ(Detail::levelMessage(r.map, r.loops, r.raised), r.message) << r.headline;
    }
}

// The start-at-height request lives outside the sheet, so opening must clear it; otherwise the
// next sheet would start in height mode too.
TEST(TraceDetailSheet, HeightFlagIsConsumedOnceAndTheModelIsRead) {
    DetailRig rig;
    rig.t.m().toolpaths().traceDetailStartsAtHeight = true;
    {
        Detail s(testing::traceDetailFacets(rig.t.m()), rig.executor());
        // Nothing has been read before open(), so the text still reports loading.
        EXPECT_EQ(s.countHeadline(), "Reading the model…");
        s.open();
        EXPECT_EQ(s.mode(), Detail::Mode::height);
        EXPECT_FALSE(rig.t.m().toolpaths().traceDetailStartsAtHeight);
        EXPECT_EQ(s.sensitivityText(), "8%");
        EXPECT_EQ(s.subtitle(), "Outlines everything that stands above a height you pick, or sinks below it, such as "
                                "raised lettering or a logo.");
        ASSERT_TRUE(s.map());
        EXPECT_NEAR(s.range().lo, 0, 1e-6);
        // The peak is (0.5 + 0.2) * 10 = 7 mm. The tolerance covers the sampling, since no cell
        // centre lies exactly on the middle of the dome.
        EXPECT_NEAR(s.range().hi, 7, 0.05);
        EXPECT_TRUE(s.picture());
        // The executor has already run the work inline, yet the sheet still counts as busy until
        // deliver() hands the result over.
        EXPECT_TRUE(s.counting());
        testing::deliver();
        ASSERT_TRUE(s.loops());
        EXPECT_FALSE(s.loops()->empty());
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test that leaves the exact numbers open.
        EXPECT_EQ(s.levelHeadline().rfind("About ", 0), 0u) << s.levelHeadline();
        EXPECT_EQ(s.heightCaption(), "Measured up from the model's lowest point. This model is 0.00 to " +
                                         rig.t.m().document().project().job.units.format(s.range().hi) + " mm tall.");
    }
    // A second sheet on the same document finds the request cleared and starts in the ordinary
    // detail mode.
    Detail again(testing::traceDetailFacets(rig.t.m()), rig.executor());
    again.open();
    EXPECT_EQ(again.mode(), Detail::Mode::detail);
    testing::deliver();
    ASSERT_TRUE(again.count());
    EXPECT_GT(again.count()->lines + again.count()->shapes, 0);
}

// Holds the work back to control its order. The newer request is finished first, then the older
// one, and finally one whose sheet has been closed; neither of the last two may change the sheet's
// count.
TEST(TraceDetailSheet, CountsRunOnASmallCopyAndAClosedSheetAppliesNone) {
    DetailRig rig(domeWithBar(900, 450));
    rig.park = true;
    Detail s(testing::traceDetailFacets(rig.t.m()), rig.executor());
    s.open();
    ASSERT_EQ(rig.parked.size(), 1u);
    // Changing the mode issues a second request while the first is still parked, which makes the
    // first one stale.
    s.setMode(Detail::Mode::height);
    ASSERT_EQ(rig.parked.size(), 2u);
    rig.parked[1]();
    testing::deliver();
    // Averaging whole blocks cannot hit the limit exactly: 900 cells in blocks of 2 leave 450,
    // still too many, while blocks of 3 leave 300. Hence a range is checked instead of one size.
    EXPECT_LE(s.lastCountSide(), 400);
    EXPECT_GE(s.lastCountSide(), 200) << "block-averaged by whole cells";
    ASSERT_TRUE(s.loops());
    rig.parked[0](); // superseded: never applied
    testing::deliver();
    EXPECT_FALSE(s.count());

    s.setMode(Detail::Mode::detail);
    ASSERT_EQ(rig.parked.size(), 3u);
    s.close();
    rig.parked[2]();
    testing::deliver();
    EXPECT_FALSE(s.count()) << "a count cancelled by closing is never applied";
}

// A typed level is kept as entered while the slider position is clamped to the model's range, so
// the two values may differ: 50 stays 50, but the slider sits at about 7.
TEST(TraceDetailSheet, ATypedLevelOutsideTheRangeStaysAndIsTraced) {
    DetailRig rig;
    Detail s(testing::traceDetailFacets(rig.t.m()), rig.executor());
    int dismissed = 0;
    QObject::connect(&s, &Detail::dismissRequested, [&] { ++dismissed; });
    s.open();
    testing::deliver();
    s.setMode(Detail::Mode::height);
    s.setLevel(50);
    EXPECT_DOUBLE_EQ(s.level(), 50);
    EXPECT_DOUBLE_EQ(s.sliderLevel(), s.range().hi);
    testing::deliver();
    EXPECT_EQ(s.levelHeadline(), "Nothing found");
    EXPECT_FALSE(s.canTrace()) << "nothing found disables Trace";
    s.run(); // the sheet's button is off, but the model's trace still takes the typed level
    EXPECT_EQ(dismissed, 1);
    ASSERT_TRUE(rig.t.m().messages().alert());
    EXPECT_EQ(rig.t.m().messages().alert()->title, "Trace Model Detail");
    EXPECT_EQ(rig.t.m().messages().alert()->message, "Nothing stands above that height. Try a lower one.");
    s.setRaised(false);
    s.setLevel(-5);
    EXPECT_DOUBLE_EQ(s.sliderLevel(), s.range().lo);
    // No delivery happens between the new level and this call, so the trace has to work from the
    // current settings and not from a count already on show. Its alert replaces the earlier one.
    s.run();
    EXPECT_EQ(rig.t.m().messages().alert()->message, "Nothing sinks below that height. Try a higher one.");
}

// Runs both modes on a fresh document each, so that change log, path count and selection start
// from the same state. However many paths a trace adds, it must appear as a single entry in the
// log.
TEST(TraceDetailSheet, TraceAddsOneStepAndSelectsThePaths) {
    struct Row {
        Detail::Mode mode;
        const char* label;
    };
    for (const Row& r : {Row{Detail::Mode::detail, "Trace model detail"}, Row{Detail::Mode::height, "Trace model at a height"}}) {
        DetailRig rig;
        Detail s(testing::traceDetailFacets(rig.t.m()), rig.executor());
        s.open();
        s.setMode(r.mode);
        // The dome ends at 5 mm and the lowest part of the bar's top lies near 6.4 mm, so a level
        // of 6 separates them.
        if (r.mode == Detail::Mode::height) s.setLevel(6); // the bar alone stands above 6 mm
        testing::deliver();
        ASSERT_TRUE(s.canTrace());
        const std::size_t before = rig.t.m().document().project().changeLog->size();
        const std::size_t paths = rig.t.m().document().project().paths->size();
        s.run();
        EXPECT_EQ(rig.t.m().document().project().changeLog->size(), before + 1);
        EXPECT_EQ(testing::changeLabels(rig.t.m().document().project()).back(), r.label);
        const std::size_t added = rig.t.m().document().project().paths->size() - paths;
        EXPECT_GT(added, 0u);
        EXPECT_EQ(rig.t.m().editing().selection().size(), added + 1) << "the paths and the model's frame";
        EXPECT_TRUE(rig.t.m().editing().selection().contains(rig.model.frameID));
        ASSERT_TRUE(rig.t.m().view().inspectorScrollTarget());
        EXPECT_EQ(rig.t.m().view().inspectorScrollTarget()->section, InspectorSection::detail);
        EXPECT_FALSE(rig.t.m().messages().alert());
    }
}

// Three degraded documents: no model at all, a model without any relief, and a model whose frame
// path no longer exists. Each must leave the sheet usable or disabled, with a text that fits.
TEST(TraceDetailSheet, MissingModelFlatModelAndMissingFrame) {
    {
        testing::TraceHarness t;
        Detail s(testing::traceDetailFacets(t.m()), testing::inlineRunner());
        s.open();
        EXPECT_EQ(s.subtitle(), "Select a 3D model first.");
        EXPECT_FALSE(s.canTrace());
        EXPECT_EQ(s.countHeadline(), "Reading the model…");
        TraceDetailSheet sheet(testing::traceDetailFacets(t.m()), nullptr, testing::inlineRunner());
        EXPECT_FALSE(sheet.findChild<QPushButton*>("traceDetail.trace")->isEnabled());
        EXPECT_FALSE(sheet.findChild<QPushButton*>("traceDetail.asImage")->isEnabled());
    }
    {
        DetailRig flat(HeightMap(8, 8, std::vector<float>(64, 0.5f)));
        Detail s(testing::traceDetailFacets(flat.t.m()), flat.executor());
        s.open();
        // Lowest and highest point coincide on a flat map, so the sheet offers 0 to 1 instead of a
        // range of zero width.
        EXPECT_EQ(s.range(), (ReliefTrace::Range{0, 1}));
        const auto suggested = ReliefTrace::defaultLevel(flat.model.heightMap(), 10);
        // When no level can be suggested, the middle of that substitute range is expected.
        EXPECT_DOUBLE_EQ(s.level(), suggested.value_or(0.5));
    }
    {
        DetailRig frameless(domeWithBar(40, 40), false);
        Detail s(testing::traceDetailFacets(frameless.t.m()), frameless.executor());
        s.open();
        testing::deliver();
        EXPECT_FALSE(s.picture());
        // Without a frame no count is under way, and the headline is the one for no result yet.
        // Trace stays enabled because nothing has been ruled out; running it then explains the
        // failure in an alert.
        EXPECT_FALSE(s.counting());
        EXPECT_EQ(s.countHeadline(), "Nothing found yet");
        EXPECT_TRUE(s.canTrace());
        s.run();
        ASSERT_TRUE(frameless.t.m().messages().alert());
        EXPECT_EQ(frameless.t.m().messages().alert()->message,
                  "Nothing was found at these settings. Try a lower sensitivity or a wider line width.");
    }
}

TEST(TraceDetailSheet, TheRealSheetFollowsTheCount) {
    DetailRig rig;
    // Must be set before the sheet is built, since the request is taken up when the sheet opens.
    rig.t.m().toolpaths().traceDetailStartsAtHeight = true;
    TraceDetailSheet sheet(testing::traceDetailFacets(rig.t.m()), nullptr, rig.executor());
    sheet.show();
    testing::settle();
    auto* trace = sheet.findChild<QPushButton*>("traceDetail.trace");
    ASSERT_TRUE(trace);
    EXPECT_TRUE(trace->isEnabled()) << "allowed while the first count runs";
    auto* card = sheet.findChild<AdviceCard*>("traceDetail.levelCard");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->headlineLabel()->text().toStdString(), sheet.state().levelHeadline());
    EXPECT_EQ(sheet.state().levelHeadline().rfind("About ", 0), 0u);
#ifdef QUARN_SCREENSHOT_DIR
    // Saving a pixmap does not create missing folders, so the target has to exist first.
    std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
    EXPECT_TRUE(sheet.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/trace-detail-height-offscreen.png"));
#endif
    // Switching away from height mode also decides the change label expected after the click at
    // the end.
    sheet.state().setMode(Detail::Mode::detail);
    testing::deliver();
    EXPECT_EQ(sheet.findChild<QLabel*>("traceDetail.sensitivityValue")->text(), "8%");
#ifdef QUARN_SCREENSHOT_DIR
    EXPECT_TRUE(sheet.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/trace-detail-offscreen.png"));
#endif
    trace->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(testing::changeLabels(rig.t.m().document().project()).back(), "Trace model detail");
}

// Goes the whole way from the inspector's button to the presented sheet and back. Rejecting the
// sheet must also reset the view's flag, which would otherwise still claim that it is open.
TEST(TraceDetailSheet, TheInspectorsButtonOpensTheSheetForTheSelectedModel) {
    testing::ShellHarness shell;
    shell.show();
    Project p = shell.m().document().project();
    const PlacedModel model = testing::placeModel(p, 20, 10, 60, 60, domeWithBar(60, 60), 10, "Dome.stl");
    shell.m().document().install(p);
    // The selection holds the frame's ID, not the model's; the request that follows must resolve
    // it to the model.
    shell.m().editing().setSelection({model.frameID});
    testing::settle(8);
    auto* button = shell.window().findChild<QToolButton*>("model.traceDetail");
    ASSERT_TRUE(button) << "the main window gives the inspector its trace link";
    button->click();
    testing::settle(8);
    EXPECT_TRUE(shell.m().view().showTraceDetail());
    EXPECT_EQ(shell.m().toolpaths().traceDetailModelID(), model.id);
    auto* presenter = shell.window().findChild<DocumentPresentations*>();
    ASSERT_TRUE(presenter);
    // The cast yields null for another kind of sheet as well as for none, so the assertion below
    // covers both.
    auto* sheet = qobject_cast<TraceDetailSheet*>(presenter->currentSheet());
    ASSERT_TRUE(sheet);
    sheet->reject();
    testing::settle(8);
    EXPECT_FALSE(shell.m().view().showTraceDetail());
}

// The detail sheet has to close before the image sheet can take its place, so the presenter is
// asked again after the click and the old pointer is no longer used. The queued seed must be used
// up by then.
TEST(TraceDetailSheet, TraceAsAnImageHandsTheDepthMapToImageToVectors) {
    testing::ShellHarness shell;
    shell.show();
    Project p = shell.m().document().project();
    const HeightMap map = domeWithBar(120, 120);
    const PlacedModel model = testing::placeModel(p, 20, 10, 60, 60, map, 10, "Dome.stl");
    shell.m().document().install(p);
    shell.m().editing().setSelection({model.frameID});
    shell.m().toolpaths().traceDetailStartsAtHeight = true;
    shell.m().toolpaths().openTraceDetail();
    testing::settle();
    auto* presenter = shell.window().findChild<DocumentPresentations*>();
    ASSERT_TRUE(presenter);
    auto* detail = qobject_cast<TraceDetailSheet*>(presenter->currentSheet());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->state().mode(), Detail::Mode::height);
    detail->findChild<QPushButton*>("traceDetail.asImage")->click();
    testing::settle(8);
    auto* image = qobject_cast<ImageTraceSheet*>(presenter->currentSheet());
    ASSERT_TRUE(image) << "Image to Vectors opens once the detail sheet has gone";
    EXPECT_FALSE(shell.m().view().showTraceDetail());
    EXPECT_FALSE(shell.m().imports().queuedImageTraceSeed());
    const auto& seed = image->state().seed();
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->name, "Dome depth map");
    EXPECT_EQ(seed->frameName, "the model");
    // Written as two corners: origin (20, 10) plus size 60 by 60 gives (80, 70).
    EXPECT_EQ(seed->frame, Rect2(20, 10, 80, 70));
    EXPECT_TRUE(image->state().options().invert);
    const double level = *ReliefTrace::defaultLevel(model.heightMap(), 10);
    // The level in millimetres becomes a fraction of the 10 mm depth, held between 0.05 and 0.95.
    // A level of 3 would give 0.3, and one of 0.2 would be lifted from 0.02 to 0.05.
    EXPECT_NEAR(image->state().options().threshold, std::clamp(level / 10, 0.05, 0.95), 1e-9);
    EXPECT_EQ(image->state().imageName(), "Dome depth map");
    image->reject();
    testing::settle(8);
    EXPECT_FALSE(shell.m().imports().imageTraceSeed()) << "dismissal clears the seed";
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Each row sets up an environment, optionally a model, the expected return value and a check of
// the state left behind. A detail request without a model must return false and open nothing.
TEST(TraceLaunchHooks, SheetsOfThePictureAndTheFirstModel) {
    struct Row {
        Environment env;
        bool withModel;
        bool handled;
        std::function<void(AppModel&, const PlacedModel&)> check;
    };
    using S = ViewRequests::Sheet;
    const std::vector<Row> rows{
        {{{"QUARN_SHEET", "trace"}, {"QUARN_TRACE", "/tmp/logo.png"}},
         false,
         true,
         [](AppModel& m, const PlacedModel&) {
             EXPECT_TRUE(m.view().sheetShown(S::imageTrace));
             EXPECT_EQ(m.imports().traceImageSeed, "/tmp/logo.png");
         }},
        {{{"QUARN_SHEET", "trace"}},
         false,
         true,
         [](AppModel& m, const PlacedModel&) {
             EXPECT_TRUE(m.view().sheetShown(S::imageTrace));
             EXPECT_FALSE(m.imports().traceImageSeed);
         }},
        {{{"QUARN_SHEET", "tracedetail"}, {"QUARN_TRACE_MODE", "height"}},
         true,
         true,
         [](AppModel& m, const PlacedModel& model) {
             EXPECT_TRUE(m.view().showTraceDetail());
             // The request is still set here because this harness shows no window, so no sheet has
             // opened to consume it.
             EXPECT_TRUE(m.toolpaths().traceDetailStartsAtHeight);
             EXPECT_EQ(m.toolpaths().traceDetailModelID(), model.id);
             EXPECT_EQ(m.editing().selection(), (DesignHost::IDSet{model.frameID}));
         }},
        {{{"QUARN_SHEET", "tracedetail"}, {"QUARN_TRACE_MODE", "Height"}},
         true,
         true,
         [](AppModel& m, const PlacedModel&) {
             EXPECT_TRUE(m.view().showTraceDetail());
             // The mode value is matched with its case: "Height" still opens the sheet, but in its
             // ordinary mode.
             EXPECT_FALSE(m.toolpaths().traceDetailStartsAtHeight);
         }},
        {{{"QUARN_SHEET", "tracedetail"}},
         false,
         false,
         [](AppModel& m, const PlacedModel&) { EXPECT_FALSE(m.view().showTraceDetail()); }},
        {{{"QUARN_SHEET", "depthtrace"}},
         true,
         true,
         [](AppModel& m, const PlacedModel&) {
             // This value skips the detail sheet and opens image tracing directly, already seeded
             // with the model's depth map.
             EXPECT_TRUE(m.view().sheetShown(S::imageTrace));
             ASSERT_TRUE(m.imports().imageTraceSeed());
             EXPECT_EQ(m.imports().imageTraceSeed()->name, "Dome depth map");
         }},
    };
    for (const Row& r : rows) {
        testing::TraceHarness t;
        // Stays default-constructed in rows without a model; their checks ignore the argument.
        PlacedModel model;
        if (r.withModel) {
            Project p = t.m().document().project();
            model = testing::placeModel(p, 0, 0, 40, 40, domeWithBar(30, 30), 8, "Dome.stl");
            t.m().document().install(p);
        }
        EXPECT_EQ(runLaunchHooks(t.m(), r.env, DocumentActions{}), r.handled) << r.env.begin()->second;
        r.check(t.m(), model);
    }
}

} // namespace
} // namespace quarn
