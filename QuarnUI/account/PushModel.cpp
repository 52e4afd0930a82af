/*
 * Builds the configuration for a push registrar and keeps one notice with change signalling. The
 * constructor loads the categories from the settings store and passes them, with the identity
 * values, through a helper that wraps session calls in two callbacks. Those callbacks ask for the
 * session at the time of each request, so signing in or out needs no new registrar.
 */
#include "QuarnUI/account/PushModel.h"

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace {

PushRegistrar::Config registrarConfig(std::function<std::string()> installationID,
                                      std::function<CloudSession*()> session, PushEnvironment environment,
                                      std::string bundleID, std::string appVersion, PushCategories categories,
                                      TaskQueue& main) {
    PushRegistrar::Config c;
    c.installationID = std::move(installationID);
    c.environment = environment;
    c.bundleID = std::move(bundleID);
    c.appVersion = std::move(appVersion);
    c.locale = PushDeviceRegistration::localeTag();
    c.categories = categories;
    // The session is looked up on every call: the account's current one.
    c.send = [session, &main](const std::string& id, const PushDeviceRegistration& registration,
                              PushRegistrar::Finished finished) {
        CloudSession* s = session();
        // With no session, `finished` runs at once, inside this call, with the not-signed-in
        // error; no request is made.
        if (!s) return finished(std::make_exception_ptr(CloudError::notSignedIn()));
        s->registerPushDevice(id, registration, [finished](CloudResult<CloudNothing> r) { finished(r.error); },
                              {&main, {}});
    };
    c.remove = [session, &main](const std::string& id, PushRegistrar::Finished finished) {
        CloudSession* s = session();
        if (!s) return finished(std::make_exception_ptr(CloudError::notSignedIn()));
        s->unregisterPushDevice(id, [finished](CloudResult<CloudNothing> r) { finished(r.error); }, {&main, {}});
    };
    return c;
}

} // namespace

// `registrar_` is built from `categories_`, so `categories_` must stay declared before it in the
// class.
PushModel::PushModel(SettingsStore& defaults, std::function<std::string()> installationID,
                     std::function<CloudSession*()> session, PushEnvironment environment, std::string bundleID,
                     std::string appVersion, TaskQueue& main, QObject* parent)
    : QObject(parent), defaults_(defaults), categories_(PushCategories::load(defaults_)),
      registrar_(registrarConfig(std::move(installationID), std::move(session), environment, std::move(bundleID),
                                 std::move(appVersion), categories_, main)) {}

void PushModel::setNotice(std::optional<Alert> notice) {
    // Setting an equal notice, or clearing one that is already absent, emits nothing. The new
    // value is stored before the signal, so a slot that calls `notice()` reads it.
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
}

} // namespace quarn
