/*
 * Checks how USBDriverStatus reads the driver's list of 64-bit words, each known by its position,
 * and turns them into a one-line summary or a setup problem. Words missing from a short list read
 * as zero, and word 0, the revision, affects how the setup stage is judged. The later tests cover
 * error code texts, USBWritePolicy's choice of what to do after a failed write, and the help shown
 * when no USB connection can be made.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/USBDriverStatus.h"

using namespace quarn;
using Verdict = USBWritePolicy::Verdict;

namespace {

TEST(USBDriverStatus, EmptyListReadsAsZerosAndOk) {
    const USBDriverStatus s;
    EXPECT_EQ(s.revision(), 0);
    EXPECT_EQ(s.chipName(), "CH340");
    EXPECT_EQ(s.usbID(), "0000:0000");
    // The packet size word is missing and so zero, but callers get 64 rather than a size they
    // can't use.
    EXPECT_EQ(s.outPacketSize(), 64);
    EXPECT_EQ(s.startStage(), USBDriverStatus::StartStage::unknown);
    // At revision 0 an unknown stage is not a failure; at revision 4 it is, as the SetupProblems
    // rows show.
    EXPECT_FALSE(s.setupFailed());
    EXPECT_EQ(s.setupProblem(), std::nullopt);
    EXPECT_EQ(s.summary(), "driver 0, CH340 0000:0000, 0-byte packets, 0 reads queued | in: 0 reads, 0 bytes, 0 "
                           "unread, last read ok | out: 0 bytes, last write ok | stalls cleared: in 0, out 0; write "
                           "timeouts 0, retries 0");
}

TEST(USBDriverStatus, FullSummary) {
    USBDriverStatus s;
    // Positions matter here. For example, word 2 packs the USB ID as vendor and product, words 10
    // and 11 are the 100 reads and 2048 bytes received, word 14 is the 512 bytes sent, and word 23
    // is the setup stage, where 9 means ready.
    s.values = {4,      1,    0x10c4ea60, 64, 0,  2, 0, 0xe00002ed, 0xe00002d6, 0xe00002d6, 100, 2048, 5,
                7,      512,  1,          0,  3,  4, 2, 1,          2,          6,          9,   0,    1};
    EXPECT_EQ(s.chipName(), "CP210x");
    EXPECT_EQ(s.usbID(), "10c4:ea60");
    EXPECT_EQ(s.outPacketSize(), 64);
    EXPECT_EQ(s.bytesReceived(), 2048);
    EXPECT_EQ(s.bytesSent(), 512);
    EXPECT_EQ(s.startStage(), USBDriverStatus::StartStage::ready);
    EXPECT_FALSE(s.setupFailed());
    EXPECT_EQ(s.summary(),
              "driver 4, CP210x 10c4:ea60 (on its serial interface), 64-byte packets, 2 reads queued | in: 100 reads, "
              "2048 bytes, 5 unread, last read ok, last read error not responding (0xe00002ed), 2 read errors, 7 "
              "bytes dropped (buffer full), reads stopped after repeated errors | out: 512 bytes, last write timeout "
              "(0xe00002d6) | stalls cleared: in 1, out 0; write timeouts 3, retries 4, not responding 6; cleared "
              "at open: out");
}

TEST(USBDriverStatus, WordEdges) {
    USBDriverStatus s;
    // Extreme words must not break the readers. The USB ID uses only the low 32 bits of word 2, so
    // the leading ffff is dropped. Word 4 is 2^63, one more than a signed 64-bit number can hold,
    // and is capped at the maximum instead of turning negative.
    s.values = {3, 0xffffffffffffffffull, 0xffff1a867523ull, 0, 0x8000000000000000ull};
    EXPECT_EQ(s.chipName(), "USB CDC");
    EXPECT_EQ(s.usbID(), "1a86:7523");
    EXPECT_EQ(s.outPacketSize(), std::numeric_limits<std::int64_t>::max());
    s.values.resize(26, 0);
    // Capped in the same way, this becomes a number with its low bits set, so both in and out are
    // listed. In the full summary the value 2 gave out alone.
    s.values[21] = 0x8000000000000000ull;
    // Stage 5 is short of ready, yet with revision 3 it must not be reported as a problem.
    s.values[23] = 5;
    EXPECT_EQ(s.setupProblem(), std::nullopt) << "revision 3 reports no setup problem";
    EXPECT_FALSE(s.setupFailed());
    EXPECT_NE(s.summary().find("; cleared at open: in, out"), std::string::npos) << s.summary();
    // Ready is 9, so 10 lies past the known stages.
    s.values[23] = 10;
    EXPECT_EQ(s.startStage(), USBDriverStatus::StartStage::unknown);
}

TEST(USBDriverStatus, SetupProblems) {
    struct Row {
        std::vector<std::uint64_t> values;
        std::optional<std::string> problem;
        bool failed;
    };
    // Twenty-five words, so that word 24, the setup error code, is present. The 24-word list below
    // ends before it, and its error reads as zero, hence "no error yet".
    std::vector<std::uint64_t> pipes(25, 0);
    pipes[0] = 4;
    pipes[23] = 7;
    pipes[24] = 0xe00002d6;
    std::vector<std::uint64_t> stuck(24, 0);
    stuck[0] = 4;
    stuck[23] = 3;
    std::vector<std::uint64_t> ready(24, 0);
    ready[0] = 5;
    ready[23] = 9;
    const std::vector<Row> rows = {
        {pipes, "setup stopped while opening the pipes: timeout (0xe00002d6)", true},
        {stuck, "setup stopped while reading the USB descriptors: no error yet (still running, or stuck)", true},
        {{4, 0, 0}, "setup stopped while not reported: no error yet (still running, or stuck)", true},
        {ready, std::nullopt, false},
    };
    for (const Row& r : rows) {
        USBDriverStatus s{r.values};
        EXPECT_EQ(s.setupProblem(), r.problem);
        EXPECT_EQ(s.setupFailed(), r.failed);
        if (r.problem) {
            // When setup failed, the summary drops the transfer counts and gives only the driver,
            // the chip and the problem.
            EXPECT_EQ(s.summary(), "driver " + std::to_string(r.values[0]) + ", CH340 0000:0000 | " + *r.problem);
        }
    }
}

TEST(USBDriverStatus, CodesAndDumps) {
    EXPECT_EQ(USBDriverStatus::describe(0), "ok");
    // A code without a known name is printed as eight hex digits.
    EXPECT_EQ(USBDriverStatus::describe(42), "0x0000002a");
    EXPECT_EQ(USBDriverStatus::describe(static_cast<std::int32_t>(0xe00002edu)), "not responding (0xe00002ed)");
    EXPECT_EQ(USBDriverStatus::describe(USBDriverStatus::connectionGone), "the driver connection has gone (0x10000003)");
    // Codes are signed 32-bit numbers but print as their unsigned bits, so -1 becomes 0xffffffff.
    EXPECT_EQ(USBDriverStatus::describe(-1), "0xffffffff");
    EXPECT_EQ(USBDriverStatus::hexDump({}), "(nothing)");
    EXPECT_EQ(USBDriverStatus::hexDump({'G', 'r', 'b', 'l'}), "47 72 62 6c  |Grbl|");
    // Bytes that can't be printed show as dots, while the space 0x20 stays a space.
    EXPECT_EQ(USBDriverStatus::hexDump({0x00, 0x7f, 0x20, 0x0a}), "00 7f 20 0a  |.. .|");
    EXPECT_EQ(USBDriverStatus::words(USBDriverStatus::StartStage::buffers), "allocating buffers");
}

TEST(USBWritePolicy, Verdicts) {
    struct Row {
        std::uint32_t code;
        double quiet;
        int errors;
        bool realtimeOnly;
        Verdict verdict;
    };
    // For the first code a realtime-only write is retried up to the fourth error and fails at the
    // fifth. Other data is unconfirmed at once, since it may have arrived and would run twice if
    // sent again. The rows that give up as notResponding have a quiet time of 15 or more; 14.9
    // still retries, even with 9 errors. The gone rows need neither a quiet time nor repeated
    // errors.
    const Row rows[] = {
        {0xe00002ed, 3, 2, true, Verdict::retry},
        {0xe00002ed, 3, 5, true, Verdict::failed},
        {0xe00002ed, 3, 4, true, Verdict::retry},
        {0xe00002ed, 20, 1, true, Verdict::notResponding},
        {0xe00002ed, 3, 1, false, Verdict::unconfirmed},
        {0x10000003, 0, 1, false, Verdict::gone},
        {0xe00002c0, 0, 1, false, Verdict::gone},
        {0xe00002cd, 0, 1, false, Verdict::gone},
        {0xe00002d7, 0, 1, false, Verdict::gone},
        {0xe00002d9, 0, 1, false, Verdict::gone},
        {0x00000005, 0, 1, false, Verdict::gone},
        {0xe3ffffff, 0, 1, false, Verdict::retry},
        {0xe00002d6, 14.9, 9, false, Verdict::retry},
        {0xe00002d5, 15, 1, false, Verdict::notResponding},
        {0xe0005000, 15, 1, false, Verdict::notResponding},
        {0xe0005000, 0, 1, false, Verdict::retry},
    };
    // The codes are written unsigned because most exceed the signed 32-bit maximum; the cast keeps
    // their bits.
    for (const Row& r : rows)
        EXPECT_EQ(USBWritePolicy::verdict(static_cast<std::int32_t>(r.code), r.quiet, r.errors, r.realtimeOnly),
                  r.verdict)
            << std::hex << r.code << std::dec << " quiet " << r.quiet << " errors " << r.errors;
    EXPECT_TRUE(USBWritePolicy::isRealtimeOnly("?"));
    // Grbl acts on these single bytes as they arrive, without waiting for a line to end.
    EXPECT_TRUE(USBWritePolicy::isRealtimeOnly(std::string("\x18!~\x85", 4)));
    // A single other byte, here the newline, is enough to make the write ordinary data.
    EXPECT_FALSE(USBWritePolicy::isRealtimeOnly("?\n"));
    // Empty text has no byte that fails the test, but must still not count as realtime.
    EXPECT_FALSE(USBWritePolicy::isRealtimeOnly(""));
}

TEST(USBConnectHelp, Texts) {
    using Kind = USBConnectHelp::Kind;
    EXPECT_EQ(USBConnectHelp::after(0).kind, Kind::driverOff);
    EXPECT_EQ(USBConnectHelp::after(2).kind, Kind::notFound);
    // The noun passed in goes into both messages and the notFound headline; the driverOff headline
    // doesn't use it.
    const USBConnectHelp notFound{Kind::notFound}, driverOff{Kind::driverOff};
    EXPECT_EQ(notFound.headline("laser"), "Tavren can't find the laser on USB");
    EXPECT_EQ(driverOff.headline("laser"), "Turn on Tavren's USB driver");
    EXPECT_EQ(notFound.message("laser"),
              "Tavren can't reach the laser over USB. Check that it's plugged in and switched on, and that Tavren is "
              "switched on in Settings › Apps › Tavren › Drivers. Then unplug the laser and plug it back in.");
    EXPECT_EQ(driverOff.message("machine"),
              "iPadOS keeps a new app's USB driver off. In Settings › Apps › Tavren › Drivers, switch on Tavren, then "
              "unplug the machine and plug it back in.");
}

} // namespace
