#pragma once

#include <functional>

#include "QuarnUI/model/ViewRequests.h"

class QDialog;
class QWidget;

namespace quarn {

class AppModel;

// The sheets the main window can present, by kind. Views join as their owners
// register them, and ask here whether the button that opens one has anything
// to open; the shell presents what is registered.
class SheetRegistry {
public:
    using Factory = std::function<QDialog*(AppModel&, QWidget* parent)>;

    // Sheets join as their owners register them; a flag with no sheet opens nothing.
    static void registerSheet(ViewRequests::Sheet sheet, Factory factory);
    static bool hasSheet(ViewRequests::Sheet sheet);
    // Null when no sheet of that kind is registered.
    static const Factory* factory(ViewRequests::Sheet sheet);
};

} // namespace quarn
