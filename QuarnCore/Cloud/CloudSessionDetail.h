#pragma once

// Shared by the session's source files only.

#include <type_traits>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/TaskQueue.h"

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
        const auto parsed = nlohmann::json::parse(bytes);
        return success<T>(reader(parsed));
    } catch (const nlohmann::json::exception& e) {
        return failure<T>(CloudSession::unreadable(e.what()));
    } catch (const DecodingError& e) {
        return failure<T>(CloudSession::unreadable(e.what()));
    }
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

} // namespace quarn
