#include "FakeGrblLink.h"

#include <algorithm>

#include "QuarnCore/Foundation/Error.h"

namespace quarn::fake {

FakeGrblLink::FakeGrblLink(TaskQueue& queue, Options options)
    : queue_(queue), options_(std::move(options)), grbl_(options_.grbl, [this](const std::string& bytes) {
          if (!open_) return;
          std::weak_ptr<int> alive = generation_;
          const int generation = *generation_;
          queue_.post([this, alive, generation, bytes] {
              auto g = alive.lock();
              if (!g || *g != generation || !open_ || !onData_) return;
              auto handler = onData_;
              handler(bytes);
          });
      }) {}

FakeGrblLink::~FakeGrblLink() {
    if (timer_) queue_.cancel(*timer_);
}

void FakeGrblLink::open(int, TaskQueue&, DataHandler onData, CloseHandler onClose) {
    if (options_.openFailure) throw Error(*options_.openFailure);
    onData_ = std::move(onData);
    onClose_ = std::move(onClose);
    open_ = true;
    ++opens_;
    ++*generation_;
    if (options_.boots) grbl_.boot(queue_.uptime() + options_.bootDelay);
    reschedule();
}

void FakeGrblLink::write(const std::string& bytes) {
    if (!open_) throw Error("The connection is closed.");
    written_ += bytes;
    grbl_.receive(bytes, queue_.uptime());
    reschedule();
}

void FakeGrblLink::close() {
    if (!open_) return;
    end(std::nullopt);
}

void FakeGrblLink::unplug() {
    grbl_.unplug();
    if (open_) end(std::string("The machine was disconnected."));
}

void FakeGrblLink::sync() {
    grbl_.advance(queue_.uptime());
    reschedule();
}

void FakeGrblLink::end(const std::optional<std::string>& reason) {
    open_ = false;
    ++*generation_;
    onData_ = nullptr;
    auto onClose = std::move(onClose_);
    onClose_ = nullptr;
    if (timer_) {
        queue_.cancel(*timer_);
        timer_.reset();
    }
    if (onClose) queue_.post([onClose, reason] { onClose(reason); });
}

void FakeGrblLink::reschedule() {
    if (timer_) {
        queue_.cancel(*timer_);
        timer_.reset();
    }
    if (!open_) return;
    const auto next = grbl_.nextEventAt();
    if (!next) return;
    timer_ = queue_.after(std::max(*next - queue_.uptime(), 0.0), [this] {
        timer_.reset();
        grbl_.advance(queue_.uptime());
        reschedule();
    });
}

} // namespace quarn::fake
