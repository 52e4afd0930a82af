#pragma once

#include <optional>
#include <string>

#include <QColor>
#include <QSizeF>
#include <QWidget>

#include "QuarnCore/CloudFiles/CloudFilesStatus.h"

class QPainter;
class QPalette;

namespace quarn {

// The small cloud that stands for the cloud files state: the cloud, a badge at
// its lower right and, while offline, a slash. Every measure is a fraction of
// the cloud's point size.
class CloudGlyph : public QWidget {
    Q_OBJECT
public:
    enum class Ink { primary, secondary, accent, orange };
    enum class Weight { regular, bold, heavy };
    struct Badge {
        std::string symbol;   // empty: the circle alone
        double pointSize = 0; // a fraction of the glyph's size
        Weight weight = Weight::regular;
        Ink ink = Ink::secondary;
        bool operator==(const Badge&) const = default;
    };
    struct Look {
        CloudFilesStatus status;
        bool attention = false;
        bool paused = false;
        double size = 16;
    };

    explicit CloudGlyph(Look look, QWidget* parent = nullptr);

    // The whole glyph's frame: 1.55 by 1.25 times the size.
    static QSizeF frame(double size);
    static Badge badge(const Look& look);
    static Ink cloudInk(const CloudFilesStatus& status);
    static bool slashed(const CloudFilesStatus& status) { return status.value == CloudFilesStatus::Case::offline; }
    static QColor color(Ink ink, const QPalette& palette);
    // Draws the glyph with its frame's top left corner at `origin`.
    static void paint(QPainter& painter, const Look& look, QPointF origin, const QPalette& palette);

    const Look& look() const { return look_; }
    void setLook(const Look& look);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

} // namespace quarn
