/*
 * Checks the card client from raw bytes upwards. The first tests cover how HTTP replies are framed
 * and parsed and how request heads and the multipart upload form are built. Next come the paths
 * and commands of each dialect and the reading of the boards' loosely formatted replies, listings
 * and sizes. The last tests run CardBoard on a ScriptedExchange that hands out prepared answers in
 * order and moves a fake clock, so that requests, time limits and log lines can be compared
 * exactly. Answers must be queued before the call that uses them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Card/CardBoard.h"
#include "QuarnCore/Card/CardHTTPMessage.h"
#include "QuarnCore/Card/CardListing.h"

using namespace quarn;

namespace {

// Returns the error that parsing these bytes throws. If nothing is thrown it records a failure and
// returns cancelled, which no caller here expects, so the comparison fails as well.
CardHTTPError wireErrorOf(std::string_view bytes) {
    try {
        CardHTTPWire::parse(bytes);
    } catch (const CardHTTPError& e) {
        return e;
    }
    ADD_FAILURE() << "no error for " << bytes;
    return CardHTTPError::cancelled();
}

// A megabyte of one-byte chunks was walked again from its start on every
// receive: 8.4 s. The scan resumes where the last whole chunk ended.
TEST(CardHTTPWire, AChunkedReplyReadInPiecesIsWalkedOnce) {
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk takes 6 bytes, a size line of 3 and one data byte with its line end, so the body
    // comes to 1,200,000 bytes.
    for (int i = 0; i < 200000; ++i) reply += "1\r\nx\r\n";
    // Where the zero chunk starts, which is also the end of the last data chunk.
    const std::size_t beforeEnd = reply.size();
    reply += "0\r\nX-Done: 1\r\n\r\n";
    CardHTTPWire::ReplyScan scan;
    std::size_t calls = 0;
    // Steps of 5 against chunks of 6 make the cuts fall at each position within a chunk, between
    // the two bytes of a line end too. The scan is carried from call to call, as a receiving
    // client would do.
    for (std::size_t cut = 0; cut < reply.size(); cut += 5) {
        ++calls;
        ASSERT_FALSE(CardHTTPWire::complete(std::string_view(reply).substr(0, cut), scan)) << cut;
        // Never behind the last whole chunk.
        if (cut >= beforeEnd) {
            // chunkAt counts from the start of the body, so bodyAt is added to get a position in
            // the reply. bodyAt has a value by now because the head was seen long ago.
            EXPECT_GE(scan.chunkAt + *scan.bodyAt, beforeEnd - 8);
        }
    }
    EXPECT_TRUE(CardHTTPWire::complete(reply, scan));
    EXPECT_GT(calls, 200000u);
    // A line that never ends is not chunked after all.
    std::string endless = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(5000, '1');
    // A size line of 5,000 digits is refused even once its line end arrives. The reply then has no
    // usable framing and is never complete by its bytes.
    EXPECT_FALSE(CardHTTPWire::complete(endless + "\r\n"));
    EXPECT_EQ(CardHTTPWire::chunkedEnd(std::string(5000, '1') + "\r\n"), std::nullopt);
}

// A reply is complete when its length is met or its zero chunk and trailers have ended. With
// neither header the bytes can't tell, so the answer stays false and the closing of the connection
// marks the end.
TEST(CardHTTPWire, CompleteAndParse) {
    struct Row {
        const char* name;
        std::string bytes;
        bool complete;
    };
    const Row rows[] = {
        {"no head end yet", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", false},
        {"length 0 completes at the head", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        {"length waits for the body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcd", false},
        {"length met", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde", true},
        {"header names in any case", "HTTP/1.1 200 OK\r\ncontent-LENGTH:  2 \r\n\r\nab", true},
        {"chunked until the zero chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false},
        {"chunked ends at the zero chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         true},
        // The bytes "0\r\n\r\n" inside a chunk's data are not the end.
        {"zero-chunk text inside data",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\nx0\r\n\r\ny\r\n", false},
        {"trailer lines before the end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\nX-Done: 1\r\n\r\n", true},
        {"neither: read to close", "HTTP/1.1 200 OK\r\nServer: esp\r\n\r\nlots of text", false},
    };
    for (const auto& r : rows) EXPECT_EQ(CardHTTPWire::complete(r.bytes), r.complete) << r.name;
    // Read as the client reads, a piece at a time: the same answers at every length.
    for (const auto& r : rows) {
        for (std::size_t piece : {1, 2, 3, 7}) {
            // A scan belongs to one growing reply, so each piece size starts with a fresh one.
            CardHTTPWire::ReplyScan scan;
            for (std::size_t cut = 0; cut <= r.bytes.size(); cut += piece) {
                const std::string_view seen = std::string_view(r.bytes).substr(0, cut);
                // The resumed scan has to agree with a scan from the start at each cut, not only
                // at the end.
                ASSERT_EQ(CardHTTPWire::complete(seen, scan), CardHTTPWire::complete(seen)) << r.name << " at " << cut;
            }
            // Steps of 2, 3 or 7 can pass over the full length, so the whole reply is asked about
            // once more.
            EXPECT_EQ(CardHTTPWire::complete(r.bytes, scan), r.complete) << r.name << " in pieces of " << piece;
        }
    }

    // The 7 bytes of the first chunk are x, 0, two line ends and y. Parsing has to go by the count
    // and not by the look of the data.
    const auto chunked = CardHTTPWire::parse(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\nx0\r\n\r\ny\r\n2\r\nab\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.body, "x0\r\n\r\nyab");
    EXPECT_EQ(chunked.status, 200);
    const auto longer = CardHTTPWire::parse("HTTP/1.0 404 Not Found\r\nContent-Length: 2\r\n\r\nabcdef");
    EXPECT_EQ(longer.status, 404);
    EXPECT_EQ(longer.statusLine, "HTTP/1.0 404 Not Found");
    EXPECT_EQ(longer.body, "abcdef"); // never cut to the length
    // Nothing received means that the connection was lost; anything that came without a proper
    // status line is a bad reply.
    EXPECT_EQ(wireErrorOf(""), CardHTTPError::connectionLost());
    EXPECT_EQ(wireErrorOf("OK"), CardHTTPError::badReply());
    EXPECT_EQ(wireErrorOf("OK\r\n\r\n"), CardHTTPError::badReply());
    EXPECT_EQ(wireErrorOf("HTTP/1.1 abc\r\n\r\n"), CardHTTPError::badReply());
    // Valid UTF-8 is kept, and the stray last byte becomes the replacement character U+FFFD.
    EXPECT_EQ((CardHTTPResponse{200, "", "caf\xC3\xA9 \xFF"}.text()), "caf\xC3\xA9 \xEF\xBF\xBD");
}

TEST(CardHTTPWire, RequestHeads) {
    CardRequest get;
    get.host = "192.168.4.1";
    get.port = 8080;
    get.path = "/upload?path=/";
    EXPECT_EQ(CardHTTPWire::requestHead(get),
              "GET /upload?path=/ HTTP/1.1\r\nHost: 192.168.4.1\r\nConnection: close\r\nAccept: */*\r\n\r\n");
    CardRequest post = get;
    // A POST states its length even with no body, while the GET above carries no length line.
    post.method = "POST";
    EXPECT_EQ(CardHTTPWire::requestHead(post), "POST /upload?path=/ HTTP/1.1\r\nHost: 192.168.4.1\r\nConnection: "
                                               "close\r\nAccept: */*\r\nContent-Length: 0\r\n\r\n");
    post.contentType = "text/plain";
    const std::string a = "ab", b = "cde";
    // The length is the sum over all body pieces, here 2 + 3 = 5.
    post.body = {a, b};
    EXPECT_EQ(CardHTTPWire::requestHead(post),
              "POST /upload?path=/ HTTP/1.1\r\nHost: 192.168.4.1\r\nConnection: close\r\nAccept: */*\r\nContent-Type: "
              "text/plain\r\nContent-Length: 5\r\n\r\n");
}

