/*
 * Draws what lies over the canvas picture: the selection's outline and dimensions, the decorations
 * of plug-ins, the active tool's overlay, the rulers and the pointer readout. draw() paints them
 * in that order. extent() walks the same sources without painting and fills an Extent with the
 * boxes they reach and a byte record of what they draw; it leaves the rulers out. Both take
 * positions from the same helpers, so a change of layout belongs in those, or has to be made on
 * both sides. The rulers go either straight into the painter or, in pieces, through images filled
 * on the canvas pool and copied back.
 */
#include "QuarnUI/canvas/Overlay.h"

#include <atomic>
#include <cmath>
#include <initializer_list>

#include <fmt/format.h>
#include <QFontDatabase>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/CanvasDecoration.h"
#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/GraphicsContext.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/PainterGraphicsContext.h"
#include "QuarnUI/canvas/CanvasText.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/canvas/LayerTiles.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// Written by setRulersOnPool() and read at the start of each drawRulers(); atomic, so the two may
// run on different threads.
std::atomic<bool> rulersOnPool{true};

// The outline, the dimensions and extent() all start from this rectangle, so they agree on where
// the selection is. The inset is in view points and stays the same at any zoom; it also gives a
// selection of zero width or height a visible frame.
QRectF selectionViewRect(const CanvasView& view, const Rect2& b) {
    const QPointF a = view.toView({b.minX, b.minY});
    const QPointF c = view.toView({b.maxX, b.maxY});
    const double inset = Overlay::selectionInset;
    return QRectF(a, c).normalized().adjusted(-inset, -inset, inset, inset);
}

// Fills with the painter's current brush, so the caller sets that first.
void fillTriangle(QPainter& painter, QPointF a, QPointF b, QPointF c) {
    QPainterPath t;
    t.moveTo(a);
    t.lineTo(b);
    t.lineTo(c);
    t.closeSubpath();
    painter.fillPath(t, painter.brush());
}

std::string lengthText(double mm, Units units) {
    return units.format(mm) + " " + std::string(units.abbreviation());
}

// Halves away from zero.
double nearestWhole(double v) { return std::round(v); }

// Takes a tool's or decoration's drawing without painting it: where each
// stroke and fill lands, and every call with its values.
class RecordingContext final : public GraphicsContext {
public:
    // Keeps a reference: the Extent has to outlive the context. Several contexts may append to the
    // same one in turn.
    explicit RecordingContext(Overlay::Extent& into) : into_(into) {}

    void saveState() override {
        tag('s');
        // Of the saved state only the line width affects where a stroke lands, so only it is
        // stacked. Colours, caps and dashes matter to the record alone, which already holds the
        // calls that set them.
        saved_.push_back(lineWidth_);
    }
    void restoreState() override {
        tag('r');
        // A restore without a matching save is still recorded but leaves the width as it is;
        // back() on an empty vector would be undefined.
        if (saved_.empty()) return;
        lineWidth_ = saved_.back();
        saved_.pop_back();
    }
    void setStrokeColor(const OverlayColor& c) override { tag('k', {c.red, c.green, c.blue, c.alpha}); }
    void setFillColor(const OverlayColor& c) override { tag('f', {c.red, c.green, c.blue, c.alpha}); }
    void setLineWidth(double width) override {
        tag('w', {width});
        lineWidth_ = width;
    }
    void setLineCap(LineCap cap) override { tag('c', {cap == LineCap::round ? 1.0 : 0.0}); }
    void setLineDash(std::vector<double> pattern) override {
        // The count goes first so that the values after it can be told from what follows: a dash
        // of 4 and 2 is written as 2, 4, 2.
        tag('d', {static_cast<double>(pattern.size())});
        for (double v : pattern) values({v});
    }
    void moveTo(QPointF p) override {
        tag('m', {p.x(), p.y()});
        path_.moveTo(p);
    }
    void lineTo(QPointF p) override {
        tag('l', {p.x(), p.y()});
        path_.lineTo(p);
    }
    void curveTo(QPointF c1, QPointF c2, QPointF to) override {
        tag('b', {c1.x(), c1.y(), c2.x(), c2.y(), to.x(), to.y()});
        path_.cubicTo(c1, c2, to);
    }
    void closeSubpath() override {
        tag('z');
        path_.closeSubpath();
    }
    void addRect(const QRectF& r) override {
        tag('R', {r.x(), r.y(), r.width(), r.height()});
        path_.addRect(r);
    }
    void addEllipse(const QRectF& r) override {
        tag('E', {r.x(), r.y(), r.width(), r.height()});
        path_.addEllipse(r);
    }
    // A stroke reaches half its width past the path, a bevelled or mitred
    // corner up to the whole width.
    void strokePath() override {
        tag('S');
        // A width of 3 along a line from (10, 10) to (20, 10) gives a box from 7 to 23 across and
        // 7 to 13 up, although the stroke itself needs only 1.5 on each side of the line. abs()
        // keeps a negative width from shrinking the box.
        land(std::abs(lineWidth_));
    }
    void fillPath() override {
        tag('F');
        land(0);
    }

private:
    // Each call becomes one letter followed by its numbers, so a call added to this class needs a
    // letter of its own, or two different drawings could leave equal records.
    void tag(char t, std::initializer_list<double> vs = {}) {
        into_.record.push_back(t);
        values(vs);
    }
    void values(std::initializer_list<double> vs) {
        // The raw bytes of the double, not its text: no digits are rounded away, so even the
        // smallest move changes the record. The bytes may include zeros, so the record has to be
        // handled by its length.
        for (double v : vs) into_.record.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    // Turns the path so far into one box and starts a new path, so nothing drawn before is counted
    // again with the next stroke or fill. An empty path adds no box.
    void land(double grow) {
        if (!path_.isEmpty()) {
            // Takes in the control points of curves as well, which enclose the curve: quicker than
            // the exact bounds and never smaller, though it may be larger than what is painted.
            const QRectF r = path_.controlPointRect();
            into_.boxes.push_back(r.adjusted(-grow, -grow, grow, grow));
        }
        path_ = QPainterPath();
    }
    Overlay::Extent& into_;
    QPainterPath path_;
    double lineWidth_ = 1;
    std::vector<double> saved_;
};

} // namespace

