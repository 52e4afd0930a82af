#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn::chatStreams {

// The upstream streams of one relay, held so that the downstream consumer
// going away cancels them from whatever thread it leaves on.
class Upstreams {
  public:
    // Keeps `stream` and returns it; a stream adopted after the cancel is
    // cancelled at once.
    template <class T> AsyncStream<T>& adopt(AsyncStream<T> stream) {
        auto held = std::make_shared<AsyncStream<T>>(std::move(stream));
        bool cancelNow = false;
        {
            const std::lock_guard guard(lock_);
            cancelNow = cancelled_;
            cancels_.push_back([held] { held->cancel(); });
        }
        if (cancelNow) held->cancel();
        return *held;
    }
    void cancelAll() {
        std::vector<std::function<void()>> cancels;
        {
            const std::lock_guard guard(lock_);
            cancelled_ = true;
            cancels.swap(cancels_);
        }
        for (auto& cancel : cancels) cancel();
    }

  private:
    std::mutex lock_;
    bool cancelled_ = false;
    std::vector<std::function<void()>> cancels_;
};

// Consumes `source` on `queue`, handing each value and the end to the
// handlers with the producer's end of the returned stream. A handler that
// throws ends the returned stream with its exception; `onEnd` then is not
// called. A failure of `source` that `endsNormally` accepts counts as its
// normal end. Dropping the returned stream cancels `source`.
template <class Out, class In>
AsyncStream<Out> relay(AsyncStream<In> source, TaskQueue& queue,
                       std::function<void(In, const typename AsyncStream<Out>::Continuation&)> onValue,
                       std::function<void(const typename AsyncStream<Out>::Continuation&)> onEnd,
                       std::function<bool(const std::exception_ptr&)> endsNormally = {}) {
    auto parts = AsyncStream<Out>::make();
    auto upstreams = std::make_shared<Upstreams>();
    parts.continuation.cancellation().onCancel([weak = std::weak_ptr<Upstreams>(upstreams)] {
        if (const auto u = weak.lock()) u->cancelAll();
    });
    const auto out = parts.continuation;
    upstreams->adopt(std::move(source))
        .consume(
            queue, [out, onValue = std::move(onValue), upstreams](In value) { onValue(std::move(value), out); },
            [out, onEnd = std::move(onEnd), endsNormally = std::move(endsNormally)](std::exception_ptr error) {
                if (error && !(endsNormally && endsNormally(error))) {
                    out.finish(error);
                    return;
                }
                try {
                    onEnd(out);
                    out.finish();
                } catch (...) {
                    out.finish(std::current_exception());
                }
            });
    return std::move(parts.stream);
}

// A stream that has already failed with `error`.
template <class T> AsyncStream<T> failed(std::exception_ptr error) {
    auto parts = AsyncStream<T>::make();
    parts.continuation.finish(std::move(error));
    return std::move(parts.stream);
}

// The stream `start` makes of what `prepare` returns, or, when `prepare`
// throws, a stream that has already failed with that: nothing is started.
template <class T, class Prepare, class Start> AsyncStream<T> afterPreparing(Prepare&& prepare, Start&& start) {
    std::optional<std::invoke_result_t<Prepare>> prepared;
    try {
        prepared.emplace(std::forward<Prepare>(prepare)());
    } catch (...) {
        return failed<T>(std::current_exception());
    }
    return std::forward<Start>(start)(std::move(*prepared));
}

} // namespace quarn::chatStreams