TEST(CardMultipart, LayoutAndBoundary) {
    // A fixed boundary makes the layout comparable. The order is the folder, then the size in a
    // field named after the file with an S added, then the file itself, so the size precedes the
    // content.
    const CardMultipart m("job 1.nc", 10, "B");
    EXPECT_EQ(m.head, "--B\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\n/\r\n--B\r\nContent-Disposition: "
                      "form-data; name=\"/job 1.ncS\"\r\n\r\n10\r\n--B\r\nContent-Disposition: form-data; "
                      "name=\"myfile[]\"; filename=\"/job 1.nc\"\r\nContent-Type: application/octet-stream\r\n\r\n");
    EXPECT_EQ(m.tail, "\r\n--B--\r\n");
    EXPECT_EQ(m.contentType(), "multipart/form-data; boundary=B");
    // An empty file leaves just the head and the tail, and the length has to cover both.
    const CardMultipart empty("e.nc", 0, "B");
    EXPECT_EQ(empty.contentLength(), static_cast<std::int64_t>(empty.head.size() + empty.tail.size()));
    const std::string b1 = CardMultipart::makeBoundary(), b2 = CardMultipart::makeBoundary();
    // 18 characters of fixed prefix plus 16 hexadecimal digits. The constant length means that
    // heads for the same file name and size are equally long.
    EXPECT_EQ(b1.size(), 34u);
    EXPECT_EQ(b1.rfind("----TavrenBoundary", 0), 0u);
    EXPECT_EQ(b1.substr(18).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(b1, b2);
}

// Python's own e-mail parser, which knows nothing of ours, reads the form.
TEST(CardMultipart, PythonReadsTheForm) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    const ScratchFolder scratch("quarn-card-form");
    const std::string dir = scratch.path().string();
    for (const std::string name : {"job.nc", "my job.nc", "empty.nc"}) {
        SCOPED_TRACE(name);
        // The length is given because a zero byte would otherwise end the text: 7 + 16 + 2 + 2 =
        // 27. The line starting with two dashes looks like a boundary without being one.
        const std::string content = name == "empty.nc" ? "" : std::string("G1 X1\r\n--not a boundary\r\n\x00\xff", 27);
        const CardMultipart m(name, static_cast<std::int64_t>(content.size()), CardMultipart::makeBoundary());
        const std::string bodyPath = dir + "/card-form.bin", contentPath = dir + "/card-content.bin";
        // The unnamed stream is closed at the end of the statement, so the file is fully written
        // before Python opens it.
        std::ofstream(bodyPath, std::ios::binary) << m.head << content << m.tail;
        std::ofstream(contentPath, std::ios::binary) << content;
        // The parser expects a message with headers, so the script puts the Content-Type line and
        // a blank line before the body. Its arguments are the body file, the content type, the
        // size and the content file.
        const std::string script =
            "import sys, email, email.policy\n"
            "body = open(sys.argv[1], 'rb').read()\n"
            "msg = email.message_from_bytes(b'Content-Type: ' + sys.argv[2].encode() + b'\\r\\n\\r\\n' + body, "
            "policy=email.policy.HTTP)\n"
            "parts = list(msg.iter_parts())\n"
            "fields = [(p.get_param('name', header='content-disposition'), p.get_filename()) for p in parts]\n"
            "print(repr(fields))\n"
            "print(parts[0].get_payload(decode=True) == b'/', parts[1].get_payload(decode=True) == sys.argv[3].encode(),"
            " parts[2].get_payload(decode=True) == open(sys.argv[4], 'rb').read(), len(parts))\n";
        std::ofstream(dir + "/card-form.py") << script;
        // The content type holds a semicolon and a space and needs its quotes in the shell.
        // Python's error output is merged in, so a traceback shows up in the failed comparison.
        const std::string command = "/usr/bin/python3 " + dir + "/card-form.py " + bodyPath + " '" + m.contentType() +
                                    "' " + std::to_string(content.size()) + " " + contentPath + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
        // The two plain fields have no file name, so None is expected for them.
        EXPECT_EQ(out, "[('path', None), ('/" + name + "S', None), ('myfile[]', '/" + name + "')]\nTrue True True 3\n");
    }
}

