#include "QuarnUI/canvas/ThinStroke.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

namespace quarn {

namespace {

// Points closer than this (device pixels) are one point: their direction is noise.
constexpr double thinSamePoint2 = 1e-12;

struct ThinXY {
    double x, y;
};

// Signed coverage of one stroke over a box of the image. Each edge adds, cell
// by cell, the change of the area right of it along its row, so a running sum
// across a row gives each pixel's winding integrated over the pixel (exact
// area). Rows and columns outside the box are clipped exactly: the part of an
// edge left of the box counts as a vertical edge on its left side, the part
// right of it is dropped.
class ThinCoverage {
public:
    ThinCoverage(int left, int top, int width, int height) : x0_(left), y0_(top), w_(width), h_(height) {
        stride_ = static_cast<std::size_t>(w_) + 2;
        std::vector<float>& acc = cells();
        const std::size_t need = stride_ * static_cast<std::size_t>(h_);
        if (acc.size() < need) acc.resize(need, 0.f); // stays all zero between strokes
        acc_ = acc.data();
        std::vector<int>& lo = rowLows();
        std::vector<int>& hi = rowHighs();
        lo.assign(static_cast<std::size_t>(h_), INT_MAX);
        hi.assign(static_cast<std::size_t>(h_), -1);
        rowLow_ = lo.data();
        rowHigh_ = hi.data();
    }

    // A closed polygon (image pixels); every piece adds the same sign of winding.
    void polygon(const ThinXY* p, int count) {
        double twiceArea = 0;
        for (int k = 0; k < count; ++k) {
            const ThinXY& a = p[k];
            const ThinXY& b = p[(k + 1) % count];
            twiceArea += a.x * b.y - b.x * a.y;
        }
        if (!(std::abs(twiceArea) > 1e-12)) return;
        const float sign = twiceArea > 0 ? 1.f : -1.f;
        for (int k = 0; k < count; ++k) {
            const ThinXY& a = p[k];
            const ThinXY& b = p[(k + 1) % count];
            edge(a.x - x0_, a.y - y0_, b.x - x0_, b.y - y0_, sign);
        }
    }

    // Blends `colour` (premultiplied) at each pixel's coverage, capped at one,
    // and leaves the cells zero for the next stroke.
    void blend(QImage& image, QRgb colour) {
        const unsigned colourAlpha = qAlpha(colour);
        for (int row = 0; row < h_; ++row) {
            const int lo = rowLow_[row];
            const int hi = rowHigh_[row];
            if (lo > hi) continue;
            float* cells = acc_ + static_cast<std::size_t>(row) * stride_;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y0_ + row)) + x0_;
            float sum = 0;
            int c = lo;
            for (; c < w_; ++c) {
                sum += cells[c];
                cells[c] = 0;
                if (c > hi && std::abs(sum) < 1e-4f) break;
                const float cover = std::min(1.f, std::abs(sum));
                const unsigned a = static_cast<unsigned>(cover * 255.f + 0.5f);
                if (a == 0) continue;
                if (a == 255 && colourAlpha == 255) {
                    out[c] = colour;
                    continue;
                }
                const QRgb src = a == 255 ? colour : scaled(colour, a);
                out[c] = src + scaled(out[c], 255 - qAlpha(src));
            }
            for (; c <= std::min(hi, w_ + 1); ++c) cells[c] = 0;
        }
    }

private:
    static std::vector<float>& cells() {
        thread_local std::vector<float> acc;
        return acc;
    }
    static std::vector<int>& rowLows() {
        thread_local std::vector<int> v;
        return v;
    }
    static std::vector<int>& rowHighs() {
        thread_local std::vector<int> v;
        return v;
    }

    // Each byte of p times a / 255, rounded.
    static QRgb scaled(QRgb p, unsigned a) {
        std::uint32_t rb = (p & 0xff00ffu) * a + 0x800080u;
        rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
        std::uint32_t ag = ((p >> 8) & 0xff00ffu) * a + 0x800080u;
        ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
        return rb | ag;
    }

