/*
 * Feeds sets of launch variables to runLaunchHooks() and compares the actions it asks for with the
 * expected ones. A recording target stands in for the app: it logs each action as text, such as
 * "open(/a.quarn)", so one string comparison covers the action, its arguments and its place in the
 * order. Single variables and small groups are tried first, then one environment with many set
 * together, then the sheet values. The last test reads the row tables themselves, because the
 * dispatch order depends on how they are sorted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnUI/shell/LaunchHooks.h"
#include "QuarnUI/tests/Shell/RecordingLaunchTargets.h"

using namespace quarn;

namespace {

// The two results are kept apart because neither implies the other: "output off alone" makes a
// call yet is not handled, while the live cloud demonstration is handled with no call.
struct LaunchOutcome {
    bool handled;
    std::vector<std::string> calls;
};

// Builds a new recorder for each run, so calls never carry over from one case to the next. The two
// flags set what the recorder claims to have before the hooks run; setting them after
// runLaunchHooks() would have no effect on the outcome.
LaunchOutcome dispatchLaunch(const Environment& env, bool hasModel = true, bool hasPath = true) {
    quarn::testing::RecordingLaunchTargets targets;
    targets.hasModel = hasModel;
    targets.hasPath = hasPath;
    const bool handled = runLaunchHooks(targets, env);
    return {handled, targets.calls};
}

using LaunchCalls = std::vector<std::string>;

// Table of single variables and small groups. A dash in an expected call marks an argument that
// was not given: "done:3" yields cncWindow(3), while "done:" yields cncWindow(-). Numbers are
// parsed strictly but limited in range, so "1.5" becomes simulate(1.000000) whereas "0.25 " with
// its trailing blank makes no call.
TEST(LaunchDispatcher, EachEdgeCaseActsAndHandlesAsItShould) {
    struct Case {
        // More than a label: the end of this text also chooses the recorder's flags in the loop
        // below, so rewording a name can change what its case tests.
        const char* name;
        Environment env;
        bool handled;
        LaunchCalls calls;
    };
    // A std::string rather than a literal, shared by the cases whose action is picked by the value
    // and not by the variable's name.
    const std::string sheet = "QUARN_SHEET";
    const Case cases[] = {
        {"nothing set", {}, false, {}},
        {"unrelated variable", {{"HOME", "/root"}}, false, {}},
        {"output off alone", {{"QUARN_LAYER_OUTPUT_OFF", "Layer 1"}}, false, {"outputOff(Layer 1)"}},
        {"STEP view alone", {{"QUARN_STEP_VIEW", "front"}}, false, {"stepView(front)"}},
        {"STEP cloud alone", {{"QUARN_STEP_CLOUD", "yes"}}, false, {"stepCloud(0)"}},
        {"converter stub alone", {{"QUARN_CONVERT_STUB", "/x.step"}}, false, {"conversionStub(/x.step)"}},
        {"layers panel, any value", {{"QUARN_LAYERS_PANEL", "sideways"}}, true, {"layersPanel(sideways)"}},
        {"unknown sheet", {{sheet, "nothing-like-this"}}, false, {}},
        {"open a missing file", {{"QUARN_OPEN", "/missing.quarn"}}, true, {"open(/missing.quarn)"}},
        {"tools without a library file", {{"QUARN_IMPORT_TOOLS", "/t.vtdb"}}, false, {}},
        {"tools with a library file",
         {{"QUARN_IMPORT_TOOLS", "/t.vtdb"}, {"QUARN_TOOL_LIBRARY", "/lib.json"}},
         true,
         {"importTools(/t.vtdb)"}},
        {"unknown command applied",
         {{"QUARN_COMMAND", "no.such"}, {"QUARN_COMMAND_APPLY", ""}},
         false,
         {"command(no.such,1)"}},
        {"known command with its form", {{"QUARN_COMMAND", "com.quarn.offset"}}, true, {"command(com.quarn.offset,0)"}},
        {"unknown tool", {{"QUARN_TOOL", "lasso"}}, false, {"tool(lasso)"}},
        {"known tool", {{"QUARN_TOOL", "rectangle"}}, true, {"tool(rectangle)"}},
        {"text on a curve without paths", {{sheet, "text-curve"}}, false, {"text(1)"}},
        {"simulate out of range", {{"QUARN_SIMULATE", "1.5"}}, true, {"simulate(1.000000)"}},
        {"simulate with a blank", {{"QUARN_SIMULATE", "0.25 "}}, false, {}},
        {"cnc runs done", {{"QUARN_CNC", "done:3"}}, true, {"cncWindow(3)"}},
        {"cnc runs done, no number", {{"QUARN_CNC", "done:"}}, true, {"cncWindow(-)"}},
        {"sidebar other than toolpaths or library", {{"QUARN_SIDEBAR", "design"}}, false, {}},
        {"library sidebar", {{"QUARN_SIDEBAR", "library"}}, true, {"library(-,-,-)"}},
        {"library search, place and select",
         {{"QUARN_LIBRARY_SEARCH", "oak"}, {"QUARN_PLACE", "signs/oak"}, {"QUARN_LIBRARY_SELECT", "signs/elm"}},
         true, {"library(oak,signs/oak,signs/elm)"}},
        {"library select alone", {{"QUARN_LIBRARY_SELECT", "signs/elm"}}, false, {}},
        {"trace level without a model", {{"QUARN_TRACE_LEVEL", "0.4:sunk"}}, false, {"traceLevel(0.400000,0)"}},
        {"trace level not a number", {{"QUARN_TRACE_LEVEL", "x"}}, false, {}},
        {"unknown detail still scrolls", {{"QUARN_DETAIL", "wood"}}, true, {"detail(-)"}},
        {"edit a toolpath nobody has", {{"QUARN_EDIT_TOOLPATH", "Pocket"}}, false, {"editToolpath(Pocket)"}},
        {"layer settings by name", {{sheet, "layer-settings:Layer 1"}}, true, {"layerSettings(Layer 1)"}},
        {"unknown species", {{"QUARN_JOB_MATERIAL", "unknown"}}, false, {"material(unknown)"}},
        {"posts from an unknown template", {{sheet, "posts:none"}}, true, {"postTemplate(none)", "sheet(8)"}},
        {"preview tile not an integer", {{"QUARN_PREVIEW_TILE", "2.5"}}, false, {}},
        {"simulate play is the preview's", {{"QUARN_SIMULATE_PLAY", "1"}}, false, {}},
        {"relief prompt", {{sheet, "relief"}}, true, {"relief()"}},
        {"chat sidebar in any case", {{"QUARN_SIDEBAR", "Chat"}}, true, {"assistant(-,0,-)"}},
        {"replay alone does nothing", {{"QUARN_ASSISTANT_REPLAY", "/r.json"}}, false, {}},
        {"cloud demonstration live shows nothing but acts", {{"QUARN_CLOUD_DEMO", "live"}}, true, {}},
        {"cloud demonstration full", {{"QUARN_CLOUD_DEMO", "full"}}, true, {"cloudDemo(full)"}},
        {"cloud demonstration empty value", {{"QUARN_CLOUD_DEMO", ""}}, true, {"cloudDemo()"}},
        {"prompt with replay and creative",
         {{"QUARN_ASSISTANT_PROMPT", "draw"}, {"QUARN_ASSISTANT_REPLAY", "/r.json"}, {"QUARN_ASSISTANT_CREATIVE", ""}},
         true,
         {"assistant(/r.json,1,draw)"}},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure in this pass, since all cases share the same two
        // assertions.
        SCOPED_TRACE(c.name);
        // A name ending in "without a model" turns hasModel off, and one ending in "without paths"
        // turns hasPath off. So "trace level without a model" runs with hasModel false and hasPath
        // true. The suffix must close the name: "tools without a library file" matches neither and
        // keeps both flags on.
        const LaunchOutcome out = dispatchLaunch(c.env, !std::string(c.name).ends_with("without a model"),
                                     !std::string(c.name).ends_with("without paths"));
        EXPECT_EQ(out.handled, c.handled);
        EXPECT_EQ(out.calls, c.calls);
    }
}

// Every variable at once: the steps act in their fixed order, so what the
// first steps open or import is what the later ones work on.
TEST(LaunchDispatcher, StepsRunInTheirOrder) {
    // Some variables only modify another's action and so add no call of their own: the tool search
    // text "1/4" shows up inside newToolpath(profile,1/4,1).
    const Environment env{
        {"QUARN_LAYERS_PANEL", "docked"},   {"QUARN_CONVERT_STUB", "/s.step"}, {"QUARN_STEP_VIEW", "top"},
        {"QUARN_STEP_CLOUD", "1"},          {"QUARN_OPEN", "/a.quarn"},        {"QUARN_LAYERS_FOLD", "A,,B"},
        {"QUARN_LAYERS_MENU", "1"},         {"QUARN_IMPORT", "/v.svg"},        {"QUARN_SHEET", "toolpath:profile"},
        {"QUARN_TOOL_SEARCH", "1/4"},       {"QUARN_BROWSE", ""},              {"QUARN_SIDEBAR", "toolpaths"},
        {"QUARN_COMMAND", "com.quarn.offset"}, {"QUARN_TOOL", "rectangle"},    {"QUARN_VIEW", "preview"},
        {"QUARN_SIMULATE", "0.5"},          {"QUARN_EXPORT_MODEL", "/m.3mf"},  {"QUARN_PLACE_IMAGE", "/p.png"},
        {"QUARN_LASER", ""},                {"QUARN_CNC", "1"},                {"QUARN_PASTE_IMAGE", "/q.png"},
        {"QUARN_TRACE_DETAIL", "1"},        {"QUARN_DETAIL", "Engrave"},       {"QUARN_EDIT_TOOLPATH", "Outline"},
        {"QUARN_JOB_MATERIAL", "cherry"},   {"QUARN_TILING", "600x400"},       {"QUARN_TEXT", "Hi"},
    };
    const LaunchOutcome out = dispatchLaunch(env);
    EXPECT_TRUE(out.handled);
    // The whole list is compared, so a missing, extra or swapped call fails. The fold value "A,,B"
    // arrives as fold(A|B), the empty piece between the commas dropped. A new launch step that
    // reacts to one of these variables needs its call added here at its position.
    EXPECT_EQ(out.calls, (LaunchCalls{"layersPanel(docked)", "conversionStub(/s.step)", "stepView(top)", "stepCloud(1)",
                                "open(/a.quarn)", "fold(A|B)", "layersMenu()", "import(/v.svg)",
                                "newToolpath(profile,1/4,1)", "toolpathsTab()", "command(com.quarn.offset,0)",
                                "tool(rectangle)", "preview()", "simulate(0.500000)", "modelTask(-,/m.3mf)",
                                "placeImage(/p.png)", "laserWindow()", "cncWindow(-)", "pasteImage(/q.png)",
                                "traceDetail()", "detail(1)", "editToolpath(Outline)", "material(cherry)",
                                "tiling(600x400)", "textSeed(Hi)"}));
}

// Covers values of the one sheet variable. A suffix after the colon can change the action's
// argument, as in "layer-toolpaths:laser", and the match is case-sensitive: "text" opens its sheet
// while "Text" does nothing.
TEST(LaunchDispatcher, SheetValuesOpenTheirSheetsAtTheirSteps) {
    struct Case {
        const char* value;
        LaunchCalls calls;
    };
    const Case cases[] = {
        {"tools", {"tools(-)"}},
        {"layer-toolpaths:laser", {"layerToolpaths(1)"}},
        {"toolpath:", {"newToolpath(,-,0)"}},
        {"trace", {"trace(-)"}},
        {"optimize", {"optimize()"}},
        {"export:laser", {"sheet(2)"}},
        {"laser-materials", {"sheet(4)"}},
        {"export-step", {"sheet(6)"}},
        {"cutorder", {"sheet(7)"}},
        {"posts", {"sheet(8)"}},
        {"runsheet", {"sheet(9)"}},
        {"about", {"sheet(11)"}},
        {"text", {"text(0)"}},
        {"Text", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const LaunchOutcome out = dispatchLaunch({{"QUARN_SHEET", c.value}});
        EXPECT_EQ(out.calls, c.calls);
        // For the values in this table, handled goes with having made a call. That does not hold
        // for launch variables in general, so cases that break the pattern belong in the first
        // table, which states both results.
        EXPECT_EQ(out.handled, !c.calls.empty());
    }
}

// Checks the tables directly, so a row put in the wrong place fails here even if no dispatch case
// happens to notice it.
TEST(LaunchDispatcher, RowsAreInStepOrder) {
    for (const auto* rows : {&launchRows(), &testLaunchRows()}) {
        // Starts again for each table, because the two are ordered separately and not as one
        // continued sequence.
        int previous = 0;
        for (const LaunchRow& row : *rows) {
            // std::stoi reads the leading digits and ignores what follows, so a step written "12b"
            // would count as 12. A step that does not begin with a number throws and fails the
            // test.
            const int step = std::stoi(std::string(row.step));
            // Equal steps are allowed, so several rows may share a number; only a step lower than
            // the one before it fails.
            EXPECT_GE(step, previous) << row.step;
            previous = step;
            EXPECT_FALSE(row.variables.empty()) << row.step;
            EXPECT_NE(row.act, nullptr) << row.step;
        }
    }
}

} // namespace
