#pragma once

class QApplication;

namespace quarn {

// Keeps each window and sheet the program shows inside its screen's free
// area with its frame: a window manager that places a new window's client
// area at the top puts its title bar off the screen, and a tall sheet would
// put its buttons below a panel. What no longer fits scrolls within.
void keepWindowsOnScreen(QApplication& app);

} // namespace quarn