    // Box coordinates from here on.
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
        if ((ax < 0) != (bx < 0) && ax != bx) {
            const double yc = ay + (by - ay) * (0 - ax) / (bx - ax);
            clippedRight(ax, ay, 0, yc, sign);
            clippedRight(0, yc, bx, by, sign);
        } else {
            clippedRight(ax, ay, bx, by, sign);
        }
    }

    void clippedRight(double ax, double ay, double bx, double by, float sign) {
        const double w = w_;
        if ((ax > w) != (bx > w) && ax != bx) {
            const double yc = ay + (by - ay) * (w - ax) / (bx - ax);
            if (ax < bx) accumulate(ax, ay, w, yc, sign);
            else accumulate(w, yc, bx, by, sign);
            return;
        }
        if (ax >= w && bx >= w) return;
        accumulate(std::max(0.0, ax), ay, std::max(0.0, bx), by, sign);
    }

    // An edge inside the box, ay < by, 0 <= x <= w.
    void accumulate(double ax, double ay, double bx, double by, float sign) {
        if (!(by > ay)) return;
        const double slope = (bx - ax) / (by - ay);
        double x = ax;
        const int firstRow = static_cast<int>(ay);
        const int lastRow = std::min(h_ - 1, static_cast<int>(std::ceil(by)) - 1);
        for (int row = firstRow; row <= lastRow; ++row) {
            const double top = std::max<double>(row, ay);
            const double bottom = std::min<double>(row + 1, by);
            const double dy = bottom - top;
            if (dy <= 0) continue;
            const double xn = x + slope * dy;
            const double lo = std::min(x, xn);
            const double hi = std::max(x, xn);
            x = xn;
            // F(X): the strip's area left of X and right of the edge, per unit
            // of height; a cell's share is F(c + 1) - F(c).
            const double span = hi - lo;
            const double inv = span > 1e-12 ? 1 / span : 0;
            auto F = [&](double X) {
                if (X <= lo) return 0.0;
                if (X >= hi) return 0.5 * span + (X - hi);
                return 0.5 * (X - lo) * (X - lo) * inv;
            };
            float* cells = acc_ + static_cast<std::size_t>(row) * stride_;
            const float d = static_cast<float>(dy) * sign;
            int c = static_cast<int>(lo);
            rowLow_[row] = std::min(rowLow_[row], c);
            double before = 0, fc = F(c);
            for (;; ++c) {
                const double fn = F(c + 1);
                const double share = fn - fc;
                cells[c] += d * static_cast<float>(share - before);
                before = share;
                fc = fn;
                if (c + 1 >= hi) {
                    cells[c + 1] += d * static_cast<float>(1 - share);
                    break;
                }
            }
            rowHigh_[row] = std::max(rowHigh_[row], c + 1);
        }
    }

    int x0_, y0_, w_, h_;
    std::size_t stride_ = 0;
    float* acc_ = nullptr;
    int* rowLow_ = nullptr;
    int* rowHigh_ = nullptr;
};

ThinXY thinAdd(ThinXY a, ThinXY b) { return {a.x + b.x, a.y + b.y}; }
ThinXY thinScaled(ThinXY a, double s) { return {a.x * s, a.y * s}; }
ThinXY thinRotated(ThinXY v, double c, double s) { return {v.x * c - v.y * s, v.x * s + v.y * c}; }

// A round cap: the centre, then the arc of radius |from| turned by `angle`
// (radians, positive from x towards y), in steps of 22.5 degrees, which keep
// the chords within 0.02 pixels of a two-pixel line's arc.
void thinFan(ThinCoverage& coverage, ThinXY centre, ThinXY from, double angle) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(angle) / (std::numbers::pi / 8) - 1e-9)));
    const double step = angle / steps;
    const double c = std::cos(step), s = std::sin(step);
    ThinXY fan[18];
    int n = 0;
    fan[n++] = centre;
    ThinXY v = from;
    fan[n++] = thinAdd(centre, v);
    for (int k = 0; k < steps; ++k) {
        v = thinRotated(v, c, s);
        fan[n++] = thinAdd(centre, v);
    }
    coverage.polygon(fan, n);
}

// The piece that fills the outer side of a corner between directions d1 and
// d2 at p; the inner side is covered twice by the two segments, as in a
// stroker's own outline, and the cap at full coverage hides it.
void thinJoin(ThinCoverage& coverage, ThinXY p, ThinXY d1, ThinXY d2, double h, const ThinStroke::Pen& pen) {
    const double cross = d1.x * d2.y - d1.y * d2.x;
    const double dot = d1.x * d2.x + d1.y * d2.y;
    if (std::abs(cross) < 1e-12 && dot > 0) return;
    // The outer side lies against the turn; a reversal turns clockwise.
    const double side = cross > 0 ? -h : h;
    const ThinXY v0{-d1.y * side, d1.x * side};
    const ThinXY v1{-d2.y * side, d2.x * side};
    ThinStroke::Join join = pen.join;
    ThinXY miter{};
    if (join == ThinStroke::Join::miter) {
        // The mitre's tip lies (v0 + v1) / (1 + cos turn) from p, h / cos(turn / 2) away.
        const double denominator = 1 + dot;
        const double limit = pen.miterLimit * pen.width;
        if (denominator > 1e-9 && 2 * h * h / denominator <= limit * limit)
            miter = thinAdd(p, thinScaled(thinAdd(v0, v1), 1 / denominator));
        else
            join = ThinStroke::Join::bevel;
    }
    switch (join) {
    case ThinStroke::Join::bevel: {
        const ThinXY piece[3] = {p, thinAdd(p, v0), thinAdd(p, v1)};
        coverage.polygon(piece, 3);
        break;
    }
    case ThinStroke::Join::miter: {
        const ThinXY piece[4] = {p, thinAdd(p, v0), miter, thinAdd(p, v1)};
        coverage.polygon(piece, 4);
        break;
    }
    }
}

} // namespace

