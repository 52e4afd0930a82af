#pragma once

#include <vector>

#include <QPointF>
#include <QRectF>

namespace quarn {

// A colour with opacity, channels 0…1 in sRGB.
struct OverlayColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    constexpr OverlayColor withAlpha(double a) const { return {red, green, blue, a}; }
    bool operator==(const OverlayColor&) const = default;

    // The accent of selection outlines and tool overlays: the forms' system
    // blue in the light appearance.
    static OverlayColor systemBlue();
    static OverlayColor systemRed();
    static OverlayColor systemOrange();
    static OverlayColor systemTeal();
    static const OverlayColor white;
};

inline constexpr OverlayColor OverlayColor::white{1, 1, 1, 1};

// What tools and decorations draw into, in view coordinates. Like a
// CoreGraphics context: a current path is built, then stroked or filled,
// which consumes it. The canvas replays the calls onto a QPainter.
class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;

    virtual void saveState() = 0;
    virtual void restoreState() = 0;

    virtual void setStrokeColor(const OverlayColor& color) = 0;
    virtual void setFillColor(const OverlayColor& color) = 0;
    virtual void setLineWidth(double width) = 0;
    // Both belong to the saved state. A context without them strokes solid,
    // butt-capped lines.
    enum class LineCap { butt, round };
    virtual void setLineCap(LineCap cap) { (void)cap; }
    // Alternating dash and gap lengths in view points; empty draws solid.
    virtual void setLineDash(std::vector<double> pattern) { (void)pattern; }

    virtual void moveTo(QPointF p) = 0;
    virtual void lineTo(QPointF p) = 0;
    virtual void curveTo(QPointF c1, QPointF c2, QPointF to) = 0;
    virtual void closeSubpath() = 0;
    virtual void addRect(const QRectF& rect) = 0;
    virtual void addEllipse(const QRectF& rect) = 0;

    virtual void strokePath() = 0;
    virtual void fillPath() = 0;
};

} // namespace quarn
