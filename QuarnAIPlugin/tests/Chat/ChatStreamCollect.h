/*
 * Collects what an AsyncStream delivers so that tests can compare values and errors afterwards.
 * The consumer handlers write into a shared record while the manual queue runs, and drain returns
 * a copy of it. The printers let GoogleTest show events and errors readably when a comparison
 * fails.
 */
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "QuarnCore/AI/ChatMessage.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn {

inline void PrintTo(const ChatEvent& e, std::ostream* os) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The last branch takes whatever the others do not, which must be a type with a
            // stopReason or it will not compile.
            if constexpr (std::is_same_v<T, ChatEvent::Text>) *os << "text \"" << v.text << '"';
            else if constexpr (std::is_same_v<T, ToolCall>)
                *os << "toolCall " << v.id << ' ' << v.name << ' ' << v.argumentsJSON << ' '
                    << v.providerDataJSON.value_or("-");
            else if constexpr (std::is_same_v<T, ChatEvent::Usage>) *os << "usage " << v.input << '/' << v.output;
            else *os << "done " << v.stopReason;
        },
        e.value);
}

inline void PrintTo(const ChatError& e, std::ostream* os) {
    *os << "ChatError(" << e.what() << ")";
}

namespace testing {

// What a consumer of a stream saw, filled as the queue runs.
template <class T> struct Seen {
    std::vector<T> values;
    bool ended = false;
    std::exception_ptr error;

    // Gives nullopt for a clean end and also for an exception of another type, so nullopt alone
    // does not prove success.
    std::optional<ChatError> chatError() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const ChatError& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    // The failure's sentence, "" when the stream finished.
    std::string message() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

template <class T> std::shared_ptr<Seen<T>> watch(AsyncStream<T>& stream, TaskQueue& queue) {
    // Shared with both handlers, so the record stays alive even if they run after the caller has
    // let go of it.
    auto seen = std::make_shared<Seen<T>>();
    stream.consume(
        queue, [seen](T value) { seen->values.push_back(std::move(value)); },
        [seen](std::exception_ptr error) {
            seen->ended = true;
            seen->error = error;
        });
    return seen;
}

// Consumes the whole stream on the queue its handlers run on.
template <class T> Seen<T> drain(AsyncStream<T> stream, ManualTaskQueue& queue) {
    auto seen = watch(stream, queue);
    // The handlers are attached by now, and the stream parameter stays alive until the queue has
    // run.
    queue.runPending();
    return *seen;
}

} // namespace testing
} // namespace quarn