Vec2 Overlay::jobOrigin(const JobSetup& job) { return job.originOffset(); }

// Picks the smallest listed count of grid steps that puts labels at least majorLabelSpacing apart.
// If that spacing were 50, steps of 12 points would give 4 * 12 = 48, too little, then 5 * 12 =
// 60, so every fifth tick is labelled. Steps too small for 50 of them to reach the spacing, zero
// included, give 100.
int Overlay::majorEvery(double stepPoints) {
    for (int k : {1, 2, 4, 5, 10, 20, 50})
        if (k * stepPoints >= majorLabelSpacing) return k;
    return 100;
}

// With a major of 10, ticks 0, 10 and -20 are long, 5 and -15 are middling and the rest short.
// Negative indices work since only a remainder of zero is tested. major must not be zero;
// majorEvery() gives at least 1.
double Overlay::tickLength(long long i, int major) {
    if (i % major == 0) return 0.55 * rulerBand;
    if (major >= 2 && i % (major / 2) == 0) return 0.35 * rulerBand;
    return 0.2 * rulerBand;
}

std::string Overlay::rulerLabel(double mm, Units units) {
    const double value = units == Units::inches ? mm / 25.4 : mm;
    std::string text = fmt::format("{:.3f}", value);
    // 12.7 mm in inches goes from "0.500" to "0.5", and 25.4 mm from "1.000" through "1." to "1".
    // Zeros are cut only when there is a decimal point, so those of a whole number stay.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A tiny negative value such as -0.0001 prints as "-0.000" and is trimmed to "-0".
    if (text == "-0") text = "0";
    return text;
}

// Measured from the job's origin, as the ruler labels are, so the readout and the rulers show the
// same coordinates.
std::string Overlay::cursorReadout(Vec2 hover, const JobSetup& job) {
    const Vec2 origin = jobOrigin(job);
    return "X " + job.units.format(hover.x - origin.x) + "  Y " + job.units.format(hover.y - origin.y) + " " +
           std::string(job.units.abbreviation());
}

// Where the selection's dimensions go, shared by drawing them and telling
// where they were drawn.
struct Overlay::Dimensions {
    QRectF r;      // the selection's view rectangle, grown
    double yd = 0; // the width's dimension line
    double xd = 0; // the height's
    CanvasText widthText, heightText;
    QPointF widthPill, heightPill; // bottom left corners
};

