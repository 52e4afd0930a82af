// Our thin-line rasteriser against QPainter's own stroke of the same pen: the
// canvas draws its outlines and toolpath lines with ours wherever QPainter
// would have, so they must look the same.
//
// Tolerance: a channel may differ by up to 12 levels of 255 (Qt rounds its
// outline to 1/64 pixel and its coverage to 1/256, which moves edge pixels by
// a few percent; the apexes of sharp bevelled corners differ by 5 levels),
// and at most 1 % of the pixels the stroke touches may differ by more than 8.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include "QuarnUI/canvas/ThinStroke.h"
#include "QuarnUI/tests/Canvas/CanvasFixture.h"

namespace quarn::testing {
namespace {

constexpr int maxChannelDifference = 12;
constexpr double maxShareOverEight = 0.01;

struct StrokeCase {
    const char* name;
    QPolygonF points; // view points, y up as the canvas paints
    bool closed;
    double pixelRatio;
    double width; // device pixels
    Qt::PenJoinStyle join;
    Qt::PenCapStyle cap;
    QColor colour;
};

QPolygonF points(std::initializer_list<QPointF> list) { return QPolygonF(QList<QPointF>(list)); }

QPolygonF ring(double cx, double cy, double r, int count, double wobble) {
    QPolygonF out;
    for (int k = 0; k < count; ++k) {
        const double a = 2 * std::numbers::pi * k / count;
        const double rr = r + wobble * std::sin(5 * a);
        out << QPointF(cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    return out;
}

QPolygonF spiral(double cx, double cy, int count) {
    QPolygonF out;
    for (int k = 0; k < count; ++k) {
        const double a = k * 0.35;
        out << QPointF(cx + (2 + 0.9 * k) * std::cos(a), cy + (2 + 0.9 * k) * std::sin(a));
    }
    return out;
}

QPolygonF zigzag(double x, double y, double step, double rise, int teeth) {
    QPolygonF out;
    for (int k = 0; k <= 2 * teeth; ++k) out << QPointF(x + k * step, y + (k % 2 ? rise : 0));
    return out;
}

std::vector<StrokeCase> strokeCases() {
    const QColor black(Qt::black);
    const QColor halfBlack(0, 0, 0, 128);
    const QColor shade = QColor::fromHsvF(0.6f, 0.6f, 0.7f, 0.9f);
    return {
        {"diagonal", points({{3.3, 4.1}, {41.7, 29.9}}), false, 2, 2, Qt::MiterJoin, Qt::SquareCap, black},
        {"steep diagonal", points({{5.2, 2.7}, {11.9, 44.4}}), false, 2, 2, Qt::BevelJoin, Qt::SquareCap, black},
        {"near-horizontal", points({{2.1, 20.25}, {46.3, 20.9}}), false, 2, 2, Qt::MiterJoin, Qt::SquareCap, black},
        {"near-vertical", points({{24.6, 2.2}, {24.1, 45.7}}), false, 2, 2, Qt::MiterJoin, Qt::SquareCap, black},
        {"axis-aligned on pixel edges", points({{4, 10}, {40, 10}, {40, 40}}), false, 2, 2, Qt::MiterJoin,
         Qt::SquareCap, black},
        {"tiny segments of a ring, mitred", ring(24, 24, 6, 40, 0.4), true, 2, 2, Qt::MiterJoin, Qt::SquareCap, black},
        {"tiny segments of a small ring", ring(24, 24, 3, 40, 0.4), true, 2, 2, Qt::MiterJoin, Qt::SquareCap, black},
        {"sub-pixel segments", ring(24, 24, 1.5, 60, 0), false, 2, 2, Qt::MiterJoin, Qt::SquareCap, black},
        {"sharp corners, bevel", zigzag(4, 8, 4, 30, 5), false, 2, 2, Qt::BevelJoin, Qt::SquareCap, black},
        {"sharp corners, bevel and round caps", zigzag(4, 8, 4, 30, 5), false, 2, 2, Qt::BevelJoin, Qt::RoundCap,
         shade},
        {"a full reversal", points({{5, 5}, {40, 30}, {8.3, 7.1}}), false, 2, 2, Qt::BevelJoin, Qt::SquareCap, black},
        {"closed rectangle", points({{6.5, 6.5}, {40.25, 6.5}, {40.25, 37.75}, {6.5, 37.75}}), true, 2, 2,
         Qt::MiterJoin, Qt::SquareCap, black},
        {"closed sliver triangle", points({{4, 10}, {44, 14}, {4, 12.5}}), true, 2, 2, Qt::BevelJoin,
         Qt::SquareCap, black},
        {"toolpath spiral", spiral(24, 24, 40), false, 2, 2, Qt::BevelJoin, Qt::RoundCap, shade},
        {"half-transparent copy", ring(24, 24, 9, 40, 1), true, 2, 2, Qt::MiterJoin, Qt::SquareCap, halfBlack},
        {"pixel ratio 1, two pixels wide", ring(24, 24, 12, 30, 2), true, 1, 2, Qt::MiterJoin, Qt::SquareCap, black},
        {"pixel ratio 1.5", zigzag(3, 6, 5, 20, 4), false, 1.5, 1.5, Qt::BevelJoin, Qt::SquareCap, black},
        {"pixel ratio 3", spiral(20, 20, 30), false, 3, 3, Qt::BevelJoin, Qt::RoundCap, shade},
        {"leaving the image", points({{-10, 12}, {30, -8}, {60, 40}, {20, 70}}), false, 2, 2, Qt::BevelJoin,
         Qt::RoundCap, black},
    };
}

QPen cosmeticPen(const StrokeCase& c) {
    QPen pen(c.colour, c.width);
    pen.setCosmetic(true);
    pen.setJoinStyle(c.join);
    pen.setCapStyle(c.cap);
    return pen;
}

// A painter as the canvas tiles set one up: pixel ratio, then y up.
void tilePainter(QPainter& p, const QImage& image, double ratio, QPoint tileOrigin = {}) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(-tileOrigin.x(), -tileOrigin.y());
    p.scale(ratio, ratio);
    p.translate(0, image.height() / ratio);
    p.scale(1, -1);
}

// Light grey with a darker square, so blending over paint shows as well.
QImage backdrop(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRect(width / 3, height / 3, width / 3, height / 3), QColor(200, 180, 160, 200));
    return image;
}

struct Difference {
    int maxChannel = 0;
    int touched = 0;   // pixels either picture changed from the backdrop
    int overEight = 0; // of those, differing by more than 8 levels
    std::string worst; // where the largest difference is
};

Difference compare(const QImage& ours, const QImage& theirs, const QImage& before) {
    Difference d;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y), o = before.pixel(x, y);
            if (a == o && b == o) continue;
            ++d.touched;
            const int channel = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            if (channel > d.maxChannel)
                d.worst = "(" + std::to_string(x) + ", " + std::to_string(y) + "): ours " + QColor::fromRgba(a).name(QColor::HexArgb).toStdString() +
                          ", Qt's " + QColor::fromRgba(b).name(QColor::HexArgb).toStdString();
            d.maxChannel = std::max(d.maxChannel, channel);
            if (channel > 8) ++d.overEight;
        }
    return d;
}

