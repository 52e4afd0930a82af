#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "QuarnCore/Panels/SplashPolicy.h"

namespace quarn {

class TaskQueue;

// The launch splash: a frameless card on top of everything, put on screen
// before the model is built and faded once the main window is ready and the
// card has shown for its minimum time.
class SplashController {
public:
    // `composited` tells whether translucent windows are composed over what
    // lies beneath them; without it the card is drawn as an opaque block.
    explicit SplashController(TaskQueue& clock, std::function<bool()> composited = translucencyComposited)
        : clock_(clock), composited_(std::move(composited)) {}
    ~SplashController();

    // Only the first call does anything.
    void start(SplashPolicy::Mode mode);
    void windowReady();

    SplashPolicy::Mode mode() const { return mode_; }
    bool started() const { return started_; }
    bool fading() const { return fading_; }
    QWidget* panel() const { return panel_.data(); }

    // On X11 only while a compositing manager runs; Wayland always composes.
    static bool translucencyComposited();

private:
    void scheduleFade();
    void fade();

    TaskQueue& clock_;
    std::function<bool()> composited_;
    QPointer<QWidget> panel_;
    std::optional<double> shownAt_;
    SplashPolicy::Mode mode_ = SplashPolicy::Mode::skip;
    bool windowReady_ = false;
    bool fading_ = false;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
