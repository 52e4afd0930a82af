#include <gtest/gtest.h>

#include "QuarnCore/Buildbotics/Buildbotics.h"

using namespace quarn;
using nlohmann::json;

namespace {

struct EndpointRow {
    const char* typed;
    std::optional<BuildboticsEndpoint> endpoint;
    const char* display;
    const char* webSocket;
};

TEST(BuildboticsEndpoint, ParseDisplayAndWebSocketURL) {
    using E = BuildboticsEndpoint;
    const EndpointRow rows[] = {
        {"192.168.1.20", E{"192.168.1.20", 80, false}, "192.168.1.20", "ws://192.168.1.20:80/websocket"},
        {"  HTTPS://host  ", E{"host", 443, true}, "host", "wss://host:443/websocket"},
        {"http://onefinity.local:8080/some/path", E{"onefinity.local", 8080, false}, "onefinity.local:8080",
         "ws://onefinity.local:8080/websocket"},
        {"https://cnc:8443/x", E{"cnc", 8443, true}, "cnc:8443", "wss://cnc:8443/websocket"},
        {"host:443", E{"host", 443, false}, "host:443", "ws://host:443/websocket"},
        {"https://host:80", E{"host", 80, true}, "host:80", "wss://host:80/websocket"},
        {"fe80::1", E{"fe80::1", 80, false}, "fe80::1", "ws://[fe80::1]:80/websocket"},
        {"[fe80::1]", E{"fe80::1", 80, false}, "fe80::1", "ws://[fe80::1]:80/websocket"},
        {"\thost\r\n", E{"host", 80, false}, "host", "ws://host:80/websocket"},
        {"host:0", std::nullopt, "", ""},
        {"host:65536", std::nullopt, "", ""},
        {"host:65535", E{"host", 65535, false}, "host:65535", "ws://host:65535/websocket"},
        {"host:", std::nullopt, "", ""},
        {"host:8o", std::nullopt, "", ""},
        {"host:-1", std::nullopt, "", ""},
        {"my host", std::nullopt, "", ""},
        {"", std::nullopt, "", ""},
        {"   ", std::nullopt, "", ""},
        {"http://", std::nullopt, "", ""},
        {"[]", std::nullopt, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        const auto e = BuildboticsEndpoint::parse(row.typed);
        ASSERT_EQ(e, row.endpoint);
        if (!e) continue;
        EXPECT_EQ(e->display(), row.display);
        EXPECT_EQ(e->webSocketURL(), std::optional<std::string>(row.webSocket));
    }
    // Another scheme stays part of the text: its colon asks for a port.
    EXPECT_EQ(BuildboticsEndpoint::parse("ftp://host"), std::nullopt);
    // A host no URL takes parses, but gives no WebSocket.
    const auto odd = BuildboticsEndpoint::parse("cnc?x");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->webSocketURL(), std::nullopt);
    EXPECT_EQ((BuildboticsEndpoint{"fe80::1", 8080, false}.hostHeader()), "[fe80::1]:8080");
    EXPECT_EQ((BuildboticsEndpoint{"cnc", 443, true}.hostHeader()), "cnc");
}

TEST(BuildboticsIdentify, VersionNamesTheFirmware) {
    struct Row {
        const char* body;
        std::optional<ControllerFirmware> firmware;
        const char* version;
    };
    const Row rows[] = {
        {R"({"version": "v1.0.9"})", ControllerFirmware::onefinity, "1.0.9"},
        {R"({"version": "2.0.1"})", ControllerFirmware::buildbotics, "2.0.1"},
        {R"({"version": " V2"})", ControllerFirmware::buildbotics, "2"},
        {R"({"version": "1.6.7", "x": 1})", ControllerFirmware::onefinity, "1.6.7"},
        {R"({"version": "0.4.14"})", ControllerFirmware::onefinity, "0.4.14"},
        {R"({"version": "12345678901234567890"})", ControllerFirmware::buildbotics, "12345678901234567890"},
        {R"({"version": "x2.0"})", std::nullopt, ""},
        {R"({"version": "v"})", std::nullopt, ""},
        {R"({"version": "\u0662.0"})", std::nullopt, ""},
        {R"({"version": 2})", std::nullopt, ""},
        {R"({"name": "bbctrl"})", std::nullopt, ""},
        {R"(["version", "2"])", std::nullopt, ""},
        {"<html>v2</html>", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const auto id = Buildbotics::identify(row.body);
        ASSERT_EQ(id.has_value(), row.firmware.has_value());
        if (!id) continue;
        EXPECT_EQ(id->firmware, *row.firmware);
        EXPECT_EQ(id->version, std::optional<std::string>(row.version));
        EXPECT_EQ(id->board, std::nullopt);
        EXPECT_EQ(id->model, std::nullopt);
        EXPECT_EQ(id->source, ControllerIdentity::Source::info);
    }
    EXPECT_EQ(Buildbotics::api(ControllerFirmware::buildbotics), BuildboticsAPI::upstream);
    EXPECT_EQ(Buildbotics::api(ControllerFirmware::onefinity), BuildboticsAPI::onefinity);
    EXPECT_EQ(Buildbotics::api(ControllerFirmware::grbl), BuildboticsAPI::onefinity);
}

TEST(BuildboticsStatus, StateTextsInOrder) {
    const std::pair<json, const char*> rows[] = {
        {json{{"xx", "ESTOPPED"}, {"cycle", "running"}}, "Alarm"},
        {json{{"xx", "estopped"}}, "Alarm"},
        {json{{"xx", "HOLDING"}, {"cycle", "homing"}}, "Hold:0"},
        {json{{"xx", "RUNNING"}, {"cycle", "homing"}}, "Home"},
        {json{{"xx", "RUNNING"}, {"cycle", "Jogging"}}, "Jog"},
        {json{{"xx", "JOGGING"}, {"cycle", "running"}}, "Jog"},
        {json{{"xx", "READY"}, {"cycle", "mdi"}}, "Run"},
        {json{{"xx", "STOPPING"}, {"cycle", "idle"}}, "Run"},
        {json{{"xx", "RUNNING"}}, "Run"},
        {json{{"xx", "READY"}, {"cycle", "idle"}}, "Idle"},
        {json{{"xx", 5}, {"cycle", json::array()}}, "Idle"},
        {json::object(), "Idle"},
    };
    for (const auto& [state, text] : rows) {
        SCOPED_TRACE(state.dump());
        EXPECT_EQ(Buildbotics::status(state).state, text);
    }
}

TEST(BuildboticsStatus, PositionsFeedAndSpindle) {
    const GrblStatus empty = Buildbotics::status(json::object());
    EXPECT_EQ(empty.machinePosition, std::nullopt);
    EXPECT_EQ(empty.workPosition, std::nullopt);
    EXPECT_EQ(empty.workOffset, std::nullopt);
    EXPECT_EQ(empty.feed, std::nullopt);
    EXPECT_EQ(empty.spindle, std::nullopt);

    const GrblStatus s = Buildbotics::status(json{{"xp", 10}, {"yp", 20}, {"offset_x", 5}, {"feed", 1200},
                                                  {"speed", "fast"}, {"offset_y", "1"}});
    EXPECT_EQ(s.machinePosition, (Vec3{10, 20, 0}));
    EXPECT_EQ(s.workOffset, (Vec3{5, 0, 0}));
    EXPECT_EQ(s.workPosition, (Vec3{5, 20, 0}));
    EXPECT_EQ(s.feed, 1200);
    EXPECT_EQ(s.spindle, std::nullopt);
    EXPECT_EQ(s.overrides, std::nullopt);

    const GrblStatus xOnly = Buildbotics::status(json{{"xp", 10}, {"offset_x", 5}});
    EXPECT_EQ(xOnly.machinePosition, std::nullopt);
    EXPECT_EQ(xOnly.workOffset, std::nullopt);
    EXPECT_EQ(xOnly.workPosition, std::nullopt);

    const GrblStatus z = Buildbotics::status(json{{"xp", 1}, {"yp", 2}, {"zp", -3.5}, {"offset_z", -10}});
    EXPECT_EQ(z.workPosition, (Vec3{1, 2, 6.5}));
}

TEST(BuildboticsMessages, ReadableElementsInOrder) {
    using M = Buildbotics::Message;
    const std::pair<json, std::vector<M>> rows[] = {
        {json{{"messages", json::array({"plain", json{{"msg", "from msg"}}, json{{"text", ""}, {"msg", "x"}}, 7})}},
         {M{std::nullopt, "plain"}, M{std::nullopt, "from msg"}}},
        {json{{"messages", json::array({"", json{{"id", 4}, {"text", "Tool change"}, {"msg", "no"}},
                                         json{{"id", "5"}, {"text", "string id"}}, json{{"id", 6}}})}},
         {M{std::nullopt, ""}, M{4, "Tool change"}, M{std::nullopt, "string id"}}},
        // Ids a long long cannot hold, or that are not whole, are none.
        {json::parse(R"({"messages": [{"id": 39999999999999999999999999999999, "text": "huge"},
                                       {"id": 18446744073709551615, "text": "past the top"},
                                       {"id": -1e300, "text": "far below"}, {"id": 2.5, "text": "half"},
                                       {"id": 7.0, "text": "whole"}]})"),
         {M{std::nullopt, "huge"}, M{std::nullopt, "past the top"}, M{std::nullopt, "far below"},
          M{std::nullopt, "half"}, M{7, "whole"}}},
        {json{{"messages", "not a list"}}, {}},
        {json::object(), {}},
    };
    for (const auto& [state, expected] : rows) {
        SCOPED_TRACE(state.dump());
        EXPECT_EQ(Buildbotics::messages(state), expected);
    }
}

