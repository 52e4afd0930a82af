/*
 * Pins down the behaviour that tools, decorations, commands and canvases can count on from the
 * shared design interfaces. Small implementations override as little as they can, so what the
 * tests see comes from the registries and from base class defaults. Registries are checked for
 * order, replacement and removal by id. Qt key events are checked through a table of expected keys
 * and modifier bits, and canvas outlines are checked by recording the drawing calls they produce.
 */
#include <gtest/gtest.h>

#include "QuarnKit/Design/CanvasDecoration.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;
using testing::RecordingGraphics;

// id_ is public so that a test can change a tool's id while the registry already holds it.
class NamedTool : public DesignTool {
public:
    NamedTool(std::string id, std::string label) : id_(std::move(id)), label_(std::move(label)) {}
    std::string id() const override { return id_; }
    std::string label() const override { return label_; }
    std::string symbol() const override { return "x"; }
    std::string hint() const override { return ""; }
    std::string id_;
    std::string label_;
};

// Returns labels and not ids, because a replacement shares the id of the tool it replaces and only
// the label tells them apart.
std::vector<std::string> labelsOf(const DesignToolRegistry& r) {
    std::vector<std::string> out;
    for (const auto& t : r.tools()) out.push_back(t->label());
    return out;
}

TEST(KitRegistries, ASecondToolWithAnIdReplacesTheFirstInPlace) {
    DesignToolRegistry registry;
    EXPECT_EQ(registry.tool("a"), nullptr);
    registry.registerTool(std::make_shared<NamedTool>("a", "A1"));
    registry.registerTool(std::make_shared<NamedTool>("b", "B"));
    // A2 takes the slot of A1 at the front. Had it been removed and appended, the order would be
    // B, A2.
    registry.registerTool(std::make_shared<NamedTool>("a", "A2"));
    EXPECT_EQ(labelsOf(registry), (std::vector<std::string>{"A2", "B"}));
    EXPECT_EQ(registry.tool("a")->label(), "A2");
    // Removing an id that nobody has must leave the list as it was.
    registry.unregisterTool("missing");
    EXPECT_EQ(labelsOf(registry), (std::vector<std::string>{"A2", "B"}));
}

TEST(KitRegistries, UnregisteringAnIdTwoEntriesShareRemovesBoth) {
    DesignToolRegistry registry;
    auto a = std::make_shared<NamedTool>("a", "A");
    // The test keeps this pointer so that it can alter the very object the registry holds.
    auto b = std::make_shared<NamedTool>("b", "B");
    registry.registerTool(a);
    registry.registerTool(std::make_shared<NamedTool>("c", "C"));
    registry.registerTool(b);
    b->id_ = "a"; // a tool whose id changed after it was registered
    // Removal goes by the id a tool reports now, not by the one it had when registered. Both a and
    // b answer "a" at this point, so both must go and C stays.
    registry.unregisterTool("a");
    EXPECT_EQ(labelsOf(registry), std::vector<std::string>{"C"});
}

class Decoration : public CanvasDecoration {
public:
    explicit Decoration(std::string id) : id_(std::move(id)) {}
    std::string id() const override { return id_; }
    void draw(GraphicsContext&, CanvasContext&) override { ++drawn; }
    std::string id_;
    int drawn = 0;
};

TEST(KitRegistries, DecorationsKeepRegistrationOrderAndReplaceInPlace) {
    CanvasDecorationRegistry registry;
    auto first = std::make_shared<Decoration>("one");
    // Same id, different object: the pointer comparison below shows which of the two the registry
    // kept.
    auto again = std::make_shared<Decoration>("one");
    registry.registerDecoration(first);
    registry.registerDecoration(std::make_shared<Decoration>("two"));
    registry.registerDecoration(again);
    ASSERT_EQ(registry.all().size(), 2u);
    EXPECT_EQ(registry.all()[0], again);
    registry.unregisterDecoration("one");
    ASSERT_EQ(registry.all().size(), 1u);
    EXPECT_EQ(registry.all()[0]->id(), "two");
}

// One Qt key event and the ToolKey expected from it. bits is the full modifier value, so an extra
// modifier fails the case too.
struct KeyCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::optional<ToolKey::Special> special;
    std::string characters;
    std::uint32_t bits;
};

TEST(ToolKeys, KeysAndModifiersFromQtEvents) {
    using S = ToolKey::Special;
    // Special keys leave characters empty even when Qt supplies text such as "\r". Letters come
    // out in lower case with Shift reported in the bits, and Ctrl+Z gives "z" although its text is
    // the control character 0x1a. Qt's Control maps to command and Meta to control, while the
    // keypad and group switch flags add no bits. F5 is neither special nor a character.
    const std::vector<KeyCase> cases{
        {Qt::Key_Return, {}, "\r", S::enter, "", 0},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", S::enter, "", 0},
        {Qt::Key_Escape, {}, "\x1b", S::escape, "", 0},
        {Qt::Key_Backspace, {}, "\b", S::deleteBackward, "", 0},
        {Qt::Key_Delete, {}, "\x7f", S::forwardDelete, "", 0},
        {Qt::Key_Left, {}, "", S::left, "", 0},
        {Qt::Key_Right, {}, "", S::right, "", 0},
        {Qt::Key_Up, {}, "", S::up, "", 0},
        {Qt::Key_Down, Qt::ShiftModifier, "", S::down, "", KeyModifiers::shift},
        {Qt::Key_A, Qt::ShiftModifier, "A", std::nullopt, "a", KeyModifiers::shift},
        {Qt::Key_Z, Qt::ControlModifier, "\x1a", std::nullopt, "z", KeyModifiers::command},
        {Qt::Key_F5, {}, "", std::nullopt, "", 0},
        {Qt::Key_X, Qt::MetaModifier | Qt::AltModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier, "x",
         std::nullopt, "x", KeyModifiers::control | KeyModifiers::option},
    };
    for (const KeyCase& c : cases) {
        const ToolKey k = ToolKey::fromQt(c.key, c.modifiers, c.text);
        EXPECT_EQ(k.special, c.special) << c.key;
        EXPECT_EQ(k.characters, c.characters) << c.key;
        EXPECT_EQ(k.modifiers.rawValue, c.bits) << c.key;
    }
}

