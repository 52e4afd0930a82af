#pragma once

class QThreadPool;

namespace quarn {

// The threads for the window's own work off the main thread. Qt's painter
// hands pieces of a large fill or image conversion to QThreadPool's global
// instance and waits for them on the painting thread, so nothing of ours may
// hold those threads: a picture being decoded or a layer painted there kept
// the main thread's frames waiting for it.
QThreadPool& backgroundPool();

} // namespace quarn
