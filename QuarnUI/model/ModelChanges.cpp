/*
 * Emits the model's change signal, asserting that the caller is on the object's thread.
 */
#include "QuarnUI/model/ModelChanges.h"

#include <QThread>

namespace quarn {

void ModelChanges::publish(Change change) {
    Q_ASSERT_X(QThread::currentThread() == thread(), "AppModel", "used only on its own thread");
    Q_EMIT changed(change);
}

} // namespace quarn
