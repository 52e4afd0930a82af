/*
 * Gives the node tool tests a fake host and canvas, a tool, and a small script language for
 * gestures. A test adds paths, passes a list of inputs built by the helper functions to run(), and
 * then reads the tool, the host or the recorded key results. Points in a script are in
 * millimetres, and the canvas turns them into tool events. The inputs share one tool, so each
 * starts from the state the one before it left.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"

namespace quarn::nodetest {

using testing::FakeCanvas;
using testing::FakeDesignHost;
using NodeRef = NodeEditTool::NodeRef;

constexpr std::uint32_t kShift = KeyModifiers::shift;
constexpr std::uint32_t kOption = KeyModifiers::option;

// One scripted input of a gesture row.
struct Input {
    // The helper functions fill this struct by position, so the order of its fields must match
    // theirs.
    enum class Kind { press, drag, release, key, menu };
    Kind kind = Kind::press;
    Vec2 at;
    std::uint32_t modifiers = 0;
    int clicks = 1;
    std::optional<ToolKey::Special> key = {};
    std::string item = {}; // menu: the title to choose at `at`
};

inline Input press(Vec2 at, std::uint32_t mods = 0, int clicks = 1) { return {Input::Kind::press, at, mods, clicks}; }
inline Input dragTo(Vec2 at, std::uint32_t mods = 0) { return {Input::Kind::drag, at, mods}; }
inline Input release(Vec2 at, std::uint32_t mods = 0) { return {Input::Kind::release, at, mods}; }
inline Input key(ToolKey::Special k, std::uint32_t mods = 0) { return {Input::Kind::key, {}, mods, 1, k}; }
inline Input menu(Vec2 at, std::string title) { return {Input::Kind::menu, at, 0, 1, std::nullopt, std::move(title)}; }

struct NodeToolFixture : ::testing::Test {
    FakeDesignHost host;
    // Built from the host, so it has to be declared after it.
    FakeCanvas canvas{host};
    NodeEditTool tool;
    std::vector<bool> handled; // per key input

    NodeToolFixture() {
        canvas.pointsPerMM = 4;
        // View y runs downwards: (10, 10) mm lands at 50 + 40 = 90 and 400 - 40 = 360.
        canvas.offset = {50, 400};
    }

    Uuid addSelected(VectorPath p) {
        const Uuid id = host.add(std::move(p));
        host.selected.insert(id);
        return id;
    }

    // An ASSERT that fails in here leaves only this function. The remaining inputs are skipped,
    // but the calling test carries on.
    void run(const std::vector<Input>& inputs) {
        for (const Input& in : inputs) {
            switch (in.kind) {
            case Input::Kind::press: tool.mouseDown(canvas.at(in.at, in.modifiers, in.clicks), canvas); break;
            case Input::Kind::drag: tool.mouseDragged(canvas.at(in.at, in.modifiers), canvas); break;
            case Input::Kind::release: tool.mouseUp(canvas.at(in.at, in.modifiers), canvas); break;
            // Only key inputs add an entry, so handled[0] belongs to the first key of the script
            // and not to its first input.
            case Input::Kind::key: handled.push_back(tool.keyDown(ToolKey{in.key, "", KeyModifiers(in.modifiers)}, canvas)); break;
            case Input::Kind::menu: {
                bool found = false;
                for (const ToolMenuItem& item : tool.contextMenuItems(in.at, canvas))
                    if (item.title == in.item) {
                        found = true;
                        // A disabled entry counts as a failure, since a user could not choose it
                        // either.
                        ASSERT_TRUE(item.enabled) << in.item;
                        item.run();
                    }
                ASSERT_TRUE(found) << "no menu item " << in.item;
                break;
            }
            }
        }
    }

    std::vector<Vec2> knotsOf(const Uuid& id) const {
        const VectorPath* p = host.path(id);
        // A path that is gone gives an empty list, so a test can compare without checking for null
        // first.
        return p ? p->knots() : std::vector<Vec2>{};
    }
};

inline void expectNear(Vec2 a, Vec2 b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

} // namespace quarn::nodetest
