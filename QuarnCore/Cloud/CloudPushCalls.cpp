#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/CloudSessionDetail.h"

namespace quarn {

using namespace cloud_detail;

namespace {

// A refusal found before anything is sent, reported as the call's own failure.
void failAtOnce(TaskQueue& queue, CloudCallOptions options, CloudDone<CloudNothing> done, std::exception_ptr error) {
    TaskQueue* reply = options.replyQueue ? options.replyQueue : &queue;
    reply->post([done = std::move(done), error] { done(failure<CloudNothing>(error)); });
}

CloudDone<std::string> ignoringReply(CloudDone<CloudNothing> done) {
    return [done = std::move(done)](CloudResult<std::string> reply) {
        done(reply.error ? failure<CloudNothing>(reply.error) : success(CloudNothing{}));
    };
}

} // namespace

void CloudSession::registerPushDevice(std::string installationID, PushDeviceRegistration registration,
                                      CloudDone<CloudNothing> done, CloudCallOptions options) {
    CloudRequest request;
    request.method = "PUT";
    try {
        request.path = idPath("v1/me/push-devices/", installationID);
        request.rawBody = registration.json();
    } catch (...) {
        return failAtOnce(queue_, options, std::move(done), std::current_exception());
    }
    call(std::move(request), ignoringReply(std::move(done)), options);
}

void CloudSession::unregisterPushDevice(std::string installationID, CloudDone<CloudNothing> done,
                                        CloudCallOptions options) {
    CloudRequest request;
    request.method = "DELETE";
    try {
        request.path = idPath("v1/me/push-devices/", installationID);
    } catch (...) {
        return failAtOnce(queue_, options, std::move(done), std::current_exception());
    }
    call(std::move(request), ignoringReply(std::move(done)), options);
}

} // namespace quarn
