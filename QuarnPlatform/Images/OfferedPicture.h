#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

class QMimeData;

namespace quarn {

// The picture a clipboard or a drop offers, as the bytes of one of its image
// targets, untouched: they go to the reading program, which refuses what it
// does not read. Qt's own image of an offer (QMimeData::imageData) is never
// asked for, as the platform would decode the bytes for it here, with
// whichever of Qt's plug-ins the target names.
struct OfferedPicture {
    QString type;
    QByteArray bytes;
};

// Whether the offer names any image target.
bool offersPicture(const QMimeData& mime);

// The first image target of a format the reading program reads, in the
// offer's order, else the first image target of all; nothing when the offer
// names none. The bytes may be empty.
std::optional<OfferedPicture> offeredPicture(const QMimeData& mime);

} // namespace quarn
