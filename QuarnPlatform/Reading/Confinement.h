#pragma once

namespace quarn::reading {

// What the reading program keeps of the system once it has started up (its
// threads running, its format handlers loaded): the channel, stderr and the
// two memfds it was handed, and the system calls that read a request, decode,
// answer and exit. Anything else ends the program, but for a few asked in
// passing by libraries, which are refused (see confine()).

// Before any thread but the first starts (each inherits it; it holds only in
// the thread that asks and those it starts): no path can be
// opened, created, removed or renamed, no TCP port reached, no signal sent
// and no abstract socket reached outside the program (Landlock, where the
// kernel has it). False when the kernel has no Landlock.
bool closeFileSystem();

// Once its start-up is done: no privileges gained through exec, no core or
// ptrace of the program by others (not dumpable), and the system-call
// allow-list, in every thread and every thread started after, for good: no
// process started, no file opened, no socket, nothing reached outside it.
// False when any step failed; the program must then not read.
bool confine();

} // namespace quarn::reading
