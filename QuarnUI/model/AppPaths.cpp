/*
 * Puts the application's files under the folder QStandardPaths names for writable application
 * data.
 */
#include "QuarnUI/model/AppPaths.h"

#include <QStandardPaths>

namespace quarn {

AppPaths AppPaths::standard() {
    return AppPaths{QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()};
}

} // namespace quarn
