/*
 * Watches both service types at once and keeps the names found for each, then turns a picked entry
 * into a host and port on request. Each browse answer replaces the whole set of its type in
 * found_, and the merged, sorted list goes to onChange. Resolving is static and apart from
 * browsing: the returned handle owns a shared state, which the timer and the lookup reach only
 * through weak pointers. The first of them to call finish settles it, and dropping the handle
 * beforehand settles it silently.
 */
#include "QuarnCore/Wifi/WifiMachineBrowser.h"

#include <algorithm>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace {

// One resolve: whichever of the answer and the timer comes first finishes it.
struct ResolveState {
    TaskQueue& main;
    std::function<void(std::optional<WifiMachineBrowser::Pick>)> done;
    std::unique_ptr<ServiceBrowser::Handle> lookup;
    TaskQueue::TimerId timer = 0;
    bool finished = false;

    ResolveState(TaskQueue& q, std::function<void(std::optional<WifiMachineBrowser::Pick>)> d)
        : main(q), done(std::move(d)) {}

    // The callers hold a locked shared pointer during this call, so the state survives even when
    // the callback drops the handle. With finished already set, that handle's destructor then does
    // nothing.
    void finish(std::optional<WifiMachineBrowser::Pick> pick) {
        if (finished) return;
        finished = true;
        main.cancel(timer);
        // The lookup may be the caller of this; it goes once its call is over.
        main.post([old = std::shared_ptr<ServiceBrowser::Handle>(std::move(lookup))] {});
        auto callback = std::move(done);
        callback(std::move(pick));
    }
};

// What the caller holds: dropping it ends the resolve without an answer.
struct ResolveHandle final : WifiMachineBrowser::Resolve {
    std::shared_ptr<ResolveState> state;
    ~ResolveHandle() override {
        if (state->finished) return;
        state->finished = true;
        state->main.cancel(state->timer);
        state->lookup.reset();
    }
};

} // namespace

WifiMachineBrowser::WifiMachineBrowser(ServiceBrowser& services) : services_(services) {}

// Members die in reverse order, so found_ would go before browsers_, whose callbacks write to it
// through this; stopping first drops the handles while found_ still exists.
WifiMachineBrowser::~WifiMachineBrowser() { stop(); }

void WifiMachineBrowser::start() {
    if (browsing()) return;
    for (const char* type : serviceTypes)
        browsers_.push_back(services_.browse(
            type, [this, t = std::string(type)](const ServiceBrowser::Browse& b) { changed(t, b); }));
}

void WifiMachineBrowser::stop() {
    browsers_.clear();
    found_.clear();
    unavailable_ = false;
}

void WifiMachineBrowser::changed(const std::string& type, const ServiceBrowser::Browse& browse) {
    std::set<Found>& set = found_[type];
    set.clear();
    for (const std::string& name : browse.names) set.insert({name, type});
    // Stays set once any type reports it, until stop() clears it; a later good answer does not
    // reset it.
    unavailable_ = unavailable_ || browse.unavailable;
    if (onChange) onChange(list());
}

std::vector<WifiMachineBrowser::Found> WifiMachineBrowser::list() const {
    std::vector<Found> all;
    for (const auto& [type, set] : found_) all.insert(all.end(), set.begin(), set.end());
    // Sorts "Alpha" and "alpha" side by side, with the type deciding between them. Names of one
    // type that differ only in case keep the order of their set.
    std::stable_sort(all.begin(), all.end(), [](const Found& a, const Found& b) {
        const std::string la = characters::lowerCased(a.name), lb = characters::lowerCased(b.name);
        return la != lb ? la < lb : a.type < b.type;
    });
    return all;
}

std::unique_ptr<WifiMachineBrowser::Resolve> WifiMachineBrowser::resolve(ServiceBrowser& services, TaskQueue& main,
                                                                         const Found& found,
                                                                         std::function<void(std::optional<Pick>)> done,
                                                                         double limit) {
    auto state = std::make_shared<ResolveState>(main, std::move(done));
    std::weak_ptr<ResolveState> weak = state;
    state->timer = main.after(limit, [weak] {
        if (auto s = weak.lock()) s->finish(std::nullopt);
    });
    state->lookup = services.resolve(found.name, found.type, [weak](std::optional<ServiceBrowser::Endpoint> e) {
        auto s = weak.lock();
        if (!s) return;
        // An endpoint with an empty host counts as a failure, so a Pick always carries some host
        // text.
        if (e && !e->host.empty())
            s->finish(Pick{plainHost(e->host), e->port});
        else
            s->finish(std::nullopt);
    });
    auto handle = std::make_unique<ResolveHandle>();
    handle->state = std::move(state);
    return handle;
}

std::string WifiMachineBrowser::plainHost(const std::string& host) {
    const std::size_t percent = host.find('%');
    if (percent == std::string::npos || percent == 0) return host;
    const std::string address = host.substr(0, percent);
    return ServiceBrowser::isLinkLocalIPv6(address) ? host : address;
}

} // namespace quarn
