// tavren-reader: decodes the outside pictures and documents the application
// hands it, within the limits the application set, and answers through the
// memory it was given (see QuarnPlatform/Reading/ReadingProtocol.h).
#include <unistd.h>

#include "QuarnPlatform/Reading/ReadingServer.h"

int main(int argc, char** argv) {
    // Ended without the exit handlers, which would ask for what the program
    // has shut itself off from (the leak checker's thread among them).
    ::_exit(quarn::reading::serve(argc > 1 ? argv[1] : ""));
}
