#include "QuarnKit/Widgets/QtToolInput.h"

#include <QKeyEvent>

namespace quarn {

ToolKey toolKey(const QKeyEvent& event) { return ToolKey::fromQt(event.key(), event.modifiers(), event.text()); }

std::optional<QImage> loadPlatformImage(const QString& path) {
    QImage image;
    if (!image.load(path) || image.isNull()) return std::nullopt;
    return image;
}

} // namespace quarn
