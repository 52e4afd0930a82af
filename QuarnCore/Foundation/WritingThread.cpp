/*
 * Runs queued pieces of work one after another on a single background thread, which the first
 * piece starts. Callers add pieces under one mutex, and the thread takes them from the front and
 * runs them with the mutex released. A caller that wants to wait compares two counters under the
 * same mutex.
 */
#include "QuarnCore/Foundation/WritingThread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace quarn {

namespace {

class WritingThread {
  public:
    ~WritingThread() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // The thread leaves its loop only when the queue is empty, so the join below also waits
        // for all remaining pieces.
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    void add(std::function<void()> work, const std::string& key) {
        {
            const std::lock_guard lock(mutex_);
            bool replaced = false;
            if (!key.empty())
                for (Piece& waiting : waiting_)
                    if (waiting.key == key) {
                        // Swapping the work inside its entry leaves the queue's length alone, so a
                        // target already computed in finish still holds.
                        waiting.work = std::move(work);
                        replaced = true;
                        break;
                    }
            if (!replaced) waiting_.push_back({key, std::move(work)});
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }
    void finish() {
        std::unique_lock lock(mutex_);
        // Only what was handed over so far: later work may keep the thread busy for good.
        const std::uint64_t target = handed_ + waiting_.size();
        // With 3 pieces taken, 2 of them done and 2 waiting, the target is 5, so the piece now
        // running is waited for too.
        idle_.wait(lock, [&] { return done_ >= target; });
    }

  private:
    struct Piece {
        std::string key;
        std::function<void()> work;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // What is still waiting when the program ends runs first.
            if (waiting_.empty()) return;
            Piece next = std::move(waiting_.front());
            waiting_.pop_front();
            ++handed_;
            lock.unlock();
            next.work();
            next.work = nullptr; // what it held goes here, off the caller's thread
            lock.lock();
            ++done_;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Piece> waiting_;
    std::uint64_t handed_ = 0, done_ = 0; // pieces taken off the line, and finished
    bool stopping_ = false;
    std::thread thread_;
};

WritingThread& writingThread() {
    static WritingThread thread;
    return thread;
}

} // namespace

void writeLater(std::function<void()> work, const std::string& key) { writingThread().add(std::move(work), key); }

namespace {
std::function<void()> finishingHook;
} // namespace

void finishWritesLater() {
    // The hook runs before finish takes the mutex, so work it queues is counted in the target.
    if (finishingHook) finishingHook();
    writingThread().finish();
}

void setFinishingHook(std::function<void()> hook) { finishingHook = std::move(hook); }

} // namespace quarn
