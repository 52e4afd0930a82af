#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "QuarnCore/MachineControl/KeepAwake.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Platform/ServiceBrowser.h"

namespace quarn {

class QtTaskQueue;

// Holds the system's sleep lock through logind while a job runs.
class LogindKeepAwake : public KeepAwakeBackend {
  public:
    LogindKeepAwake();
    ~LogindKeepAwake() override;
    void begin(const std::string& reason) override;
    void end() override;

  private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
    bool reportedMissing_ = false;
};

// Posts notifications through the desktop's notification service.
class DesktopNotifier : public Notifier {
  public:
    void post(const std::string& body, std::function<void(Outcome, const std::string& error)> done) override;
};

// The process-wide pieces under the two controllers: their queues, the one
// keep-awake activity and the notifier.
class MachinePlatform {
  public:
    static MachinePlatform& shared();
    // Only the installed application posts notifications, never a test or an offscreen run.
    static void installNotifier();
    Notifier* notifier();

    // Sessions and services of a controller on the real devices and network.
    ControllerKit kit(const std::string& noun, TaskQueue& main, SettingsStore& settings);

  private:
    MachinePlatform();
    TaskQueue& queue(const std::string& label, const std::string& noun);
    // DNS-SD on the system bus, made on first use with the main queue it reports on.
    ServiceBrowser& services(TaskQueue& main);

    std::mutex lock_;
    std::map<std::string, std::unique_ptr<QtTaskQueue>> queues_;
    LogindKeepAwake backend_;
    SharedKeepAwake keepAwake_{&backend_};
    std::unique_ptr<Notifier> notifier_;
    std::unique_ptr<ServiceBrowser> services_;
};

} // namespace quarn
