#pragma once

#include <QApplication>

namespace quarn::testing_support {

// One application for the whole test program, whichever test comes first;
// kept to the end of the process.
inline QApplication& formWidgetsApp() {
    static int argc = 1;
    static char name[] = "KitFormWidgetsTests";
    static char* argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);
    return *qobject_cast<QApplication*>(qApp);
}

} // namespace quarn::testing_support
