#include "QuarnPlatform/Images/OfferedPicture.h"

#include <algorithm>

#include <QMimeData>
#include <QStringList>

namespace quarn {

namespace {

// Qt's own image (application/x-qt-image) is no image target: Qt decodes it from the others.
bool isImageTarget(const QString& type) { return type.startsWith(QLatin1String("image/")); }

// The targets of the formats pictureFormats::brought holds, as programs name them.
bool isReadTarget(const QString& type) {
    static const QStringList read{"image/png",  "image/jpeg", "image/jpg",  "image/pjpeg", "image/tiff",
                                  "image/bmp",  "image/x-bmp", "image/x-ms-bmp", "image/gif", "image/webp",
                                  "image/heic", "image/heif"};
    return read.contains(type.toLower());
}

} // namespace

bool offersPicture(const QMimeData& mime) {
    const QStringList types = mime.formats();
    return std::any_of(types.begin(), types.end(), isImageTarget);
}

std::optional<OfferedPicture> offeredPicture(const QMimeData& mime) {
    const QStringList types = mime.formats();
    std::optional<QString> chosen;
    for (const QString& type : types)
        if (isImageTarget(type) && isReadTarget(type)) {
            chosen = type;
            break;
        }
    if (!chosen)
        for (const QString& type : types)
            if (isImageTarget(type)) {
                chosen = type;
                break;
            }
    if (!chosen) return std::nullopt;
    return OfferedPicture{*chosen, mime.data(*chosen)};
}

} // namespace quarn