// The single source of this layout: drawSelectionDimensions() paints it and extent() boxes it.
// Lengths come from the world bounds, not from the grown view rectangle, so the inset never shows
// in the numbers.
Overlay::Dimensions Overlay::dimensions(const Rect2& bounds, Units units, const CanvasView& view) {
    const QRectF r = selectionViewRect(view, bounds);
    const QFont font = CanvasText::font(11, QFont::Medium);
    const double yd = r.bottom() + 46; // bottom() is the larger y: the top in a y-up view
    const double xd = r.right() + 16;
    CanvasText widthText(QString::fromStdString(lengthText(bounds.maxX - bounds.minX, units)), font, Qt::white);
    CanvasText heightText(QString::fromStdString(lengthText(bounds.maxY - bounds.minY, units)), font, Qt::white);
    // Centres a pill that is 10 wider and 4 taller than its text, hence half the text plus 5 and
    // plus 2. The same padding appears in the pill painting and in extent(), and the three have to
    // change together.
    const QPointF widthPill(r.center().x() - widthText.width() / 2 - 5, yd - widthText.height() / 2 - 2);
    double px = xd + 6;
    // If the pill would come within 2 points of the view's right edge it moves to the other side
    // of the line, with the same gap of 6. With the line at 100 and a text 40 wide it spans 106 to
    // 156 on the right, or 44 to 94 on the left.
    if (xd + 6 + heightText.width() + 10 > view.width() - 2) px = xd - heightText.width() - 16;
    const QPointF heightPill(px, r.center().y() - heightText.height() / 2 - 2);
    return Dimensions{r, yd, xd, std::move(widthText), std::move(heightText), widthPill, heightPill};
}

void Overlay::drawSelectionDimensions(QPainter& painter, const Rect2& bounds, Units units, const CanvasView& view) {
    const Dimensions d = dimensions(bounds, units, view);
    const QRectF& r = d.r;
    const double yd = d.yd, xd = d.xd;
    const QColor blue = view.colors().systemBlue;
    painter.save();
    painter.setPen(QPen(blue, 1));
    painter.setBrush(blue);

    auto pill = [&](const CanvasText& text, QPointF at) {
        QPainterPath p;
        p.addRoundedRect(QRectF(at.x(), at.y(), text.width() + 10, text.height() + 4), 4, 4);
        painter.fillPath(p, blue);
        text.draw(painter, {at.x() + 5, at.y() + 2});
    };

    // Width, above the selection.
    QPainterPath lines;
    // Extension lines start 2 points off the selection's rectangle and end 5 past the dimension
    // line; extent() counts on that 5 for its box.
    lines.moveTo(r.left(), r.bottom() + 2);
    lines.lineTo(r.left(), yd + 5);
    lines.moveTo(r.right(), r.bottom() + 2);
    lines.lineTo(r.right(), yd + 5);
    lines.moveTo(r.left(), yd);
    lines.lineTo(r.right(), yd);
    painter.strokePath(lines, painter.pen());
    fillTriangle(painter, {r.left(), yd}, {r.left() + 7, yd - 3}, {r.left() + 7, yd + 3});
    fillTriangle(painter, {r.right(), yd}, {r.right() - 7, yd + 3}, {r.right() - 7, yd - 3});
    pill(d.widthText, d.widthPill);

    // Height, right of the selection.
    QPainterPath side;
    side.moveTo(r.right() + 2, r.top());
    side.lineTo(xd + 5, r.top());
    side.moveTo(r.right() + 2, r.bottom());
    side.lineTo(xd + 5, r.bottom());
    side.moveTo(xd, r.top());
    side.lineTo(xd, r.bottom());
    painter.strokePath(side, painter.pen());
    fillTriangle(painter, {xd, r.top()}, {xd + 3, r.top() + 7}, {xd - 3, r.top() + 7});
    fillTriangle(painter, {xd, r.bottom()}, {xd - 3, r.bottom() - 7}, {xd + 3, r.bottom() - 7});
    pill(d.heightText, d.heightPill);
    painter.restore();
}

