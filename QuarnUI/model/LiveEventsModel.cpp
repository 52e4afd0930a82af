/*
 * Keeps one live-event client in step with the account and the network, and turns what it reports
 * into a sync mode and route calls. Account states, wake-ups, path changes and client hooks arrive
 * as callbacks and are posted to the main queue before they act. From there, connection states
 * pass through the fallback, which decides when the mode changes, while events and new connections
 * start syncs. A repeating timer moves the fallback on and drives polling when there is no live
 * connection. start() must be called once before any of this happens.
 */
#include "QuarnUI/model/LiveEventsModel.h"

#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// The path is remembered even when the answer is false, so a loss counts in the next comparison:
// connected, lost, then connected on the same interfaces gives false, false, true. The lists are
// compared in order, so the same names in another order count as a change.
bool PathChanges::reconnects(bool satisfied, const std::vector<std::string>& interfaces) {
    bool answer = false;
    if (last_ && satisfied) answer = !last_->satisfied || last_->interfaces != interfaces;
    last_ = Path{satisfied, interfaces};
    return answer;
}

template <class F> void LiveEventsModel::later(F f) {
    // The posted task holds a weak reference to alive_ and tests it when it runs, so a task still
    // queued when the model is destroyed does nothing.
    services_.main.post([weak = std::weak_ptr<bool>(alive_), f = std::move(f)]() mutable {
        if (weak.lock()) f();
    });
}

LiveEventsModel::LiveEventsModel(Services services, LiveEventRoutes routes, QObject* parent)
    : QObject(parent), services_(std::move(services)), routes_(std::move(routes)) {}

LiveEventsModel::~LiveEventsModel() {
    // Dropped first, so that callbacks already on their way find the model gone while the watches
    // and the timer are being removed.
    alive_.reset();
    if (pathWatch_) services_.path->unwatch(*pathWatch_);
    if (signalsWatch_) services_.signals->unwatch(*signalsWatch_);
    if (ticker_) services_.main.cancel(*ticker_);
}

void LiveEventsModel::start(AccountModel& account) {
    // The account is captured by reference, which is enough because the feed is called within
    // start() and not kept.
    start([&account](std::function<void(const CloudAccountState&)> subscriber) {
        account.subscribeCloudAccount(std::move(subscriber));
    });
}

void LiveEventsModel::start(const AccountFeed& feed) {
    if (started_) return;
    started_ = true;
    feed([this, weak = std::weak_ptr<bool>(alive_)](const CloudAccountState& state) {
        if (!weak.lock()) return;
        // A repeated state is dropped here, so follow() doesn't restart the client for news that
        // changes nothing.
        if (lastAccount_ == state) return;
        lastAccount_ = state;
        later([this, state] { follow(state); });
    });
    if (services_.signals)
        signalsWatch_ = services_.signals->watch([this](SessionEvent event) {
            if (event == SessionEvent::woke) later([this] { networkChanged(); });
        });
    if (services_.path)
        pathWatch_ = services_.path->watch([this](const NetworkPathStatus& path) {
            if (pathChanges_.reconnects(path.satisfied, path.interfaces)) later([this] { networkChanged(); });
        });
    ticker_ = services_.main.every(tickSeconds, [this, weak = std::weak_ptr<bool>(alive_)] {
        if (weak.lock()) tick();
    });
}

void LiveEventsModel::networkChanged() {
    if (client_) client_->networkChanged();
}

void LiveEventsModel::follow(const CloudAccountState& state) {
    using K = CloudAccountState::Kind;
    const double now = services_.main.uptime();
    switch (state.kind) {
    case K::live: {
        // Compared before accountID_ is overwritten. A different account stops the client first,
        // so the old connection isn't carried over; the same account just calls start() again.
        const bool other = accountID_ != state.id;
        accountID_ = state.id;
        LiveEventsClient* client = makeClient();
        if (!client) return;
        if (other) client->stop();
        apply(client->state(), now);
        client->start();
        return;
    }
    case K::lapsed:
    case K::signedOut:
        accountID_.reset();
        if (client_) client_->stop();
        // The connection state is unchanged, but the account is now missing, and that alone can
        // move the fallback to another mode.
        apply(state_, now);
        return;
    case K::unknown:
        return;
    }
}

