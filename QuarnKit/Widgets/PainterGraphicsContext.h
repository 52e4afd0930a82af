#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "QuarnKit/Design/GraphicsContext.h"

namespace quarn {

// Replays a tool's or decoration's drawing onto a QPainter.
class PainterGraphicsContext : public GraphicsContext {
public:
    explicit PainterGraphicsContext(QPainter& painter);

    void saveState() override;
    void restoreState() override;
    void setStrokeColor(const OverlayColor& color) override;
    void setFillColor(const OverlayColor& color) override;
    void setLineWidth(double width) override;
    void setLineCap(LineCap cap) override;
    void setLineDash(std::vector<double> pattern) override;
    void moveTo(QPointF p) override;
    void lineTo(QPointF p) override;
    void curveTo(QPointF c1, QPointF c2, QPointF to) override;
    void closeSubpath() override;
    void addRect(const QRectF& rect) override;
    void addEllipse(const QRectF& rect) override;
    void strokePath() override;
    void fillPath() override;

    static QColor qColor(const OverlayColor& color);

private:
    struct State {
        OverlayColor stroke{0, 0, 0, 1};
        OverlayColor fill{0, 0, 0, 1};
        double lineWidth = 1;
        LineCap cap = LineCap::butt;
        std::vector<double> dash;
    };

    QPainter& painter_;
    QPainterPath path_;
    State state_;
    std::vector<State> saved_;
};

} // namespace quarn
