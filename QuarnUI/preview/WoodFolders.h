#pragma once

namespace quarn {

// Points the wood photo lookup at the data folders ("Quarn/woods"), the
// installed share folder beside the binary and, in debug builds, the
// source tree's assets/woods; and installs the platform's picture codec so
// that JPEG photos decode in colour.
void useApplicationWoodFolders();

} // namespace quarn
