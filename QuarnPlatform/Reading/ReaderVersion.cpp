/*
 * Gives the build text a program's `ready` must match.
 */
#include "QuarnPlatform/Reading/ReadingProtocol.h"

#include "ReaderBuild.h"

namespace quarn::reading {

// Longer than maxBuildBytes, announcesBuild() would refuse it.
std::string_view buildVersion() {
    return QUARN_READER_BUILD;
}

} // namespace quarn::reading
