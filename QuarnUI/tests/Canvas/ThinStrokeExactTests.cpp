// The thin-line rasteriser's shortcuts (corners left out away from the box,
// sparse runs between touched cells, the cell loop's arrangement) must give
// the bytes of the plain method they shorten: every corner built, every edge
// clipped and spread over its cells, every pixel of every row summed and
// blended. The settled canvas is held to exactly today's pixels, so the
// comparison is exact, on strokes that leave the image on every side.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QPointF>

#include "QuarnUI/canvas/ThinStroke.h"

namespace quarn::testing {
namespace {

struct PlainXY {
    double x, y;
};

// Each byte of p times a / 255, rounded.
QRgb plainScaled(QRgb p, unsigned a) {
    std::uint32_t rb = (p & 0xff00ffu) * a + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
    std::uint32_t ag = ((p >> 8) & 0xff00ffu) * a + 0x800080u;
    ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// Dense cells over a box: each edge adds the change of the area right of it,
// cell by cell; the running sum of a row is the pixel's winding over its area.
class PlainCells {
public:
    PlainCells(int w, int h) : w_(w), h_(h), stride_(static_cast<std::size_t>(w) + 2), cells_(stride_ * h, 0.f) {}

    void edge(double ax, double ay, double bx, double by, float sign) {
        if (ay == by) return;
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
            sign = -sign;
        }
        if (by <= 0 || ay >= h_) return;
        const double slope = (bx - ax) / (by - ay);
        if (ay < 0) {
            ax += slope * -ay;
            ay = 0;
        }
        if (by > h_) {
            bx -= slope * (by - h_);
            by = h_;
        }
        // Left of the box an edge counts as a vertical one on its left side.
        if ((ax < 0) != (bx < 0) && ax != bx) {
            const double yc = ay + (by - ay) * (0 - ax) / (bx - ax);
            right(ax, ay, 0, yc, sign);
            right(0, yc, bx, by, sign);
        } else {
            right(ax, ay, bx, by, sign);
        }
    }

    // Blends at each pixel's capped coverage, every pixel of every row.
    void blend(QImage& image, int x0, int y0, QRgb colour) const {
        for (int row = 0; row < h_; ++row) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y0 + row)) + x0;
            float sum = 0;
            for (int c = 0; c < w_; ++c) {
                sum += cells_[row * stride_ + c];
                const unsigned a = static_cast<unsigned>(std::min(1.f, std::abs(sum)) * 255.f + 0.5f);
                if (a == 0) continue;
                const QRgb src = a == 255 ? colour : plainScaled(colour, a);
                out[c] = src + plainScaled(out[c], 255 - qAlpha(src));
            }
        }
    }

private:
    void right(double ax, double ay, double bx, double by, float sign) {
        const double w = w_;
        if ((ax > w) != (bx > w) && ax != bx) {
            const double yc = ay + (by - ay) * (w - ax) / (bx - ax);
            if (ax < bx) spread(ax, ay, w, yc, sign);
            else spread(w, yc, bx, by, sign);
            return;
        }
        if (ax >= w && bx >= w) return;
        spread(std::max(0.0, ax), ay, std::max(0.0, bx), by, sign);
    }

    void spread(double ax, double ay, double bx, double by, float sign) {
        if (!(by > ay)) return;
        const double slope = (bx - ax) / (by - ay);
        double x = ax;
        for (int row = static_cast<int>(ay); row <= std::min(h_ - 1, static_cast<int>(std::ceil(by)) - 1); ++row) {
            const double top = std::max<double>(row, ay);
            const double bottom = std::min<double>(row + 1, by);
            const double dy = bottom - top;
            if (dy <= 0) continue;
            const double xn = x + slope * dy;
            const double lo = std::min(x, xn), hi = std::max(x, xn);
            x = xn;
            float* cells = cells_.data() + row * stride_;
            const float d = static_cast<float>(dy) * sign;
            int c = static_cast<int>(lo);
            if (hi <= c + 1) {
                const float part = static_cast<float>(c + 1 - 0.5 * (lo + hi));
                cells[c] += d * part;
                cells[c + 1] += d * (1 - part);
                continue;
            }
            const double span = hi - lo;
            const double inv = span > 1e-12 ? 1 / span : 0;
            auto area = [&](double X) {
                if (X <= lo) return 0.0;
                if (X >= hi) return 0.5 * span + (X - hi);
                return 0.5 * (X - lo) * (X - lo) * inv;
            };
            double before = 0, fc = area(c);
            for (;; ++c) {
                const double fn = area(c + 1);
                const double share = fn - fc;
                cells[c] += d * static_cast<float>(share - before);
                before = share;
                fc = fn;
                if (c + 1 >= hi) {
                    cells[c + 1] += d * static_cast<float>(1 - share);
                    break;
                }
            }
        }
    }

    int w_, h_;
    std::size_t stride_;
    std::vector<float> cells_;
};

