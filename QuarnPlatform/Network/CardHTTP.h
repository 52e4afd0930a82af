#pragma once

#include <cstdint>
#include <string>

#include "QuarnCore/Card/CardHTTPMessage.h"
#include "QuarnCore/Links/CardHTTPError.h"

namespace quarn {

// The blocking HTTP client for a Wi-Fi board's web server (card jobs).
struct CardHTTP {
    // A connected blocking TCP socket the caller owns and closes; throws
    // CardHTTPError::unreachable when the name does not resolve or no address
    // connects within `timeout` seconds.
    static int openSocket(const std::string& host, std::uint16_t port, double timeout);
    // One exchange on the calling thread; throws CardHTTPError.
    static CardHTTPResponse perform(const CardRequest& request);
};

// The real client behind the card runs.
class PosixCardExchange final : public CardExchange {
  public:
    CardHTTPResponse perform(const CardRequest& request) override { return CardHTTP::perform(request); }
};

} // namespace quarn
