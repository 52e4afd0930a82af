// The floating Layers card over the 3D preview of the main window: the scene
// is framed where the card covers none of it.

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include <QImage>

#include "QuarnUI/layers/LayersPanel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/preview/CutAnimationBar.h"
#include "QuarnUI/preview/PreviewBuilds.h"
#include "QuarnUI/preview/PreviewGLWidget.h"
#include "QuarnUI/preview/PreviewView.h"
#include "QuarnUI/tests/Preview/PreviewFixture.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

namespace quarn {
namespace {

using testing::settle;

// The router road's board as the road leaves it before the 3D preview:
// 600 × 400 × 18 mm, a rectangle of its size selected, two profiles, a
// V-carve and a pocket on its one layer (their moves a pass round the
// board each), in a 1280 × 800 window showing the dimensions.
struct RoadBoardPreview {
    testing::ShellHarness h;
    RoadBoardPreview() {
        h.show();
        // Sized here: the launch's own sizing keeps a window inside its
        // screen, and the offscreen platform's is smaller than the road's.
        h.window().resize(1280, 800);
        settle(8);
        const VectorPath board = testing::rectanglePath(0, 0, 600, 400);
        h.m().document().mutate("Board", [&](Project& p) {
            p.job.units = Units::millimeters;
            p.job.width = 600;
            p.job.height = 400;
            p.job.thickness = 18;
            p.paths.push_back(board);
            const std::pair<const char*, ToolpathKind> made[] = {{"Profile 1", ToolpathKind::profile},
                                                                 {"V-Carve 1", ToolpathKind::vcarve},
                                                                 {"Pocket 1", ToolpathKind::pocket},
                                                                 {"Profile 2", ToolpathKind::profile}};
            for (const auto& [title, kind] : made) {
                ToolpathSpec t;
                t.id = Uuid::random();
                t.name = title;
                t.kind = kind;
                t.tool = Tool::defaults().front();
                t.pathIDs = {board.id};
                t.cutDepth = 3;
                p.toolpaths.mutate().push_back(t);
            }
        });
        for (const ToolpathSpec& t : *h.m().document().project().toolpaths) {
            ToolpathResult r;
            r.specID = t.id;
            r.tool = t.tool;
            r.moves.emplace_back(MoveKind::rapid, Vec3(3, 3, 5));
            r.moves.emplace_back(MoveKind::plunge, Vec3(3, 3, -3));
            for (const Vec3& to : {Vec3(597, 3, -3), Vec3(597, 397, -3), Vec3(3, 397, -3), Vec3(3, 3, -3)})
                r.moves.emplace_back(MoveKind::feed, to);
            r.moves.emplace_back(MoveKind::rapid, Vec3(3, 3, 5));
            h.m().generation().publish(r, t, h.m().document().project());
        }
        h.m().editing().setSelection({board.id});
        h.m().view().setShowDimensions(true);
        h.m().view().setViewMode(ViewMode::preview);
        settle(8);
    }
    PreviewView& preview() { return *h.window().workArea()->preview(); }
    FloatingLayersPanel& layers() { return *h.window().workArea()->layersPanel(); }
    // The card's rectangle in `w`'s coordinates.
    QRect card(const QWidget& w) { return {w.mapFromGlobal(layers().mapToGlobal(QPoint(0, 0))), layers().size()}; }
    void place(FloatingPanelPlacement::Corner corner, bool collapsed) {
        FloatingPanelPlacement p = h.m().layersPanelState().layersPanel();
        p.corner = corner;
        p.collapsed = collapsed;
        p.dx = p.dy = 16;
        h.m().layersPanelState().setLayersPanel(p);
        settle(8);
    }
    // The scene's frame once its stock and its labels are drawn.
    QImage frame() {
        h.services.clock.advance(PreviewBuilds::settleSeconds);
        testing::settleWith(h.services.clock, [&] {
            h.services.clock.advance(0);
            return preview().scene() && preview().scene()->hasStock();
        });
        if (!preview().scene()) return {};
        preview().scene()->waitForUploads();
        preview().scene()->waitForLabels();
        settle(4);
        return preview().scene()->grabFramebuffer();
    }
};

using Corner = FloatingPanelPlacement::Corner;
struct CardPlace {
    Corner corner;
    bool collapsed;
    bool overBoard; // the card stands over the picture as the camera takes it
};
const CardPlace cardPlaces[] = {{Corner::bottomRight, false, true}, {Corner::topRight, false, false},
                                {Corner::bottomLeft, false, true},  {Corner::topLeft, false, false},
                                {Corner::bottomRight, true, false}};

std::string trace(const CardPlace& c) {
    return std::string(FloatingPanelPlacement::cornerText(c.corner)) + (c.collapsed ? ", folded" : ", open");
}

// Pixels of the scene's frame under `card` (in the scene's coordinates) that
// are not the backdrop: what the card hides of the board, its spoilboard and
// its rulers.
int drawnUnder(const QImage& frame, QRect card, QColor backdrop, qreal ratio) {
    int n = 0;
    const QRect px(QPoint(int(card.left() * ratio), int(card.top() * ratio)),
                   QPoint(int((card.right() + 1) * ratio) - 1, int((card.bottom() + 1) * ratio) - 1));
    for (int y = std::max(0, px.top()); y <= std::min(frame.height() - 1, px.bottom()); ++y)
        for (int x = std::max(0, px.left()); x <= std::min(frame.width() - 1, px.right()); ++x) {
            const QColor c = frame.pixelColor(x, y);
            if (std::abs(c.red() - backdrop.red()) > 2 || std::abs(c.green() - backdrop.green()) > 2 ||
                std::abs(c.blue() - backdrop.blue()) > 2)
                ++n;
        }
    return n;
}

int drawn(const QImage& frame, QColor backdrop) { return drawnUnder(frame, QRect(QPoint(0, 0), frame.size()), backdrop, 1); }

TEST(PreviewRender, TheRoadsBoardIsFramedClearOfTheLayersCard) {
    testing::shellApp();
    if (!PreviewGLWidget::openGLAvailable()) GTEST_SKIP() << "no OpenGL 3.3 on this platform";
    RoadBoardPreview r;
    for (const CardPlace& c : cardPlaces) {
        SCOPED_TRACE(trace(c));
        r.place(c.corner, c.collapsed);
        ASSERT_TRUE(r.layers().isVisible());
        const QImage frame = r.frame();
        ASSERT_FALSE(frame.isNull()) << "no scene";
        const QColor backdrop = r.preview().palette().color(QPalette::Window);
        const QRect card = r.card(*r.preview().scene());
        const qreal ratio = r.preview().scene()->devicePixelRatioF();
        EXPECT_GT(drawn(frame, backdrop), frame.width() * frame.height() / 8) << "the board is drawn";
        EXPECT_EQ(drawnUnder(frame, card, backdrop, ratio), 0)
            << "card at " << card.x() << "," << card.y() << " " << card.width() << "x" << card.height();
#ifdef QUARN_SCREENSHOT_DIR
        if (c.corner == Corner::bottomRight && !c.collapsed)
            frame.save(QStringLiteral(QUARN_SCREENSHOT_DIR "/preview-clear-of-layers.png"));
#endif
    }
}

// What the view draws: the board, its spoilboard, the rulers' lines and the
// labels at the size the renderer's font gives them, framed as the view says.
QRectF framedScene(PreviewView& view, const JobSetup& job, const Rect2& selection) {
    const QSizeF size = view.size();
    QRectF r;
    auto add = [&](double x, double y, double z) {
        const QPointF p = testing::cameraPoint(job, x, y, z, size);
        r = r.isNull() ? QRectF(p, QSizeF(0.001, 0.001)) : r.united(QRectF(p, QSizeF(0.001, 0.001)));
    };
    auto box = [&](double x0, double y0, double z0, double x1, double y1, double z1) {
        for (double x : {x0, x1})
            for (double y : {y0, y1})
                for (double z : {z0, z1}) add(x, y, z);
    };
    box(0, 0, -job.thickness, job.width, job.height, 0);
    const double m = std::max(0.08 * std::min(job.width, job.height), 10.0);
    box(-m, -m, -job.thickness - 0.02, job.width + m, job.height + m, -job.thickness - 0.02);
    const PreviewDimensions::Drawing drawing = PreviewDimensions::make(job, selection);
    for (const auto& b : drawing.boxes)
        box(b.centre[0] - b.size[0] / 2, b.centre[1] - b.size[1] / 2, b.centre[2] - b.size[2] / 2,
            b.centre[0] + b.size[0] / 2, b.centre[1] + b.size[1] / 2, b.centre[2] + b.size[2] / 2);
    for (const auto& label : PreviewGLWidget::labelPictures(drawing, QColor(236, 236, 236)))
        for (const auto& corner : label.quad.positions) add(corner[0], corner[1], corner[2]);
    const PreviewFraming::Framing& f = view.framing();
    return {r.left() * f.scale + f.dx, r.top() * f.scale + f.dy, r.width() * f.scale, r.height() * f.scale};
}

// The same in the window the tests run in everywhere, where the scene is
// not drawn: the framing the view hands its scene keeps the board and its
// rulers clear of the card, and leaves the picture alone where nothing needs
// it moved.
TEST(PreviewFraming, TheRoadsBoardAndItsRulersKeepClearOfTheLayersCard) {
    RoadBoardPreview r;
    const JobSetup& job = r.h.m().document().project().job;
    const Rect2 selection(0, 0, 600, 400);
    for (const CardPlace& c : cardPlaces) {
        SCOPED_TRACE(trace(c));
        r.place(c.corner, c.collapsed);
        ASSERT_TRUE(r.layers().isVisible());
        const QRectF card = r.card(r.preview());
        const QRectF scene = framedScene(r.preview(), job, selection);
        EXPECT_FALSE(scene.intersects(card)) << "scene " << scene.x() << "," << scene.y() << " " << scene.width()
                                             << "x" << scene.height() << ", card " << card.x() << "," << card.y()
                                             << " " << card.width() << "x" << card.height();
        EXPECT_EQ(r.preview().framing() != PreviewFraming::Framing{}, c.overBoard);
        // The road's board fits above the card at its own size.
        EXPECT_EQ(r.preview().framing().scale, 1.0);
    }

    // The cut animation's bar lifts the card; the scene goes up with it and
    // stays clear of the bar too.
    r.place(Corner::bottomRight, false);
    r.preview().setSimulate(true);
    settle(8);
    ASSERT_TRUE(r.preview().bar()->isVisible());
    const QRectF lifted = framedScene(r.preview(), job, selection);
    EXPECT_FALSE(lifted.intersects(r.card(r.preview())));
    EXPECT_FALSE(lifted.intersects(QRectF(r.preview().bar()->geometry())));
    r.preview().setSimulate(false);
    settle(8);

    // Hidden, the card moves nothing.
    r.h.window().menus().action("showLayers")->trigger();
    settle(8);
    ASSERT_FALSE(r.layers().isVisible());
    EXPECT_EQ(r.preview().framing(), PreviewFraming::Framing{});
}

} // namespace
} // namespace quarn
