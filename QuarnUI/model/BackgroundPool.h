#pragma once

class QThreadPool;

namespace quarn {

// The threads for the window's own long work off the main thread: picture
// decoding, imports, exports, estimates. Nobody waits on it: the main thread
// hands work over and is told when it is done, and a job never waits for
// another one queued behind it. Qt's painter hands pieces of a large fill or
// image conversion to QThreadPool's global instance and waits for them on the
// painting thread, so nothing of ours may hold those threads either.
QThreadPool& backgroundPool();

// The canvas's tiles, its compositions and the pieces of its in-line work,
// kept apart from the long jobs above so that a minute's import never holds
// the canvas's next picture. Only one who takes part may wait on it: a caller
// runs the pieces itself and waits at most for those a pool thread already
// holds (LayerTiles::runOnPool), never for work queued behind others.
QThreadPool& canvasPool();

} // namespace quarn