LiveEventsClient* LiveEventsModel::makeClient() {
    // One client serves for the life of the model, so the session's address and token functions
    // are read only at the first success. Without a session nothing is stored, and a later call
    // tries again.
    if (client_) return client_.get();
    std::optional<Session> session = services_.session ? services_.session() : std::nullopt;
    if (!session) return nullptr;
    LiveEventsClient::Config config;
    config.url = LiveEventsClient::eventsURL(session->baseURL);
    config.installationID = services_.installationID ? services_.installationID() : std::nullopt;
    config.clientHeader = session->clientHeader;
    config.open = services_.opener;
    if (services_.random) config.random = services_.random;
    config.hooks.accessToken = session->accessToken;
    config.hooks.renew = session->renew;
    config.hooks.connected = [this] { later([this] { resync(); }); };
    config.hooks.event = [this](const LiveEvent& event) { later([this, event] { handle(event); }); };
    config.hooks.state = [this](const LiveConnectionState& state) {
        later([this, state] { apply(state, services_.main.uptime()); });
    };
    client_ = std::make_unique<LiveEventsClient>(services_.main, std::move(config));
    return client_.get();
}

void LiveEventsModel::apply(const LiveConnectionState& state, double now) {
    state_ = state;
    if (fallback_.apply(state, accountID_.has_value(), now)) modeChanged();
}

void LiveEventsModel::modeChanged() {
    mode_ = fallback_.mode;
    const LogChannel& log = CloudLog::cloud();
    switch (mode_) {
    case LiveSyncMode::starting: log.info("Live events: connecting"); break;
    case LiveSyncMode::live: log.log("Live events: live; polling off"); break;
    case LiveSyncMode::polling: log.log("Live events: no live connection; checking every minute"); break;
    case LiveSyncMode::off: log.info("Live events: off"); break;
    }
    if (routes_.modeChanged) routes_.modeChanged(mode_);
    // Polls at once on entering this mode instead of waiting up to 5 seconds for the next tick.
    // The routes have heard of the new mode by then.
    if (mode_ == LiveSyncMode::polling && routes_.poll) routes_.poll();
    Q_EMIT modeUpdated(mode_);
}

void LiveEventsModel::tick() {
    // The branches exclude each other because modeChanged() already polls when it enters polling;
    // otherwise one tick could poll twice.
    if (fallback_.tick(services_.main.uptime()))
        modeChanged();
    else if (mode_ == LiveSyncMode::polling && routes_.poll)
        routes_.poll();
}

namespace {

// Runs the steps one after another, each started when the one before has ended.
void inOrder(std::shared_ptr<std::vector<std::function<void(LiveEventRoutes::Done)>>> steps, std::size_t at = 0) {
    while (at < steps->size() && !(*steps)[at]) ++at;
    // Empty steps have been skipped above, so with the second of three empty, the first one's end
    // starts the third. The callback shares the list and keeps it alive between steps; a step that
    // doesn't call `done` holds up the rest.
    if (at >= steps->size()) return;
    (*steps)[at]([steps, at] { inOrder(steps, at + 1); });
}

} // namespace

void LiveEventsModel::resync() {
    CloudLog::cloud().info("Live events: resync after hello");
    // Waiting conversions are woken first, outside the chain, as this route reports no end.
    if (routes_.conversionFinished) routes_.conversionFinished(std::nullopt);
    inOrder(std::make_shared<std::vector<std::function<void(LiveEventRoutes::Done)>>>(
        std::vector<std::function<void(LiveEventRoutes::Done)>>{routes_.syncTools, routes_.syncPrefs,
                                                                routes_.syncFiles}));
}

void LiveEventsModel::handle(const LiveEvent& event) {
    if (const auto* files = std::get_if<LiveEvent::FilesChanged>(&event.change)) {
        const double at = event.meta.at.value_or(services_.main.wallClock());
        auto steps = std::make_shared<std::vector<std::function<void(LiveEventRoutes::Done)>>>();
        if (routes_.openDesignChanged)
            for (const LiveFileChange& change : files->files) {
                if (!change.isNewContent()) continue;
                // Each step copies what it needs, since it may run after the event is gone. The
                // open design hears of its new revision before the general file sync, which is
                // added last and runs even if no file has new content.
                steps->push_back([open = routes_.openDesignChanged, change, device = event.meta.device,
                                  at](LiveEventRoutes::Done done) {
                    open(change.fileID, change.rev, device, at, std::move(done));
                });
            }
        steps->push_back(routes_.syncFiles);
        inOrder(steps);
    } else if (std::holds_alternative<LiveEvent::ToolsChanged>(event.change)) {
        if (routes_.syncTools) routes_.syncTools([] {});
    } else if (std::holds_alternative<LiveEvent::PrefsChanged>(event.change)) {
        if (routes_.syncPrefs) routes_.syncPrefs([] {});
    } else if (const auto* conversion = std::get_if<LiveEvent::ConversionFinished>(&event.change)) {
        if (routes_.conversionFinished) routes_.conversionFinished(conversion->id);
    }
}

} // namespace quarn