TEST(BuildboticsMerge, TopLevelKeysReplace) {
    json state{{"xx", "READY"}, {"messages", json::array({"old"})}, {"nested", json{{"a", 1}, {"b", 2}}}};
    Buildbotics::merge(json{{"messages", json::array()}, {"nested", json{{"a", 3}}}, {"line", 4}}, state);
    EXPECT_EQ(state, (json{{"xx", "READY"}, {"messages", json::array()}, {"nested", json{{"a", 3}}}, {"line", 4}}));
    Buildbotics::merge(json::array({1}), state);
    EXPECT_EQ(state["line"], 4);
}

TEST(BuildboticsBodies, JogPositionLoginAndEscape) {
    using Lines = std::optional<std::vector<std::string>>;
    EXPECT_EQ(Buildbotics::jogLines(1, 0, -0.5, 1000), (Lines{{"G21 G91 G1 X1.000 Z-0.500 F1000", "G90"}}));
    EXPECT_EQ(Buildbotics::jogLines(0, 0, 0, 1000), std::nullopt);
    EXPECT_EQ(Buildbotics::jogLines(0, 2.25, 0, 0.2), (Lines{{"G21 G91 G1 Y2.250 F1", "G90"}}));

    EXPECT_EQ(Buildbotics::positionBody(12.5), R"({"position": 12.5000})");
    EXPECT_EQ(Buildbotics::positionBody(0), R"({"position": 0.0000})");
    EXPECT_EQ(Buildbotics::positionBody(-0.25), R"({"position": -0.2500})");
    EXPECT_EQ(Buildbotics::positionBody(1.23456), R"({"position": 1.2346})");

    EXPECT_EQ(Buildbotics::loginBody("ann", "p\"w d"), R"({"password":"p\"w d","user":"ann","username":"ann"})");

    EXPECT_EQ(Buildbotics::escape("a b/c.nc"), "a%20b%2Fc.nc");
    EXPECT_EQ(Buildbotics::escape("100%?#é"), "100%25%3F%23%C3%A9");
    EXPECT_EQ(Buildbotics::escape("tavren-20261218-052000.nc"), "tavren-20261218-052000.nc");
}