TEST(CardProtocol, PathsAndDialects) {
    EXPECT_EQ(CardProtocol::encode("[ESP200]"), "%5BESP200%5D");
    EXPECT_EQ(CardProtocol::encode("?"), "%3F");
    // A slash is encoded as well, since the text goes into a query value or a single path step.
    EXPECT_EQ(CardProtocol::encode("a b/c-_.!~*'()"), "a%20b%2Fc-_.!~*'()");
    // Text is encoded byte by byte, so one two-byte UTF-8 character gives two escapes.
    EXPECT_EQ(CardProtocol::encode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(CardProtocol::commandPath("[ESP220]/my job.nc"), "/command?commandText=%5BESP220%5D%2Fmy%20job.nc");
    EXPECT_EQ(CardProtocol::deletePath("a b.nc"), "/upload?path=/&action=delete&filename=a%20b.nc");
    EXPECT_EQ(CardProtocol::uploadFileName("a b.nc"), "/a b.nc");
    EXPECT_EQ(CardProtocol::sizeField("a.nc"), "/a.ncS");
    EXPECT_EQ(CardDialects::streamRunCommand("a b.nc"), "$F=/a b.nc");

    struct Row {
        std::optional<ControllerFirmware> firmware;
        CardDialect dialect;
        const char* readPath;
    };
    // Unknown firmware and plain grbl both fall back to the mks dialect, the one that reads under
    // /SD/ in capitals.
    const Row rows[] = {
        {std::nullopt, CardDialect::mks, "/SD/a%20b.nc"},
        {ControllerFirmware::grbl, CardDialect::mks, "/SD/a%20b.nc"},
        {ControllerFirmware::fluidNC, CardDialect::fluidNC, "/sd/a%20b.nc"},
        {ControllerFirmware::grblHAL, CardDialect::grblHAL, "/sd/a%20b.nc"},
    };
    for (const auto& r : rows) {
        const CardDialect d = CardDialects::fromFirmware(r.firmware);
        EXPECT_EQ(d, r.dialect);
        EXPECT_EQ(CardDialects::readPath(d, "a b.nc"), r.readPath);
        // The raw value has to lead back to the same dialect.
        EXPECT_EQ(CardDialects::fromRaw(CardDialects::rawValue(d)), d);
    }
    // Raw values must match exactly; this spelling gives no dialect.
    EXPECT_FALSE(CardDialects::fromRaw("FluidNC"));
    EXPECT_TRUE(CardDialects::runsOverStream(CardDialect::grblHAL));
    EXPECT_TRUE(CardDialects::runReplyComesAtEnd(CardDialect::fluidNC));
    EXPECT_FALSE(CardDialects::runReplyComesAtEnd(CardDialect::mks));
}

// Case is ignored and the negative phrases win: "SD card not present" contains "present" and still
// means absent. A reply that says nothing about the card is unknown and not absent.
TEST(CardPresence, Phrases) {
    const std::pair<const char*, CardPresence> rows[] = {
        {"No SD card", CardPresence::absent},
        {"SD card detected", CardPresence::present},
        {"SD card not present", CardPresence::absent},
        {"card NOT DETECTED", CardPresence::absent},
        {"busy", CardPresence::present},
        {"SD card OK", CardPresence::present},
        {"", CardPresence::unknown},
        {"ok", CardPresence::unknown},
    };
    for (const auto& [reply, presence] : rows) EXPECT_EQ(CardPresences::parse(reply), presence) << reply;
}

TEST(CardListing, Shapes) {
    const char* mixed = R"({"files":[{"name":"job.nc","size":"1.2 MB"},{"name":"logs","size":"-1"}],
        "total":"3.7 GB","used":"1.2 MB","occupation":"1%"})";
    const auto l = CardListing::parse(mixed);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->files.size(), 2u);
    // 1.2 * 1,048,576 = 1,258,291.2, rounded to whole bytes. The board's own text is kept beside
    // the number.
    EXPECT_EQ(l->files[0], (CardListing::File{"job.nc", 1258291, "1.2 MB", false}));
    // A size of -1 marks a folder, which has no size in bytes.
    EXPECT_EQ(l->files[1], (CardListing::File{"logs", std::nullopt, "-1", true}));
    // 3.7 * 1,073,741,824 = 3,972,844,748.8, which rounds up; cutting off the fraction would give
    // one byte less.
    EXPECT_EQ(l->totalBytes, 3972844749);
    EXPECT_EQ(l->usedBytes, 1258291);
    EXPECT_EQ(l->occupation, 1.0);
    EXPECT_EQ(l->freeBytes(), 3972844749 - 1258291);

    std::string upper = mixed;
    // Replaces the first match, which is the key, so only its capital letter differs and both
    // texts must parse to equal listings.
    upper.replace(upper.find("files"), 5, "Files");
    EXPECT_EQ(CardListing::parse(upper), l);

    // FluidNC lists sizes as numbers with -1 for folders and card figures as texts.
    const auto fluid = CardListing::parse(
        R"({"files":[{"name":"a.nc","shortname":"a.nc","size":"1205863","datetime":""},{"name":"dir","size":"-1"},
        {"name":"b.nc","size":1234}],"path":"/","total":"3.71 GB","used":"0.00 B","occupation":"0","status":"Ok"})");
    ASSERT_TRUE(fluid);
    EXPECT_EQ(fluid->files[0].size, 1205863);
    EXPECT_TRUE(fluid->files[1].isFolder);
    // A size sent as a JSON number still gets a text.
    EXPECT_EQ(fluid->files[2].sizeText, "1234");
    EXPECT_EQ(fluid->usedBytes, 0);

    EXPECT_EQ(CardListing::parse(R"({"free":1000})")->freeBytes(), 1000);
    EXPECT_TRUE(CardListing::parse(R"({"free":1000})")->files.empty());
    // A percentage alone says nothing about bytes and names no files, so it isn't accepted as a
    // listing, while a free figure alone is.
    EXPECT_FALSE(CardListing::parse(R"({"occupation":5})"));
    // With no used figure, the free space comes from the percentage: 1,000 less 25% is 750.
    EXPECT_EQ(CardListing::parse(R"({"total":1000,"occupation":"25 %"})")->freeBytes(), 750);
    // More used than there is in total gives 0 and not a negative amount.
    EXPECT_EQ(CardListing::parse(R"({"total":1000,"used":2000})")->freeBytes(), 0);
    EXPECT_FALSE(CardListing::parse("not json"));
    EXPECT_FALSE(CardListing::parse("[1,2]"));
    EXPECT_FALSE(CardListing::parse("\"text\""));

    // A bare array of entries is accepted too. The entry with an empty name is dropped, which
    // leaves 5 of 6, and a folder's size is ignored.
    const auto entries = CardListing::parse(
        R"([{"name":"d","dir":true,"size":5},{"name":"e","type":"Directory"},{"name":"","size":1},
            {"name":"/job.nc","size":"5"},{"name":"sd/job.nc","size":"6"},{"name":"job.nc","isDir":true}])");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->files.size(), 5u);
    EXPECT_TRUE(entries->files[0].isFolder);
    EXPECT_FALSE(entries->files[0].size);
    EXPECT_TRUE(entries->files[1].isFolder);
    ASSERT_TRUE(entries->file("job.nc"));
    // The lookup compares base names, so the leading slash doesn't matter, and here it returns the
    // first entry that fits.
    EXPECT_EQ(entries->file("job.nc")->name, "/job.nc");
    // A trailing slash is dropped before the last part is taken, but a lone slash stays as it is
    // and doesn't become empty.
    for (auto [name, base] : {std::pair{"/", "/"}, {"sd/x/", "x"}, {"a", "a"}}) {
        CardListing::File f;
        f.name = name;
        EXPECT_EQ(f.baseName(), base);
    }
}

