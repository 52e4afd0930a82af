/*
 * Runs the actions that turn drawn vectors into details on a placed relief model, and checks their
 * effect on the project, the undo stack and the pending tip. Each row of the main table gets a new
 * job, prepares it, performs one action and checks the outcome. The job's model is a flat height
 * map, which also serves the last test, where tracing has nothing to find.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::ModelHarness;
using testing::rectanglePath;

// One placed model with two small rectangles drawn over it, both selected.
struct DetailJob {
    ModelHarness h;
    PlacedModel model;
    VectorPath a = rectanglePath(20, 20, 10, 10), b = rectanglePath(50, 50, 10, 10);

    // The project is built up as a copy and installed whole, which leaves the undo stack empty;
    // the rows that expect no step rely on that. Selection comes after the install, since it names
    // paths of the new project.
    DetailJob() {
        Project p = h.m().document().project();
        model = testing::placeModel(p, 0, 0, 100, 100, HeightMap(4, 4, std::vector<float>(16, 0.5f)), 10);
        p.paths.push_back(a);
        p.paths.push_back(b);
        h.m().document().install(p);
        h.m().editing().setSelection({a.id, b.id});
    }
    AppModel& m() { return h.m(); }
    // Details are looked up by the model's frame path, not by its own id.
    std::vector<SurfaceDetail> details() const { return h.model->document().project().details(model.frameID); }
    // Refers into the current project, so it needs a toolpath to be there and must be read again
    // after a change.
    const ToolpathSpec& last() const { return h.model->document().project().toolpaths->back(); }
};

TEST(Details, CanvasActionsOnDetails) {
    // The other checks mean little unless two selected vectors over one model count as a candidate
    // for a detail.
    ASSERT_TRUE(DetailJob().m().toolpaths().detailCandidate());
    struct Row {
        const char* what;
        std::function<void(DetailJob&)> before;
        std::function<void(DetailJob&)> act;
        std::function<void(DetailJob&)> check;
    };
    // Height 1.25 and wall angle 30 differ from the 0.5 and 45 of a fresh detail, so a switch to
    // emboss that rebuilt the detail would show.
    const auto engraved = [](DetailJob& t) {
        t.m().toolpaths().addDetail(SurfaceDetail::Carve::engrave);
        SurfaceDetail d = t.details().front();
        d.height = 1.25;
        d.wallAngle = 30;
        d.laser = SurfaceDetail::Laser::line;
        t.m().toolpaths().setDetail(d);
    };
    // Two fills with no vectors are enough, since only their number matters: fills and lines share
    // one count, and the next line becomes number 3.
    const auto twoFills = [](DetailJob& t) {
        for (int i = 0; i < 2; ++i) {
            ToolpathSpec s;
            s.id = Uuid::random();
            s.name = "Fill";
            s.kind = ToolpathKind("laser-fill");
            t.m().document().mutate("Add", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
        }
    };
    const Row rows[] = {
        {"fresh vectors get the default sizes",
         {},
         [](DetailJob& t) { t.m().toolpaths().addDetail(SurfaceDetail::Carve::emboss); },
         [](DetailJob& t) {
             // Two selected vectors end up in one detail, not two.
             ASSERT_EQ(t.details().size(), 1u);
             const SurfaceDetail d = t.details().front();
             EXPECT_EQ(d.carve, SurfaceDetail::Carve::emboss);
             EXPECT_EQ(d.height, 0.5);
             EXPECT_EQ(d.lineWidth, 0.5);
             EXPECT_EQ(d.wall, SurfaceDetail::Wall::straight);
             EXPECT_EQ(d.wallAngle, 45);
             EXPECT_EQ(t.m().document().undoLabel(), "Emboss");
         }},
        {"an engraved detail switches to emboss and keeps the rest", engraved,
         [](DetailJob& t) { t.m().toolpaths().addDetail(SurfaceDetail::Carve::emboss); },
         [](DetailJob& t) {
             // Still one detail: the existing one is changed in place, not joined by a second.
             ASSERT_EQ(t.details().size(), 1u);
             const SurfaceDetail d = t.details().front();
             EXPECT_EQ(d.carve, SurfaceDetail::Carve::emboss);
             EXPECT_EQ(d.height, 1.25);
             EXPECT_EQ(d.wallAngle, 30);
             EXPECT_EQ(d.laser, SurfaceDetail::Laser::line);
         }},
        {"a laser fill keeps the emboss and makes Laser Fill 1",
         [](DetailJob& t) { t.m().toolpaths().addDetail(SurfaceDetail::Carve::emboss); },
         [](DetailJob& t) { t.m().toolpaths().addLaserDetail(SurfaceDetail::Laser::fill); },
         [](DetailJob& t) {
             const SurfaceDetail d = t.details().front();
             EXPECT_EQ(d.carve, SurfaceDetail::Carve::emboss);
             EXPECT_EQ(d.laser, SurfaceDetail::Laser::fill);
             EXPECT_EQ(t.last().name, "Laser Fill 1");
             EXPECT_EQ(t.last().kind.rawValue, "laser-fill");
             EXPECT_EQ(t.last().parameters.get(LaserEngraveStrategy::mode().key), ParameterValue::ofString("fill"));
             // Newest first. The action records two steps, one for the detail and a later one for
             // the toolpath.
             const auto history = t.m().document().undoHistory();
             ASSERT_GE(history.size(), 2u);
             EXPECT_EQ(history[0], "Create toolpath Laser Fill 1");
             EXPECT_EQ(history[1], "Laser fill");
         }},
        {"a laser line after two fills is Laser Line 3", twoFills,
         [](DetailJob& t) { t.m().toolpaths().addLaserDetail(SurfaceDetail::Laser::line); },
         [](DetailJob& t) { EXPECT_EQ(t.last().name, "Laser Line 3"); }},
        {"none does nothing, not even the tip", [](DetailJob& t) { t.m().editing().setPendingDetailTip(t.model.id); },
         [](DetailJob& t) { t.m().toolpaths().addLaserDetail(SurfaceDetail::Laser::none); },
         [](DetailJob& t) {
             // The tip set beforehand is still there, so the action left before touching anything.
             EXPECT_EQ(t.m().editing().pendingDetailTip(), t.model.id);
             EXPECT_TRUE(t.m().document().undoStack().empty());
         }},
        {"removing vectors of no detail only clears the tip",
         [](DetailJob& t) { t.m().editing().setPendingDetailTip(t.model.id); },
         [](DetailJob& t) { t.m().toolpaths().removeDetail(); },
         [](DetailJob& t) {
             EXPECT_FALSE(t.m().editing().pendingDetailTip());
             EXPECT_TRUE(t.m().document().undoStack().empty());
         }},
        {"removing a detail", [](DetailJob& t) { t.m().toolpaths().addDetail(SurfaceDetail::Carve::engrave); },
         [](DetailJob& t) { t.m().toolpaths().removeDetail(); },
         [](DetailJob& t) {
             EXPECT_TRUE(t.details().empty());
             EXPECT_EQ(t.m().document().undoLabel(), "Remove from model");
         }},
        {"the trace sheet opens on the only model", [](DetailJob& t) { t.m().editing().setSelection({}); },
         [](DetailJob& t) { t.m().toolpaths().openTraceDetail(); },
         [](DetailJob& t) {
             EXPECT_TRUE(t.m().view().showTraceDetail());
             EXPECT_EQ(t.m().toolpaths().traceDetailModelID(), t.model.id);
         }},
        {"with two models and no selection it does not",
         [](DetailJob& t) {
             Project p = t.m().document().project();
             testing::placeModel(p, 200, 0, 50, 50, HeightMap(4, 4, std::vector<float>(16, 0.5f)), 10);
             t.m().document().install(p);
             // With no selection to point at a model and two to choose from, the sheet has no
             // target.
             t.m().editing().setSelection({});
         },
         [](DetailJob& t) { t.m().toolpaths().openTraceDetail(); },
         [](DetailJob& t) { EXPECT_FALSE(t.m().view().showTraceDetail()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DetailJob t;
        // An empty std::function throws when called, and the first row has no preparation.
        if (row.before) row.before(t);
        // A fatal failure inside a helper only leaves that helper, so the loop has to stop itself.
        if (::testing::Test::HasFatalFailure()) return;
        row.act(t);
        row.check(t);
    }
}

TEST(Details, AFlatModelTracesNothingAndChangesNothing) {
    DetailJob t;
    const std::size_t steps = t.m().document().undoStack().size();
    // All 16 heights are 0.5, so there is no edge to trace; zero paths must mean no undo step and
    // the same selection, not an empty edit.
    EXPECT_EQ(t.m().toolpaths().traceModelDetail(std::nullopt, ReliefTrace::Options{}), 0u);
    EXPECT_EQ(t.m().document().undoStack().size(), steps);
    EXPECT_EQ(t.m().editing().selection(), (std::set<Uuid>{t.a.id, t.b.id}));
}

} // namespace
} // namespace quarn