bool ThinStroke::stroke(QImage& image, const QPointF* input, std::size_t count, bool closed, const Pen& pen) {
    thread_local std::vector<ThinXY> points;
    points.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const ThinXY p{input[i].x(), input[i].y()};
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        if (!points.empty()) {
            const double dx = p.x - points.back().x, dy = p.y - points.back().y;
            if (dx * dx + dy * dy <= thinSamePoint2) continue;
        }
        points.push_back(p);
    }
    if (closed && points.size() > 1) {
        const double dx = points.front().x - points.back().x, dy = points.front().y - points.back().y;
        if (dx * dx + dy * dy <= thinSamePoint2) points.pop_back();
    }
    const std::size_t n = points.size();
    if (n < 2) return false;
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.isNull()) return false;

    const double h = pen.width / 2;
    const double reach = (pen.join == Join::miter ? std::max(pen.miterLimit * pen.width, 1.5 * h) : 1.5 * h) + 1;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const ThinXY& p : points) {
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
    ThinCoverage coverage(left, top, right - left, bottom - top);

    const std::size_t segments = closed ? n : n - 1;
    auto direction = [&](std::size_t i) {
        const ThinXY& a = points[i];
        const ThinXY& b = points[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        return ThinXY{dx / length, dy / length};
    };
    ThinXY firstDir{}, previousDir{};
    for (std::size_t i = 0; i < segments; ++i) {
        const ThinXY d = direction(i);
        const ThinXY normal{-d.y * h, d.x * h};
        ThinXY a = points[i];
        ThinXY b = points[(i + 1) % n];
        if (!closed && pen.cap == Cap::square) {
            if (i == 0) a = thinAdd(a, thinScaled(d, -h));
            if (i + 1 == segments) b = thinAdd(b, thinScaled(d, h));
        }
        const ThinXY quad[4] = {thinAdd(a, normal), thinAdd(b, normal), thinAdd(b, thinScaled(normal, -1)),
                                thinAdd(a, thinScaled(normal, -1))};
        coverage.polygon(quad, 4);
        if (i == 0) firstDir = d;
        else thinJoin(coverage, points[i], previousDir, d, h, pen);
        previousDir = d;
    }
    if (closed) {
        thinJoin(coverage, points[0], previousDir, firstDir, h, pen);
    } else if (pen.cap == Cap::round) {
        // Half discs from the left side round each end.
        thinFan(coverage, points[0], ThinXY{-firstDir.y * h, firstDir.x * h}, std::numbers::pi);
        thinFan(coverage, points[n - 1], ThinXY{-previousDir.y * h, previousDir.x * h}, -std::numbers::pi);
    }
    coverage.blend(image, pen.premultiplied);
    return true;
}

bool ThinStroke::stroke(QPainter& painter, const QPolygonF& points, bool closed, const QPen& qpen) {
    if (qpen.style() != Qt::SolidLine || !qpen.isCosmetic() || qpen.brush().style() != Qt::SolidPattern) return false;
    const double width = qpen.widthF();
    if (!(width >= minWidth && width <= maxWidth)) return false;
    if (painter.hasClipping() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        !painter.testRenderHint(QPainter::Antialiasing))
        return false;
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return false;
    auto& image = *static_cast<QImage*>(device);
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.devicePixelRatio() != 1 || !image.isDetached())
        return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() == QTransform::TxProject) return false;
    Pen pen;
    pen.width = width;
    pen.premultiplied = qPremultiply(qpen.color().rgba());
    pen.miterLimit = qpen.miterLimit();
    switch (qpen.joinStyle()) {
    case Qt::MiterJoin: pen.join = Join::miter; break;
    case Qt::BevelJoin: pen.join = Join::bevel; break;
    default: return false;
    }
    switch (qpen.capStyle()) {
    case Qt::FlatCap: pen.cap = Cap::flat; break;
    case Qt::SquareCap: pen.cap = Cap::square; break;
    case Qt::RoundCap: pen.cap = Cap::round; break;
    default: return false;
    }
    thread_local std::vector<QPointF> mapped;
    mapped.resize(static_cast<std::size_t>(points.size()));
    for (qsizetype i = 0; i < points.size(); ++i) mapped[static_cast<std::size_t>(i)] = transform.map(points[i]);
    return stroke(image, mapped.data(), mapped.size(), closed, pen);
}

} // namespace quarn
