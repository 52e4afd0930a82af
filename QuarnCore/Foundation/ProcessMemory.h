#pragma once

namespace quarn::ProcessMemory {

// The C library's allocator by itself raises both of its thresholds after
// the first large block goes back: blocks up to 32 MB then come from its
// arenas, and a worker thread's arena keeps up to 64 MB of freed pages at
// its end resident for good, which nothing (not even malloc_trim) hands
// back. Fixed thresholds keep the large blocks where they were and let each
// arena give back what lies past its last megabyte of free space. Call once
// at start, before other threads allocate.
void keepFreedPagesShort();

// Hands the free pages the C library holds back to the kernel.
void giveBack();

// A deleter that gives back once the object is gone: for the few objects
// that hold most of what a view took and may end on any thread, after the
// view let go of them.
struct DeleteAndGiveBack {
    template <class T> void operator()(T* object) const {
        delete object;
        giveBack();
    }
};

} // namespace quarn::ProcessMemory
