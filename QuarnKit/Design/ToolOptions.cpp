/*
 * Builds settings rows from a tool's getter and setter; the range is recorded in the row for the
 * panel and not enforced here.
 */
#include "QuarnKit/Design/ToolOptions.h"

#include <cmath>

namespace quarn {

ToolOptions::Row ToolOptions::stepper(std::string title, int minimum, int maximum, std::function<int()> value,
                                      std::function<void(int)> setValue) {
    Row row;
    row.kind = Row::Kind::stepper;
    row.title = std::move(title);
    row.minimum = minimum;
    row.maximum = maximum;
    row.step = 1;
    row.value = [value = std::move(value)] { return double(value()); };
    // Rows carry doubles, so the value is rounded to the nearest whole number; a bare cast would
    // turn 5.9999 into 5.
    row.setValue = [setValue = std::move(setValue)](double v) { setValue(static_cast<int>(std::lround(v))); };
    return row;
}

ToolOptions::Row ToolOptions::slider(std::string title, double minimum, double maximum, std::function<double()> value,
                                     std::function<void(double)> setValue, std::function<std::string(double)> caption,
                                     double captionWidth) {
    Row row;
    row.kind = Row::Kind::slider;
    row.title = std::move(title);
    row.minimum = minimum;
    row.maximum = maximum;
    // Replaces the Row default of 1, as a slider's value passes to the setter unrounded.
    row.step = 0;
    row.value = std::move(value);
    row.setValue = std::move(setValue);
    row.caption = std::move(caption);
    row.captionWidth = captionWidth;
    return row;
}

} // namespace quarn
