/*
 * Declares the pane's state: what was last asked of the preview model, which render was last taken
 * up and how far the view is zoomed. follow() brings in a changed toolpath, the zoom methods alter
 * the view, and results come back through landed().
 */
#pragma once

#include <optional>

#include <QWidget>

#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnUI/model/LaserImagePreviewModel.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;

namespace quarn {

class Document;
class Exports;

// The live before-and-after preview of a picture engraving, zoomable from a
// fitted view to one output dot per point, with its size and time.
class LaserImagePicturePane : public QWidget {
    Q_OBJECT
public:
    LaserImagePicturePane(TaskQueue& clock, const Exports& exports, const Document& document,
                          LaserImagePreviewModel::Executor executor = {}, QWidget* parent = nullptr);

    // The toolpath being edited changed: a render starts when what it depends on did.
    void follow(const ToolpathSpec& spec, std::optional<double> calculatedSeconds);

    LaserImagePreviewModel& preview() { return preview_; }
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    bool fullDetail() const { return fullDetail_; }
    void oneToOne();
    void fit();
    QPushButton* oneToOneButton() const { return oneToOne_; }
    QProgressBar* progressStrip() const { return progress_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The inputs compared before a render. Equality covers each field, so a difference in one is
    // enough for request() to go on.
    struct Key {
        std::optional<Uuid> image;
        std::optional<Rect2> frame;
        ParameterValues parameters;
        double feedRate = 0;
        bool fullDetail = false;
        bool operator==(const Key&) const = default;
    };
    void request();
    void landed();
    void showPicture();

    // Held by reference and read in request(), so both must outlive the pane.
    const Exports& exports_;
    const Document& document_;
    LaserImagePreviewModel preview_;
    ToolpathSpec spec_;
    std::optional<double> calculatedSeconds_;
    std::optional<Key> key_;
    std::optional<LaserImagePreviewModel::Picture> picture_;
    // oneToOnePending_ marks a 1:1 press waiting for its full-detail render; fit() cancels it.
    bool showBefore_ = false, fullDetail_ = false, oneToOnePending_ = false;
    // Relative to the fitted size, so 1 shows the whole picture.
    double zoom_ = 1;
    // The model's render count that landed() last handled.
    std::int64_t shown_ = 0;
    QScrollArea* scroll_ = nullptr;
    QLabel* image_ = nullptr;
    QSlider* slider_ = nullptr;
    QPushButton* oneToOne_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* detail_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

} // namespace quarn
