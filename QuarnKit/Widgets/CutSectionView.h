#pragma once

#include <QWidget>

#include "QuarnKit/CutSection/CutSectionModel.h"
#include "QuarnKit/CutSection/CutSectionPainter.h"

class QPainter;

namespace quarn {

// The side view of one toolpath above the editor's depth rows; read out as
// the model's spoken description.
class CutSectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int baseHeight = 100;

    explicit CutSectionView(CutSectionModel model, QWidget* parent = nullptr);

    const CutSectionModel& model() const { return model_; }
    Appearance appearance() const;
    QSize sizeHint() const override;

    // Measures in the caption font of the painter's device.
    static CutSectionPainter::MeasureText captionMeasure(const QFont& caption);
    static QFont captionFont(const QFont& base);
    // Replays one frame.
    static void replay(QPainter& painter, const CutSectionDrawing& drawing, const QFont& caption);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CutSectionModel model_;
};

} // namespace quarn
