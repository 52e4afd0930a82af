#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Links/GrblPortFinder.h"
#include "QuarnCore/Platform/MachineLink.h"

namespace quarn {

class NetworkConnector;
class TCPLink;

// The link to a Wi-Fi Grbl board: opening finds its Telnet port, then every
// byte goes through an inner TCP link that reports straight to the session.
class WifiGrblLink : public MachineLink {
  public:
    using NoAnswerMessage = std::function<std::string(const std::vector<std::uint16_t>& portsTried)>;

    struct Options {
        std::string host;
        std::uint16_t port = 23;
        std::string hint;
        std::string noun = "machine";
        NoAnswerMessage noAnswerMessage;
        GrblPortFinder finder;
        std::function<void(const std::string&)> log;
        std::function<void(std::uint16_t)> onPortFound;
        double connectTimeout = 5.0; // each TCP try
    };

    WifiGrblLink(std::shared_ptr<NetworkConnector> network, Options options);
    ~WifiGrblLink() override;

    bool isOpen() const;

    void open(int baudRate, TaskQueue& queue, DataHandler onData, CloseHandler onClose) override;
    void write(const std::string& bytes) override;
    void close() override;
    std::optional<int> receiveBufferLimit() const override { return 256; }
    bool isWireless() const override { return true; }

  private:
    std::shared_ptr<NetworkConnector> network_;
    Options options_;
    mutable std::mutex lock_;
    std::shared_ptr<TCPLink> inner_;
};

} // namespace quarn