TEST(CardSize, TextParseAndMatch) {
    EXPECT_EQ(CardSize::text(0), "0 KB");
    // KB round to the nearest whole number, so 511 gives 0 and 512 gives 1.
    EXPECT_EQ(CardSize::text(511), "0 KB");
    EXPECT_EQ(CardSize::text(512), "1 KB");
    // The unit is chosen from the bytes before rounding, so one byte below a megabyte still reads
    // 1024 KB.
    EXPECT_EQ(CardSize::text(1048575), "1024 KB");
    EXPECT_EQ(CardSize::text(1048576), "1.0 MB");
    EXPECT_EQ(CardSize::text(1073741824), "1.0 GB");
    EXPECT_EQ(CardSize::text(-5), "0 KB");

    // The number of decimals is kept because it sets how exact a listed size is when sizes are
    // compared.
    const auto kb = CardSize::parse(std::string_view("1.5 kb"));
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->bytes, 1536);
    EXPECT_EQ(kb->decimals, 1);
    // A comma, a sign, a gap inside the number, an unfinished exponent and the words inf and nan
    // are all refused, though common number parsers accept some of them.
    for (const char* bad : {"KB", "1,5 MB", "-2 MB", "", "  ", "1 .5", "inf", "nan MB", "1e"})
        EXPECT_FALSE(CardSize::parse(std::string_view(bad))) << bad;
    const auto plain = CardSize::parse(std::string_view("1234"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->unit, 1);
    EXPECT_EQ(plain->bytes, 1234);
    // The literal is split because the hexadecimal escape would otherwise take the 2 as a further
    // digit. The bytes before it are a non-breaking space, which is trimmed like an ordinary one.
    EXPECT_EQ(CardSize::parse(std::string_view("\xC2\xA0" "2 B\t"))->bytes, 2);

    const Json shown = "1.2 MB";
    // One decimal allows half a tenth of a megabyte either way, from 1.15 MB (1,205,862.4 bytes)
    // to 1.25 MB (1,310,720). The four sizes sit on both sides of those limits.
    for (auto [bytes, match] : {std::pair{1205863, true}, {1310720, true}, {1205862, false}, {1310721, false}})
        EXPECT_EQ(CardSize::matches(shown, bytes), match) << bytes;
    // A size given as a number has to match to the byte.
    EXPECT_TRUE(CardSize::matches(Json(1234), 1234));
    EXPECT_FALSE(CardSize::matches(Json(1234), 1235));
    EXPECT_FALSE(CardSize::matches(Json(""), 0));
    // Without decimals the allowance is half a megabyte, so 1.5 MB is the last size that fits.
    EXPECT_TRUE(CardSize::matches(Json("1 MB"), 1572864));
    EXPECT_FALSE(CardSize::matches(Json("1 MB"), 1572865));
    // A missing size matches nothing, not even an empty file.
    EXPECT_FALSE(CardSize::matches(Json(nullptr), 0));
}