TEST(ThinStroke, DrawsWhatQPainterDraws) {
    canvasGuiApp();
    for (const StrokeCase& c : strokeCases()) {
        SCOPED_TRACE(c.name);
        const int side = static_cast<int>(std::ceil(48 * c.pixelRatio));
        const QImage before = backdrop(side, side);
        QImage ours = before, theirs = before;
        const QPen pen = cosmeticPen(c);
        {
            QPainter p(&ours);
            tilePainter(p, ours, c.pixelRatio);
            ASSERT_TRUE(ThinStroke::stroke(p, c.points, c.closed, pen));
        }
        {
            QPainter p(&theirs);
            tilePainter(p, theirs, c.pixelRatio);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            if (c.closed) p.drawPolygon(c.points);
            else p.drawPolyline(c.points);
        }
        const Difference d = compare(ours, theirs, before);
        EXPECT_GT(d.touched, 0);
        EXPECT_LE(d.maxChannel, maxChannelDifference) << d.worst;
        EXPECT_LE(d.overEight, maxShareOverEight * d.touched) << d.overEight << " of " << d.touched;
        if (HasFailure()) {
            CanvasFixture::saveShot(ours, std::string("thin-stroke-ours-") + c.name);
            CanvasFixture::saveShot(theirs, std::string("thin-stroke-qt-") + c.name);
        }
    }
}

