#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Platform/ServiceBrowser.h"

namespace quarn {

class TaskQueue;

// Boards on the user's network that announce a web page or a Telnet port,
// for picking one instead of typing its address. One per open finder.
class WifiMachineBrowser {
  public:
    struct Found {
        std::string name; // as announced
        std::string type; // the service type it was found under
        bool isTelnet() const { return type.rfind("_telnet", 0) == 0; }
        bool operator==(const Found&) const = default;
        auto operator<=>(const Found&) const = default;
    };
    struct Pick {
        std::string host;
        std::uint16_t port = 0;
        bool operator==(const Pick&) const = default;
    };
    // Ends a resolve early when destroyed: its completion is not called.
    class Resolve {
      public:
        virtual ~Resolve() = default;
    };

    static constexpr std::array<const char*, 2> serviceTypes{"_http._tcp", "_telnet._tcp"};
    static constexpr double resolveLimit = 5.0; // s

    WifiMachineBrowser(ServiceBrowser& services);
    ~WifiMachineBrowser(); // stops
    WifiMachineBrowser(const WifiMachineBrowser&) = delete;
    WifiMachineBrowser& operator=(const WifiMachineBrowser&) = delete;

    // Called with the whole list after every change, and when browsing turns out impossible.
    std::function<void(const std::vector<Found>&)> onChange;

    // Does nothing while browsing.
    void start();
    // Stops and forgets everything found, without telling onChange.
    void stop();
    bool browsing() const { return !browsers_.empty(); }
    // No discovery service answers, so nothing will be found.
    bool unavailable() const { return unavailable_; }
    // Names in lower case, then types; an entry per type it was found under.
    std::vector<Found> list() const;

    // The first of an answer, a failure and the time limit wins; `done` runs
    // once, on the main queue, with the host (plain, see plainHost) and port.
    static std::unique_ptr<Resolve> resolve(ServiceBrowser& services, TaskQueue& main, const Found& found,
                                            std::function<void(std::optional<Pick>)> done,
                                            double limit = resolveLimit);
    // An address without its "%zone", except a link-local IPv6 address, which
    // cannot be reached without it; names unchanged.
    static std::string plainHost(const std::string& host);

  private:
    void changed(const std::string& type, const ServiceBrowser::Browse& browse);

    ServiceBrowser& services_;
    std::vector<std::unique_ptr<ServiceBrowser::Handle>> browsers_;
    std::map<std::string, std::set<Found>> found_;
    bool unavailable_ = false;
};

} // namespace quarn
