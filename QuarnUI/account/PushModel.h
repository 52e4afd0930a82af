#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "QuarnCore/Cloud/PushRegistration.h"
#include "QuarnCore/Cloud/PushTap.h"
#include "QuarnCore/Cloud/SyncPush.h"

namespace quarn {

class CloudSession;
class SettingsStore;
class TaskQueue;

// Remote-notification state of this process. Nothing on this desktop hands
// the registrar a token, so until something does it holds no registration
// and its removals and re-sends send nothing.
class PushModel : public QObject {
    Q_OBJECT
public:
    struct Alert {
        std::string title;
        std::string body;
        bool operator==(const Alert&) const = default;
    };

    PushModel(SettingsStore& defaults, std::function<std::string()> installationID,
              std::function<CloudSession*()> session, PushEnvironment environment, std::string bundleID,
              std::string appVersion, TaskQueue& main, QObject* parent = nullptr);

    const PushCategories& categories() const { return categories_; }
    PushRegistrar& registrar() { return registrar_; }
    const std::optional<Alert>& notice() const { return notice_; }
    void setNotice(std::optional<Alert> notice);

    std::function<void(const PushTap& tap)> onTap;
    std::function<void(std::vector<SyncPushArea> areas, std::shared_ptr<SyncPushCompletion> completion)> onSyncPush;

Q_SIGNALS:
    void noticeChanged();

private:
    SettingsStore& defaults_;
    PushCategories categories_;
    PushRegistrar registrar_;
    std::optional<Alert> notice_;
};

} // namespace quarn
