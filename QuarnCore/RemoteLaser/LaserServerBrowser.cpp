#include "QuarnCore/RemoteLaser/LaserServerBrowser.h"

#include <algorithm>

#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/RemoteLaser/RemoteLaser.h"

namespace quarn {

LaserServerBrowser::LaserServerBrowser(ServiceBrowser& services, std::function<void(const std::string&)> log)
    : services_(services), log_(log ? std::move(log) : std::function<void(const std::string&)>(&MachineEventLog::note)) {}

LaserServerBrowser::~LaserServerBrowser() { stop(); }

void LaserServerBrowser::start() {
    if (handle_) return;
    const int generation = ++*generation_;
    std::weak_ptr<int> alive = generation_;
    handle_ = services_.browse(RemoteLaser::serviceType, [this, alive, generation](const ServiceBrowser::Browse& found) {
        const auto current = alive.lock();
        if (!current || *current != generation) return;
        if (found.unavailable && !saidUnavailable_) {
            saidUnavailable_ = true;
            log_("relay: no service discovery answers (is avahi-daemon running?); typed addresses still work");
        }
        Names names = found.names;
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        if (onChange) onChange(names);
    });
}

void LaserServerBrowser::stop() {
    ++*generation_;
    handle_.reset();
}

RemoteLaserConnection::Resolver LaserServerBrowser::resolver(ServiceBrowser& services, TaskQueue& main) {
    ServiceBrowser* browser = &services;
    TaskQueue* queue = &main;
    return [browser, queue](const std::string& name,
                            std::function<void(std::optional<std::pair<std::string, std::uint16_t>>)> done) {
        queue->post([browser, queue, name, done] {
            // The handle lives until the answer comes; it is let go after the answer's call returns.
            auto holder = std::make_shared<std::unique_ptr<ServiceBrowser::Handle>>();
            *holder = browser->resolve(name, RemoteLaser::serviceType,
                                       [holder, queue, done](std::optional<ServiceBrowser::Endpoint> endpoint) {
                                           std::shared_ptr<ServiceBrowser::Handle> keep(std::move(*holder));
                                           queue->post([keep] {});
                                           if (endpoint) done(std::pair{endpoint->host, endpoint->port});
                                           else done(std::nullopt);
                                       });
        });
    };
}

} // namespace quarn
