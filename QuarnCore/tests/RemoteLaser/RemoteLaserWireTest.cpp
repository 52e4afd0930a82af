/*
 * Pins the exact bytes of the messages that RemoteLaser builds for the relay, and how it reads
 * typed addresses and job states. The tests share no state. The last one writes a file of messages
 * and has a Python script parse and re-encode them, so a mistake made alike in our writer and
 * reader would still show.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/RemoteLaser/RemoteLaser.h"

using namespace quarn;

namespace {

TEST(RemoteLaserWire, TypedAddresses) {
    using A = RemoteLaser::Address;
    // Surrounding blanks are trimmed, and 23230 is the port when none is split off. A port is
    // taken only after a single colon and only if it is a valid number: fe80::1 stays whole, and
    // so does pi:70000, as ports end at 65535. A port without a host gives nothing.
    const std::pair<const char*, std::optional<A>> rows[] = {
        {"pi.local", A{"pi.local", 23230}},
        {"192.168.1.7", A{"192.168.1.7", 23230}},
        {"192.168.1.7:4000", A{"192.168.1.7", 4000}},
        {"  \tpi:4000 ", A{"pi", 4000}},
        {"fe80::1", A{"fe80::1", 23230}},
        {"[fe80::1]:4000", A{"[fe80::1]:4000", 23230}},
        {"pi:", A{"pi:", 23230}},
        {"pi:abc", A{"pi:abc", 23230}},
        {"pi:70000", A{"pi:70000", 23230}},
        {":4000", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [typed, expected] : rows) EXPECT_EQ(RemoteLaser::address(typed), expected) << typed;
}

TEST(RemoteLaserWire, JobStatesAndRealtimeBytes) {
    // Paired by index with the states below, so both lists must keep the same order.
    const json::Json words[] = {"none", "running", "paused", "heldOnError", "stopping"};
    const GrblJobState states[] = {GrblJobState::none, GrblJobState::running, GrblJobState::paused,
                                   GrblJobState::heldOnError, GrblJobState::stopping};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(RemoteLaser::jobState(&words[i]), states[i]);
    // Matching is case-sensitive, and a number or a JSON null is refused rather than mapped to
    // none.
    const json::Json odd[] = {"Running", 3, nullptr};
    for (const auto& o : odd) EXPECT_FALSE(RemoteLaser::jobState(&o));
    EXPECT_FALSE(RemoteLaser::jobState(nullptr));

    using R = Grbl::Realtime;
    // The flag says whether nextWave has the command at all. It has only the four bytes below 128;
    // the grbl11 flavour has all twelve.
    const std::tuple<R, int, bool> bytes[] = {
        {R::status, 63, true},         {R::feedHold, 33, true},       {R::cycleStart, 126, true},
        {R::softReset, 24, true},      {R::jogCancel, 133, false},    {R::feedReset, 144, false},
        {R::feedPlus, 145, false},     {R::feedMinus, 146, false},    {R::spindleReset, 153, false},
        {R::spindlePlus, 154, false},  {R::spindleMinus, 155, false}, {R::toolChangeAck, 163, false},
    };
    for (const auto& [r, byte, nextWave] : bytes) {
        EXPECT_EQ(RemoteLaser::realtimeByte(r, GrblFlavor::grbl11), byte);
        EXPECT_EQ(RemoteLaser::realtimeByte(r, GrblFlavor::nextWave).has_value(), nextWave) << byte;
    }
}

TEST(RemoteLaserWire, MessagesAreCompactLines) {
    EXPECT_EQ(RemoteLaser::send("$$"), "{\"cmd\":\"send\",\"line\":\"$$\"}\n");
    // A newline inside the text must be escaped, because a raw one would end the message early for
    // a reader that splits on lines.
    EXPECT_EQ(RemoteLaser::send("a\"b\\c\nd\x01"), "{\"cmd\":\"send\",\"line\":\"a\\\"b\\\\c\\nd\\u0001\"}\n");
    // Text that isn't valid UTF-8 yields no message, so callers must check the result before
    // sending.
    EXPECT_FALSE(RemoteLaser::send("bad \xFF byte"));
    EXPECT_FALSE(RemoteLaser::send("\xED\xA0\x80")); // a lone surrogate
    EXPECT_EQ(RemoteLaser::realtime(133), "{\"cmd\":\"realtime\",\"byte\":133}\n");
    EXPECT_EQ(RemoteLaser::command("pause"), "{\"cmd\":\"pause\"}\n");
    EXPECT_EQ(RemoteLaser::job("Sign", {"G0 X1", "M5"}),
              "{\"cmd\":\"job\",\"name\":\"Sign\",\"lines\":[\"G0 X1\",\"M5\"]}\n");
    EXPECT_EQ(RemoteLaser::job("x", {}), "{\"cmd\":\"job\",\"name\":\"x\",\"lines\":[]}\n");
    // One bad line refuses the whole job, even though the line before it is fine.
    EXPECT_FALSE(RemoteLaser::job("x", {"ok", "\xC0\xAF"})); // an over-long encoding
}

// Python's strict JSON reader, which shares nothing with ours, reads every message back.
TEST(RemoteLaserWire, PythonReadsEveryMessage) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    const ScratchFolder scratch("quarn-relay");
    const std::string dir = scratch.path().string();
    const std::string path = dir + "/relay-messages.jsonl";
    {
        // The enclosing block closes the stream, which flushes the messages to disk before Python
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out << *RemoteLaser::send("G1 X1 ; caf\xC3\xA9 \xF0\x9F\x94\xA5 \"q\" \\ \x1F\t\r\n");
        out << RemoteLaser::realtime(24) << RemoteLaser::jog(1.5, -0.25, 0, 1500) << RemoteLaser::command("stop");
        out << *RemoteLaser::job("Sch\xC3\xB6n", {"G0 X0", "", "\x7F", "(\xE2\x80\xA6)"});
    }
    const std::string script = dir + "/relay-read.py";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it runs. Its assert re-encodes each message compactly and compares bytes, which catches
    // stray spaces and needless escapes.
    std::ofstream(script) << "import json, sys\n"
                             "for raw in open(sys.argv[1], 'rb').read().split(b'\\n')[:-1]:\n"
                             "    obj = json.loads(raw.decode('utf-8'), strict=True)\n"
                             "    assert json.dumps(obj, separators=(',', ':'), ensure_ascii=False).encode() == raw, raw\n"
                             "    print(json.dumps(obj, sort_keys=True, ensure_ascii=True))\n";
    // Joining stderr to the pipe puts a Python traceback into the compared text, where a failure
    // shows it.
    std::FILE* pipe = ::popen(("/usr/bin/python3 " + script + " " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string got;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) got += buffer;
    ::pclose(pipe);
    // Keys appear sorted because the script prints them so; the order on the wire differs.
    EXPECT_EQ(got,
              "{\"cmd\": \"send\", \"line\": \"G1 X1 ; caf\\u00e9 \\ud83d\\udd25 \\\"q\\\" \\\\ \\u001f\\t\\r\\n\"}\n"
              "{\"byte\": 24, \"cmd\": \"realtime\"}\n"
              "{\"cmd\": \"jog\", \"dx\": 1.5, \"dy\": -0.25, \"dz\": 0.0, \"feed\": 1500.0}\n"
              "{\"cmd\": \"stop\"}\n"
              "{\"cmd\": \"job\", \"lines\": [\"G0 X0\", \"\", \"\\u007f\", \"(\\u2026)\"], \"name\": \"Sch\\u00f6n\"}\n");
}

} // namespace
