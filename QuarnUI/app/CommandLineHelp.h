#pragma once

namespace quarn {

// What `tavren --help` prints: the manual page's synopsis, options and
// launch variables, in short.
inline constexpr const char* commandLineHelp =
    "Usage: tavren [file ...]\n"
    "Design, toolpaths and machine control for CNC routers and laser engravers.\n"
    "\n"
    "Each file is opened: a Tavren project (.quarn), or a drawing, picture or 3D\n"
    "model to import. When Tavren already runs in the same desktop session, the\n"
    "files are handed to that window and the new start ends.\n"
    "\n"
    "Options:\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Environment:\n"
    "  QUARN_OPEN=file             open the file at launch\n"
    "  QUARN_APPEARANCE=light|dark use the light or the dark style\n"
    "  QUARN_WINDOW_SIZE=WxH       size the main window, for example 1280x800\n"
    "  QUARN_SPLASH=off            start without the splash window\n"
    "  QUARN_CLOUD_SERVER=https://host\n"
    "                              the Tavren Cloud server for this run, over the\n"
    "                              \"cloud.server\" setting of the settings file\n"
    "\n"
    "The manual page (man tavren) says more.\n";

} // namespace quarn
