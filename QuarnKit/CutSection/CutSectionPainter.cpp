/*
 * Computes a side view of a cut and records it as an ordered list of clip, fill, stroke and text
 * operations. draw first maps depths and tool shape to points, then records from back to front:
 * slab, wall bands, marks, bit, bottom, dimension line. Areas that text must avoid are gathered
 * along the way and handed to CutSectionLabels, which gives each label the first free spot among
 * its candidates. Pass lines come last, because they are cut open around the labels already
 * placed.
 */
#include "QuarnKit/CutSection/CutSectionPainter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn {

// Candidates are tried in order of preference, and the first that lies inside the bounds and clear
// of everything taken wins. An accepted label becomes an obstacle itself, so earlier calls have
// priority over later ones. With no free spot the result is empty and nothing is stored.
std::optional<QRectF> CutSectionLabels::place(QSizeF size, const std::vector<Candidate>& candidates) {
    for (const auto& c : candidates) {
        QRectF r(QPointF(0, 0), size);
        switch (c.anchor) {
        case Anchor::leftMiddle: r.moveTopLeft({c.point.x(), c.point.y() - size.height() / 2}); break;
        case Anchor::rightMiddle: r.moveTopLeft({c.point.x() - size.width(), c.point.y() - size.height() / 2}); break;
        case Anchor::centre: r.moveCenter(c.point); break;
        }
        if (!bounds_.contains(r)) continue;
        // Only the new label is grown for the test, while the plain rectangle is stored. Two
        // labels therefore keep a gap of 3 points sideways and 1 point vertically, not twice that.
        const QRectF grown = r.adjusted(-3, -1, 3, 1);
        if (std::any_of(taken_.begin(), taken_.end(), [&](const QRectF& t) { return grown.intersects(t); })) continue;
        taken_.push_back(r);
        placed_.push_back(r);
        return r;
    }
    return std::nullopt;
}

