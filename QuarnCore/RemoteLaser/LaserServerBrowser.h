#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuarnCore/Platform/ServiceBrowser.h"
#include "QuarnCore/RemoteLaser/RemoteLaserConnection.h"

namespace quarn {

class TaskQueue;

// Finds laser relays announced on the local network. Lives on the main queue,
// as the service browser it uses does.
class LaserServerBrowser {
  public:
    using Names = std::vector<std::string>;

    explicit LaserServerBrowser(ServiceBrowser& services,
                                std::function<void(const std::string&)> log = {});
    ~LaserServerBrowser();

    // The full, sorted list of relay names after every change, possibly empty.
    std::function<void(const Names&)> onChange;

    // Does nothing while a browse runs.
    void start();
    // Ends the browse; nothing more is reported.
    void stop();
    bool browsing() const { return handle_ != nullptr; }

    // Looks a relay up by name on the main queue for a session on another queue.
    static RemoteLaserConnection::Resolver resolver(ServiceBrowser& services, TaskQueue& main);

  private:
    ServiceBrowser& services_;
    std::function<void(const std::string&)> log_;
    std::unique_ptr<ServiceBrowser::Handle> handle_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    bool saidUnavailable_ = false;
};

} // namespace quarn
