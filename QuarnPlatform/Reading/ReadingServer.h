#pragma once

namespace quarn::reading {

// The reading program's life: shuts itself off from the network and from
// every file it was not handed, then answers requests (see ReadingProtocol.h)
// until its channel ends. Returns the program's exit status.
int serve();

// Refuses sockets of the internet and raw packets (and io_uring, which opens
// sockets of its own), with EACCES as a firewall would, in this process and
// whatever it starts, for good; system calls of another ABI too. False when
// the kernel takes no filter.
bool shutOffNetwork();

} // namespace quarn::reading
