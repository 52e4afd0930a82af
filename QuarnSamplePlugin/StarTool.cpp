/*
 * Computes a star's outline from a drag and keeps the two options that shape it. The options panel
 * reads and writes them through callbacks into the tool, and each real change emits a signal.
 * Limits on the ratio and the lowest point count are applied when the star is computed, not when a
 * value is stored.
 */
#include "QuarnSamplePlugin/StarTool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn {

std::optional<std::vector<Vec2>> StarTool::star(Vec2 center, Vec2 tip, int points, double innerRatio) {
    const double r = center.distance(tip);
    // Written as a negated comparison so that a NaN radius is refused too.
    if (!(r > 1e-6)) return std::nullopt;
    const int n = std::max(points, minimumPoints);
    const double ratio = std::clamp(innerRatio, minimumRatio, maximumRatio);
    const double theta0 = std::atan2(tip.y - center.y, tip.x - center.x);
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(2 * n));
    for (int i = 0; i < 2 * n; ++i) {
        // Vertices are pi / n apart: five points give ten vertices at 36 degree steps, with even
        // ones on the outer radius.
        const double a = theta0 + i * std::numbers::pi / n;
        const double d = i % 2 == 0 ? r : ratio * r;
        out.push_back(center + Vec2(std::cos(a), std::sin(a)) * d);
    }
    return out;
}

std::optional<ShapeDrawingTool::Shape> StarTool::shape(Vec2 from, Vec2 to) const {
    auto vertices = star(from, to, points_, innerRatio_);
    if (!vertices) return std::nullopt;
    return Shape{std::move(*vertices), true};
}

std::string StarTool::ratioCaption(double innerRatio) {
    return std::to_string(static_cast<long long>(innerRatio * 100)) + "%";
}

void StarTool::setPoints(int points) {
    // Setting the same value again emits nothing, so a listener that writes the value back does
    // not cause a loop.
    if (points == points_) return;
    points_ = points;
    Q_EMIT optionsChanged();
}

void StarTool::setInnerRatio(double ratio) {
    if (ratio == innerRatio_) return;
    innerRatio_ = ratio;
    Q_EMIT optionsChanged();
}

// The row callbacks capture this tool, so it must outlive the options it returns.
std::optional<ToolOptions> StarTool::optionsView() {
    ToolOptions options;
    options.source = this;
    options.rows.push_back(ToolOptions::stepper(
        "Points", minimumPoints, maximumPoints, [this] { return points_; }, [this](int v) { setPoints(v); }));
    options.rows.push_back(ToolOptions::slider(
        "Inner radius", sliderMinimum, sliderMaximum, [this] { return innerRatio_; },
        [this](double v) { setInnerRatio(v); }, &StarTool::ratioCaption, 36));
    return options;
}

} // namespace quarn
