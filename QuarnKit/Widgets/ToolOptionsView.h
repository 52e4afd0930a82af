#pragma once

#include <vector>

#include <QWidget>

#include "QuarnKit/Design/ToolOptions.h"

class QLabel;
class QSlider;
class QSpinBox;

namespace quarn {

// A tool's settings panel: one row per option, following the tool when its
// values change elsewhere.
class ToolOptionsView : public QWidget {
    Q_OBJECT
public:
    explicit ToolOptionsView(ToolOptions options, QWidget* parent = nullptr);

    // Slider rows move in steps of this share of their range.
    static constexpr int sliderSteps = 1000;

public Q_SLOTS:
    void refresh();

private:
    struct RowWidgets {
        QSpinBox* spin = nullptr;
        QSlider* slider = nullptr;
        QLabel* caption = nullptr;
    };

    ToolOptions options_;
    std::vector<RowWidgets> rows_;
    bool refreshing_ = false;
};

} // namespace quarn
