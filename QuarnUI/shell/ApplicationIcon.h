#pragma once

#include <QByteArray>
#include <QIcon>

namespace quarn {

// The application's mark as SVG: the same drawing the build renders into the
// installed theme icons, so the window, the About window and the desktop agree.
QByteArray applicationIconSvg();
// The mark rendered at the theme's sizes, for the windows' title bars and the
// task switcher; it needs no icon theme and no SVG plug-in.
QIcon applicationIcon();

} // namespace quarn