// Overrides the plain run but not runWithParameters, so a call to the latter exercises the base
// class default. The message carries the number of paths, which proves that the selection arrived.
class OnlyPlainRun : public VectorCommand {
public:
    std::string id() const override { return "t.plain"; }
    std::string title() const override { return "Plain"; }
    std::string symbol() const override { return "x"; }
    VectorCommandResult run(const std::vector<VectorPath>& selected, const Project&) const override {
        VectorCommandResult r;
        r.message = std::to_string(selected.size());
        return r;
    }
};

TEST(VectorCommands, DefaultsForwardBetweenTheTwoRunsAndEnableOnASelection) {
    const OnlyPlainRun command;
    const Project project = Project::newJob();
    const std::vector<VectorPath> two{testing::squarePath(0, 0, 1), testing::squarePath(2, 0, 1)};
    ParameterValues values;
    values.set("x", 2.0);
    // The "2" is the count of selected paths. It is not the parameter x, which happens to have the
    // same value.
    EXPECT_EQ(command.runWithParameters(two, project, values).message, "2");
    EXPECT_EQ(command.run(two, project).message, "2");
    EXPECT_TRUE(command.isEnabledInProject(two, project));
    // The default enables a command as soon as something is selected, and an empty selection
    // disables it.
    EXPECT_FALSE(command.isEnabledInProject({}, project));
    EXPECT_FALSE(command.showsInContextMenu(two, project));
    EXPECT_EQ(command.summary(), "");
    VectorCommandRegistry registry;
    registry.registerCommand(std::make_shared<OnlyPlainRun>());
    EXPECT_NE(registry.command("t.plain"), nullptr);
    EXPECT_EQ(registry.command("other"), nullptr);
}

TEST(CanvasContexts, PickRadiusFollowsThePointerKind) {
    FakeDesignHost host;
    FakeCanvas canvas(host);
    const std::vector<std::pair<CanvasInput, double>> cases{
        {CanvasInput::mouse, 7}, {CanvasInput::pencil, 7}, {CanvasInput::finger, 16}, {CanvasInput::trackpad, 16}};
    for (const auto& [input, radius] : cases) {
        canvas.input = input;
        // The first argument is the radius for finger and trackpad, the second the one for mouse
        // and pencil.
        EXPECT_EQ(canvas.pickRadius(16, 7), radius) << rawValue(input);
        // Each kind must survive the trip to its raw text and back.
        EXPECT_EQ(canvasInputFromRawValue(rawValue(input)), input);
    }
    // Unknown text gives no value and does not fall back to some default pointer.
    EXPECT_EQ(canvasInputFromRawValue("stylus"), std::nullopt);
}

TEST(CanvasContexts, OutlinesKeepCurvesAndSplitArcsIntoCubics) {
    FakeDesignHost host;
    FakeCanvas canvas(host);
    // At 2 points per mm, the curve's start at x = 10 mm appears at x = 20 in the recorded calls.
    canvas.pointsPerMM = 2;
    RecordingGraphics gc;
    // A half circle by one arc (two quarter cubics), a cubic and a line back.
    const PathCurve k({10, 0}, {PathSegment::arc({-10, 0}, 1), PathSegment::cubic({-10, -5}, {10, -5}, {10, -1}),
                                PathSegment::line({10, 0})});
    canvas.addOutline(VectorPath(Uuid::random(), k, true), gc);
    // The arc accounts for the first two curves and the cubic for the third. The line back to the
    // start is still drawn before the path is closed.
    EXPECT_EQ(gc.ops(), (std::vector<std::string>{"moveTo", "curveTo", "curveTo", "curveTo", "lineTo", "close"}));
    EXPECT_EQ(gc.calls[0].args, (std::vector<double>{20, 0}));
    // The first quarter ends at the top of the circle, in view coordinates (y down).
    EXPECT_NEAR(gc.calls[1].args[4], 0, 1e-9);
    EXPECT_NEAR(gc.calls[1].args[5], -20, 1e-9);
    // The arguments are both control points and then the end, doubled and with y negated: (-10,
    // -5) becomes (-20, 10).
    EXPECT_EQ(gc.calls[3].args, (std::vector<double>{-20, 10, 20, 10, 20, 2}));

    RecordingGraphics open;
    canvas.addOutline(VectorPath(Uuid::random(), {{0, 0}, {1, 1}}, false), open);
    // An open path ends without a close call.
    EXPECT_EQ(open.ops(), (std::vector<std::string>{"moveTo", "lineTo"}));
}

} // namespace
} // namespace quarn