namespace CutSectionPainter {

namespace {

using Op = CutSectionDrawing::Op;
using Shape = CutSectionDrawing::Shape;
using Colour = CutSectionDrawing::Colour;
using Kind = CutSectionModel::Kind;
using A = CutSectionLabels::Anchor;

Shape rectShape(const QRectF& r) {
    return {{r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()}, true};
}

Colour secondaryInk(Appearance s) {
    return s == Appearance::dark ? Colour{{0.92, 0.92, 0.96}, 0.6} : Colour{{0.235, 0.235, 0.263}, 0.6};
}

// Scales the alpha the colour already has: secondary ink at 0.6 taken by 0.6 ends at 0.36.
Colour withAlpha(Colour c, double a) { return {c.rgb, c.alpha * a}; }

// Appends operations in the order they are to be painted. save and restore have to be paired by
// the caller, as a clip is meant to last until the matching restore.
struct Frame {
    CutSectionDrawing out;
    void save() { out.ops.push_back({Op::Kind::save}); }
    void restore() { out.ops.push_back({Op::Kind::restore}); }
    void clip(std::vector<Shape> s) { out.ops.push_back({Op::Kind::clip, std::move(s)}); }
    void clipOut(std::vector<Shape> s) { out.ops.push_back({Op::Kind::clipOut, std::move(s)}); }
    void fill(std::vector<Shape> s, Colour c) {
        Op op{Op::Kind::fill, std::move(s)};
        op.colour = c;
        out.ops.push_back(std::move(op));
    }
    void stroke(std::vector<Shape> s, Colour c, double width, std::vector<double> dash = {}) {
        Op op{Op::Kind::stroke, std::move(s)};
        op.colour = c;
        op.width = width;
        op.dash = std::move(dash);
        out.ops.push_back(std::move(op));
    }
    // Text is recorded twice, as a paint operation and as an entry in labels, so both lists hold
    // the same strings and rectangles.
    void text(const std::string& t, QRectF r, bool secondary, Colour c) {
        Op op{Op::Kind::text};
        op.text = t;
        op.rect = r;
        op.secondaryText = secondary;
        op.colour = c;
        out.ops.push_back(std::move(op));
        out.labels.push_back({t, r, secondary});
    }
};

} // namespace

SRGBColor woodTone(Appearance scheme) {
    return scheme == Appearance::dark ? SRGBColor(92 / 255.0, 75 / 255.0, 56 / 255.0)
                                      : SRGBColor(238 / 255.0, 223 / 255.0, 198 / 255.0);
}

// In the dark scheme a category outside the seven listed takes the colour resolved for no
// category. The light scheme passes every category straight to the chip fill.
Colour ink(FormCategory category, Appearance scheme) {
    if (scheme == Appearance::dark) {
        switch (category) {
        case FormCategory::bit:
        case FormCategory::depth:
        case FormCategory::wall:
        case FormCategory::bottom:
        case FormCategory::clearing:
        case FormCategory::motion:
        case FormCategory::laser: return {FormCategories::resolvedSRGB(category, scheme), 1};
        default: return {FormCategories::resolvedSRGB(std::nullopt, scheme), 1};
        }
    }
    return {FormCategories::chipFillSRGB(category, scheme), 1};
}

// Works in points with y growing downward. The material top is at lineH, and depths pass through
// depthY to become y positions. The numbered steps are in paint order, so moving one changes what
// covers what.
CutSectionDrawing draw(const CutSectionModel& m, QSizeF size, Appearance scheme, const MeasureText& measure) {
    Frame f;
    const double W = size.width(), H = size.height();
    const Colour wood{woodTone(scheme), 1};
    const Colour secondary = secondaryInk(scheme);
    const Colour primary = scheme == Appearance::dark ? Colour{SRGBColor::white(), 1} : Colour{SRGBColor::black(), 1};
    const Colour bitInk = ink(FormCategory::bit, scheme), depthInk = ink(FormCategory::depth, scheme);
    const Colour wallInk = ink(FormCategory::wall, scheme), bottomInk = ink(FormCategory::bottom, scheme);
    const Colour clearingInk = ink(FormCategory::clearing, scheme), motionInk = ink(FormCategory::motion, scheme);

    const double agH = measure("Ag").height();
    // One strip of this height stays free above the slab and one below it for labels. A text
    // height of 14 gives strips of 18.
    const double lineH = std::ceil(agH) + 4;
    // The lower limit keeps the division for yScale away from zero when the model has no
    // thickness.
    const double thick = std::max(0.01, m.thickness);
    const double drawnDepth = m.drawnDepth();
    // A cut shallower than 45% of the material would look tiny, so only the upper part of the slab
    // is shown and its bottom edge is drawn broken. With thickness 20 and depth 4.5, shown becomes
    // 10 and the cut fills 45% of the height.
    const bool broken = drawnDepth < 0.45 * thick;
    const double shown = broken ? std::max(0.01, drawnDepth / 0.45) : thick;
    const double yScale = (H - 2 * lineH) / shown;
    const double r = m.tool.diameter / 2, rc = std::max(0.01, r);
    // The bit normally shares the vertical scale, but is widened until its radius covers at least
    // 4 points and then capped at 14% of the width. The cap is applied last and wins: at W 300 the
    // radius never exceeds 42 points.
    const double xScale = std::min(0.14 * W / rc, std::max(yScale, r > 0.01 ? 4 / r : 400.0));
    const double rPts = rc * xScale;
    std::vector<QPointF> profile; // (x, h) in points, centre outward
    double maxH = 0;
    for (int i = 0; i <= 48; ++i) {
        const double x = i * rc / 48;
        // Where the tool gives no height, the largest one so far is repeated, so the outline runs
        // on level instead of dropping to the tip. Both axes use xScale, which keeps the bit's
        // proportions even when depths are scaled differently.
        const auto h = m.tool.profileHeight(x);
        if (h) maxH = std::max(maxH, *h);
        profile.push_back({x * xScale, (h ? *h : maxH) * xScale});
    }
    const bool keyhole = m.tool.type == ToolType::keyhole;
    // profTop is the height above the tip where the cutting part ends and the shank begins. A
    // keyhole bit gets at least half its radius here, so its head stays visible under the neck.
    double profTop = xScale * maxH;
    if (keyhole) profTop = std::max(profTop, 0.5 * rPts);
    double shankHalf = rPts;
    if (keyhole && m.tool.neckDiameter > 0) shankHalf = std::min(rPts, m.tool.neckDiameter / 2 * xScale);
    // Depths are held between the surface and 8% below the shown slab. With shown 10 and yScale
    // 20, anything deeper than 10.8 lands at 216 points below the top.
    const auto depthY = [&](double d) { return std::min(1.08 * shown, std::max(d, 0.0)) * yScale + lineH; };
    const double bottomY = depthY(drawnDepth), startY = depthY(m.startDepth);
    const bool isProfile = m.kind == Kind::profile;
    // At least 4 points high, so a thin skin or last pass can still be seen. For profiles tipY is
    // derived from this drawn height and not from tipDepth, which keeps the tip exactly on top of
    // the band.
    const double skinPts = isProfile && m.bottomThickness > 0 && m.bottom != CutSectionModel::Bottom::cutThrough
                               ? std::max(4.0, m.bottomThickness * yScale)
                               : 0.0;
    const double tipY = isProfile ? bottomY - skinPts : depthY(m.tipDepth());

    const double lineX = std::round(0.42 * W);
    const auto leave = m.activeLeaveOnWall();
    // Even a tiny allowance is drawn 4 points wide, and copysign keeps its direction. Positive
    // values move the wall right, towards the cutter; negative ones move it left, past the line.
    const double wPts = leave ? std::copysign(std::max(4.0, std::abs(*leave) * yScale), *leave) : 0.0;
    const double wallX = lineX + wPts;
    const auto cleanup = m.activeCleanup();
    const double cleanupPts = cleanup ? std::max(7.0, *cleanup * yScale) : 0.0;
    // left and right are the bit's centre at the two ends of the cut, not the cavity walls, which
    // lie one radius further out. They stay equal where a single bit position is drawn, as for a
    // drill.
    double left = W / 2, right = W / 2;
    switch (m.kind) {
    case Kind::profile:
        // Puts the bit's left edge against the cleanup band, or against the wall when there is
        // none. On the line, the centre itself sits on lineX.
        left = right = m.side == ProfileSide::on ? lineX : wallX + cleanupPts + rPts;
        break;
    case Kind::pocket: {
        // J is half the pocket's width including the bit. The second term leaves at least 2 * rPts
        // + 60 points between the two centres, so they cannot cross on a narrow canvas.
        const double J = std::max(0.27 * W, 2 * rPts + 30);
        left = W / 2 - J + rPts;
        right = W / 2 + J - rPts;
        break;
    }
    case Kind::drill: break;
    case Kind::vcarve:
        if (m.activeFlatDepth()) {
            // Here J offsets the centres directly, so the flat floor is 2 * J wide before the
            // bit's flanks are added.
            const double J = std::max(0.11 * W, rPts);
            left = W / 2 - J;
            right = W / 2 + J;
        }
        break;
    case Kind::helix: {
        // B is half the hole's width. With rPts 10 the minimum of 24 applies and the centre
        // travels 14 points to either side.
        const double B = std::max(24.0, 2.2 * rPts);
        left = W / 2 - B + rPts;
        right = W / 2 + B - rPts;
        break;
    }
    }
    const double cavityLeft = left - rPts, rightEdge = right + rPts;
    // bottomY may reach below the slab, so the wall bands stop at the lower label strip.
    const double bandBottom = std::min(H - lineH, bottomY);

    f.save();
    f.clip({rectShape(QRectF(0, 0, W, H))});

    // 1. Groove outline, open above the canvas.
    Shape groove{{}, true};
    // Runs down the left half of the bit at left, along the floor, and up the right half at right.
    // With equal centres this is the bit's own shape. Starting at -20 puts the open top outside
    // the canvas clip.
    groove.points.push_back({cavityLeft, -20});
    for (int i = 48; i >= 0; --i) groove.points.push_back({left - profile[i].x(), tipY - profile[i].y()});
    for (int i = 0; i <= 48; ++i) groove.points.push_back({right + profile[i].x(), tipY - profile[i].y()});
    groove.points.push_back({rightEdge, -20});

    // 2. Slab with a straight or broken-off bottom edge.
    std::vector<QPointF> bottomEdge{{0, H - lineH}};
    // The zigzag steps by 6 points and clamps its last point to W, so it meets the right side
    // exactly. The points run left to right, and the slab adds them in reverse to close its
    // outline.
    if (broken && W > 0) {
        bool up = true;
        for (double x = 6;; x += 6) {
            const double xx = std::min(x, W);
            bottomEdge.push_back({xx, up ? H - lineH - 2.5 : H - lineH});
            up = !up;
            if (xx >= W) break;
        }
    } else {
        bottomEdge.push_back({W, H - lineH});
    }
    f.out.slabBottomEdge = bottomEdge;
    Shape slab{{{0, lineH}, {W, lineH}}, true};
    for (auto it = bottomEdge.rbegin(); it != bottomEdge.rend(); ++it) slab.points.push_back(*it);

    // 3. Wood, its top line and bottom edge, then the groove's outline.
    f.save();
    // Excluding the groove removes the wood there and also interrupts the top and bottom lines
    // where the cut opens them. The restore lifts this clip before the groove's own outline is
    // stroked.
    f.clipOut({groove});
    f.fill({slab}, wood);
    f.stroke({Shape{{{0, lineH}, {W, lineH}}, false}, Shape{bottomEdge, false}}, secondary, 1);
    f.restore();
    f.save();
    f.clip({slab});
    f.stroke({groove}, withAlpha(secondary, 0.6), 0.75);
    f.restore();

    // 4. Leave-on-wall band.
    if (leave)
        f.fill({rectShape(QRectF(std::min(wallX, lineX), lineH, std::abs(wallX - lineX), bandBottom - lineH))},
               withAlpha(wallInk, 0.55));
    // 5. Cleanup band with its hatching.
    if (cleanup) {
        const QRectF band(wallX, lineH, cleanupPts, bandBottom - lineH);
        f.fill({rectShape(band)}, withAlpha(wallInk, 0.18));
        f.save();
        f.clip({rectShape(band)});
        std::vector<Shape> hatch;
        // The strokes rise at 45 degrees, so they start one band height to the left to fill the
        // upper left corner as well. The clip trims their ends.
        for (double x = band.left() - band.height(); x < band.right(); x += 3.5)
            hatch.push_back({{{x, band.bottom()}, {x + band.height(), band.top()}}, false});
        f.stroke(hatch, wallInk, 0.9);
        f.restore();
        f.stroke({rectShape(band.adjusted(0.4, 0, -0.4, 0))}, withAlpha(wallInk, 0.8), 0.8);
    }
    // 6. Tab rectangle, drawn with the bottom.
    std::optional<QRectF> tabRect;
    if (const auto t = m.activeTab()) {
        // The tab stands on the bottom of the cut and is at least 6 points high. Only its
        // rectangle is fixed here; painting waits until after the bit's fill, which it has to
        // cover.
        const double tabPts = std::max(6.0, *t * yScale);
        tabRect = QRectF(cavityLeft + 0.5, bottomY - tabPts, rightEdge - cavityLeft - 1, tabPts);
    }
    // 7. Pocket stepover ticks.
    std::optional<QRectF> ticksArea;
    if (m.kind == Kind::pocket) {
        double step = std::max(6.0, m.stepover * 2 * rPts);
        const auto last = m.activeLastPass();
        // A last pass setting rescales the spacing of all ticks by its ratio to the normal
        // stepover. With rPts 20 and stepover 0.4 the step is 16; a last pass of 0.1 makes it 4.
        if (last) step = std::max(3.0, step * *last / std::max(0.01, m.stepover));
        std::vector<Shape> ticks;
        const double first = cavityLeft + step / 2;
        for (double x = first; x < right - rPts - 2; x += step) ticks.push_back({{{x, bottomY - 1.5}, {x, bottomY - 6.5}}, false});
        if (last) f.stroke(ticks, clearingInk, 1.5);
        else f.stroke(ticks, withAlpha(clearingInk, 0.45), 1.25);
        ticksArea = QRectF(first - 1, bottomY - 7, std::max(0.0, right - rPts - 2 - first + 1), 7);
    }
    // 8. Drill pecks.
    std::vector<double> peckYs;
    if (const auto p = m.activePeck()) {
        // Marks at most 40 pecks above the bottom, then always adds the bottom itself. Peck 2 to
        // depth 5 from startDepth 0 gives 2, 4 and 5. Because of that final entry peckYs is never
        // empty while a peck is active.
        for (int k = 1; k <= 40; ++k) {
            const double d = m.startDepth + k * *p;
            if (!(d < drawnDepth - 1e-6)) break;
            peckYs.push_back(depthY(d));
        }
        peckYs.push_back(bottomY);
        std::vector<Shape> ticks;
        for (double y : peckYs) ticks.push_back({{{rightEdge + 3, y}, {rightEdge + 10, y}}, false});
        f.stroke(ticks, depthInk, 1.5);
        f.out.marks.push_back(QRectF(rightEdge + 2, lineH, 9, bottomY - lineH + 1));
    }
    // 9. Helical path: three turns down to the tip.
    if (m.kind == Kind::helix) {
        const double c = (left + right) / 2, a = (right - left) / 2;
        Shape helix{{{c + a, startY}}, false};
        for (int i = 1; i <= 90; ++i) {
            const double t = i / 90.0;
            // The cosine runs through three full periods as t goes from 0 to 1, so the path starts
            // and ends at the right, where the bit stands.
            helix.points.push_back({c + a * std::cos(6 * std::numbers::pi * t), startY + t * (tipY - startY)});
        }
        f.stroke({helix}, motionInk, 1);
    }
    // 10. Bit silhouette at the right position.
    Shape bit{{{right - shankHalf, 0}, {right - shankHalf, tipY - profTop}}, false};
    // Steps out from the narrower neck to the full radius, which forms the shoulder of the keyhole
    // head.
    if (keyhole) bit.points.push_back({right - rPts, tipY - profTop});
    for (int i = 48; i >= 0; --i) bit.points.push_back({right - profile[i].x(), tipY - profile[i].y()});
    for (int i = 0; i <= 48; ++i) bit.points.push_back({right + profile[i].x(), tipY - profile[i].y()});
    if (keyhole) bit.points.push_back({rightEdge, tipY - profTop});
    bit.points.push_back({right + shankHalf, tipY - profTop});
    bit.points.push_back({right + shankHalf, 0});
    Shape bitClosed = bit;
    bitClosed.closed = true;
    f.fill({bitClosed}, withAlpha(bitInk, 0.16));
    // 11. Bottom: tab and thin last pass or skin.
    if (tabRect) {
        // Wood goes on first to hide the bit's tint and any lines beneath, so the translucent ink
        // shows over a plain ground.
        f.fill({rectShape(*tabRect)}, wood);
        f.fill({rectShape(*tabRect)}, withAlpha(bottomInk, 0.55));
        f.stroke({rectShape(*tabRect)}, bottomInk, 1);
    }
    if (isProfile && m.bottomThickness > 0) {
        const QRectF skin(cavityLeft, tipY, rightEdge - cavityLeft, skinPts);
        if (m.bottom == CutSectionModel::Bottom::thinLastPass) {
            f.fill({rectShape(skin)}, wood);
            f.fill({rectShape(skin)}, withAlpha(bottomInk, 0.35));
            f.stroke({rectShape(skin.adjusted(0.5, 0.5, -0.5, -0.5))}, bottomInk, 1, {2.5, 2});
        } else if (m.bottom == CutSectionModel::Bottom::leaveSkin) {
            f.fill({rectShape(skin)}, bottomInk);
        }
    }
    // 12. Bit outline and its box.
    f.stroke({bit}, bitInk, 1.25);
    f.out.marks.push_back(QRectF(right - rPts - 1, 0, 2 * rPts + 2, tipY + 1));
    // 13. The profile's line.
    if (isProfile)
        f.stroke({Shape{{{lineX, lineH - 5}, {lineX, H - lineH + 3}}, false}}, wallInk, 1.25, {3, 2.5});
    // 14. Depth dimension.
    double fx;
    if (isProfile) fx = rightEdge + 10;
    else if (m.kind == Kind::pocket) fx = cavityLeft + 9;
    else {
        double x0 = cavityLeft;
        // Looks from the centre outward for the first outline point at or above the material top,
        // which is the opening's edge at the surface. A shallow V-carve thus gets its dimension
        // beside the narrow opening, not a full radius away. If the outline stays below the top,
        // cavityLeft is used.
        for (const auto& s : profile)
            if (s.y() >= tipY - lineH) {
                x0 = left - s.x();
                break;
            }
        fx = x0 - 10;
    }
    // A cut of one point or less has no room for the dimension, so neither the line nor its mark
    // is recorded.
    if (bottomY - startY > 1) {
        f.stroke({Shape{{{fx, startY}, {fx, bottomY}}, false}, Shape{{{fx - 3.5, startY}, {fx + 3.5, startY}}, false},
                  Shape{{{fx - 3.5, bottomY}, {fx + 3.5, bottomY}}, false}},
                 depthInk, 1.25);
        f.out.marks.push_back(QRectF(fx - 4, startY, 8, bottomY - startY));
    }
    if (ticksArea) f.out.marks.push_back(*ticksArea);

    // 15. Labels.
    CutSectionLabels labels(f.out.marks, QRectF(1, 0, W - 2, H));
    const double midY = (startY + bottomY) / 2, top = lineH / 2, below = H - lineH / 2;
    // A label without a free spot is left out of the drawing. The order of the calls below
    // therefore ranks the labels, with the depth first.
    auto put = [&](const std::string& text, const std::vector<CutSectionLabels::Candidate>& candidates,
                   bool secondaryWord = false) {
        const QSizeF sz = measure(text);
        if (const auto rect = labels.place(sz, candidates))
            f.text(text, *rect, secondaryWord, secondaryWord ? secondary : primary);
    };
    const auto bottomCandidates = [&]() -> std::vector<CutSectionLabels::Candidate> {
        const double cx = (cavityLeft + rightEdge) / 2;
        return {{{cx, below}, A::centre},
                {{rightEdge + 4, below}, A::leftMiddle},
                {{cavityLeft - 4, below}, A::rightMiddle},
                {{rightEdge + 22, below}, A::leftMiddle}};
    };
    std::string depthText = m.length(drawnDepth);
    // The unit appears once, after the second number: 2 and 6 in millimetres read "2 to 6 mm".
    if (m.startDepth > 1e-9) depthText = m.units.trimmed(m.startDepth) + " to " + depthText;
    if (m.kind == Kind::vcarve && m.activeFlatDepth()) depthText = "flat " + depthText;
    if (m.kind == Kind::pocket) {
        const double ticksTop = ticksArea ? ticksArea->top() : bottomY - 7;
        put(depthText, {{{fx + 8, std::min(ticksTop - agH / 2 - 1, midY)}, A::leftMiddle},
                        {{cavityLeft - 5, midY}, A::rightMiddle},
                        {{fx + 8, top}, A::leftMiddle}});
    } else if (isProfile) {
        put(depthText, {{{fx + 8, midY}, A::leftMiddle},
                        {{fx + 8, std::max(midY, agH / 2 + lineH + 1)}, A::leftMiddle},
                        {{fx - 8, midY}, A::rightMiddle},
                        {{fx + 8, top}, A::leftMiddle}});
    } else {
        put(depthText, {{{fx - 8, midY}, A::rightMiddle}, {{fx + 8, midY}, A::leftMiddle}, {{fx - 8, top}, A::rightMiddle}});
    }
    if (const auto many = m.manyPassesText()) {
        // One text line below the middle of the cut, which puts the pass count under the depth
        // label when that got its first choice.
        const double my = midY + agH + 1;
        if (isProfile || m.kind == Kind::pocket)
            put(*many, {{{fx + 8, my}, A::leftMiddle}, {{fx + 8, below}, A::leftMiddle}, {{fx - 8, my}, A::rightMiddle}});
        else
            put(*many, {{{fx - 8, my}, A::rightMiddle}, {{fx - 8, below}, A::rightMiddle}, {{fx + 8, my}, A::leftMiddle}});
    }
    const double labelX = (leave ? std::min(wallX, lineX) : lineX) - 5;
    if (leave) {
        put(*leave > 0 ? "leave on wall " + m.length(*leave) : "past the line " + m.length(-*leave),
            {{{labelX, 0.3 * (bandBottom - lineH) + lineH}, A::rightMiddle},
             {{labelX, agH / 2 + lineH + 2}, A::rightMiddle},
             {{labelX, top}, A::rightMiddle}});
    }
    if (cleanup) {
        put("cleanup " + m.length(*cleanup), {{{labelX, 0.72 * (bandBottom - lineH) + lineH}, A::rightMiddle},
                                              {{labelX, bandBottom - agH / 2 - 2}, A::rightMiddle},
                                              {{labelX, top}, A::rightMiddle}});
    }
    if (isProfile && m.bottomThickness > 0 && m.bottom != CutSectionModel::Bottom::cutThrough)
        put((m.bottom == CutSectionModel::Bottom::thinLastPass ? "thin last pass " : "skin ") + m.length(m.bottomThickness),
            bottomCandidates());
    if (const auto t = m.activeTab()) {
        auto c = bottomCandidates();
        // The spot beside the tab is tried first; the strip below the slab is only the fallback.
        c.insert(c.begin(), {{fx + 8, tabRect->center().y()}, A::leftMiddle});
        put("tab " + m.length(*t), c);
    }
    if (const auto v = m.activeLastPass(); v && ticksArea) {
        const double cx = ticksArea->center().x();
        put("last pass stepover " + CutSectionModel::percent(*v), {{{cx, bottomY + agH / 2 + 3}, A::centre},
                                                                   {{cx, ticksArea->top() - agH / 2 - 1}, A::centre},
                                                                   {{cx, below}, A::centre}});
    }
    if (const auto p = m.activePeck()) {
        const double y1 = peckYs.front();
        put("peck " + m.length(*p), {{{rightEdge + 14, y1}, A::leftMiddle},
                                     {{rightEdge + 14, std::max(y1, agH / 2 + lineH + 1)}, A::leftMiddle},
                                     {{rightEdge + 14, top}, A::leftMiddle}});
    }
    if (m.wallSide()) {
        put("part", {{{lineX / 2, top}, A::centre}}, true);
        put("waste", {{{(W + rightEdge) / 2, top}, A::centre}, {{rightEdge + 6, top}, A::leftMiddle}}, true);
    } else if (isProfile) {
        put("on the line", {{{rightEdge + 6, top}, A::leftMiddle}}, true);
    }

    // Pass levels, last, around the placed labels.
    std::vector<Shape> passLines;
    for (double level : m.passLevels()) {
        const double y = depthY(level);
        // Checked again in points, because a skin drawn at its minimum height can lift tipY above
        // levels that passLevels accepted. Lines within a point of the tip are dropped as well.
        if (y < tipY - 1) {
            passLines.push_back({{{cavityLeft, y}, {rightEdge, y}}, false});
            f.out.passLineYs.push_back(y);
        }
    }
    if (!passLines.empty()) {
        f.save();
        // The two clips combine, so the lines show only where groove and slab overlap. The label
        // rectangles, widened by 3 points on each side, are then excluded so that the dashes break
        // around the text.
        f.clip({groove});
        f.clip({slab});
        std::vector<Shape> holes;
        for (const auto& r : labels.placed()) holes.push_back(rectShape(r.adjusted(-3, 0, 3, 0)));
        if (!holes.empty()) f.clipOut(holes);
        f.stroke(passLines, depthInk, 0.75, {3, 2});
        f.restore();
    }
    f.restore();
    // out is a member of f, not a local variable, so without std::move the whole drawing would be
    // copied.
    return std::move(f.out);
}

} // namespace CutSectionPainter
} // namespace quarn