TEST(BuildboticsBodies, UploadAndStartOfBothDialects) {
    const auto raw = Buildbotics::upload(BuildboticsAPI::onefinity, "a b/c.nc", "l1\nl2\n", "B");
    EXPECT_EQ(raw.path, "/api/file/a%20b%2Fc.nc");
    EXPECT_EQ(raw.contentType, "application/octet-stream");
    EXPECT_EQ(raw.body, "l1\nl2\n");

    const auto form = Buildbotics::upload(BuildboticsAPI::upstream, "a b/c.nc", "l1\nl2\n", "tavren-X");
    EXPECT_EQ(form.path, "/api/fs/Home/a%20b%2Fc.nc");
    EXPECT_EQ(form.contentType, "multipart/form-data; boundary=tavren-X");
    EXPECT_EQ(form.body, "--tavren-X\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a b/c.nc\"\r\n"
                         "Content-Type: text/plain\r\n\r\nl1\nl2\n\r\n--tavren-X--\r\n");

    EXPECT_EQ(Buildbotics::startPath(BuildboticsAPI::onefinity, "a b.nc"), "/api/start");
    EXPECT_EQ(Buildbotics::startPath(BuildboticsAPI::upstream, "a b.nc"), "/api/start/Home/a%20b.nc");
}

TEST(BuildboticsText, RefusedTrimsAndCutsTheBody) {
    EXPECT_EQ(BuildboticsText::refused("Pause", 409, "  \n busy \r\n"), "The controller refused Pause (HTTP 409): busy");
    EXPECT_EQ(BuildboticsText::refused("Stop", 500, " \n "), "The controller refused Stop (HTTP 500).");
    const std::string longBody = std::string(199, 'a') + "éz";
    EXPECT_EQ(BuildboticsText::refused("Start", 400, longBody),
              "The controller refused Start (HTTP 400): " + std::string(199, 'a') + "é");
    EXPECT_EQ(BuildboticsText::unreachable("cnc:8080", "closed"),
              "Couldn't reach cnc:8080 (closed). Is the controller on and on the same network? Its address is on "
              "its screen.");
    EXPECT_EQ(BuildboticsText::badAddress(), "That isn't an address. Use the controller's name (onefinity.local) or "
                                             "its IP address, as its screen shows it.");
}

TEST(BuildboticsStatus, ImperialFromMetricFlag) {
    EXPECT_TRUE(Buildbotics::imperial(json{{"metric", false}}));
    EXPECT_FALSE(Buildbotics::imperial(json{{"metric", true}}));
    EXPECT_FALSE(Buildbotics::imperial(json::object()));
}

} // namespace