// Tiles of a layer are views into one image, each with its own painter: a
// stroke across their borders must join up seamlessly, as one painter's does.
TEST(ThinStroke, AStrokeAcrossTileBordersMatchesOneWholeStroke) {
    canvasGuiApp();
    const QPolygonF points = spiral(32, 32, 60);
    QPen pen(QColor::fromHsvF(0.6f, 0.8f, 0.55f, 0.9f), 2);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::RoundCap);
    constexpr int side = 128, tile = 40; // tiles of 40 leave ragged ones at the edges
    QImage whole(side, side, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    QImage tiled = whole, qt = whole;
    {
        QPainter p(&whole);
        tilePainter(p, whole, 2);
        ASSERT_TRUE(ThinStroke::stroke(p, points, false, pen));
    }
    for (int y = 0; y < side; y += tile)
        for (int x = 0; x < side; x += tile) {
            QImage view(tiled.bits() + static_cast<qsizetype>(y) * tiled.bytesPerLine() + x * 4,
                        std::min(tile, side - x), std::min(tile, side - y), tiled.bytesPerLine(), tiled.format());
            QPainter p(&view);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.translate(-x, -y);
            p.scale(2, 2);
            p.translate(0, side / 2.0);
            p.scale(1, -1);
            ASSERT_TRUE(ThinStroke::stroke(p, points, false, pen));
        }
    // Each tile rounds its own coordinates: at most one level apart.
    int seam = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QRgb a = tiled.pixel(x, y), b = whole.pixel(x, y);
            seam = std::max({seam, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    EXPECT_LE(seam, 1);
    {
        QPainter p(&qt);
        tilePainter(p, qt, 2);
        p.setPen(pen);
        p.drawPolyline(points);
    }
    QImage empty(side, side, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    const Difference d = compare(tiled, qt, empty);
    EXPECT_LE(d.maxChannel, maxChannelDifference);
    EXPECT_LE(d.overEight, maxShareOverEight * d.touched) << d.overEight << " of " << d.touched;
}

// Where our drawing would not match, the painter keeps the stroke: the caller
// sees false and nothing has been drawn.
TEST(ThinStroke, LeavesToQPainterWhatItDoesNotDraw) {
    canvasGuiApp();
    struct Refusal {
        const char* name;
        std::function<void(QPainter&, QPen&, QPolygonF&)> setUp;
    };
    const std::vector<Refusal> refusals{
        {"a one-pixel line (Qt's own cosmetic line drawer)", [](QPainter&, QPen& pen, QPolygonF&) { pen.setWidthF(1); }},
        {"a dashed pen", [](QPainter&, QPen& pen, QPolygonF&) { pen.setDashPattern({3, 3}); }},
        {"a pen scaled with the painter", [](QPainter&, QPen& pen, QPolygonF&) { pen.setCosmetic(false); }},
        // Qt's round joins bulge past the arc on corners turning one way.
        {"a round join", [](QPainter&, QPen& pen, QPolygonF&) { pen.setJoinStyle(Qt::RoundJoin); }},
        {"a wide pen", [](QPainter&, QPen& pen, QPolygonF&) { pen.setWidthF(12); }},
        {"a clip", [](QPainter& p, QPen&, QPolygonF&) { p.setClipRect(QRectF(0, 0, 20, 20)); }},
        {"half opacity", [](QPainter& p, QPen&, QPolygonF&) { p.setOpacity(0.5); }},
        {"no antialiasing", [](QPainter& p, QPen&, QPolygonF&) { p.setRenderHint(QPainter::Antialiasing, false); }},
        {"another composition", [](QPainter& p, QPen&, QPolygonF&) { p.setCompositionMode(QPainter::CompositionMode_Plus); }},
        {"one point", [](QPainter&, QPen&, QPolygonF& line) { line = points({{5, 5}, {5, 5}}); }},
        {"a point at infinity", [](QPainter&, QPen&, QPolygonF& line) { line << QPointF(INFINITY, 3); }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QImage blank = image;
        QPen pen(Qt::black, 2);
        pen.setCosmetic(true);
        QPolygonF points({{3, 3}, {40, 20}, {10, 50}});
        {
            QPainter p(&image);
            tilePainter(p, image, 1);
            r.setUp(p, pen, points);
            EXPECT_FALSE(ThinStroke::stroke(p, points, false, pen));
        }
        EXPECT_TRUE(image == blank);
    }
    // A stroke whose box covers more than a million pixels.
    {
        QImage large(1100, 1000, QImage::Format_ARGB32_Premultiplied);
        large.fill(Qt::transparent);
        QPainter p(&large);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(Qt::black, 2);
        pen.setCosmetic(true);
        EXPECT_FALSE(ThinStroke::stroke(p, points({{2, 2}, {1090, 990}}), false, pen));
        EXPECT_TRUE(ThinStroke::stroke(p, points({{2, 2}, {900, 990}}), false, pen));
    }
    // Another pixel format.
    QImage rgb(32, 32, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    QPainter p(&rgb);
    QPen pen(Qt::black, 2);
    pen.setCosmetic(true);
    EXPECT_FALSE(ThinStroke::stroke(p, points({{1, 1}, {20, 20}}), false, pen));
}

} // namespace
} // namespace quarn::testing
