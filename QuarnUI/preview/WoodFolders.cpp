#include "QuarnUI/preview/WoodFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "QuarnCore/Preview/WoodTextures.h"

namespace quarn {

void useApplicationWoodFolders() {
    std::vector<std::filesystem::path> folders;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders.emplace_back(QDir(data).filePath(QStringLiteral("Quarn/woods")).toStdString());
    const QDir exe(QCoreApplication::applicationDirPath());
    folders.emplace_back(QDir::cleanPath(exe.filePath(QStringLiteral("../share/tavren/woods"))).toStdString());
#ifndef NDEBUG
    // A development checkout keeps its photos in assets/woods above the build.
    QDir up = exe;
    for (int level = 0; level < 7; ++level) {
        folders.emplace_back(up.filePath(QStringLiteral("assets/woods")).toStdString());
        if (!up.cdUp()) break;
    }
#endif
    WoodTextures::setFolders(std::move(folders));
}

} // namespace quarn
