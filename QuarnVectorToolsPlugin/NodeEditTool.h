#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QObject>

#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/DesignTool.h"

class QWidget;

namespace quarn {

class DesignHost;

// Edits the points and Bézier handles of the design-selected vectors. The
// tool reads and writes the document only through the canvas's host; every
// gesture and command is one undo step under the host's default label.
// Node selections are never rewritten when the document changes: every
// reader skips a reference whose path or index is gone.
class NodeEditTool : public QObject, public DesignTool {
    Q_OBJECT
public:
    struct NodeRef {
        Uuid path;
        int index = 0; // node index, or segment index for a picked line
        bool operator==(const NodeRef&) const = default;
        bool operator<(const NodeRef& o) const { return path != o.path ? path < o.path : index < o.index; }
    };
    using NodeSet = std::set<NodeRef>;
    using Replacements = std::map<Uuid, std::vector<VectorPath>>;

    struct VisibleHandle {
        Uuid path;
        HandleRef ref;
        Vec2 point;
        Vec2 knot; // the node the handle belongs to
    };

    enum class Gesture { none, nodes, handle, marquee };

    static inline const std::string toolID = "com.quarn.vector.nodes";
    static constexpr double fingerReach = 18; // view points
    static constexpr double preciseReach = 8;
    static constexpr double roundFraction = 0.35;
    static constexpr double cleanTolerance = 1e-6;
    static inline const std::string refusalNote =
        "A vector needs at least 2 points (3 if closed). To remove a whole vector, use the Select tool and Delete.";

    // The options panel, installed by the widget library; none leaves the tool without one.
    static inline std::function<QWidget*(NodeEditTool&, QWidget*)> panelFactory;

    std::string id() const override { return toolID; }
    std::string label() const override { return "Nodes"; }
    std::string symbol() const override { return "point.3.connected.trianglepath.dotted"; }
    std::string hint() const override;
    std::optional<ToolOptions> optionsView() override;

    // A press near a visible handle: Alt there makes the node a corner.
    bool claimsAltPress(Vec2 world, CanvasContext& canvas) override;
    void activate(CanvasContext& canvas) override;
    void deactivate(CanvasContext& canvas) override;
    void mouseDown(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseDragged(const ToolEvent& event, CanvasContext& canvas) override;
    void mouseUp(const ToolEvent& event, CanvasContext& canvas) override;
    bool keyDown(const ToolKey& key, CanvasContext& canvas) override;
    void drawOverlay(GraphicsContext& gc, CanvasContext& canvas) override;
    std::vector<ToolMenuItem> contextMenuItems(Vec2 world, CanvasContext& canvas) override;

    // The observed state; a non-empty node selection clears the picked line and the note.
    const NodeSet& selected() const { return selected_; }
    void setSelected(NodeSet nodes);
    const std::optional<NodeRef>& selectedSegment() const { return selectedSegment_; }
    void setSelectedSegment(std::optional<NodeRef> segment);
    const std::optional<std::string>& note() const { return note_; }
    void setNote(std::optional<std::string> note);
    Gesture gesture() const;

    // Reading the document.
    std::vector<VectorPath> editedPaths(const DesignHost& host) const;
    std::optional<Vec2> point(const NodeRef& node, const DesignHost& host) const;
    std::optional<NodeRef> nodeHit(Vec2 world, CanvasContext& canvas) const;
    std::vector<VisibleHandle> visibleHandles(const DesignHost& host) const;
    std::map<Uuid, std::set<int>> byPath() const;

    // Whole-path replacements as one undo step; pieces a split made join the
    // toolpaths and the design selection of the path they came from.
    void replace(const Replacements& replacements, DesignHost& host);
    // Nodes to absolute positions, each path rebuilt from its snapshot.
    void moveNodes(const std::map<NodeRef, Vec2>& positions, const Project& before, DesignHost& host);
    void nudge(Vec2 delta);

    using CurveEdit = std::function<void(PathCurve& curve, const std::vector<int>& nodes, bool closed)>;
    void editCurves(const CurveEdit& body);
    void makeCurves();
    void makeLines();
    void smoothNodes();

    // The node commands of the options panel and the context menu.
    void deleteNodes();
    std::optional<NodeRef> lineToDelete() const;
    void deleteLine();
    void breakAtNode();
    void addNodes();
    void roundCorners();
    void toggleClosed();
    void addPoint(const Uuid& path, int segment, Vec2 near);

Q_SIGNALS:
    // The selection, the picked line or the note changed.
    void optionsChanged();

private:
    struct NodesDrag {
        Vec2 start;
        Vec2 anchor;
        Project before;
        std::map<NodeRef, Vec2> original;
        bool moved = false;
    };
    struct HandleDrag {
        Uuid path;
        HandleRef ref;
        Project before;
        bool mirror = false;
        bool moved = false;
    };
    struct Marquee {
        Vec2 start;
        Vec2 current;
    };

    double reach(const CanvasContext& canvas) const;
    // The visible handle nearest the point, when it is within reach.
    std::optional<VisibleHandle> handleHit(Vec2 world, CanvasContext& canvas) const;
    CanvasContext* canvas() const;
    void remember(CanvasContext& canvas);
    bool pickLine(Vec2 p, CanvasContext& canvas);
    bool insertNode(Vec2 p, CanvasContext& canvas);
    void pathOrEmptySpace(const ToolEvent& event, CanvasContext& canvas);
    void dragHandle(HandleDrag& drag, Vec2 to, CanvasContext& canvas);
    // Each path with selected nodes through `edit`, as one step; the node selection empties.
    void editSelectedPaths(const std::function<VectorPath(const std::set<int>&, const VectorPath&)>& edit);
    // Both segments at each selected node through a conversion.
    void convertSegments(void (*convert)(PathCurve&, int));
    // Ends a gesture's live edit: one step when it moved something, none otherwise.
    static void closeLiveEdit(DesignHost& host, const Project& before, bool moved);

    NodeSet selected_;
    std::optional<NodeRef> selectedSegment_;
    std::optional<std::string> note_;
    std::variant<std::monostate, NodesDrag, HandleDrag, Marquee> drag_;
    RememberedCanvas canvas_;
};

} // namespace quarn
