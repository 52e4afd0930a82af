#pragma once

#include <cassert>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// A push stream from one producer to one consumer. The producer yields values
// from any thread into an unbounded buffer and finishes, with or without an
// error; the consumer's handlers run on the task queue it names, in order,
// each value once, then the end once.
//
// Dropping or cancelling the consumer's end ends the stream: the buffer is
// discarded, no handler runs afterwards (a handler already running on another
// thread finishes) and the producer's token is cancelled, once, unless the
// producer had already finished.
template <class T> class AsyncStream {
    struct State;

public:
    // The producer's end; copies share the stream.
    class Continuation {
    public:
        // False once the stream has ended (finished, or the consumer went away):
        // the value is dropped and the producer may stop.
        bool yield(T value) const;
        // Ends the stream after the values yielded so far; `error` is handed to
        // the consumer's end handler. Later calls and yields are ignored.
        void finish(std::exception_ptr error = nullptr) const;
        // Cancelled when the consumer cancels or drops the stream before the finish.
        const CancellationToken& cancellation() const { return state_->producerToken; }
        // Runs `taken` on the consumer's queue each time a value's handler has
        // returned: a producer that counts what waits can keep to the consumer's
        // pace. Each value is then a task of its own, so that work a handler
        // hands on to the same queue runs before the next value and keeps up too.
        void onTaken(std::function<void()> taken) const;

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    struct Parts;
    // A new stream and its producer's end.
    static Parts make();

    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    // Starts delivery on `queue`, which must outlive the stream: values
    // buffered so far first, then each value as it comes, then `onEnd` with the
    // producer's error (null for a plain finish). A handler that throws ends the
    // stream as a cancel does, and `onEnd` gets that exception. Called once.
    void consume(TaskQueue& queue, std::function<void(T)> onElement,
                 std::function<void(std::exception_ptr)> onEnd);
    // Ends the stream for the consumer; see the class comment. Safe to repeat.
    void cancel();

private:
    struct State {
        std::mutex lock;
        std::deque<T> buffer;
        std::exception_ptr error;
        bool finished = false; // the producer is done: no more values
        bool ended = false;    // the consumer has its end, or left: nothing more is delivered
        bool draining = false; // a delivery task is posted or running; it owns the handlers
        TaskQueue* queue = nullptr;
        std::function<void(T)> onElement;
        std::function<void(std::exception_ptr)> onEnd;
        std::shared_ptr<const std::function<void()>> taken;
        CancellationToken producerToken;
    };

    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Under the lock: whether the caller must post a delivery task.
    static bool claimDelivery(State& s) {
        if (s.queue == nullptr || s.draining || s.ended) return false;
        s.draining = true;
        return true;
    }
    static void post(const std::shared_ptr<State>& state) {
        state->queue->post([state] { deliver(state); });
    }
    static void deliver(const std::shared_ptr<State>& state);
    // Ends the stream from the consumer's side; `error` goes to onEnd when given.
    static void endEarly(const std::shared_ptr<State>& state, std::exception_ptr error, bool fromDelivery);

    std::shared_ptr<State> state_;
};

template <class T> struct AsyncStream<T>::Parts {
    AsyncStream stream;
    Continuation continuation;
};

template <class T> typename AsyncStream<T>::Parts AsyncStream<T>::make() {
    auto state = std::make_shared<State>();
    return Parts{AsyncStream(state), Continuation(state)};
}

template <class T> bool AsyncStream<T>::Continuation::yield(T value) const {
    State& s = *state_;
    bool schedule = false;
    {
        const std::lock_guard guard(s.lock);
        if (s.finished || s.ended) return false;
        s.buffer.push_back(std::move(value));
        schedule = claimDelivery(s);
    }
    if (schedule) post(state_);
    return true;
}

template <class T> void AsyncStream<T>::Continuation::onTaken(std::function<void()> taken) const {
    const std::lock_guard guard(state_->lock);
    state_->taken = std::make_shared<const std::function<void()>>(std::move(taken));
}

template <class T> void AsyncStream<T>::Continuation::finish(std::exception_ptr error) const {
    State& s = *state_;
    bool schedule = false;
    {
        const std::lock_guard guard(s.lock);
        if (s.finished || s.ended) return;
        s.finished = true;
        s.error = std::move(error);
        schedule = claimDelivery(s);
    }
    if (schedule) post(state_);
}

template <class T>
void AsyncStream<T>::consume(TaskQueue& queue, std::function<void(T)> onElement,
                             std::function<void(std::exception_ptr)> onEnd) {
    assert(state_ && "consume on a moved-from stream");
    State& s = *state_;
    bool schedule = false;
    {
        const std::lock_guard guard(s.lock);
        assert(s.queue == nullptr && "a stream has one consumer and is consumed once");
        if (s.ended || s.queue != nullptr) return;
        s.queue = &queue;
        s.onElement = std::move(onElement);
        s.onEnd = std::move(onEnd);
        if (!s.buffer.empty() || s.finished) schedule = claimDelivery(s);
    }
    if (schedule) post(state_);
}

template <class T> void AsyncStream<T>::cancel() {
    if (state_) endEarly(state_, nullptr, false);
}

template <class T>
void AsyncStream<T>::endEarly(const std::shared_ptr<State>& state, std::exception_ptr error, bool fromDelivery) {
    State& s = *state;
    bool producerRunning = false;
    bool report = false;
    std::deque<T> dropped;
    std::function<void(T)> onElement;
    std::function<void(std::exception_ptr)> onEnd;
    {
        const std::lock_guard guard(s.lock);
        report = !s.ended && error != nullptr;
        producerRunning = !s.finished;
        s.ended = true;
        s.finished = true;
        dropped.swap(s.buffer);
        // A delivery in progress elsewhere may be calling a handler: it drops
        // them itself when it next looks.
        if (fromDelivery || !s.draining) {
            onElement = std::move(s.onElement);
            onEnd = std::move(s.onEnd);
            s.draining = false;
        }
    }
    if (producerRunning) s.producerToken.cancel();
    if (report && onEnd) onEnd(error);
}

template <class T> void AsyncStream<T>::deliver(const std::shared_ptr<State>& state) {
    State& s = *state;
    while (true) {
        enum class Next { value, end, stop } next;
        std::optional<T> value;
        std::shared_ptr<const std::function<void()>> taken;
        std::exception_ptr error;
        std::function<void(T)> onElement;
        std::function<void(std::exception_ptr)> onEnd;
        {
            const std::lock_guard guard(s.lock);
            if (!s.ended && !s.buffer.empty()) {
                next = Next::value;
                value.emplace(std::move(s.buffer.front()));
                s.buffer.pop_front();
                taken = s.taken;
            } else if (!s.ended && !s.finished) {
                s.draining = false;
                return;
            } else {
                // The end, or a cancel that came while this task waited or ran a
                // handler: either way the handlers go now, outside the lock.
                next = s.ended ? Next::stop : Next::end;
                s.ended = true;
                s.draining = false;
                error = s.error;
                onElement = std::move(s.onElement);
                onEnd = std::move(s.onEnd);
            }
        }
        if (next == Next::end && onEnd) onEnd(error);
        if (next != Next::value) return;
        try {
            s.onElement(std::move(*value));
        } catch (...) {
            endEarly(state, std::current_exception(), true);
            return;
        }
        if (taken) {
            (*taken)();
            post(state); // still draining: the next value waits its turn on the queue
            return;
        }
    }
}

} // namespace quarn