// A scripted board: each request gets the next answer, or throws its error.
class ScriptedExchange : public CardExchange {
  public:
    // Either the error or the response must be set: with no error, the response is read without a
    // check.
    struct Answer {
        std::optional<CardHTTPResponse> response;
        std::optional<CardHTTPError> error;
        std::vector<std::int64_t> delivered; // progress reports the client makes
    };
    std::deque<Answer> answers;
    std::vector<CardRequest> requests;
    std::vector<std::string> contentTypes;
    // Points at the owner's clock, and each request moves it on by takes. Log lines then show
    // exact durations with no real waiting.
    double* clock = nullptr;
    double takes = 0;

    // The request is recorded and the clock moved before anything can throw, so failed requests
    // can be inspected and have a duration. Running out of answers counts as a lost connection,
    // which makes an unexpected extra request visible.
    CardHTTPResponse perform(const CardRequest& r) override {
        requests.push_back(r);
        if (clock) *clock += takes;
        if (answers.empty()) throw CardHTTPError::connectionLost();
        Answer a = answers.front();
        answers.pop_front();
        // Progress is reported before the outcome, so a failing answer can still report bytes
        // first. Requests without a progress function are allowed.
        for (auto d : a.delivered)
            if (r.progress) r.progress(d);
        if (a.error) throw *a.error;
        return *a.response;
    }
};

