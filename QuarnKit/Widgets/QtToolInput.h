#pragma once

#include <optional>

#include <QImage>
#include <QString>

#include "QuarnKit/Design/ToolEvent.h"

class QKeyEvent;

namespace quarn {

// The tool key of a key press.
ToolKey toolKey(const QKeyEvent& event);

// A picture file read for the kit's views; none when it cannot be read.
std::optional<QImage> loadPlatformImage(const QString& path);

} // namespace quarn
