#include "QuarnUI/model/BackgroundPool.h"

#include <QThreadPool>

namespace quarn {

QThreadPool& backgroundPool() {
    // Ends after main returns, waiting for whatever still runs, as the global one does.
    static QThreadPool pool;
    return pool;
}

} // namespace quarn
