#pragma once

#include <functional>

#include <QThreadPool>

namespace quarn {

// The window's long jobs (below): each runs at the utility priority of
// toolpath generation, below the main thread, so that on a busy machine the
// window keeps its share of the cores the jobs and other programs contend for.
// A thread of the pool is made by whoever starts a job and would keep their
// priority; each job lowers the thread it runs on first.
class BackgroundThreads final : public QThreadPool {
public:
    BackgroundThreads();
    void start(std::function<void()> job, int priority = 0);
};

// The threads for the window's own long work off the main thread: picture
// decoding, imports, exports, estimates. Nobody waits on it: the main thread
// hands work over and is told when it is done, and a job never waits for
// another one queued behind it. Qt's painter hands pieces of a large fill or
// image conversion to QThreadPool's global instance and waits for them on the
// painting thread, so nothing of ours may hold those threads either.
BackgroundThreads& backgroundPool();

// The canvas's tiles, its compositions, the pieces of its in-line work and
// the paths of a large toolpath result, kept apart from the long jobs above
// (and at the window's priority, not theirs) so that a minute's import never
// holds the canvas's next picture. Only one who takes part may wait on it: a caller
// runs the pieces itself and waits at most for those a pool thread already
// holds (LayerTiles::runOnPool), never for work queued behind others.
QThreadPool& canvasPool();

} // namespace quarn
