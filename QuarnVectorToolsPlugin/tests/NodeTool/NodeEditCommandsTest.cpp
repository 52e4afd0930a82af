/*
 * Checks the node tool's structural commands: deleting nodes and lines, breaking, adding, opening,
 * closing and rounding. A test adds paths to the fake host, names nodes or a line on the tool,
 * then fires the command by key, menu item or direct call. The outcome is read back from the
 * host's document and undo labels and from the tool's selection. Segment k starts at node k, and
 * the last segment of a closed path returns to node 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnVectorToolsPlugin/tests/NodeTool/NodeToolFixture.h"

namespace quarn::nodetest {
namespace {

using Special = ToolKey::Special;
using Labels = std::vector<std::string>;

// Activates the tool up front because its commands edit through the active canvas; a tool that was
// never activated leaves the document alone.
struct NodeCommands : NodeToolFixture {
    NodeCommands() { tool.activate(canvas); }

    // With the defaults, segment 1 is the side from (10, 0) to (10, 10), and segment 3 closes the
    // path from (0, 10) to (0, 0).
    VectorPath square(Vec2 at = {0, 0}, double side = 10) const {
        return VectorPath(Uuid::random(), {at, at + Vec2{side, 0}, at + Vec2{side, side}, at + Vec2{0, side}}, true);
    }
    // Not a plain read: asking for the items also updates the tool's selection at that point.
    // Disabled items get a suffix, so one list comparison covers both title and state.
    std::vector<std::string> titles(Vec2 at) {
        std::vector<std::string> out;
        for (const ToolMenuItem& item : tool.contextMenuItems(at, canvas))
            out.push_back(item.title + (item.enabled ? "" : " (off)"));
        return out;
    }
};

TEST_F(NodeCommands, DeletingTooManyNodesIsRefusedWithTheNoteWhileOtherPathsLoseTheirs) {
    const Uuid triangle = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {5, 8}}, true));
    const Uuid line = addSelected(VectorPath(Uuid::random(), {{20, 0}, {30, 0}, {40, 0}}, false));
    // The closed triangle would fall from three straight nodes to two and is refused, while the
    // open line may go from three to two. One key press yields one undo step.
    tool.setSelected({{triangle, 1}, {line, 1}});
    run({key(Special::deleteBackward)});
    EXPECT_EQ(tool.note(), std::optional<std::string>(
                               "A vector needs at least 2 points (3 if closed). To remove a whole vector, use the "
                               "Select tool and Delete."));
    EXPECT_EQ(knotsOf(triangle).size(), 3u);
    EXPECT_EQ(knotsOf(line).size(), 2u);
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));
    // The node selection is emptied although the note stays, so emptying it must not clear the
    // note.
    EXPECT_TRUE(tool.selected().empty());

    // A closed three-node path with an arc may keep two nodes.
    PathCurve k({0, 20}, {PathSegment::line({10, 20}), PathSegment::arc({5, 28}, 0.4), PathSegment::line({0, 20})});
    const Uuid arcPath = addSelected(VectorPath(Uuid::random(), k, true));
    tool.setSelected({{arcPath, 2}});
    EXPECT_FALSE(tool.note()) << "a new node selection clears the note";
    tool.deleteNodes();
    EXPECT_EQ(knotsOf(arcPath).size(), 2u);
    EXPECT_TRUE(host.path(arcPath)->closed());
}

TEST_F(NodeCommands, DeleteLineOnASideOfARectangleOpensItAtTheSidesEnd) {
    const Uuid id = addSelected(square());
    run({press({10, 5}), release({10, 5})});
    ASSERT_EQ(tool.selectedSegment(), (NodeRef{id, 1}));
    run({key(Special::forwardDelete)});
    const VectorPath* p = host.path(id);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->closed());
    // The removed side ran from (10, 0) to (10, 10). The open path starts at that side's end and
    // goes round to its start, so it keeps all four corners.
    const std::vector<Vec2> want{{10, 10}, {0, 10}, {0, 0}, {10, 0}};
    ASSERT_EQ(p->knots().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) expectNear(p->knots()[i], want[i]);
    EXPECT_FALSE(tool.selectedSegment());
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));
}

TEST_F(NodeCommands, DeleteLineInTheMiddleAddsTheSecondPieceToToolpathsAndSelection) {
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, false));
    const Uuid other = host.add(square({50, 50}));
    ToolpathSpec uses, unrelated;
    uses.pathIDs = {id};
    unrelated.pathIDs = {other};
    host.doc.toolpaths.mutate() = {uses, unrelated};
    // Two neighbouring nodes name the line without picking it.
    tool.setSelected({{id, 1}, {id, 2}});
    ASSERT_EQ(tool.lineToDelete(), (NodeRef{id, 1}));
    // The point (35, 35) is far from both paths, so the menu falls back on the line named by the
    // two nodes.
    run({menu({35, 35}, "Delete Line")});
    ASSERT_EQ(host.doc.paths.size(), 3u);
    EXPECT_EQ(host.doc.paths[0].id, id);
    // The first piece keeps the path's id and the second gets a new one, inserted right after it;
    // the unrelated square moves from index 1 to 2.
    const Uuid piece = host.doc.paths[1].id;
    EXPECT_NE(piece, id);
    EXPECT_EQ(host.doc.paths[0].knots(), (std::vector<Vec2>{{0, 0}, {10, 0}}));
    EXPECT_EQ(host.doc.paths[1].knots(), (std::vector<Vec2>{{20, 0}, {30, 0}}));
    // A toolpath that used the split path must go on covering both pieces, or the second one would
    // drop out of it.
    EXPECT_EQ((*host.doc.toolpaths)[0].pathIDs, (std::vector<Uuid>{id, piece}));
    EXPECT_EQ((*host.doc.toolpaths)[1].pathIDs, (std::vector<Uuid>{other}));
    EXPECT_EQ(host.selected, (DesignHost::IDSet{id, piece}));
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));
}

TEST_F(NodeCommands, DeleteTheOnlyLineRemovesThePathAndItsSelection) {
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}}, false));
    run({menu({5, 0}, "Delete Line")});
    EXPECT_FALSE(host.path(id));
    EXPECT_TRUE(host.selected.empty());
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));
}

// Nodes 0 and 2 of the open path have no segment between them. In the square, nodes 0 and 3 are
// joined by segment 3. Nodes on two different paths name nothing.
TEST_F(NodeCommands, TheEndsOfAnOpenPathNameNoLineAndTheEndsOfAClosedOneItsClosingLine) {
    const Uuid open = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 0}}, false));
    const Uuid closed = addSelected(square({40, 0}));
    tool.setSelected({{open, 0}, {open, 2}});
    EXPECT_FALSE(tool.lineToDelete());
    tool.setSelected({{closed, 0}, {closed, 3}});
    EXPECT_EQ(tool.lineToDelete(), (NodeRef{closed, 3}));
    tool.setSelected({{open, 0}, {closed, 0}});
    EXPECT_FALSE(tool.lineToDelete());
}

struct CommandRow {
    const char* name;
    VectorPath path;
    std::set<int> nodes;
    void (NodeEditTool::*command)();
    std::vector<std::vector<Vec2>> knots; // of the resulting paths in order
    bool closed;                         // of the first
};

TEST_F(NodeCommands, BreakAddAfterAndOpenCloseRows) {
    const VectorPath openPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 0}}, false);
    const VectorPath closedSquare(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    // Breaking doubles the node: (10, 0) ends one piece and starts the next, and the closed square
    // opens at node 2 with five knots. Adding halves the segment after the node, so node 3 of the
    // square gives (0, 5), while the last node of an open path has no such segment and nothing
    // changes.
    const CommandRow rows[] = {
        {"break an inner node", openPath, {1}, &NodeEditTool::breakAtNode, {{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}},
         false},
        {"break an end node", openPath, {2}, &NodeEditTool::breakAtNode, {{{0, 0}, {10, 0}, {20, 0}}}, false},
        {"break a closed path", closedSquare, {2}, &NodeEditTool::breakAtNode,
         {{{10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}}, false},
        {"add after the last node of an open path", openPath, {2}, &NodeEditTool::addNodes,
         {{{0, 0}, {10, 0}, {20, 0}}}, false},
        {"add after the last node of a closed path", closedSquare, {3}, &NodeEditTool::addNodes,
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}}}, true},
        {"close an open path", openPath, {}, &NodeEditTool::toggleClosed, {{{0, 0}, {10, 0}, {20, 0}}}, true},
        {"open a closed path", closedSquare, {}, &NodeEditTool::toggleClosed, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
         false},
        {"an open single line stays", VectorPath(Uuid::random(), {{0, 0}, {10, 0}}, false), {},
         &NodeEditTool::toggleClosed, {{{0, 0}, {10, 0}}}, false},
    };
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.name);
        host = FakeDesignHost{};
        const Uuid id = addSelected(row.path);
        NodeEditTool::NodeSet nodes;
        for (int k : row.nodes) nodes.insert({id, k});
        tool.setSelected(nodes);
        (tool.*row.command)();
        ASSERT_EQ(host.doc.paths.size(), row.knots.size());
        for (std::size_t i = 0; i < row.knots.size(); ++i) EXPECT_EQ(host.doc.paths[i].knots(), row.knots[i]);
        EXPECT_EQ(host.doc.paths[0].id, id);
        EXPECT_EQ(host.doc.paths[0].closed(), row.closed);
        EXPECT_TRUE(tool.selected().empty());
    }
}

// Unlike a lone line, a single arc encloses an area together with its chord, so closing it adds a
// straight second segment back to (0, 0).
TEST_F(NodeCommands, OpenCloseClosesASingleArcWithAChord) {
    PathCurve k({0, 0}, {PathSegment::arc({10, 0}, 1)});
    const Uuid id = addSelected(VectorPath(Uuid::random(), k, false));
    tool.toggleClosed();
    const VectorPath* p = host.path(id);
    ASSERT_TRUE(p->curve());
    EXPECT_TRUE(p->closed());
    ASSERT_EQ(p->curve()->segments.size(), 2u);
    EXPECT_TRUE(p->curve()->segments[1].isLine());
    expectNear(p->curve()->segments[1].to, {0, 0});
}

// At a right angle the tangent length equals the radius, so the arc leaves the bottom side at 10 -
// 3.5 = 6.5 and meets the right side at y = 3.5.
TEST_F(NodeCommands, RoundGivesAnArcOfRadiusThreePointFiveOnATenMillimetreSquare) {
    const Uuid id = addSelected(square());
    tool.setSelected({{id, 1}});
    tool.roundCorners();
    const auto& k = host.path(id)->curve();
    ASSERT_TRUE(k);
    int arcs = 0;
    for (int s = 0; s < int(k->segments.size()); ++s) {
        const PathSegment& seg = k->segments[std::size_t(s)];
        if (!seg.isArc()) continue;
        ++arcs;
        const Vec2 from = k->segmentStart(s);
        expectNear(from, {6.5, 0});
        expectNear(seg.to, {10, 3.5});
        const auto arc = Arc::fromBulge(from, seg.to, seg.bulge);
        ASSERT_TRUE(arc);
        EXPECT_NEAR(arc->radius, 3.5, 1e-9);
    }
    // Without this count the loop would also pass on a curve that has no arc.
    EXPECT_EQ(arcs, 1);
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));

    // Collinear lines are left alone: no step at all.
    host = FakeDesignHost{};
    const Uuid straight = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 0}}, false));
    tool.setSelected({{straight, 1}});
    tool.roundCorners();
    EXPECT_EQ(knotsOf(straight).size(), 3u);
    EXPECT_FALSE(host.path(straight)->curve());
}

TEST_F(NodeCommands, ContextMenuTitlesFollowTheSelectionAndPickTheLine) {
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, false));
    EXPECT_EQ(titles({10, 0}), (std::vector<std::string>{"Delete Point", "Break Here"}));
    EXPECT_EQ(tool.selected(), (NodeEditTool::NodeSet{{id, 1}}));
    tool.setSelected({{id, 0}, {id, 1}, {id, 2}});
    // Node 2 is already in the selection, so all three nodes stay selected and the menu acts on
    // the set; breaking is disabled here.
    EXPECT_EQ(titles({20, 0}), (std::vector<std::string>{"Delete 3 Points", "Break Here (off)"}));
    EXPECT_EQ(tool.selected().size(), 3u);
    EXPECT_EQ(titles({25, 0.5}), (std::vector<std::string>{"Delete Line", "Add Point Here"}));
    EXPECT_EQ(tool.selectedSegment(), (NodeRef{id, 2}));
    EXPECT_TRUE(tool.selected().empty());
    EXPECT_EQ(titles({100, 100}), (std::vector<std::string>{"Delete Line"})) << "the picked line stays";
    tool.setSelectedSegment(std::nullopt);
    EXPECT_TRUE(titles({100, 100}).empty());

    run({menu({25, 0.5}, "Add Point Here")});
    EXPECT_EQ(tool.selected(), (NodeEditTool::NodeSet{{id, 3}}));
    expectNear(knotsOf(id)[3], {25, 0});
}

TEST_F(NodeCommands, AMenuItemOfAToolThatIsGoneDoesNothing) {
    addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 0}}, false));
    std::vector<ToolMenuItem> items;
    {
        // The items outlive the tool that built them. Their callbacks must notice that it is gone,
        // since reaching through it after the closing brace would use a destroyed object.
        NodeEditTool shortLived;
        items = shortLived.contextMenuItems({10, 0}, canvas);
    }
    ASSERT_EQ(items.size(), 2u);
    items[0].run();
    EXPECT_TRUE(host.undo.empty());
}

} // namespace
} // namespace quarn::nodetest
