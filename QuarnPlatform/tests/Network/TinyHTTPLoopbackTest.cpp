/*
 * Sends real requests through TinyHTTP::get over loopback sockets to a server that serves one
 * canned reply, then checks the body handed back and the exact bytes the server received. An
 * expected body of nullopt means that no usable answer came.
 */
#include <gtest/gtest.h>

#include "LoopbackServers.h"
#include "QuarnCore/Links/GrblPortFinder.h"
#include "QuarnCore/Links/TinyHTTP.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"

using namespace quarn;
using namespace quarn::loopback;
using Mode = OneShotHttpServer::Mode;

namespace {

TEST(TinyHTTPLoopback, RequestAndReplies) {
    struct Row {
        const char* name;
        std::string reply;
        Mode mode;
        // Seconds. Where the server closes, 10 is only a ceiling; in the stall and silent rows the
        // server never ends the exchange, so the 0.3 is what ends the wait.
        double timeout;
        std::optional<std::string> body;
    };
    // Body bytes that arrived before a fault are kept: the bad size "xyz" still leaves "abc" from
    // the first chunk, and the stalled reply gives its half of the JSON. A 404 gives nullopt
    // although it has the body "no".
    const std::vector<Row> rows = {
        {"plain 200", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"EEPROM\":[]}", Mode::replyAndClose,
         10, "{\"EEPROM\":[]}"},
        {"404", "HTTP/1.1 404 Not Found\r\n\r\nno", Mode::replyAndClose, 10, std::nullopt},
        {"not HTTP", "Grbl 1.1h ['$' for help]\r\n\r\n", Mode::replyAndClose, 10, std::nullopt},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         Mode::replyAndClose, 10, "abcde"},
        {"chunk extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n0\r\n\r\n",
         Mode::replyAndClose, 10, "abc"},
        {"non-hex size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nxyz\r\nde\r\n",
         Mode::replyAndClose, 10, "abc"},
        {"header then stall", "HTTP/1.1 200 OK\r\n\r\n{\"EEPROM\":[", Mode::replyAndStall, 0.3, "{\"EEPROM\":["},
        {"never answers", "", Mode::silent, 0.3, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        OneShotHttpServer server(r.reply, r.mode);
        const auto body = TinyHTTP::get(*PosixNetworkConnector::shared(), "127.0.0.1", server.port(),
                                        GrblPortFinder::settingsPath, r.timeout);
        EXPECT_EQ(body, r.body);
        EXPECT_EQ(server.request(), "GET /command?commandText=%5BESP400%5D HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Connection: close\r\nAccept: */*\r\n\r\n");
    }
}

TEST(TinyHTTPLoopback, NobodyListeningGivesNone) {
    EXPECT_EQ(TinyHTTP::get(*PosixNetworkConnector::shared(), "127.0.0.1", closedPort(), "/", 10), std::nullopt);
}

} // namespace
