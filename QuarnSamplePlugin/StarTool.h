#pragma once

#include <QObject>

#include "QuarnKit/Design/DesignTool.h"

namespace quarn {

// Draws a star with one drag from its centre to a tip.
class StarTool : public QObject, public ShapeDrawingTool {
    Q_OBJECT
public:
    static inline const std::string toolID = "com.quarn.sample.star";
    static constexpr int minimumPoints = 3;
    static constexpr int maximumPoints = 32;
    static constexpr double minimumRatio = 0.05; // drawn
    static constexpr double maximumRatio = 0.95;
    static constexpr double sliderMinimum = 0.1; // offered in the options
    static constexpr double sliderMaximum = 0.9;

    std::string id() const override { return toolID; }
    std::string label() const override { return "Star"; }
    std::string symbol() const override { return "star"; }
    std::string hint() const override {
        return "Drag from the center outward. Set the number of points and inner radius below.";
    }
    std::optional<ToolOptions> optionsView() override;
    std::optional<Shape> shape(Vec2 from, Vec2 to) const override;
    std::string dimensionLabel(Vec2 from, Vec2 to, Units units) const override {
        return radiusLabel(from, to, units);
    }

    // The 2n vertices, tips and valleys alternating, the first at the tip; none
    // for a radius of 1e-6 or less.
    static std::optional<std::vector<Vec2>> star(Vec2 center, Vec2 tip, int points, double innerRatio);
    // The inner radius as a whole percentage, cut toward zero ("50%").
    static std::string ratioCaption(double innerRatio);

    int points() const { return points_; }
    void setPoints(int points);
    double innerRatio() const { return innerRatio_; }
    void setInnerRatio(double ratio);

Q_SIGNALS:
    void optionsChanged();

private:
    int points_ = 5;
    double innerRatio_ = 0.5;
};

} // namespace quarn
