#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

#include "QuarnCore/Platform/ServiceBrowser.h"

namespace quarn {

class TaskQueue;

// DNS-SD through the Avahi daemon's D-Bus interface on the system bus, on
// the main thread's event loop. Without the daemon every browse reports
// itself unavailable, once.
class AvahiServiceBrowser final : public ServiceBrowser {
  public:
    AvahiServiceBrowser(TaskQueue& main, QDBusConnection systemBus);

    std::unique_ptr<Handle> browse(const std::string& type, BrowseHandler onChange) override;
    // IPv4 first, then any address.
    std::unique_ptr<Handle> resolve(const std::string& name, const std::string& type, ResolveHandler done) override;
    // The address and port of a ResolveService reply; none for an error or a
    // reply without a host.
    static std::optional<Endpoint> resolvedEndpoint(const QDBusMessage& reply);

  private:
    TaskQueue& main_;
    QDBusConnection bus_;
};

} // namespace quarn
