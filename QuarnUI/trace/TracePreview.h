#pragma once

#include <optional>

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include "QuarnCore/Tracing/BitmapTracer.h"

namespace quarn {

// A trace result drawn over a white page the picture's shape, centred and
// scaled to fit, optionally over the faded picture; shapes are filled
// even-odd so holes stay open.
class TracePreview : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        double scale = 0;
        QRectF page; // view coordinates, y down
        // A loop point (y up, picture pixels) in view coordinates.
        QPointF map(Vec2 p, std::int64_t pictureHeight) const {
            return {p.x * scale + page.left(), (static_cast<double>(pictureHeight) - p.y) * scale + page.top()};
        }
    };
    static constexpr double pictureOpacity = 0.35;
    static constexpr double fillOverPicture = 0.6;
    static constexpr double fillAlone = 0.9;

    explicit TracePreview(QWidget* parent = nullptr);

    void setResult(const TraceResult& result, const std::optional<QImage>& image);
    const TraceResult& result() const { return result_; }
    bool showsPicture() const { return image_.has_value(); }

    static Layout layout(QSizeF view, std::int64_t width, std::int64_t height);
    // Loops of more than two points as one closed path, in view coordinates.
    static QPainterPath loopsPath(const TraceResult& result, const Layout& layout);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TraceResult result_;
    std::optional<QImage> image_;
};

} // namespace quarn
