/*
 * Shows a path in the desktop's file manager over D-Bus, falling back to opening a folder by URL.
 */
#include "QuarnUI/library/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace quarn {

void showInFileManager(const std::filesystem::path& path, FileManagerShows what) {
    const QString local = QString::fromStdString(path.string());
    const QString url = QUrl::fromLocalFile(local).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        what == FileManagerShows::item ? "ShowItems" : "ShowFolders");
    call << QStringList{url} << QString();
    // Blocks the caller for up to 3000 ms. An error or timeout is not a ReplyMessage and leads to
    // the fallback.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    // Opening a URL cannot select an item, so its parent is opened: /a/b.txt gives /a.
    const std::filesystem::path folder = what == FileManagerShows::item ? path.parent_path() : path;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

} // namespace quarn