std::pair<QRectF, QRectF> Overlay::rulerBands(const JobSetup& job, const CanvasView& view) {
    const double scale = view.scale();
    const QPointF offset = view.offset();
    const double maxX = view.width();
    const double maxY = view.height();
    const QPointF s0 = offset;
    const QPointF s1 = offset + QPointF(scale * job.width, scale * job.height);
    // The point where the bands' inner edges meet: rulerInset outside the sheet's lower left
    // corner, but held inside the view when the sheet is scrolled or zoomed past its edge, so the
    // rulers stay visible. The outer min lets the view's size win when the view is smaller than a
    // band.
    const QPointF a(std::min(maxX, std::max(rulerBand, s0.x() - rulerInset)),
                    std::min(maxY, std::max(rulerBand, s0.y() - rulerInset)));
    const QPointF start(std::max(s0.x(), a.x()), std::max(s0.y(), a.y()));
    // Each band covers only the visible part of the sheet; with none visible the length is 0, not
    // negative, which leaves an empty rectangle.
    const double lenX = std::max(0.0, std::min(maxX, s1.x()) - start.x());
    const double lenY = std::max(0.0, std::min(maxY, s1.y()) - start.y());
    return {QRectF(start.x(), a.y() - rulerBand, lenX, rulerBand), QRectF(a.x() - rulerBand, start.y(), rulerBand, lenY)};
}

void Overlay::setRulersOnPool(bool on) { rulersOnPool = on; }

void Overlay::drawRulers(QPainter& painter, const JobSetup& job, const CanvasView& view, const QRegion& dirty) {
    QPaintDevice* device = painter.device();
    // A widget painted into its window's backing store has the widget's place
    // in the window in its device transform, and keeps it under any transform
    // set later: work in the widget's own pixels and let the painter add it.
    painter.save();
    painter.resetTransform();
    const QTransform placed = painter.deviceTransform();
    painter.restore();
    // Leads from the painter's current coordinates to device pixels counted from the widget's own
    // corner. Only the offset is taken out; the scale for the pixel ratio stays in.
    const QTransform toDevice = painter.deviceTransform() * QTransform::fromTranslate(-placed.dx(), -placed.dy());
    // Only where whole device pixels can be copied: a raster image, no clip,
    // full opacity, source-over, a transform of scales and moves.
    // The only clip allowed is the dirty region's, which the copies keep to.
    if (!rulersOnPool || !device || !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster ||
        (dirty.isEmpty() && painter.hasClipping()) || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || toDevice.type() > QTransform::TxScale) {
        paintRulers(painter, job, view);
        return;
    }
    // The labels' first text would set the font database up on a pool thread,
    // where fontconfig's set-up leaks: set it up here, once.
    static const bool fontsReady = !QFontDatabase::families().isEmpty();
    (void)fontsReady;
    const auto [across, up] = rulerBands(job, view);
    // The bands and the unit's square where they meet, with room for the
    // pointer marks' square caps (three quarters of a point) and antialiased
    // edges, cut into rectangles that do not overlap.
    const QPointF a(up.right(), across.bottom());
    const QRectF corner(a.x() - rulerBand, a.y() - rulerBand, rulerBand, rulerBand);
    const double ratio = device->devicePixelRatioF();
    // Two points in device pixels, rounded up, plus one: at a scale of 2 that is 4 + 1 = 5 pixels.
    const int spare = static_cast<int>(std::ceil(2 * std::max(std::abs(toDevice.m11()), std::abs(toDevice.m22())))) + 1;
    const QRect deviceRect(0, 0, static_cast<int>(std::lround(device->width() * ratio)),
                           static_cast<int>(std::lround(device->height() * ratio)));
    // A region merges the overlaps of the grown rectangles. That matters because the bands are
    // translucent: a pixel copied from two pictures would be blended twice and come out darker or
    // denser than its neighbours.
    QRegion region;
    for (const QRectF& r : {across, up, corner})
        if (!r.isEmpty()) region += toDevice.mapRect(r).toAlignedRect().adjusted(-spare, -spare, spare, spare) & deviceRect;
    if (!dirty.isEmpty()) {
        QRegion wanted;
        // The dirty region is in the widget's logical units and the boxes in device pixels.
        // Rounding outwards keeps pixels that are only partly dirty at fractional ratios.
        for (const QRect& r : dirty)
            wanted += QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect();
        region &= wanted;
    }
    const std::vector<QRect> boxes(region.begin(), region.end());
    if (boxes.empty()) return;
    // Kept between redraws so their memory is not faulted in afresh.
    static std::vector<QImage> pictures;
    // The list only grows, so it can hold more pictures than this call has boxes; the loops below
    // count boxes, not pictures. Being static, it is shared by all calls, which therefore must not
    // overlap in time.
    pictures.resize(std::max(pictures.size(), boxes.size()));
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        if (pictures[k].size() != boxes[k].size()) pictures[k] = QImage(boxes[k].size(), QImage::Format_ARGB32_Premultiplied);
        // An image that cannot be allocated is null. Nothing has been copied to the painter yet,
        // so painting directly here does not draw the rulers twice.
        if (pictures[k].isNull()) {
            paintRulers(painter, job, view);
            return;
        }
        // At the window's pixel ratio, so the labels' glyphs are made as there.
        pictures[k].setDevicePixelRatio(ratio);
    }
    // A new painter starts with default hints and font, so these are carried over to make the
    // pieces look like a direct painting.
    const QPainter::RenderHints hints = painter.renderHints();
    const QFont font = painter.font();
    // Each piece writes only its own picture, while job and view are shared by all of them at
    // once. Whatever paintRulers() calls on the view must therefore stand being called from
    // several threads. The references captured stay valid because runOnPool() returns only when
    // every piece is done.
    LayerTiles::runOnPool(boxes.size(), [&](std::size_t k) {
        QImage& picture = pictures[k];
        // A reused picture still holds the last redraw's pixels.
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHints(hints);
        p.setFont(font);
        // View point to device pixel, then relative to the box, then divided by the ratio because
        // the picture's own painter multiplies by it again. At ratio 2, device pixel 300 in a box
        // starting at 280 becomes 20, then 10, and lands on picture pixel 20.
        p.setTransform(toDevice * QTransform::fromTranslate(-boxes[k].x(), -boxes[k].y()) *
                       QTransform::fromScale(1 / ratio, 1 / ratio));
        paintRulers(p, job, view);
    });
    painter.save();
    // Device pixels one for one.
    painter.resetTransform();
    painter.scale(1 / ratio, 1 / ratio);
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        // At ratio 1 the picture measures one unit per pixel, which the scale above turns into one
        // device pixel. The next redraw sets the ratio again before painting into it.
        pictures[k].setDevicePixelRatio(1);
        painter.drawImage(QPointF(boxes[k].topLeft()), pictures[k]);
    }
    painter.restore();
}

