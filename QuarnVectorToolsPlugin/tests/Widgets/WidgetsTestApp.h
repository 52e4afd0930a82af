#pragma once

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QPalette>

#include <cmath>
#include <utility>

namespace quarn {

// The one widget application of this test program, made on first use and
// left for the process to end with.
inline QApplication& widgetsTestApp() {
    static int argc = 1;
    static char name[] = "VectorToolsPluginWidgetsTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The contrast of two opaque colours, as the accessibility guidelines reckon it.
inline double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    double x = luminance(a), y = luminance(b);
    if (x < y) std::swap(x, y);
    return (x + 0.05) / (y + 0.05);
}

// How `label`'s text reads on its window: in the program's own light palette,
// then in a dark one the application switches to while the label is up.
inline std::pair<double, double> contrastInEitherScheme(const QLabel* label) {
    const QPalette light = QApplication::palette();
    const auto ratio = [&] {
        const QPalette p = label->palette();
        return contrastRatio(p.color(QPalette::WindowText), p.color(QPalette::Window));
    };
    const double onLight = ratio();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(255, 255, 255));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    const double onDark = ratio();
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    return {onLight, onDark};
}

} // namespace quarn
