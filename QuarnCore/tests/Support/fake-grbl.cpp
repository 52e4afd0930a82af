// fake-grbl: our fake Grbl controller behind a TCP listener on 127.0.0.1, for
// driving the running application by hand or from scripts (screenshots).
//
//   fake-grbl [--port N] [--firmware grbl11|grblHAL|fluidNC] [--set N=V]...
//             [--position X,Y,Z] [--block-seconds S] [--error-on LINE=CODE]...
//             [--alarm-on LINE=CODE]...
//
// Prints "port <N>" on its first line once it listens, then serves one client
// at a time until it is stopped (SIGINT or SIGTERM). Moves take the time their
// length and feed give, unless --block-seconds fixes one time per move.
// --error-on answers the line of that text (as sent: no spaces, no comments)
// with error:CODE each time it comes, as a controller refusing it would.
// --alarm-on raises ALARM:CODE on the first line of that text instead.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

#include "FakeGrblTcp.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

int usage(const char* message) {
    std::fprintf(stderr,
                 "fake-grbl: %s\nusage: fake-grbl [--port N] [--firmware grbl11|grblHAL|fluidNC] [--set N=V]... "
                 "[--position X,Y,Z] [--block-seconds S] [--error-on LINE=CODE]... [--alarm-on LINE=CODE]...\n",
                 message);
    return 2;
}

bool readNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv) {
    using quarn::fake::FakeGrbl;
    using quarn::fake::FakeGrblTcp;
    FakeGrblTcp::Options options;
    options.grbl.blocksFromFeed = true;
    std::vector<std::pair<int, std::string>> settings;
    std::optional<FakeGrbl::Position> position;
    std::vector<std::pair<std::string, int>> refused, alarms;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) return usage(("missing value after " + flag).c_str());
        const char* value = argv[++i];
        if (flag == "--port") {
            double port = 0;
            if (!readNumber(value, port) || port < 0 || port > 65535 || port != static_cast<int>(port))
                return usage("--port takes a number from 0 to 65535");
            options.port = static_cast<std::uint16_t>(port);
        } else if (flag == "--firmware") {
            const std::string name = value;
            if (name == "grbl11") options.grbl.firmware = FakeGrbl::Firmware::grbl11;
            else if (name == "grblHAL") options.grbl.firmware = FakeGrbl::Firmware::grblHAL;
            else if (name == "fluidNC") options.grbl.firmware = FakeGrbl::Firmware::fluidNC;
            else return usage("--firmware is grbl11, grblHAL or fluidNC");
        } else if (flag == "--set") {
            const char* eq = std::strchr(value, '=');
            double number = 0;
            if (!eq || !readNumber(std::string(value, eq).c_str(), number) || number < 0 || number > 999 ||
                number != static_cast<int>(number))
                return usage("--set takes a setting as N=V");
            settings.emplace_back(static_cast<int>(number), std::string(eq + 1));
        } else if (flag == "--position") {
            FakeGrbl::Position p{};
            if (std::sscanf(value, "%lf,%lf,%lf", &p[0], &p[1], &p[2]) != 3) return usage("--position takes X,Y,Z");
            position = p;
        } else if (flag == "--block-seconds") {
            double seconds = 0;
            if (!readNumber(value, seconds) || seconds <= 0) return usage("--block-seconds takes a time above 0");
            options.grbl.blocksFromFeed = false;
            options.grbl.blockSeconds = seconds;
        } else if (flag == "--error-on" || flag == "--alarm-on") {
            const bool alarm = flag == "--alarm-on";
            const char* eq = std::strrchr(value, '=');
            double code = 0;
            if (!eq || eq == value || !readNumber(eq + 1, code) || code < 1 || code > 255 || code != static_cast<int>(code))
                return usage(alarm ? "--alarm-on takes a line and an alarm code as LINE=CODE"
                                   : "--error-on takes a line and an error code as LINE=CODE");
            (alarm ? alarms : refused).emplace_back(std::string(value, eq), static_cast<int>(code));
        } else {
            return usage(("unknown option " + flag).c_str());
        }
    }

    FakeGrblTcp server(options);
    if (!server.listening()) {
        std::fprintf(stderr, "fake-grbl: can't listen on 127.0.0.1:%u\n", unsigned(options.port));
        return 1;
    }
    server.with([&](FakeGrbl& grbl) {
        for (const auto& [number, text] : settings) grbl.setSetting(number, text);
        if (position) grbl.setPosition(*position);
        for (const auto& [line, code] : refused) grbl.errorOn(line, code, true);
        for (const auto& [line, code] : alarms) grbl.alarmOn(line, code);
    });
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::printf("port %u\n", unsigned(server.port()));
    std::fflush(stdout);
    while (!stopRequested) ::pause();
    return 0;
}
