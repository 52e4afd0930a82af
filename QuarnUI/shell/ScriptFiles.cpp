#include "QuarnUI/shell/ScriptFiles.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include <QFile>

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

namespace {

class LaterWriter {
public:
    ~LaterWriter() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    void replace(const QString& path, QByteArray bytes) {
        {
            const std::lock_guard lock(mutex_);
            pending_[path] = std::move(bytes);
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }
    void finish() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_.empty() && !writing_; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            // What is still pending when the program ends is written first.
            if (pending_.empty()) return;
            auto next = pending_.extract(pending_.begin());
            writing_ = true;
            lock.unlock();
            replaceFileUnsynced(next.key(), next.mapped());
            lock.lock();
            writing_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::map<QString, QByteArray> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

LaterWriter& laterWriter() {
    static LaterWriter writer;
    return writer;
}

} // namespace

void replaceFileLater(const QString& path, QByteArray bytes) { laterWriter().replace(path, std::move(bytes)); }

void finishFilesWrittenLater() { laterWriter().finish(); }

} // namespace quarn