// Paints both bands whole, whatever part is wanted; for the pooled pieces the picture's edges do
// the cutting. It runs on pool threads too, so it must keep to the given painter and change no
// shared state.
void Overlay::paintRulers(QPainter& painter, const JobSetup& job, const CanvasView& view) {
    const double g = view.gridStep();
    const double scale = view.scale();
    const QPointF offset = view.offset();
    const double step = g * scale;
    const int major = majorEvery(step);
    const std::pair<QRectF, QRectF> bands = rulerBands(job, view);
    const QRectF hBand = bands.first, vBand = bands.second;
    // The corner where the bands' outer edges meet.
    const QPointF a(vBand.right(), hBand.bottom());

    const CanvasColors& colors = view.colors();
    const QFont font = CanvasText::font(9.5);
    const Vec2 origin = jobOrigin(job);
    const QPointF originView = view.toView(origin);

    painter.save();
    const QColor band = CanvasColors::withAlpha(colors.windowBackground, 0.92);
    painter.fillRect(hBand, band);
    painter.fillRect(vBand, band);
    painter.setPen(QPen(colors.separator, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a point inwards, so that the one-point pen covers whole points inside the band instead
    // of straddling its edge.
    painter.drawRect(hBand.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.drawRect(vBand.adjusted(0.5, 0.5, -0.5, -0.5));

    auto ticks = [&](bool horizontal) {
        const QRectF b = horizontal ? hBand : vBand;
        const double lo = horizontal ? b.left() : b.top();
        const double hi = horizontal ? b.right() : b.bottom();
        const double o = horizontal ? originView.x() : originView.y();
        // Too many ticks would be slow and unreadable, so none are drawn; bands, pointer marks and
        // unit still are. The second test also catches a step that is zero, negative or not a
        // number, before the casts to integers below.
        if ((hi - lo) / step >= maxRulerSteps || !(step > 0)) return;
        const double e0 = (lo - o) / step;
        const double e1 = (hi - o) / step;
        // Rounds outwards so that ticks partly inside the band are kept. With a step of 10, the
        // origin at 30 and a band from 5 to 58, the range -2.5 to 2.8 becomes -3 to 3, and the
        // clip removes what falls outside.
        const auto i0 = static_cast<long long>(std::floor(std::min(e0, e1)));
        const auto i1 = static_cast<long long>(std::ceil(std::max(e0, e1)));
        painter.save();
        painter.setClipRect(b);
        for (long long i = i0; i <= i1; ++i) {
            const bool isOrigin = i == 0;
            const QColor tickColor = isOrigin ? colors.systemRed : colors.secondaryLabel;
            const double worldAt = (horizontal ? origin.x : origin.y) + static_cast<double>(i) * g;
            // The middle of a whole point keeps a one-point line sharp: 102.3 becomes 102.5, and
            // the stroke covers 102 to 103. Each position is worked out from its index, so
            // rounding errors do not add up along the band.
            const double at = nearestWhole(worldAt * scale + (horizontal ? offset.x() : offset.y())) + 0.5;
            const double len = tickLength(i, major);
            painter.setPen(QPen(tickColor, 1));
            if (horizontal)
                painter.drawLine(QPointF(at, b.bottom()), QPointF(at, b.bottom() - len));
            else
                painter.drawLine(QPointF(b.right(), at), QPointF(b.right() - len, at));
            if (i % major != 0) continue;
            const CanvasText label(QString::fromStdString(rulerLabel(static_cast<double>(i) * g, job.units)), font,
                                   isOrigin ? colors.systemRed : colors.label);
            // A label that would be cut at either end is left out whole, but its tick is already
            // drawn. With the tick at 180.5, a text 20 wide and the band ending at 200, the label
            // would reach 203.5 and is skipped.
            if (at + 3 < lo || at + 3 + label.width() > hi) continue;
            if (horizontal) {
                label.draw(painter, {at + 3, b.top() + 1});
            } else {
                painter.save();
                // Once turned, the text's height runs to the left, so starting one label height
                // further right leaves the text 1 point inside the band's left edge.
                painter.translate(b.left() + 1 + label.height(), at + 3);
                painter.rotate(90); // counter-clockwise in a y-up painter: reads upwards
                label.draw(painter, {0, 0});
                painter.restore();
            }
        }
        painter.restore();
    };
    ticks(true);
    ticks(false);

    // Each mark shows only while the pointer is within that band's span, so there may be one, both
    // or none; an empty path strokes nothing.
    if (const auto hover = view.hoverWorld()) {
        const QPointF hv = view.toView(*hover);
        QPainterPath marks;
        if (hBand.left() <= hv.x() && hv.x() <= hBand.right()) {
            marks.moveTo(hv.x(), hBand.top());
            marks.lineTo(hv.x(), hBand.bottom());
        }
        if (vBand.top() <= hv.y() && hv.y() <= vBand.bottom()) {
            marks.moveTo(vBand.left(), hv.y());
            marks.lineTo(vBand.right(), hv.y());
        }
        painter.strokePath(marks, QPen(colors.controlAccent, 1.5));
    }

    const CanvasText unit(QString::fromStdString(std::string(job.units.abbreviation())), font, colors.secondaryLabel);
    unit.draw(painter, {a.x() - rulerBand + (rulerBand - unit.width()) / 2,
                        a.y() - rulerBand + (rulerBand - unit.height()) / 2});
    painter.restore();
}

void Overlay::draw(QPainter& painter, const PluginHost& plugins, const Document& document, const Editing& editing,
                   const ViewRequests& requests, CanvasView& view, const QRegion& dirty) {
    const Rect2 bounds = editing.selectionBounds();
    // Inverted bounds, with a minimum beyond the maximum, count as nothing to show. Equal ones
    // pass, since a point or a straight line can be selected too. extent() repeats this test and
    // has to agree with it.
    const bool showSelection = !editing.selection().empty() && bounds.minX <= bounds.maxX && bounds.minY <= bounds.maxY;
    if (showSelection) {
        painter.save();
        painter.setPen(QPen(CanvasColors::withAlpha(view.colors().systemBlue, 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selectionViewRect(view, bounds));
        painter.restore();
        if (requests.showDimensions())
            drawSelectionDimensions(painter, bounds, document.project().job.units, view);
    }
    for (const auto& decoration : plugins.canvasDecorations().all()) {
        // Each decoration gets its own saved state, so a pen, clip or transform it leaves behind
        // does not reach the next one.
        painter.save();
        PainterGraphicsContext gc(painter);
        decoration->draw(gc, view);
        painter.restore();
    }
    if (const auto& tool = view.activeTool()) {
        painter.save();
        PainterGraphicsContext gc(painter);
        tool->drawOverlay(gc, view);
        painter.restore();
    }
    // The rulers and the readout sit above the drawing, which the canvas
    // clips away from the ruler bands.
    painter.save();
    // An empty region stands for the whole view. Dropping the canvas's clip then also matters to
    // drawRulers(), which paints directly if it finds a clip without a dirty region.
    if (dirty.isEmpty()) {
        painter.setClipping(false);
    } else {
        // The region is in the widget's upright coordinates, while a clip is read through the
        // current transform, so the transform is taken off while the clip is set and then put
        // back.
        const QTransform upright = painter.worldTransform();
        painter.resetTransform();
        painter.setClipRegion(dirty);
        painter.setWorldTransform(upright);
    }
    if (requests.showDimensions())
        drawRulers(painter, document.project().job, view, dirty);
    if (const auto hover = view.hoverWorld())
        view.drawLabel(cursorReadout(*hover, document.project().job), {readoutX, readoutY});
    painter.restore();
}

// Follows the order of draw(). Every part starts with its own letter in the record, so a part that
// appears or goes changes the record even if its numbers do not.
Overlay::Extent Overlay::extent(const PluginHost& plugins, const Document& document, const Editing& editing,
                                const ViewRequests& requests, CanvasView& view) {
    Extent out;
    auto values = [&](std::initializer_list<double> vs) {
        for (double v : vs) out.record.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    const Rect2 bounds = editing.selectionBounds();
    const bool showSelection = !editing.selection().empty() && bounds.minX <= bounds.maxX && bounds.minY <= bounds.maxY;
    if (showSelection) {
        const QRectF r = selectionViewRect(view, bounds);
        out.record.push_back('B');
        values({r.x(), r.y(), r.width(), r.height()});
        out.boxes.push_back(r.adjusted(-1, -1, 1, 1));
        if (requests.showDimensions()) {
            const Dimensions d = dimensions(bounds, document.project().job.units, view);
            // The texts and pill corners are enough: lines and arrows follow from the selection's
            // rectangle recorded just before and from fixed distances.
            out.record.push_back('D');
            out.record += d.widthText.text().toStdString() + '\n' + d.heightText.text().toStdString() + '\n';
            values({d.widthPill.x(), d.widthPill.y(), d.heightPill.x(), d.heightPill.y()});
            // Extension lines, arrows and both pills.
            QRectF box = QRectF(QPointF(r.left(), r.top()), QPointF(d.xd + 5, d.yd + 5));
            // The pills can stick out of the box of lines, for instance when the width text is
            // wider than a narrow selection.
            box |= QRectF(d.widthPill, QSizeF(d.widthText.width() + 10, d.widthText.height() + 4));
            box |= QRectF(d.heightPill, QSizeF(d.heightText.width() + 10, d.heightText.height() + 4));
            out.boxes.push_back(box.adjusted(-1, -1, 1, 1));
        }
    }
    // Labels drawn by tools and decorations land where the view puts them.
    view.setLabelRecorder([&](const std::string& text, QPointF at) {
        out.record.push_back('L');
        out.record += text + '\n';
        values({at.x(), at.y()});
        out.boxes.push_back(view.labelBox(text, at));
    });
    for (const auto& decoration : plugins.canvasDecorations().all()) {
        // A fresh context for each decoration, with an empty path and a width of 1, so an
        // unfinished path or a width set by one does not change the boxes of the next.
        RecordingContext gc(out);
        out.record.push_back('[');
        decoration->draw(gc, view);
    }
    if (const auto& tool = view.activeTool()) {
        RecordingContext gc(out);
        out.record.push_back('T');
        tool->drawOverlay(gc, view);
    }
    // The recorder refers to this call's locals, so it has to be taken off before returning; a
    // later label would otherwise write into an Extent that may be gone.
    view.setLabelRecorder(nullptr);
    if (const auto hover = view.hoverWorld()) {
        const std::string text = cursorReadout(*hover, document.project().job);
        out.record.push_back('X');
        out.record += text;
        out.boxes.push_back(view.labelBox(text, {readoutX, readoutY}));
    }
    // Antialiased edges and glyphs reach a little past their boxes.
    constexpr double margin = 2;
    // Done last, so that the boxes added by the contexts and the label recorder are widened as
    // well.
    for (QRectF& box : out.boxes) box = box.adjusted(-margin, -margin, margin, margin);
    return out;
}

} // namespace quarn
