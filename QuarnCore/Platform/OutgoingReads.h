#pragma once

namespace quarn {

// Outside bytes read on this thread while one of these is held give what may
// leave the machine (a chat attachment and its text, an upload's thumbnail).
// The reading program reads each such request alone, a program that read
// nothing before and reads nothing after: a file that takes a decoder over
// can neither carry another file's bytes out nor reach a later read.
class OutgoingReads {
public:
    OutgoingReads();
    ~OutgoingReads();
    OutgoingReads(const OutgoingReads&) = delete;
    OutgoingReads& operator=(const OutgoingReads&) = delete;

    // True while one is held on the calling thread.
    static bool held();
};

} // namespace quarn
