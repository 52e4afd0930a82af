/*
 * Drives the Text tool and the Text sheet against a real AppModel. The tool tests send pointer
 * events through a small test canvas and read the answer from the text placement the tool leaves
 * in the model. The sheet tests start from such a placement, build a TextSheetModel or the
 * TextSheet dialog, commit it, and then inspect the text blocks, paths, toolpaths, undo stack and
 * saved settings. Each fixture makes its own harness, and edits are checked by passing the stored
 * block back in as the placement's third value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <QCheckBox>
#include <QLabel>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/GraphicsContext.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Plugins/QuarnPlugin.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/text/TextSheet.h"
#include "QuarnUI/text/TextTool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {
namespace {

using testing::TextHarness;
using testing::boundsOf;

// The canvas as the Text tool sees it, over the real model: 1 view point per
// millimetre, a 10 mm grid.
class ModelCanvas : public CanvasContext {
public:
    // Holds the model by reference, so the model has to outlive the canvas.
    explicit ModelCanvas(AppModel& model) : model_(model) {}
    // Counts redraw requests. Nothing is painted, so this number is how a test sees that the tool
    // asked for a repaint.
    int redraws = 0;
    bool snapping = true;

    DesignHost& host() override { return model_.editing(); }
    double scale() const override { return 1; }
    std::optional<Vec2> hoverWorld() const override { return std::nullopt; }
    // World y points up and view y points down, so both conversions flip the sign of y. They must
    // stay exact inverses for event positions to agree.
    QPointF toView(Vec2 w) const override { return {w.x, -w.y}; }
    Vec2 toWorld(QPointF v) const override { return {v.x(), -v.y()}; }
    Vec2 snap(Vec2 w) const override {
        // Rounds each coordinate to the nearest multiple of 10, so {33.2, 47.9} becomes {30, 50}.
        // Halves go away from zero.
        return snapping ? Vec2{std::round(w.x / 10) * 10, std::round(w.y / 10) * 10} : w;
    }
    double gridStep() const override { return 10; }
    // The reach of 6 is in world units. At scale 1 that is also 6 view points, so no conversion is
    // needed.
    std::optional<Uuid> hitTest(Vec2 w) const override { return model_.document().project().hitTestPath(w, 6); }
    void requestRedraw() override { ++redraws; }
    void drawLabel(const std::string&, QPointF) override {}

    // Carries the exact and the snapped position of the same point side by side. The placement
    // tests choose points where the two differ, which shows which one the tool used.
    ToolEvent at(Vec2 w) const { return ToolEvent{w, snap(w), toView(w), KeyModifiers(0), 1}; }

private:
    AppModel& model_;
};

// Ignores colours, widths and state and tallies path calls, so a test can ask whether the overlay
// drew an outline without comparing pixels.
class StrokeCounter : public GraphicsContext {
public:
    int strokes = 0;
    int points = 0;
    void saveState() override {}
    void restoreState() override {}
    void setStrokeColor(const OverlayColor&) override {}
    void setFillColor(const OverlayColor&) override {}
    void setLineWidth(double) override {}
    void moveTo(QPointF) override { ++points; }
    void lineTo(QPointF) override { ++points; }
    void curveTo(QPointF, QPointF, QPointF) override {}
    void closeSubpath() override {}
    void addRect(const QRectF&) override {}
    void addEllipse(const QRectF&) override {}
    void strokePath() override { ++strokes; }
    void fillPath() override {}
};

// {x, y} is the corner with the smallest coordinates when w and h are positive. The closing edge
// comes from the closed flag, so the first corner is not repeated.
VectorPath boxPath(double x, double y, double w, double h) {
    return VectorPath(Uuid::random(), {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
}

// An open path: it has no inside, so it can be hit near the stroke but not by containment.
VectorPath linePath(Vec2 a, Vec2 b) { return VectorPath(Uuid::random(), {a, b}, false); }

// A closed polygon with its corners on the circle, so its length falls slightly short of 2πr. With
// 360 points the shortfall is about 13 parts in a million.
VectorPath circlePath(Vec2 c, double r, int n = 360) {
    std::vector<Vec2> pts;
    // Stops at n - 1 because k = n would land on the first point again.
    for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * k / n;
        pts.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    return VectorPath(Uuid::random(), pts, true);
}

// The tool comes from the registry instead of being constructed here, so the tests exercise the
// object the application would hand out.
struct TextToolTest : ::testing::Test {
    // Has to be declared first: m, canvas and tool are initialised from it in declaration order.
    TextHarness h;
    AppModel& m = h.m();
    ModelCanvas canvas{m};
    std::shared_ptr<DesignTool> tool = m.plugins().designTools().tool("text");

    Uuid add(VectorPath p) {
        // The id is read before the path is moved into the model, because p is not to be relied on
        // afterwards.
        const Uuid id = p.id;
        m.editing().addPaths({std::move(p)}, false);
        return id;
    }
};

TEST_F(TextToolTest, RegisteredAfterTheDrawingToolsWithItsHint) {
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->hint(),
              "Click where the text's baseline should start, or click a line or circle to run the text along it.");
    EXPECT_EQ(tool->label(), "Text");
    std::vector<std::string> ids;
    for (const auto& t : m.plugins().designTools().tools()) ids.push_back(t->id());
    const auto text = std::find(ids.begin(), ids.end(), "text");
    const auto polyline = std::find(ids.begin(), ids.end(), "polyline");
    // Stepping past end() would be undefined, so the polyline tool is checked here. The text
    // tool's presence is already asserted through the lookup above.
    ASSERT_NE(polyline, ids.end());
    EXPECT_EQ(text, polyline + 1);
}

// Redraws follow changes of the hovered id, not pointer moves. The count goes 0 with nothing hit,
// 1 on entering the box, 2 on leaving it and 3 on entering again.
TEST_F(TextToolTest, OneRedrawPerChangeOfHoveredPath) {
    const Uuid box = add(boxPath(100, 100, 50, 50));
    tool->mouseMoved(canvas.at({10, 10}), canvas);
    EXPECT_EQ(canvas.redraws, 0) << "nothing under the pointer before or after";
    tool->mouseMoved(canvas.at({100, 120}), canvas);
    tool->mouseMoved(canvas.at({101, 130}), canvas);
    // The point is 25 mm from each edge, well outside the reach of 6, so the hit comes from lying
    // inside the closed path.
    tool->mouseMoved(canvas.at({125, 125}), canvas); // inside, far from the edge: the same shape
    EXPECT_EQ(canvas.redraws, 1);
    // The cast is unchecked and holds only while "text" names the built-in tool. The plug-in test
    // further down shows that this id can be taken over.
    EXPECT_EQ(static_cast<TextTool&>(*tool).hoverCurve(), box);
    StrokeCounter gc;
    tool->drawOverlay(gc, canvas);
    EXPECT_EQ(gc.strokes, 1);
    tool->mouseMoved(canvas.at({300, 300}), canvas);
    EXPECT_EQ(canvas.redraws, 2);
    StrokeCounter after;
    tool->drawOverlay(after, canvas);
    EXPECT_EQ(after.strokes, 0);

    // Hovers the box again so that deactivate has something to clear. This move accounts for the
    // third redraw.
    tool->mouseMoved(canvas.at({100, 120}), canvas);
    tool->deactivate(canvas);
    EXPECT_FALSE(static_cast<TextTool&>(*tool).hoverCurve());
    EXPECT_EQ(canvas.redraws, 3) << "switching tools clears the hover without a redraw";
}

// A click on empty space takes the snapped point, while a click that picks a path keeps the exact
// point and stores the path's id.
TEST_F(TextToolTest, ClicksPlaceOnTheGridOrOnThePickedPath) {
    const Uuid outer = add(boxPath(100, 100, 200, 200));
    const Uuid inner = add(boxPath(150, 150, 100, 100));
    // Starts 100 mm to the right of the outer box, so no click in the table can be near both.
    const Uuid line = add(linePath({400, 50}, {500, 50}));

    struct Case {
        const char* name;
        Vec2 click;
        std::optional<Uuid> curve;
        Vec2 origin;
    };
    // The line case is 2.2 mm above the line at y = 50 and keeps y = 52.2: the click is not
    // projected onto the path. {200.4, 199.7} lies in both boxes and gives the inner one. {120.5,
    // 280.5} is about 20 mm from the nearest outer edges and outside the inner box, so it is
    // picked by containment.
    const Case cases[] = {
        {"empty space snaps to the grid", {33.2, 47.9}, std::nullopt, {30, 50}},
        {"on a line: the exact point", {451.3, 52.2}, line, {451.3, 52.2}},
        {"inside nested shapes: the smallest", {200.4, 199.7}, inner, {200.4, 199.7}},
        {"inside only the outer one", {120.5, 280.5}, outer, {120.5, 280.5}},
    };
    for (const Case& c : cases) {
        // Without this reset, a placement left by the previous case would satisfy the assertion
        // even if the click did nothing.
        m.texts().setTextPlacement(std::nullopt);
        tool->mouseDown(canvas.at(c.click), canvas);
        ASSERT_TRUE(m.texts().textPlacement()) << c.name;
        EXPECT_EQ(m.texts().textPlacement()->curveID, c.curve) << c.name;
        EXPECT_NEAR(m.texts().textPlacement()->origin.x, c.origin.x, 1e-12) << c.name;
        EXPECT_NEAR(m.texts().textPlacement()->origin.y, c.origin.y, 1e-12) << c.name;
        // An empty editing value stands for new text. The sheet tests pass a stored block there to
        // get an update instead.
        EXPECT_FALSE(m.texts().textPlacement()->editing) << c.name;
    }
}

// A path on such a layer must behave like empty space for both hovering and clicking, so the click
// falls back to the grid.
TEST_F(TextToolTest, LockedAndHiddenLayersAreNeverPicked) {
    for (const bool hide : {false, true}) {
        m.texts().setTextPlacement(std::nullopt);
        const Uuid layer = Uuid::random();
        m.document().mutate("Layer", [&](Project& p) {
            // The two flags move together: hide = false gives a visible, locked layer and hide =
            // true a hidden, unlocked one. Each pass therefore has a single reason to refuse the
            // path.
            Layer l(layer, hide ? "Hidden" : "Locked", "#FF0000", !hide, hide ? false : true);
            p.layers.mutate().push_back(l);
        });
        VectorPath box = boxPath(100, 100, 50, 50);
        // Set before add, which moves the path into the model.
        box.layerID = layer;
        const Uuid id = add(box);
        tool->mouseMoved(canvas.at({100, 120}), canvas);
        EXPECT_FALSE(static_cast<TextTool&>(*tool).hoverCurve()) << hide;
        // The exact point {100.4, 121.3} differs from its snapped point {100, 120}, so the stored
        // origin proves that the click was treated as free.
        tool->mouseDown(canvas.at({100.4, 121.3}), canvas);
        ASSERT_TRUE(m.texts().textPlacement());
        EXPECT_FALSE(m.texts().textPlacement()->curveID) << hide;
        EXPECT_EQ(m.texts().textPlacement()->origin, (Vec2{100, 120})) << hide;
        // Takes the path out so the next pass meets one box at this spot. The layer stays, which
        // does no harm because each pass makes a layer with a new id.
        m.document().mutate("Remove", [&](Project& p) { p.paths.eraseIf([&](const VectorPath& v) { return v.id == id; }); });
    }
}

// Uses the built-in tool's id with a different label, which is how the test tells the two apart.
class OtherTextTool : public DesignTool {
public:
    std::string id() const override { return "text"; }
    std::string label() const override { return "Plug-in text"; }
    std::string symbol() const override { return "a"; }
    std::string hint() const override { return ""; }
};

class TextToolPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.example.text"; }
    std::string name() const override { return "Text"; }
    void activate(PluginHost& host) override { host.designTools().registerTool(std::make_shared<OtherTextTool>()); }
};

TEST(TextToolPlugins, APlugInTextToolReplacesTheBuiltInOne) {
    // The parenthesised comma expression runs guiTestApp() first and then yields a default
    // Generate as the harness's first argument. The inner parentheses keep the comma from
    // separating arguments.
    testing::ModelHarness h((testing::guiTestApp(), GenerationScheduler::Generate{}),
                            std::vector<std::shared_ptr<QuarnPlugin>>{std::make_shared<TextToolPlugin>()});
    // Registering an id that is already taken replaces the earlier tool instead of being refused.
    EXPECT_EQ(h.m().plugins().designTools().tool("text")->label(), "Plug-in text");
}

// The Text sheet ---------------------------------------------------------------

struct TextSheetTest : ::testing::Test {
    // There is no canvas or tool here: the tests write the placement themselves, in the form the
    // tool would leave it.
    TextHarness h;
    AppModel& m = h.m();

    Uuid add(VectorPath p) {
        const Uuid id = p.id;
        m.editing().addPaths({std::move(p)}, false);
        return id;
    }
    // Builds the model for new text, since the third placement value is empty. Tests that edit an
    // existing block spell out the constructor to pass that block.
    TextSheetModel sheetAt(Vec2 origin, std::optional<Uuid> curve = std::nullopt) {
        return TextSheetModel({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing()},
                              Texts::TextPlacement{origin, curve, std::nullopt});
    }
    // Gives a copy of the block as the document holds it now, so call it again after a commit. The
    // result is empty for no blocks and for several, and tests assert it before use.
    std::optional<TextBlock> onlyBlock() const {
        if (m.document().project().textBlocks->size() != 1) return std::nullopt;
        return m.document().project().textBlocks->front();
    }
};

// Heights are kept in millimetres whatever the units: a metric job starts at 25, an inch job at
// one inch, 25.4. A curve changes the alignment to centered and the title, but not the height.
TEST_F(TextSheetTest, NewTextStartsByUnitsAndByCurve) {
    const Uuid line = add(linePath({0, 100}, {300, 100}));
    struct Case {
        Units units;
        std::optional<Uuid> curve;
        double height;
        TextAlignment alignment;
        const char* title;
    };
    const Case cases[] = {
        {Units::millimeters, std::nullopt, 25.0, TextAlignment::left, "Add Text"},
        {Units::inches, std::nullopt, 25.4, TextAlignment::left, "Add Text"},
        {Units::millimeters, line, 25.0, TextAlignment::center, "Add Text on Curve"},
    };
    for (const Case& c : cases) {
        // The units go in before the sheet model is built, because its starting height depends on
        // them.
        m.document().mutate("Units", [&](Project& p) { p.job.units = c.units; });
        const TextSheetModel s = sheetAt({10, 10}, c.curve);
        EXPECT_EQ(s.height, c.height) << c.title;
        EXPECT_EQ(s.alignment, c.alignment) << c.title;
        EXPECT_EQ(s.title(), c.title);
        EXPECT_EQ(s.text, "Text");
        EXPECT_EQ(s.commitTitle(), "Add");
    }
}

// Cancelling saves nothing, Add saves family, bold and italic for the next sheet, and Update
// leaves the saved values alone.
TEST_F(TextSheetTest, FontStyleIsSavedOnlyOnAdd) {
    {
        // The inner block destroys the dialog before the settings are read, so a save made while
        // closing would be caught too.
        TextSheet sheet({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing(), .changes = m},
                    {{10, 10}, std::nullopt, std::nullopt});
        sheet.state().family = "DejaVu Serif";
        sheet.state().bold = true;
        sheet.reject();
    }
    EXPECT_FALSE(h.settings.string(TextSheetModel::familyKey));
    {
        TextSheetModel s = sheetAt({10, 10});
        // The cancelled family left no trace, so the sheet still opens with its default.
        EXPECT_EQ(s.family, "Helvetica");
        s.family = "DejaVu Serif";
        s.bold = true;
        s.italic = true;
        s.commit();
    }
    const TextSheetModel next = sheetAt({20, 20});
    EXPECT_EQ(next.family, "DejaVu Serif");
    EXPECT_TRUE(next.bold);
    EXPECT_TRUE(next.italic);
    ASSERT_TRUE(onlyBlock());
    // Passing the stored block as the third value turns the commit into an update of that block.
    TextSheetModel edit({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing()},
                        {onlyBlock()->origin, std::nullopt, onlyBlock()});
    edit.family = "DejaVu Sans";
    edit.bold = false;
    edit.commit();
    EXPECT_EQ(h.settings.string(TextSheetModel::familyKey), "DejaVu Serif") << "Update leaves the saved style";
    EXPECT_EQ(h.settings.boolean(TextSheetModel::boldKey), true);
}

// The sheet shows the height as drawn after scaling, while the block keeps its original height
// beside the scale.
TEST_F(TextSheetTest, ScaledLettersShowTheirDrawnHeightAndKeepTheStoredOne) {
    TextSheetModel s = sheetAt({100, 100});
    s.text = "Sign";
    s.height = 25.4;
    s.commit();
    ASSERT_TRUE(onlyBlock());
    const Uuid id = onlyBlock()->id;
    // The outlines of a text form a group under the block's id. All of them are selected, because
    // the scaling works on the selection and must reach the whole text.
    m.editing().setSelection([&] {
        DesignHost::IDSet ids;
        for (const VectorPath& v : m.document().project().groupPaths(id)) ids.insert(v.id);
        return ids;
    }());
    m.editing().transformSelection(Transform2D::scale(2, 2), "Scale");
    // The block is fetched again after scaling. A copy taken earlier would not show the doubled
    // size.
    TextSheetModel edit({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing()},
                        {onlyBlock()->origin, std::nullopt, onlyBlock()});
    EXPECT_EQ(edit.title(), "Edit Text");
    EXPECT_EQ(edit.commitTitle(), "Update");
    // 25.4 mm scaled by 2 is drawn 50.8 mm high.
    EXPECT_NEAR(edit.height, 50.8, 1e-6);
    edit.commit();
    // An update without a new height must not store the 50.8 that was shown. The scale would then
    // apply to it again and the letters would come out at 101.6 mm.
    EXPECT_NEAR(onlyBlock()->capHeight, 25.4, 1e-9);
}

TEST_F(TextSheetTest, OnACurveLineBreaksJoinAndOverflowIsTold) {
    const Uuid line = add(linePath({0, 100}, {60, 100}));
    TextSheetModel s = sheetAt({30, 100}, line);
    s.text = "AB\nCD";
    // layout needs a curve, and curve() is dereferenced unchecked, so this works only for a sheet
    // opened on a path.
    const auto broken = s.layout(*s.curve());
    s.text = "AB CD";
    const auto joined = s.layout(*s.curve());
    ASSERT_TRUE(broken && joined);
    // A line break lays out like a space on a curve: the same number of loops with the same
    // bounds.
    ASSERT_EQ(broken->loops.size(), joined->loops.size());
    EXPECT_EQ(boundsOf(broken->loops), boundsOf(joined->loops));

    const std::string warning = "This text is longer than the line; make it shorter or smaller to fit.";
    s.text = "Longer than sixty millimetres";
    EXPECT_NE(s.curveNote().find(warning), std::string::npos);
    EXPECT_TRUE(s.curveNote().starts_with("The text is placed at the point you clicked, centered there, reading"));
    // The radius is about 9.55 mm, which makes the circumference 60 mm, the length of the line.
    // The same text draws the warning on the open line and none on the circle, so it depends on
    // the path being open.
    const Uuid circle = add(circlePath({300, 200}, 60 / (2 * std::numbers::pi)));
    TextSheetModel round = sheetAt({300, 200}, circle);
    round.text = s.text;
    EXPECT_EQ(round.curveNote().find(warning), std::string::npos);
    // A shorter text drops the warning again, so the note is worked out from the current text and
    // not remembered.
    s.text = "A";
    EXPECT_EQ(s.curveNote().find(warning), std::string::npos);

    // Add still adds it, the letters past the end stacked there.
    s.text = "Longer than sixty millimetres";
    // Overflow is a note to the user and does not block the commit.
    s.commit();
    ASSERT_TRUE(onlyBlock());
    EXPECT_EQ(onlyBlock()->curveID, line);
    EXPECT_EQ(m.document().undoStack().back().label, "Text on curve");
}

// Placing the text, deleting the path and dropping it from toolpaths have to be one undo step, or
// a single undo would leave the project half restored.
TEST_F(TextSheetTest, WithoutKeepTheCurveThePathLeavesInTheSameStep) {
    const Uuid line = add(linePath({0, 100}, {300, 100}));
    // Gives the path a user, so the test can see the reference being cleaned up. The toolpath
    // itself survives with an empty path list.
    m.document().mutate("Profile", [&](Project& p) { p.toolpaths.mutate().push_back(testing::profileToolpath(p, {line})); });
    // Counted after the setup changes, so the difference is what the commit added.
    const std::size_t steps = m.document().undoStack().size();
    TextSheetModel s = sheetAt({150, 100}, line);
    s.keepCurve = false;
    s.commit();
    EXPECT_EQ(m.document().undoStack().size(), steps + 1);
    EXPECT_FALSE(m.document().project().path(line));
    EXPECT_TRUE(m.document().project().toolpaths->front().pathIDs.empty());
    ASSERT_TRUE(onlyBlock());
    // The path no longer exists, so the block must not point at its id. The points it holds itself
    // take over that job.
    EXPECT_FALSE(onlyBlock()->curveID);
    EXPECT_TRUE(onlyBlock()->curvePoints) << "kept so the text can be laid out again";
    // One undo brings back the path and the toolpath's reference to it, and removes the text.
    m.document().undo();
    EXPECT_TRUE(m.document().project().path(line));
    EXPECT_EQ(m.document().project().toolpaths->front().pathIDs, std::vector<Uuid>{line});
    EXPECT_TRUE(m.document().project().textBlocks->empty());
}

// The block keeps the typed text with its field and stores the filled-in result separately. Text
// without fields has no such result.
TEST_F(TextSheetTest, FieldsAreRenderedAndTheLastOneRemovedClearsThem) {
    TextSheetModel s = sheetAt({50, 50});
    s.text = "Made {date}";
    s.commit();
    ASSERT_TRUE(onlyBlock());
    ASSERT_TRUE(onlyBlock()->renderedText);
    EXPECT_EQ(*onlyBlock()->renderedText, s.shown());
    EXPECT_EQ(onlyBlock()->renderedText->find('{'), std::string::npos);
    TextSheetModel edit({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing()},
                        {onlyBlock()->origin, std::nullopt, onlyBlock()});
    edit.text = "Made today";
    edit.commit();
    // A rendered text left over from the earlier version would no longer match what was typed.
    EXPECT_FALSE(onlyBlock()->renderedText);

    TextSheetModel plain = sheetAt({50, 200});
    plain.text = "Plain";
    plain.commit();
    // There are two blocks by now, so onlyBlock() would be empty and the newest is read from the
    // back.
    EXPECT_FALSE(m.document().project().textBlocks->back().renderedText);
}

TEST_F(TextSheetTest, HeightEntriesStayInsideWhatAProjectHolds) {
    TextSheetModel s = sheetAt({50, 50});
    struct Case {
        double typed;
        double kept;
    };
    // The range is 0.5 to 10 000 mm. Low and negative entries rise to 0.5, and NaN ends at the
    // upper limit, just as infinity does.
    for (const Case c : {Case{12, 12}, Case{0.1, 0.5}, Case{-3, 0.5}, Case{1e9, 10'000},
                         Case{std::nan(""), 10'000}, Case{INFINITY, 10'000}}) {
        s.setHeight(c.typed);
        EXPECT_EQ(s.height, c.kept) << c.typed;
    }
}

TEST(TextSheetLabels, LetterSpacingReadsAsSignedPercent) {
    struct Case {
        double spacing;
        const char* shown;
    };
    // The fraction is shown as a whole percent with halves rounded away from zero: 0.125 is 12.5%
    // and reads +13%, -0.125 reads -13%. Zero carries a plus sign.
    for (const Case c : {Case{0, "+0%"}, Case{0.25, "+25%"}, Case{-0.1, "-10%"}, Case{1.0, "+100%"},
                         Case{0.125, "+13%"}, Case{-0.125, "-13%"}})
        EXPECT_EQ(TextSheetModel::spacingLabel(c.spacing), c.shown) << c.spacing;
}

TEST_F(TextSheetTest, TheSheetAt420WideCommitsOnlyRealTextAndHandsBackTheSelectTool) {
    // Makes Text the active tool first, so the switch to the Select tool after the commit can be
    // seen.
    m.editing().setActiveToolID("text");
    // makeTextSheet is given no placement of its own, so it has to be waiting in the model before
    // the call.
    m.texts().setTextPlacement(Texts::TextPlacement{{100, 100}, std::nullopt, std::nullopt});
    QDialog* dialog = makeTextSheet({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing(), .changes = m},
                                      nullptr);
    auto* sheet = static_cast<TextSheet*>(dialog);
    sheet->show();
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_EQ(sheet->windowTitle(), "Add Text");
    // Blanks and line breaks alone do not count as text, so the button stays disabled.
    sheet->textEdit()->setPlainText("  \n ");
    EXPECT_FALSE(sheet->commitButton()->isEnabled());
    // Selects the blanks so that typing replaces them instead of adding to them.
    sheet->textEdit()->selectAll();
    QTest::keyClicks(sheet->textEdit(), "Si");
    QTest::keyClick(sheet->textEdit(), Qt::Key_Return);
    EXPECT_EQ(sheet->state().text, "Si\n") << "Return breaks the line";
    QTest::keyClicks(sheet->textEdit(), "gn");
    EXPECT_TRUE(sheet->commitButton()->isEnabled());
    EXPECT_TRUE(sheet->findChild<QLabel*>("text.tip"));
    // Plain Return belongs to the text box, so committing from the keyboard takes Ctrl+Return.
    QTest::keyClick(sheet->textEdit(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(m.editing().activeToolID(), SelectTool::toolID);
    ASSERT_EQ(m.document().project().textBlocks->size(), 1u);
    EXPECT_EQ(m.document().project().textBlocks->front().text, "Si\ngn");
    EXPECT_EQ(m.document().undoStack().back().label, "Add text");
    // Created with a null parent, so no Qt parent deletes it.
    delete dialog;
}

TEST_F(TextSheetTest, TheTextBoxKeepsItsHeightAndTheFieldsBelowStayPutWhileTyping) {
    TextSheet sheet({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing(), .changes = m},
                    {{100, 100}, std::nullopt, std::nullopt});
    sheet.show();
    // Lets the first layout settle before the reference height and position are taken.
    QApplication::processEvents();
    QPlainTextEdit* box = sheet.textEdit();
    auto* font = sheet.findChild<QComboBox*>("text.font");
    ASSERT_TRUE(box && font);
    const int height = box->height();
    // Measured relative to the sheet, so moving the window would not affect the comparison.
    const QPoint fontAt = font->mapTo(&sheet, QPoint(0, 0));
    EXPECT_GE(height, 5 * box->fontMetrics().lineSpacing()) << "five lines show without scrolling";
    box->setFocus();
    box->selectAll();
    // '\n' is sent as Return and '\b' as Backspace. The typing reaches four lines, "TAV", "R",
    // "E", "N". The three backspaces then remove N, the line break and E, leaving "TAV\nR\n".
    const char* strokes[] = {"T", "A", "V", "\n", "R", "\n", "E", "\n", "N", "\b", "\b", "\b"};
    for (const char* k : strokes) {
        if (*k == '\n') QTest::keyClick(box, Qt::Key_Return);
        else if (*k == '\b') QTest::keyClick(box, Qt::Key_Backspace);
        else QTest::keyClicks(box, k);
        // Layout changes are applied through the event loop, so without this a shift could go
        // unnoticed until a later key.
        QApplication::processEvents();
        EXPECT_EQ(box->height(), height) << "after " << sheet.state().text;
        EXPECT_EQ(font->mapTo(&sheet, QPoint(0, 0)), fontAt) << "after " << sheet.state().text;
    }
    EXPECT_EQ(sheet.state().text, "TAV\nR\n");
}

TEST_F(TextSheetTest, TheCurveSectionFollowsTheState) {
    const Uuid line = add(linePath({0, 100}, {60, 100}));
    TextSheet sheet({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing(), .changes = m},
                    {{30, 100}, line, std::nullopt});
    sheet.show();
    EXPECT_EQ(sheet.windowTitle(), "Add Text on Curve");
    ASSERT_TRUE(sheet.spacingSlider() && sheet.keepCurveToggle() && sheet.curveNoteLabel());
    // The slider's lowest position stands for -10%, and the label follows at once.
    sheet.spacingSlider()->setValue(sheet.spacingSlider()->minimum());
    EXPECT_EQ(sheet.spacingLabel()->text(), "-10%");
    sheet.textEdit()->setPlainText("Longer than sixty millimetres");
    EXPECT_TRUE(sheet.curveNoteLabel()->text().contains("longer than the line"));
    // The tip shown on the plain sheet is left out when the text runs along a curve.
    EXPECT_FALSE(sheet.findChild<QLabel*>("text.tip"));
}

} // namespace
} // namespace quarn