CardHTTPResponse ok(std::string body, int status = 200, std::string line = "HTTP/1.1 200 OK") {
    return {status, std::move(line), std::move(body)};
}

ScriptedExchange::Answer answer(CardHTTPResponse r, std::vector<std::int64_t> delivered = {}) {
    return {std::move(r), std::nullopt, std::move(delivered)};
}

ScriptedExchange::Answer failure(CardHTTPError e) { return {std::nullopt, std::move(e), {}}; }

// Builds boards that share one exchange, log and clock. They hold pointers into the rig, so the
// rig must stay in place and outlive them.
struct BoardRig {
    std::shared_ptr<ScriptedExchange> exchange = std::make_shared<ScriptedExchange>();
    std::vector<std::string> log;
    double now = 0;
    CardBoard board(CardDialect dialect = CardDialect::mks) {
        exchange->clock = &now;
        return CardBoard{"10.0.0.7", 80, "laser", dialect, [this](const std::string& l) { log.push_back(l); },
                         exchange, [this] { return now; }};
    }
};

TEST(CardBoard, RequestsAndLogLines) {
    BoardRig rig;
    rig.exchange->takes = 0.5;
    const CardBoard board = rig.board();

    rig.exchange->answers.push_back(answer(ok("SD card detected\r\n")));
    EXPECT_EQ(board.presence(), CardPresence::present);
    EXPECT_EQ(rig.exchange->requests.back().path, "/command?commandText=%5BESP200%5D");
    EXPECT_EQ(rig.exchange->requests.back().timeout, 8);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"HTTP > GET /command?commandText=%5BESP200%5D",
                                                 "HTTP < HTTP/1.1 200 OK in 0.50 s: SD card detected"}));

    rig.log.clear();
    rig.exchange->answers.push_back(failure(CardHTTPError::timedOut()));
    // A failed request becomes an unknown presence and doesn't reach the caller as an error, but
    // it is still logged.
    EXPECT_EQ(board.presence(), CardPresence::unknown);
    EXPECT_EQ(rig.log.back(), "HTTP ! GET /command?commandText=%5BESP200%5D: it timed out after 0.50 s");

    rig.log.clear();
    rig.exchange->answers.push_back(answer(ok("x", 404, "HTTP/1.1 404 Not Found")));
    try {
        // An error status throws after the reply has been logged, so the log keeps what the board
        // said.
        board.remove("a b.nc");
        ADD_FAILURE();
    } catch (const CardHTTPError& e) {
        EXPECT_EQ(e, CardHTTPError::status(404));
    }
    EXPECT_EQ(rig.log.back(), "HTTP < HTTP/1.1 404 Not Found in 0.50 s: x");

    // The line end is trimmed first, then the 301 characters are cut to 300 and an ellipsis is
    // added.
    rig.exchange->answers.push_back(answer(ok(std::string(301, 'a') + "\r\n")));
    board.command("$I");
    EXPECT_EQ(rig.log.back(), "HTTP < HTTP/1.1 200 OK in 0.50 s: " + std::string(300, 'a') + "\u2026");
    rig.exchange->answers.push_back(answer(ok(" \r\n ")));
    board.command("$I");
    EXPECT_EQ(rig.log.back(), "HTTP < HTTP/1.1 200 OK in 0.50 s (empty)");

    rig.exchange->answers.push_back(answer(ok("G1 X1\n")));
    // A file's content stays out of the log, which gives only its byte count. The expected size
    // also limits the reply: 6 bytes plus 65,536 to spare.
    EXPECT_EQ(board.read("a b.nc", {}, 6), "G1 X1\n");
    EXPECT_EQ(rig.exchange->requests.back().path, "/SD/a%20b.nc");
    EXPECT_EQ(rig.exchange->requests.back().timeout, 30);
    EXPECT_EQ(rig.exchange->requests.back().replyLimit, 6u + 65536u);
    EXPECT_EQ(rig.log.back(), "HTTP < HTTP/1.1 200 OK in 0.50 s (6 bytes)");

    // A web page in place of a listing is an error, not an empty card.
    rig.exchange->answers.push_back(answer(ok("<html>")));
    EXPECT_THROW(board.listing(), CardHTTPError);

    // 401 and 403 give advice instead of a bare status number, with the caller's word for the
    // machine put in.
    EXPECT_EQ(CardHTTPError::status(401).reason("board"),
              "the board asks for a web login, which Tavren doesn't use; switch it off in the board's settings or "
              "stream the job instead");
    EXPECT_EQ(CardHTTPError::status(403).reason("laser").rfind("the laser asks for a web login", 0), 0u);
}

