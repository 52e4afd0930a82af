// Growing a machine window to show its content.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QVBoxLayout>

#include "QuarnUI/machine/widgets/WindowGrowth.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"

namespace quarn {
namespace {

TEST(GrowWindowToFit, GrownFrameTable) {
    const QRect visible(0, 25, 1920, 1055); // free area from y 25 to 1080
    struct Case {
        const char* name;
        QRect frame;
        double content;
        double needed;
        std::optional<QRect> grown;
        bool mayMove = true;
    };
    const std::vector<Case> cases{
        {"200 taller with room below", {100, 100, 600, 500}, 480, 680, QRect(100, 100, 600, 700)},
        {"near the bottom: moves up", {100, 700, 600, 300}, 280, 480, QRect(100, 580, 600, 500)},
        {"taller than the screen: the free height", {100, 100, 600, 500}, 480, 3000, QRect(100, 25, 600, 1055)},
        {"half a point: nothing", {100, 100, 600, 500}, 479.5, 480, std::nullopt},
        {"a fraction rounds up", {100, 100, 600, 500}, 480, 480.6, QRect(100, 100, 600, 501)},
        {"shorter content never shrinks", {100, 100, 600, 500}, 480, 300, std::nullopt},
        {"without moving: to the bottom only", {100, 700, 600, 300}, 280, 480, QRect(100, 700, 600, 380), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GrowWindowToFit::grownFrame(c.frame, c.content, c.needed, visible, c.mayMove), c.grown);
    }
}

TEST(FitWindowToScreen, TheFrameFitsTooTable) {
    const QMargins openbox(1, 20, 1, 5);
    const QSize minimum(1000, 640);
    struct Case {
        const char* name;
        QRect client;
        QMargins frame;
        QRect free;
        QRect fitted;
    };
    const std::vector<Case> cases{
        {"a whole screen's size gives the title bar its room", {1, 20, 1280, 800}, openbox, {0, 0, 1280, 800},
         {1, 20, 1278, 775}},
        {"a top panel pushes it down and shortens it", {1, 20, 1280, 800}, openbox, {0, 28, 1280, 772},
         {1, 48, 1278, 747}},
        {"room enough: left where it is", {200, 120, 1280, 800}, openbox, {0, 0, 1920, 1080}, {200, 120, 1280, 800}},
        {"past the bottom right: moved in whole", {900, 600, 1280, 800}, openbox, {0, 0, 1920, 1080},
         {639, 275, 1280, 800}},
        {"no frame known: the client alone", {0, 0, 1280, 800}, QMargins(), {0, 0, 1280, 800}, {0, 0, 1280, 800}},
        {"smaller than the minimum: the minimum", {1, 20, 1280, 800}, openbox, {0, 0, 800, 600},
         {1, 20, 1000, 640}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect fitted = fittedClient(c.client, c.frame, c.free, minimum);
        EXPECT_EQ(fitted, c.fitted);
        const QRect outer = fitted.marginsAdded(c.frame);
        if (c.fitted.width() > minimum.width() && c.fitted.height() > minimum.height()) {
            EXPECT_TRUE(c.free.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                                << outer.height();
        }
    }
}

TEST(GrowWindowToFit, GrowsOnlyWhileActive) {
    // As the machine windows: the content in a scroll area.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    auto* block = new QWidget(content);
    block->setMinimumHeight(200);
    inner->addWidget(block);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    window.resize(400, 250);
    window.show();
    testing::settle();
    auto* growth = new GrowWindowToFit(*content, false);
    block->setMinimumHeight(500);
    testing::settle();
    EXPECT_LT(window.height(), 500);
    growth->setActive(true);
    testing::settle();
    EXPECT_GE(window.height(), 500);
    const int grown = window.height();
    block->setMinimumHeight(100);
    testing::settle();
    EXPECT_EQ(window.height(), grown);
}

} // namespace
} // namespace quarn
