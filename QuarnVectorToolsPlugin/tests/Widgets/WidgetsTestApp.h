#pragma once

#include <QApplication>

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

} // namespace quarn
