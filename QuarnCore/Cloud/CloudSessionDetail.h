#pragma once

// Shared by the session's source files only.

#include <type_traits>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn::cloud_detail {

template <class T> CloudResult<T> failure(std::exception_ptr error) { return CloudResult<T>{std::nullopt, error}; }
// Keeps the error's own type (a plain `const Error&` would slice it).
template <class T, class E>
    requires std::is_base_of_v<Error, E>
CloudResult<T> failure(const E& error) {
    return CloudResult<T>{std::nullopt, std::make_exception_ptr(error)};
}
template <class T> CloudResult<T> success(T value) { return CloudResult<T>{std::move(value), nullptr}; }

// Reads reply bytes with `reader`; anything unreadable is the "unreadable" error.
template <class T, class Reader> CloudResult<T> decodeWith(const std::string& bytes, Reader reader) {
    try {
        const auto parsed = quarn::json::parse(bytes);
        return success<T>(reader(parsed));
    } catch (const nlohmann::json::exception& e) {
        return failure<T>(CloudSession::unreadable(e.what()));
    } catch (const DecodingError& e) {
        return failure<T>(CloudSession::unreadable(e.what()));
    }
}

// A reply read by `parse` (which may throw) into the caller's result.
template <class T, class Parse> CloudDone<std::string> parsedReply(CloudDone<T> done, Parse parse) {
    return [done = std::move(done), parse = std::move(parse)](CloudResult<std::string> reply) {
        if (reply.error) return done(failure<T>(reply.error));
        try {
            done(success<T>(parse(*reply.value)));
        } catch (...) {
            done(failure<T>(std::current_exception()));
        }
    };
}

// A reply whose body means nothing.
inline CloudDone<std::string> ignoringReply(CloudDone<CloudNothing> done) {
    return [done = std::move(done)](CloudResult<std::string> reply) {
        done(reply.error ? failure<CloudNothing>(reply.error) : success(CloudNothing{}));
    };
}

// The CloudError inside, or none.
std::optional<CloudError> cloudErrorOf(const std::exception_ptr& error);

// A JSON body for a CloudRequest.
std::shared_ptr<const nlohmann::ordered_json> jsonBody(nlohmann::ordered_json value);

// "v1/conversions/" + the id as one segment; "." and ".." refused with "bad_id".
std::string idPath(const std::string& prefix, const std::string& id);
CloudError badID();
// Secrets never go to a plain-http address other than loopback.
CloudError insecureAddress();
// Transport failures pass on, except a reply past its cap, which can't be read.
std::exception_ptr apiFailure(std::exception_ptr error, std::size_t cap);

} // namespace quarn::cloud_detail

namespace quarn {

template <class T>
void CloudSession::run(CloudCallOptions options, CloudDone<T> done,
                       std::function<void(const CancellationToken&, CloudDone<T>)> work) {
    TaskQueue* reply = options.replyQueue ? options.replyQueue : &queue_;
    CloudDone<T> deliver = [reply, done = std::move(done)](CloudResult<T> result) {
        reply->post([done, result = std::move(result)]() mutable { done(std::move(result)); });
    };
    const std::weak_ptr<int> life = life_;
    queue_.post([life, token = options.token, work = std::move(work), deliver = std::move(deliver)] {
        if (life.expired()) return;
        if (token.isCancelled()) return deliver(cloud_detail::failure<T>(CancelledError()));
        work(token, deliver);
    });
}

template <class T> void CloudSession::failAtOnce(CloudCallOptions options, CloudDone<T> done, std::exception_ptr error) {
    run<T>(options, std::move(done), [error](const CancellationToken&, CloudDone<T> d) { d(cloud_detail::failure<T>(error)); });
}

} // namespace quarn