PlainXY plainAdd(PlainXY a, PlainXY b) { return {a.x + b.x, a.y + b.y}; }
PlainXY plainTimes(PlainXY a, double s) { return {a.x * s, a.y * s}; }

// Corner p from direction d1 to d2 on the left side, h from the line: the
// mitre's tip where it is within the limit, else the two offset ends, with
// p between them on the inside of the turn.
void plainCorner(std::vector<PlainXY>& out, PlainXY p, PlainXY d1, PlainXY d2, double h,
                 const ThinStroke::Pen& pen) {
    const PlainXY a{p.x - d1.y * h, p.y + d1.x * h};
    const PlainXY b{p.x - d2.y * h, p.y + d2.x * h};
    const double cross = d1.x * d2.y - d1.y * d2.x;
    const double dot = d1.x * d2.x + d1.y * d2.y;
    const bool straight = std::abs(cross) < 1e-12 && dot > 0;
    if (cross <= 0 && pen.join == ThinStroke::Join::miter && !straight) {
        const double denominator = 1 + dot;
        const double limit = pen.miterLimit * pen.width;
        if (denominator > 1e-9 && 2 * h * h / denominator <= limit * limit) {
            out.push_back(plainAdd(p, plainTimes(PlainXY{a.x + b.x - 2 * p.x, a.y + b.y - 2 * p.y}, 1 / denominator)));
            return;
        }
    }
    out.push_back(a);
    if (straight) return;
    if (cross > 0) out.push_back(p);
    out.push_back(b);
}

void plainArc(std::vector<PlainXY>& out, PlainXY centre, PlainXY from) {
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    PlainXY v = from;
    for (int k = 0; k < 6; ++k) {
        v = {v.x * c + v.y * s, -v.x * s + v.y * c};
        out.push_back(plainAdd(centre, v));
    }
}

// The whole method, nothing left out. False where ThinStroke declines.
bool plainStroke(QImage& image, const std::vector<QPointF>& input, bool closed, const ThinStroke::Pen& pen) {
    std::vector<PlainXY> pts;
    for (const QPointF& q : input) {
        if (!pts.empty()) {
            const double dx = q.x() - pts.back().x, dy = q.y() - pts.back().y;
            if (dx * dx + dy * dy <= 1e-12) continue;
        }
        pts.push_back({q.x(), q.y()});
    }
    if (closed && pts.size() > 1) {
        const double dx = pts.front().x - pts.back().x, dy = pts.front().y - pts.back().y;
        if (dx * dx + dy * dy <= 1e-12) pts.pop_back();
    }
    const std::size_t n = pts.size();
    if (n < 2) return false;
    const double h = pen.width / 2;
    const double reach =
        (pen.join == ThinStroke::Join::miter ? std::max(pen.miterLimit * pen.width, 1.5 * h) : 1.5 * h) + 1;
    double minX = pts[0].x, maxX = minX, minY = pts[0].y, maxY = minY;
    for (const PlainXY& p : pts) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const int left = static_cast<int>(std::max(0.0, std::floor(minX - reach)));
    const int top = static_cast<int>(std::max(0.0, std::floor(minY - reach)));
    const int right = static_cast<int>(std::min<double>(image.width(), std::ceil(maxX + reach)));
    const int bottom = static_cast<int>(std::min<double>(image.height(), std::ceil(maxY + reach)));
    if (left >= right || top >= bottom) return true;
    if (static_cast<std::int64_t>(right - left) * (bottom - top) > ThinStroke::maxCells) return false;
    PlainCells cells(right - left, bottom - top);
    auto contour = [&](const std::vector<PlainXY>& ring) {
        for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++)
            cells.edge(ring[j].x - left, ring[j].y - top, ring[k].x - left, ring[k].y - top, 1.f);
    };
    std::vector<PlainXY> dirs;
    for (std::size_t i = 0; i < (closed ? n : n - 1); ++i) {
        const PlainXY a = pts[i], b = pts[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        dirs.push_back({dx / length, dy / length});
    }
    std::vector<PlainXY> ring;
    if (closed) {
        for (std::size_t i = 0; i < n; ++i) plainCorner(ring, pts[i], dirs[(i + n - 1) % n], dirs[i], h, pen);
        contour(ring);
        ring.clear();
        for (std::size_t k = n; k-- > 0;)
            plainCorner(ring, pts[k], plainTimes(dirs[k], -1), plainTimes(dirs[(k + n - 1) % n], -1), h, pen);
        contour(ring);
    } else {
        const PlainXY first = dirs.front(), last = dirs.back();
        const double extend = pen.cap == ThinStroke::Cap::square ? h : 0;
        const PlainXY start = plainAdd(pts[0], plainTimes(first, -extend));
        const PlainXY end = plainAdd(pts[n - 1], plainTimes(last, extend));
        ring.push_back({start.x - first.y * h, start.y + first.x * h});
        for (std::size_t i = 1; i + 1 < n; ++i) plainCorner(ring, pts[i], dirs[i - 1], dirs[i], h, pen);
        ring.push_back({end.x - last.y * h, end.y + last.x * h});
        if (pen.cap == ThinStroke::Cap::round) plainArc(ring, end, {-last.y * h, last.x * h});
        else ring.push_back({end.x + last.y * h, end.y - last.x * h});
        for (std::size_t i = n - 1; i-- > 1;)
            plainCorner(ring, pts[i], plainTimes(dirs[i], -1), plainTimes(dirs[i - 1], -1), h, pen);
        ring.push_back({start.x + first.y * h, start.y - first.x * h});
        if (pen.cap == ThinStroke::Cap::round) {
            plainArc(ring, start, {first.y * h, -first.x * h});
            ring.pop_back();
        }
        contour(ring);
    }
    cells.blend(image, left, top, pen.premultiplied);
    return true;
}

