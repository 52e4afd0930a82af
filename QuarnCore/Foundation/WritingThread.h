#pragma once

#include <functional>
#include <string>

namespace quarn {

// One thread of the program's own for writes the caller must not wait for:
// a flush to disk or a call to the key ring, which a busy machine makes last
// hundreds of milliseconds. Work runs one piece at a time, in the order it was
// handed over, so two saves of one file land in order.
//
// Work handed over with a key replaces work of that key still waiting, in its
// place in the line: for files where only the newest contents matter.
void writeLater(std::function<void()> work, const std::string& key = {});
// Returns once everything handed over before the call has run (so never from
// work on the writing thread itself). What is still waiting when the program
// ends runs before it exits.
void finishWritesLater();
// Tests: runs on the caller's thread as finishWritesLater starts to wait, so a
// test can let a held write go once the caller is waiting for it.
void setFinishingHook(std::function<void()> hook);

} // namespace quarn
