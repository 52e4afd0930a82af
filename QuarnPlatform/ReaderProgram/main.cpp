// tavren-reader: decodes the outside pictures and documents the application
// hands it, within the limits the application set, and answers through the
// memory it was given (see QuarnPlatform/Reading/ReadingProtocol.h).
#include "QuarnPlatform/Reading/ReadingServer.h"

int main() {
    return quarn::reading::serve();
}