struct ExactCase {
    std::string name;
    std::vector<QPointF> points; // image pixels, rows from the top
    bool closed;
    ThinStroke::Pen pen;
};

ThinStroke::Pen exactPen(double width, ThinStroke::Join join, ThinStroke::Cap cap, QRgb colour) {
    ThinStroke::Pen pen;
    pen.width = width;
    pen.join = join;
    pen.cap = cap;
    pen.premultiplied = qPremultiply(colour);
    return pen;
}

std::vector<ExactCase> exactCases(int w, int h) {
    using Join = ThinStroke::Join;
    using Cap = ThinStroke::Cap;
    const QRgb black = qRgba(0, 0, 0, 255), shade = qRgba(40, 90, 160, 230), faint = qRgba(200, 30, 60, 90);
    std::vector<ExactCase> out;
    // A spiral far larger than the image: long runs of corners wholly above,
    // below and right of it, and on its left, where edges still count.
    {
        std::vector<QPointF> s;
        for (int k = 0; k < 700; ++k) {
            const double a = k * 0.09, r = 3 + 0.17 * k;
            s.emplace_back(w * 0.45 + r * std::cos(a), h * 0.5 + r * std::sin(a));
        }
        out.push_back({"spiral past every edge, round caps", s, false, exactPen(2, Join::bevel, Cap::round, shade)});
        out.push_back({"spiral past every edge, mitred", s, false, exactPen(3.5, Join::miter, Cap::square, black)});
    }
    // A closed ring round the image: every corner outside, the winding inside.
    {
        std::vector<QPointF> ring;
        for (int k = 0; k < 90; ++k) {
            const double a = 2 * std::numbers::pi * k / 90;
            ring.emplace_back(w * 0.5 + 0.9 * w * std::cos(a), h * 0.5 + 0.9 * h * std::sin(a));
        }
        out.push_back({"ring round the image", ring, true, exactPen(2, Join::miter, Cap::flat, black)});
        std::vector<QPointF> band;
        for (int k = 0; k < 90; ++k) {
            const double a = 2 * std::numbers::pi * k / 90;
            band.emplace_back(w * 0.5 + 0.6 * w * std::cos(a), h * 0.5 + 0.45 * h * std::sin(a));
        }
        out.push_back({"ring crossing every edge", band, true, exactPen(6, Join::bevel, Cap::flat, faint)});
    }
    // Teeth dipping in from above and out on the right, the runs between
    // them just outside, a little closer than the pen's reach and farther.
    for (const double gap : {0.5, 2.9, 6.0}) {
        std::vector<QPointF> teeth;
        for (int k = 0; k < 40; ++k) teeth.emplace_back(k * 3.1 - 4, k % 5 == 0 ? 6 : -gap - (k % 2) * 0.3);
        for (int k = 0; k < 30; ++k) teeth.emplace_back(w + gap + (k % 3) * 0.7, k * 2.3);
        out.push_back({"teeth at gap " + std::to_string(gap), teeth, false, exactPen(2, Join::miter, Cap::square, black)});
        out.push_back({"closed teeth at gap " + std::to_string(gap), teeth, true, exactPen(2.5, Join::bevel, Cap::flat, shade)});
    }
    // The canvas's own outlines: small wobbly rings turning gently, mitred,
    // inside the image and across each of its edges, where rows are summed
    // four at a time over the span of their touched cells.
    for (int k = 0; k < 6; ++k) {
        const QPointF centre[] = {{w * 0.5, h * 0.5}, {0.0, h * 0.4}, {w * 1.0, h * 0.6},
                                  {w * 0.3, 0.0},     {w * 0.7, h * 1.0}, {w * 0.5 + 0.37, h * 0.5 - 0.61}};
        std::vector<QPointF> ring;
        for (int i = 0; i < 40; ++i) {
            const double a = 2 * std::numbers::pi * i / 40, r = 12.5 + std::sin(5 * a + k);
            ring.push_back(centre[k] + QPointF(r * std::cos(a), r * std::sin(a)));
        }
        out.push_back({"outline ring " + std::to_string(k), ring, true,
                       exactPen(2, Join::miter, Cap::square, k % 2 ? faint : black)});
    }
    // Lines on whole rows and columns, at the image's edges.
    out.push_back({"on the grid", {{0, 0}, {w * 1.0, 0}, {w * 1.0, h * 1.0}, {0, h * 1.0}}, true,
                   exactPen(2, Join::miter, Cap::flat, black)});
    out.push_back({"along the bottom edge", {{-5, h + 0.5}, {w + 5.0, h + 0.5}, {w + 5.0, h - 3.0}}, false,
                   exactPen(4, Join::miter, Cap::square, shade)});
    // Random polylines over and around the image.
    std::mt19937 random(20261229);
    std::uniform_real_distribution<double> across(-0.6 * w, 1.6 * w), down(-0.6 * h, 1.6 * h), width(1.01, 8);
    std::uniform_real_distribution<double> step(-6, 6), unit(0, 1);
    for (int k = 0; k < 240; ++k) {
        std::vector<QPointF> line;
        const int count = 2 + static_cast<int>(unit(random) * 60);
        QPointF at(across(random), down(random));
        const bool walk = k % 3 != 0; // short steps, as outlines and toolpaths have, or far jumps
        for (int i = 0; i < count; ++i) {
            line.push_back(at);
            at = walk ? at + QPointF(step(random), step(random)) : QPointF(across(random), down(random));
            if (k % 7 == 0 && i % 4 == 0) line.push_back(line.back()); // repeated points
        }
        const Join join = k % 2 ? Join::miter : Join::bevel;
        const Cap cap = k % 3 == 0 ? Cap::flat : k % 3 == 1 ? Cap::square : Cap::round;
        const QRgb colour = k % 4 == 0 ? faint : k % 4 == 1 ? shade : black;
        ThinStroke::Pen pen = exactPen(width(random), join, cap, colour);
        if (k % 5 == 0) pen.miterLimit = 1 + 4 * unit(random);
        out.push_back({"random " + std::to_string(k), line, k % 4 == 3, pen});
    }
    return out;
}

QImage exactBackdrop(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRect(w / 4, h / 5, w / 2, h / 2), QColor(210, 190, 150, 170));
    return image;
}

TEST(ThinStroke, GivesTheBytesOfThePlainCellByCellMethod) {
    // A tile and ragged strips, as the canvas cuts its pictures: rows go
    // eight, four or one at a time, and columns end inside a block or not.
    for (const QSize size : {QSize(96, 72), QSize(61, 83), QSize(23, 61), QSize(5, 3)}) {
        for (const ExactCase& c : exactCases(size.width(), size.height())) {
            SCOPED_TRACE(c.name + " in " + std::to_string(size.width()) + " x " + std::to_string(size.height()));
            const QImage before = exactBackdrop(size.width(), size.height());
            QImage ours = before, plain = before;
            const bool drew = ThinStroke::stroke(ours, c.points.data(), c.points.size(), c.closed, c.pen);
            ASSERT_EQ(drew, plainStroke(plain, c.points, c.closed, c.pen));
            for (int y = 0; y < size.height(); ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
                for (int x = 0; x < size.width(); ++x)
                    ASSERT_EQ(a[x], b[x]) << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

} // namespace
} // namespace quarn::testing
