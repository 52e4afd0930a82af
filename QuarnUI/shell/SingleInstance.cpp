#include "QuarnUI/shell/SingleInstance.h"

#include "QuarnCore/Panels/SplashPolicy.h"

#include <cctype>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <QtGlobal>

namespace quarn {

namespace {

std::string environmentValue(const Environment& environment, const char* name) {
    const auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
}

// Ours alone: a real folder (not a link) owned by us that no one else may write
// into (the runtime folder) or enter (the fallback we make).
bool folderIsPrivate(const std::string& path, mode_t forbidden) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & forbidden) == 0;
}

std::optional<std::string> privateFolder(const Environment& environment) {
    const std::string runtime = environmentValue(environment, "XDG_RUNTIME_DIR");
    if (runtime.starts_with('/') && folderIsPrivate(runtime, S_IWGRP | S_IWOTH)) return runtime;
    std::string temporary = environmentValue(environment, "TMPDIR");
    if (!temporary.starts_with('/')) temporary = "/tmp";
    const std::string own = temporary + "/com.quarn.app-" + std::to_string(::getuid());
    ::mkdir(own.c_str(), 0700);
    if (folderIsPrivate(own, S_IRWXG | S_IRWXO)) return own;
    return std::nullopt;
}

// The user on the other end of a connected local socket is us.
bool peerIsUs(const QLocalSocket& socket) {
    struct ucred peer{};
    socklen_t length = sizeof peer;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == ::getuid();
}

enum class Listener { none, ours, foreign };

Listener probe(QLocalSocket& socket, const QString& path, int waitMs) {
    socket.connectToServer(path);
    if (!socket.waitForConnected(waitMs)) return Listener::none;
    return peerIsUs(socket) ? Listener::ours : Listener::foreign;
}

} // namespace

SingleInstance::SingleInstance(const Environment& environment) {
    for (const auto& entry : environment)
        if (SplashPolicy::isLaunchHook(entry.first)) return;
    if (auto folder = privateFolder(environment)) {
        const std::string key = displayKey(environment);
        path_ = *folder + "/com.quarn.app" + (key.empty() ? "" : "." + key);
    }
}

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::displayKey(const Environment& environment) {
    std::string display = environmentValue(environment, "WAYLAND_DISPLAY");
    if (!display.empty()) {
        // A Wayland display may be named by its socket's path.
        if (const auto slash = display.rfind('/'); slash != std::string::npos) display.erase(0, slash + 1);
    } else {
        display = environmentValue(environment, "DISPLAY");
        // ":0" and ":0.0" are one X display.
        const auto colon = display.rfind(':');
        if (colon != std::string::npos)
            if (const auto dot = display.find('.', colon); dot != std::string::npos) display.erase(dot);
    }
    for (char& c : display)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
    return display;
}

bool SingleInstance::handOver(const std::vector<std::string>& files) {
    if (!path_) return false;
    QLocalSocket socket;
    const Listener listener = probe(socket, QString::fromStdString(*path_), 500);
    if (listener == Listener::foreign)
        qWarning("The hand-over socket %s belongs to another user; starting on its own.", path_->c_str());
    if (listener != Listener::ours) return false;
    // An empty line alone still says "come forward"; a bare probe sends nothing.
    QByteArray payload = files.empty() ? QByteArray("\n") : QByteArray();
    for (const std::string& f : files) payload += QByteArray::fromStdString(f) + '\n';
    socket.write(payload);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen(std::function<void(const std::vector<std::string>&)> onFiles) {
    if (!path_) return;
    const QString path = QString::fromStdString(*path_);
    // A live listener of ours (a launch racing this one) keeps its socket. A
    // socket left by a crashed run answers no one and is taken over, as is one
    // that someone else listens on in our own folder.
    {
        QLocalSocket socket;
        if (probe(socket, path, 500) == Listener::ours) return;
    }
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        server_.reset();
        return;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onFiles] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, [s, onFiles] {
                const QByteArray received = s->readAll();
                std::vector<std::string> files;
                for (const QByteArray& line : received.split('\n'))
                    if (!line.isEmpty()) files.push_back(line.toStdString());
                if (!received.isEmpty()) onFiles(files);
                s->deleteLater();
            });
        }
    });
}

void SingleInstance::bringForward(QWidget& window) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace quarn
