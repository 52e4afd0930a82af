#include "QuarnUI/shell/SingleInstance.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace quarn {

SingleInstance::SingleInstance(const Environment& environment) {
    for (const auto& entry : environment)
        if (entry.first.starts_with("QUARN_")) enabled_ = false;
}

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::serverName() { return "com.quarn.app-" + std::to_string(::getuid()); }

bool SingleInstance::handOver(const std::vector<std::string>& files) {
    if (!enabled_) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(serverName()));
    if (!socket.waitForConnected(500)) return false;
    QByteArray payload;
    for (const std::string& f : files) payload += QByteArray::fromStdString(f) + '\n';
    socket.write(payload);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen(std::function<void(const std::vector<std::string>&)> onFiles) {
    if (!enabled_) return;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(serverName());
    if (!server_->listen(name)) {
        // A socket left by a crashed run.
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) return;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onFiles] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, [s, onFiles] {
                std::vector<std::string> files;
                for (const QByteArray& line : s->readAll().split('\n'))
                    if (!line.isEmpty()) files.push_back(line.toStdString());
                if (!files.empty()) onFiles(files);
                s->deleteLater();
            });
        }
    });
}

} // namespace quarn