TEST(CardBoard, UploadAndStart) {
    BoardRig rig;
    const CardBoard board = rig.board();
    const std::string job = "G1 X1\n";
    // Built with the same name and size as the upload below, so its head is equally long even
    // though the random boundary differs.
    const CardMultipart sample("j.nc", 6, CardMultipart::makeBoundary());
    const auto head = static_cast<std::int64_t>(sample.head.size());
    rig.exchange->answers.push_back(answer(ok("{}"), {0, head - 1, head + 2, head + 6, head + 20}));
    std::vector<std::int64_t> seen;
    board.upload("j.nc", job, {}, [&](std::int64_t n) { seen.push_back(n); });
    // The exchange counts the bytes of the whole form, while the caller sees bytes of the job. The
    // head is subtracted and the result is held between 0 and 6: head - 1 gives 0, head + 2 gives
    // 2 and head + 20 gives 6.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 0, 2, 6, 6}));
    const CardRequest& up = rig.exchange->requests.back();
    EXPECT_EQ(up.method, "POST");
    EXPECT_EQ(up.path, "/upload");
    EXPECT_EQ(up.timeout, 30);
    EXPECT_EQ(up.replyTimeout, 90);
    // Head, job and tail are sent as separate pieces.
    ASSERT_EQ(up.body.size(), 3u);
    EXPECT_EQ(up.body[1], job);
    EXPECT_EQ(rig.log.front(), "HTTP > POST /upload (" + std::to_string(up.total()) + " bytes)");

    rig.log.clear();
    rig.exchange->answers.push_back(answer(ok("<Idle>")));
    // An empty job still sends its form. The reply isn't a listing and no progress function is
    // given, and neither makes the upload fail.
    board.upload("e.nc", "", {}, {});
    EXPECT_GT(rig.exchange->requests.back().total(), 0);
    EXPECT_NE(rig.log.front().find(" bytes)"), std::string::npos);

    // The run: a status query, then the run command; FluidNC answers only at the end.
    for (CardDialect d : {CardDialect::fluidNC, CardDialect::mks, CardDialect::grblHAL}) {
        SCOPED_TRACE(CardDialects::rawValue(d));
        BoardRig r;
        const CardBoard b = r.board(d);
        r.exchange->answers.push_back(answer(ok("<Idle>")));
        // The status query succeeds and only the run command times out, which fluidNC alone
        // tolerates.
        r.exchange->answers.push_back(failure(CardHTTPError::timedOut()));
        if (d == CardDialect::fluidNC) {
            EXPECT_NO_THROW(b.start("my job.nc"));
            EXPECT_EQ(r.log.back(), "Card: no reply to the run command yet (FluidNC answers when the file ends); the "
                                    "status shows whether it started");
        } else {
            EXPECT_THROW(b.start("my job.nc"), CardHTTPError);
        }
        ASSERT_EQ(r.exchange->requests.size(), 2u);
        EXPECT_EQ(r.exchange->requests[0].path, "/command?commandText=%3F");
        EXPECT_EQ(r.exchange->requests[1].path, "/command?commandText=%5BESP220%5D%2Fmy%20job.nc");
    }
    BoardRig failing;
    // Here the status query itself fails. The tolerance for fluidNC doesn't reach that far, so the
    // error is thrown and the run command is never sent.
    failing.exchange->answers.push_back(failure(CardHTTPError::unreachable("10.0.0.7")));
    EXPECT_THROW(failing.board(CardDialect::fluidNC).start("a.nc"), CardHTTPError);
    EXPECT_EQ(failing.exchange->requests.size(), 1u);
}

} // namespace

namespace {

// A board made without a log function still answers.
TEST(CardBoard, NoLogFunction) {
    auto exchange = std::make_shared<ScriptedExchange>();
    exchange->answers.push_back(answer(ok("SD card detected")));
    // The clock at the end is left empty as well, so neither function may be called without a
    // check.
    const CardBoard board{"10.0.0.7", 80, "laser", CardDialect::mks, {}, exchange, {}};
    EXPECT_EQ(board.presence(), CardPresence::present);
}

} // namespace
