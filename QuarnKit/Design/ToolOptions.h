#pragma once

#include <functional>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace quarn {

// A tool's settings panel as rows bound to the tool; the widget library
// builds the panel. `source` emits optionsChanged() whenever a bound value
// changes, so the panel follows edits made elsewhere.
struct ToolOptions {
    struct Row {
        enum class Kind { stepper, slider };
        Kind kind = Kind::stepper;
        std::string title;
        double minimum = 0;
        double maximum = 1;
        double step = 1;
        std::function<double()> value;
        std::function<void(double)> setValue;
        // Slider rows: the text beside the slider and the width kept for it (points).
        std::function<std::string(double)> caption;
        double captionWidth = 0;
    };

    std::vector<Row> rows;
    QObject* source = nullptr;
    // A panel that is not rows: made for the parent, shown below any rows.
    // It observes `source` itself.
    std::function<QWidget*(QWidget* parent)> panel;

    // A whole-number stepper from minimum to maximum in steps of 1.
    static Row stepper(std::string title, int minimum, int maximum, std::function<int()> value,
                       std::function<void(int)> setValue);
    static Row slider(std::string title, double minimum, double maximum, std::function<double()> value,
                      std::function<void(double)> setValue, std::function<std::string(double)> caption,
                      double captionWidth);
};

} // namespace quarn
