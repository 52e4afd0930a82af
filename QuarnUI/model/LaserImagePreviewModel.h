#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QObject>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Laser/LaserImagePreview.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Project/ParameterValues.h"

namespace quarn {

class GenerationContext;

// The before-and-after preview of a picture engraving. Requests wait 150 ms
// so a burst of edits renders once; the render runs off the main thread and
// only the newest request's outcome is shown. At most one render runs at a
// time: a superseded one is told to stop, and the newest starts once it has.
class LaserImagePreviewModel : public QObject {
    Q_OBJECT
public:
    static constexpr double debounce = 0.15; // s
    static constexpr std::int64_t sides = 1000, fullDetailSides = 3000;

    struct Picture {
        PlacedImage image;
        Rect2 frame;
        bool operator==(const Picture&) const = default;
    };
    using Executor = std::function<void(std::function<void()>)>;

    explicit LaserImagePreviewModel(TaskQueue& clock, Executor executor = {}, QObject* parent = nullptr);
    ~LaserImagePreviewModel() override;

    void refresh(const std::optional<Picture>& picture, const ParameterValues& parameters, double feedRate,
                 double rapidRate, bool fullDetail);

    const std::optional<QImage>& after() const { return after_; }
    const std::optional<QImage>& before() const { return before_; }
    const std::optional<LaserImagePreview>& preview() const { return preview_; }
    const std::string& sizeText() const { return sizeText_; }
    const std::string& timeText() const { return timeText_; }
    const std::optional<std::string>& problem() const { return problem_; }
    bool rendering() const { return rendering_; }
    std::int64_t rendersShown() const { return rendersShown_; }
    // Renders started, for tests of the debounce.
    std::int64_t rendersStarted() const { return rendersStarted_; }

    // The after picture of a raster: 1 − min(darkness, 1), white below 0.
    static GrayImage afterImage(const LaserImageRaster& raster);

Q_SIGNALS:
    void changed();

private:
    struct Request {
        std::uint64_t serial = 0;
        Picture picture;
        ParameterValues parameters;
        double feedRate = 0, rapidRate = 0;
        std::int64_t maxSide = sides;
    };
    struct Rendered;
    void start(Request request);

    TaskQueue& clock_;
    Executor executor_;
    std::optional<QImage> after_, before_;
    std::optional<LaserImagePreview> preview_;
    std::string sizeText_, timeText_;
    std::optional<std::string> problem_;
    bool rendering_ = false;
    std::int64_t rendersShown_ = 0, rendersStarted_ = 0;
    std::uint64_t serial_ = 0;
    std::optional<TaskQueue::TimerId> pending_;
    // The render in flight, and the request that waits for it to stop.
    std::shared_ptr<GenerationContext> inFlight_;
    std::optional<Request> next_;
    // Outlives the model for renders still running.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
