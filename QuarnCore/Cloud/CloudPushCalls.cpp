/*
 * Stores or removes one installation's push registration with a PUT or a DELETE on the same id
 * path, passing on only whether the call succeeded. Both requests need a session, as CloudRequest
 * does by default.
 */
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/CloudSessionDetail.h"

namespace quarn {

using namespace cloud_detail;


void CloudSession::registerPushDevice(std::string installationID, PushDeviceRegistration registration,
                                      CloudDone<CloudNothing> done, CloudCallOptions options) {
    CloudRequest request;
    request.method = "PUT";
    // idPath throws on "." and ".."; the catch turns that into a failure for `done`, so the caller
    // has one place to look for errors.
    try {
        request.path = idPath("v1/me/push-devices/", installationID);
        request.rawBody = registration.json();
    } catch (...) {
        return failAtOnce<CloudNothing>(options, std::move(done), std::current_exception());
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
        return failAtOnce<CloudNothing>(options, std::move(done), std::current_exception());
    }
    call(std::move(request), ignoringReply(std::move(done)), options);
}

} // namespace quarn
