#include "QuarnUI/shell/ScriptFiles.h"

#include <cstdio>

#include <QFile>

#include "QuarnCore/Foundation/WritingThread.h"

namespace quarn {

bool replaceFileUnsynced(const QString& path, const QByteArray& bytes) {
    const QString part = path + ".part";
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // rename(2) replaces the old file in one step, which QFile::rename does not.
    if (!written || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

void replaceFileLater(const QString& path, QByteArray bytes) {
    writeLater([path, bytes = std::move(bytes)] { replaceFileUnsynced(path, bytes); }, path.toStdString());
}

} // namespace quarn
