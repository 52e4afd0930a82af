/*
 * Opens a board by letting the port finder try ports, each through a fresh TCPLink, and keeps the
 * link that connected as the inner link. Writing and closing are then forwarded to it, while
 * received data goes straight from the inner link to the caller's handlers. The mutex guards just
 * the inner pointer, which is empty before a successful open and after a close.
 */
#include "QuarnCore/Links/WifiGrblLink.h"

#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Machine/MachineConnection.h"

namespace quarn {

WifiGrblLink::WifiGrblLink(std::shared_ptr<NetworkConnector> network, Options options)
    : network_(std::move(network)), options_(std::move(options)) {}

WifiGrblLink::~WifiGrblLink() = default;

bool WifiGrblLink::isOpen() const {
    std::lock_guard guard(lock_);
    return inner_ && inner_->isOpen();
}

void WifiGrblLink::open(int baudRate, TaskQueue& queue, DataHandler onData, CloseHandler onClose) {
    std::vector<std::uint16_t> tried;
    auto log = [&](const std::string& line) {
        if (options_.log) options_.log(line);
    };
    // Runs once per port the finder tries. Failures are logged and rethrown, so the finder learns
    // of them, and the ports are recorded in order for the no-answer message.
    const auto outcome = options_.finder.connect(options_.port, [&](std::uint16_t port) -> std::shared_ptr<MachineLink> {
        tried.push_back(port);
        const std::string label = options_.host + ":" + std::to_string(port);
        auto link = std::make_shared<TCPLink>(network_, options_.host, port, options_.hint, options_.connectTimeout);
        try {
            link->open(baudRate, queue, onData, onClose);
        } catch (const TCPLinkError& e) {
            std::string outcome = e.isLocalNetworkDenied() ? "Local Network access denied" : "no answer";
            if (e.code() && !e.code()->empty()) outcome += " [" + *e.code() + "]";
            log("Wi-Fi " + label + ": " + outcome);
            throw;
        } catch (const std::exception& e) {
            log("Wi-Fi " + label + ": failed (" + e.what() + ")");
            throw;
        }
        log("Wi-Fi " + label + ": connected");
        return link;
    });
    switch (outcome.kind) {
    case GrblPortFinder::Outcome::Kind::connected: {
        {
            std::lock_guard guard(lock_);
            // The cast is unchecked, so the lambda above must go on making TCPLinks.
            inner_ = std::static_pointer_cast<TCPLink>(outcome.link);
        }
        // Called after the lock is released, so the callback may use this link. With port 23
        // configured, a board found on 23 reports nothing.
        if (outcome.port != options_.port && options_.onPortFound) options_.onPortFound(outcome.port);
        return;
    }
    case GrblPortFinder::Outcome::Kind::noAnswer:
        try {
            std::rethrow_exception(outcome.error);
        } catch (const TCPLinkError& e) {
            // This throw leaves the whole try statement, so the catch-all below doesn't replace
            // the error. Errors of a kind other than unreachable thus reach the caller unchanged.
            if (e.kind() != TCPLinkError::Kind::unreachable) throw;
            if (options_.noAnswerMessage) throw WifiConnectError(options_.noAnswerMessage(tried));
            throw;
        } catch (...) {
            if (options_.noAnswerMessage) throw WifiConnectError(options_.noAnswerMessage(tried));
            throw;
        }
    case GrblPortFinder::Outcome::Kind::telnetOff:
        log("Wi-Fi " + options_.host + ":80: the board says Telnet is off");
        throw WifiConnectError(GrblPortFinder::telnetOffMessage(options_.noun, options_.host));
    }
}

void WifiGrblLink::write(const std::string& bytes) {
    std::shared_ptr<TCPLink> inner;
    {
        std::lock_guard guard(lock_);
        // The copy keeps the link alive through the write even if another thread closes it, and
        // the lock isn't held during the write.
        inner = inner_;
    }
    if (!inner) throw TCPLinkError::closed();
    inner->write(bytes);
}

void WifiGrblLink::close() {
    std::shared_ptr<TCPLink> inner;
    {
        std::lock_guard guard(lock_);
        // Emptying the pointer first makes a second close do nothing and later writes throw the
        // closed error.
        inner = std::move(inner_);
        inner_.reset();
    }
    if (inner) inner->close();
}

} // namespace quarn
