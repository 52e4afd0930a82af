#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

class QPushButton;

namespace quarn {

// The section "Adjust" of a picture engraving: one row per picture
// adjustment, written straight into the toolpath's parameters, and a reset.
class LaserImageAdjustSection : public QWidget {
    Q_OBJECT
public:
    // `changed` runs after every write, so the owner can refresh the preview.
    LaserImageAdjustSection(ToolpathSpec& spec, std::function<void()> changed, QWidget* parent = nullptr);

    // The adjustments shown for the toolpath: all but those the strategy hides.
    static std::vector<ParameterDescriptor> descriptors(const ToolpathSpec& spec);
    // Whether any of the sixteen, hidden ones too, differs from its default.
    static bool anyChanged(const ParameterValues& values);
    // Stores every adjustment's default under its key.
    static void reset(ParameterValues& values);
    // The stored value limited to the range (0…1 without one); NaN gives the lower end.
    static double held(const ParameterDescriptor& d, double value);

    QPushButton* resetButton() const { return reset_; }
    void refresh();

private:
    void build();

    ToolpathSpec& spec_;
    std::function<void()> changed_;
    QWidget* rows_ = nullptr;
    QPushButton* reset_ = nullptr;
};

} // namespace quarn
