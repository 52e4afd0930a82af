#pragma once

namespace quarn {

// Points the wood photo lookup at the data folders ("Quarn/woods"), the
// installed share folder beside the binary and, in debug builds, the
// source tree's assets/woods. The photos are read by the codec the launch
// installed.
void useApplicationWoodFolders();

} // namespace quarn
