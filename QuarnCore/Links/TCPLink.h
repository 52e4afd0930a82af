#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/MachineLink.h"
#include "QuarnCore/Platform/NetworkConnection.h"

namespace quarn {

struct TCPTarget {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const TCPTarget&) const = default;
};

// Why a TCP link could not open or was closed; what() is for the user, code()
// only for the connection log.
class TCPLinkError : public Error {
  public:
    enum class Kind { unreachable, localNetworkDenied, closed };

    static constexpr const char* localNetworkSettings = "System Settings › Privacy & Security › Local Network";

    static TCPLinkError unreachable(std::string host, std::uint16_t port, std::optional<std::string> detail,
                                    std::string hint, std::optional<std::string> code);
    static TCPLinkError localNetworkDenied(std::string host, std::uint16_t port, std::string code);
    static TCPLinkError closed();

    Kind kind() const { return kind_; }
    bool isLocalNetworkDenied() const { return kind_ == Kind::localNetworkDenied; }
    const std::optional<std::string>& code() const { return code_; }
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::optional<std::string>& detail() const { return detail_; }

  private:
    TCPLinkError(Kind kind, std::string host, std::uint16_t port, std::optional<std::string> detail, std::string hint,
                 std::optional<std::string> code);
    static std::string describe(Kind kind, const std::string& host, std::uint16_t port,
                                const std::optional<std::string>& detail, const std::string& hint);

    Kind kind_;
    std::string host_;
    std::uint16_t port_;
    std::optional<std::string> detail_;
    std::string hint_;
    std::optional<std::string> code_;
};

// The link over one TCP connection to a networked controller (a Wi-Fi board's
// Telnet port). Opening waits at most the connect time-out; the end of an open
// connection is reported exactly once.
class TCPLink : public MachineLink {
  public:
    static constexpr double connectTimeout = 5.0;
    static constexpr std::uint16_t defaultPort = 23;
    static constexpr int bufferLimit = 256;

    TCPLink(std::shared_ptr<NetworkConnector> network, std::string host, std::uint16_t port, std::string hint,
            double timeout = connectTimeout);
    // Cancels a held connection; its close handler is dropped unheard.
    ~TCPLink() override;
    TCPLink(const TCPLink&) = delete;
    TCPLink& operator=(const TCPLink&) = delete;

    // A host entry with an optional ":port"; none for an unusable entry.
    static std::optional<TCPTarget> parse(const std::string& entry, std::uint16_t defaultPort);
    static bool answers(NetworkConnector& network, const std::string& host, std::uint16_t port, double timeout);
    // The user's words for a network error.
    static std::string describe(const NetworkError& error);

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    bool isOpen() const;

    // Must not be called on the link's own network queue.
    void open(int baudRate, TaskQueue& queue, DataHandler onData, CloseHandler onClose) override;
    void write(const std::string& bytes) override;
    void close() override;
    std::optional<int> receiveBufferLimit() const override { return bufferLimit; }
    bool isWireless() const override { return true; }

    // The state its network completions share, held weakly by them.
    struct Shared;
    struct Attempt;

  private:

    std::shared_ptr<NetworkConnector> network_;
    std::string host_;
    std::uint16_t port_;
    std::string hint_;
    double timeout_;
    std::unique_ptr<TaskQueue> netQueue_;
    std::shared_ptr<Shared> shared_;
};

} // namespace quarn
