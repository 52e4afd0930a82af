/*
 * Runs the controller probe against a fake Grbl on a pseudo-terminal and checks both the attempts
 * it returns and the report written from them. A peer that announces itself ends the probe at the
 * first speed, a silent one is tried at all six, and a port that won't open ends it after one
 * failed attempt. A helper turns the callback into a plain return value for the tests.
 */
#include <gtest/gtest.h>

#include <future>

#include "FakeGrblPty.h"
#include "QuarnPlatform/Serial/ControllerProbeRunner.h"

using namespace quarn;
using quarn::fake::FakeGrbl;
using quarn::fake::FakeGrblPty;

namespace {

// A peer that never answers is tried at every speed, so its tests listen briefly;
// one that answers gets time enough for a loaded machine.
std::vector<ControllerProbe::Attempt> probe(const std::string& path, double listen = 0.05) {
    // The callback refers to this local promise, which is sound because get() blocks until the
    // attempts have been delivered.
    std::promise<std::vector<ControllerProbe::Attempt>> done;
    ControllerProbeRunner::run(path, ControllerProbe::speeds, listen,
                               [&](const std::vector<ControllerProbe::Attempt>& attempts) { done.set_value(attempts); });
    return done.get_future().get();
}

TEST(ControllerProbeRunner, BannerOnOpeningIdentifiesAtTheFirstSpeed) {
    struct Row {
        FakeGrbl::Firmware firmware;
        std::string verdict;
    };
    const std::vector<Row> rows = {
        {FakeGrbl::Firmware::grbl11,
         "It says it runs GRBL 1.1h at 115200 baud, so DAD Odediri and Zided Evureru can drive it."},
        {FakeGrbl::Firmware::grblHAL, "(in Edit… › Controller, leave it on Automatic or pick grblHAL)."},
    };
    for (const Row& r : rows) {
        FakeGrbl::Options o;
        o.firmware = r.firmware;
        FakeGrblPty pty(o, 0.005);
        const auto attempts = probe(pty.path(), 0.5);
        ASSERT_EQ(attempts.size(), 1u);
        EXPECT_EQ(attempts[0].baud, 115200);
        EXPECT_EQ(attempts[0].error, std::nullopt);
        EXPECT_TRUE(attempts[0].heardGRBL());
        const std::string report = ControllerProbe::report(attempts);
        // The verdict is the report's first line; if there were no line break, find would give
        // npos and substr would take the whole text.
        const std::string verdict = report.substr(0, report.find('\n'));
        // The GRBL 1.1 verdict is compared whole, the grblHAL one only by its ending.
        if (r.firmware == FakeGrbl::Firmware::grbl11) {
            EXPECT_EQ(verdict, r.verdict);
        } else {
            EXPECT_TRUE(verdict.ends_with(r.verdict)) << verdict;
        }
        EXPECT_NE(report.find("\n115200 baud — on opening: "), std::string::npos) << report;
    }
}

TEST(ControllerProbeRunner, SilentPeerIsTriedAtEverySpeed) {
    FakeGrblPty pty({}, 0.005);
    pty.with([](FakeGrbl& g) { g.setSilent(true); });
    const auto attempts = probe(pty.path());
    ASSERT_EQ(attempts.size(), 6u);
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        EXPECT_EQ(attempts[i].baud, ControllerProbe::speeds[i]);
        EXPECT_EQ(attempts[i].error, std::nullopt) << attempts[i].baud;
    }
    EXPECT_EQ(ControllerProbe::report(attempts),
              "Silent at 115200, 250000, 57600, 38400, 19200, 9600 baud: it doesn't answer GRBL's status request, so "
              "it most likely needs the maker's own protocol.");
    std::string in;
    pty.with([&](FakeGrbl& g) { in = g.bytesIn(); });
    // One status request for each of the six speeds: the probe neither repeats the question nor
    // sends anything else to a silent peer.
    EXPECT_EQ(in, "??????");
}

TEST(ControllerProbeRunner, PortThatWillNotOpenEndsTheProbe) {
    const auto attempts = probe("/dev/quarn-no-such-port");
    // The other speeds aren't tried, so the result holds one attempt and not six.
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(ControllerProbe::report(attempts),
              "Couldn't use the port: Couldn't open /dev/quarn-no-such-port: No such file or directory.");
}

} // namespace
