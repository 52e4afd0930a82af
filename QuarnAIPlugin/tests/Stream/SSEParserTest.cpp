/*
 * Feeds server-sent event text to SSEParser and compares the events that come out with those
 * expected. A table of small bodies runs through a parameterised suite twice, whole and byte by
 * byte, and a longer body is cut at random places. The helpers keep the events returned by feed()
 * apart from those returned by finish(), because when an event appears is part of what is tested.
 * The last tests cover reuse after finish() and the size cap.
 */
#include <gtest/gtest.h>

#include <random>

#include "QuarnAIPlugin/Stream/SSEParser.h"
#include "QuarnCore/AI/ServiceError.h"

namespace quarn {

// GoogleTest finds this by argument-dependent lookup in the event's own namespace, so it stays
// outside the unnamed one below. It tells a missing name from an empty one, which would otherwise
// look alike in a failure message.
void PrintTo(const SSEEvent& e, std::ostream* os) {
    *os << (e.event ? "event \"" + *e.event + "\" " : std::string("no name ")) << "data \"" << e.data << '"';
}

namespace {

// An empty name passed here is still a present name, unlike unnamed(), which leaves the optional
// empty. "event:" followed by data must give the first form.
SSEEvent named(std::string name, std::string data) {
    return SSEEvent{std::move(name), std::move(data)};
}
SSEEvent unnamed(std::string data) {
    return SSEEvent{std::nullopt, std::move(data)};
}

// An event belongs in fromFinish when its closing blank line never came, as with "data: tail".
struct ParsedBody {
    std::vector<SSEEvent> fromFeed;
    std::vector<SSEEvent> fromFinish;
};

// Cuts are byte offsets into the whole body and must not descend, since cut - from is unsigned.
// For "data: x\n\n" with the cut 3, the parser gets "dat" and then "a: x\n\n". No cuts means one
// feed of everything.
ParsedBody parseInPieces(std::string_view body, const std::vector<std::size_t>& cuts) {
    SSEParser parser;
    ParsedBody out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        for (auto& e : parser.feed(body.substr(from, cut - from)))
            out.fromFeed.push_back(std::move(e));
        from = cut;
    }
    // The rest behind the last cut. It has to be fed before finish(), which would otherwise close
    // the body early.
    for (auto& e : parser.feed(body.substr(from)))
        out.fromFeed.push_back(std::move(e));
    out.fromFinish = parser.finish();
    return out;
}

// Joins both lists in arrival order, for checks where the moment an event came out doesn't matter.
std::vector<SSEEvent> allEvents(const ParsedBody& parsed) {
    auto all = parsed.fromFeed;
    all.insert(all.end(), parsed.fromFinish.begin(), parsed.fromFinish.end());
    return all;
}

struct SSECase {
    const char* name;
    std::string body;
    std::vector<SSEEvent> fromFeed;
    std::vector<SSEEvent> fromFinish;
};

// A function-local static is built on the first call, so the table is ready when the suite below
// asks for it during start-up. Each row gives the body, then the events due from feed(), then
// those due from finish().
const std::vector<SSECase>& sseCases() {
    static const std::vector<SSECase> cases = {
        {"OneDataLine", "data: {\"a\":[1,2]}\n\n", {unnamed("{\"a\":[1,2]}")}, {}},
        {"NameAndData", "event: delta\ndata: x\n\n", {named("delta", "x")}, {}},
        {"TwoDataLinesJoined", "data: a\ndata: b\n\n", {unnamed("a\nb")}, {}},
        {"BareDataLine", "data\n\n", {unnamed("")}, {}},
        {"DataWithNothingAfterTheColon", "data:\n\n", {unnamed("")}, {}},
        {"NameAloneIsForgotten", "event: lost\n\ndata: x\n\n", {unnamed("x")}, {}},
        {"CommentGivesNothing", ": keep-alive\n\n", {}, {}},
        {"CrLfLikeLf", "event: e\r\ndata: a\r\ndata: b\r\n\r\n", {named("e", "a\nb")}, {}},
        // At the end the CR meets the added line feed, so it is dropped there.
        {"LoneCarriageReturnEndsNoLine", "data: a\r", {}, {unnamed("a")}},
        {"CarriageReturnInsideTheTextStays", "data: a\rb\n\n", {unnamed("a\rb")}, {}},
        {"IdAndRetryIgnored", "data: a\nid: 7\nretry: 10\ndata: b\n\n", {unnamed("a\nb")}, {}},
        {"LastLineWithoutLineFeed", "data: tail", {}, {unnamed("tail")}},
        {"LastLineWithoutBlankLine", "data: tail\n", {}, {unnamed("tail")}},
        {"LastNameWithoutData", "data: x\n\nevent: end\n", {unnamed("x")}, {}},
        {"EmptyNameIsPresent", "event:\ndata: x\n\n", {named("", "x")}, {}},
        {"LaterNameReplacesEarlier", "event: a\nevent: b\ndata: x\n\n", {named("b", "x")}, {}},
        {"OneSpaceDropped", "data:x\ndata:  y\n\n", {unnamed("x\n y")}, {}},
        {"FieldNamesAreCaseSensitive", "Data: x\nEVENT: y\ndata: z\n\n", {unnamed("z")}, {}},
        {"BareEventLineIgnored", "event: keep\nevent\ndata: x\n\n", {named("keep", "x")}, {}},
        {"ColonInsideTheValue", "data: a: b\n\n", {unnamed("a: b")}, {}},
        {"BlankLinesAloneGiveNothing", "\n\n\r\n", {}, {}},
        {"ByteOrderMarkStaysInTheFieldName",
         "\xEF\xBB\xBF"
         "data: x\n\ndata: y\n\n",
         {unnamed("y")},
         {}},
        {"BadUtf8Replaced", "data: a\xE2\x82\n\n", {unnamed("a\xEF\xBF\xBD")}, {}},
        {"EachBadSubpartReplaced",
         "data: \xC0\xAF|\xED\xA0\x80|\xF0\x9F\x98\n\n",
         {unnamed("\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD")},
         {}},
        {"EventsInOrder",
         "data: 1\n\nevent: two\ndata: 2\n\ndata: 3\n",
         {unnamed("1"), named("two", "2")},
         {unnamed("3")}},
    };
    return cases;
}

class SSEParserCases : public ::testing::TestWithParam<SSECase> {};

TEST_P(SSEParserCases, FeedWholeThenFinish) {
    const SSECase& c = GetParam();
    const ParsedBody parsed = parseInPieces(c.body, {});
    EXPECT_EQ(parsed.fromFeed, c.fromFeed);
    EXPECT_EQ(parsed.fromFinish, c.fromFinish);
}

// A body of n bytes gets the cuts 1 to n - 1 and so arrives as n one-byte pieces. Any state the
// parser drops between calls shows here, such as half a CR LF pair or part of a character.
TEST_P(SSEParserCases, ByteByByteGivesTheSameEvents) {
    const SSECase& c = GetParam();
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < c.body.size(); ++i)
        cuts.push_back(i);
    const ParsedBody parsed = parseInPieces(c.body, cuts);
    EXPECT_EQ(parsed.fromFeed, c.fromFeed);
    EXPECT_EQ(parsed.fromFinish, c.fromFinish);
}

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EdgeCases, SSEParserCases, ::testing::ValuesIn(sseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SSEParser, RandomCutsGiveTheSameEventsAsTheWholeBody) {
    // Three- and four-byte characters, CR LF pairs and blank lines, so that
    // cuts land inside characters and between CR and LF.
    std::string body;
    // Each round adds one event with two data lines, which the parser joins with a line feed.
    // Every third round puts a comment between them, which must not split the event.
    for (int i = 0; i < 40; ++i) {
        body += "event: d\xC3\xA9lta" + std::to_string(i) + "\r\n";
        body += "data: {\"t\":\"\xE2\x82\xAC\xF0\x9F\x98\x80 " + std::to_string(i) + "\"}\r\n";
        if (i % 3 == 0)
            body += ": comment \xE6\x97\xA5\n";
        body += "data: \xE6\x97\xA5\xE6\x9C\xAC\n\n";
    }
    // Has no line feed, so this event comes from finish(). With the 40 from the loop it makes the
    // 41 checked below.
    body += "data: last \xF0\x9F\x8E\x89";
    const auto whole = allEvents(parseInPieces(body, {}));
    // Stops here on a wrong count, so whole[5] is never read from a shorter list. The whole-body
    // result is the yardstick for every round, so it is checked itself first.
    ASSERT_EQ(whole.size(), 41u);
    EXPECT_EQ(whole[5],
              named("d\xC3\xA9lta5", "{\"t\":\"\xE2\x82\xAC\xF0\x9F\x98\x80 5\"}\n\xE6\x97\xA5\xE6\x9C\xAC"));
    // A fixed seed lets a failing round be run again.
    std::mt19937 random(2718);
    for (int round = 0; round < 200; ++round) {
        // From 1 to size - 1, so neither the first nor the last piece is empty.
        std::uniform_int_distribution<std::size_t> pick(1, body.size() - 1);
        // Between 1 and 30 cuts, so rounds range from two large pieces to many small ones.
        std::vector<std::size_t> cuts(1 + round % 30);
        for (auto& cut : cuts)
            cut = pick(random);
        // parseInPieces needs ascending cuts, and the random ones come in any order. Dropping
        // repeats avoids empty pieces.
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        EXPECT_EQ(allEvents(parseInPieces(body, cuts)), whole) << "round " << round;
    }
}

TEST(SSEParser, FinishEmptiesTheParserForANewBody) {
    SSEParser parser;
    // Leaves both a name and an unfinished data line behind. If finish() kept either, the next
    // event would come out named "a" or with "half" in its data.
    parser.feed("event: a\ndata: half");
    EXPECT_EQ(parser.finish(), std::vector<SSEEvent>{named("a", "half")});
    EXPECT_EQ(parser.feed("data: b\n\n"), std::vector<SSEEvent>{unnamed("b")});
    EXPECT_TRUE(parser.finish().empty());
}

// The cap has to hold in two ways: for one line that never ends, and for many acceptable lines
// that add up to one event.
TEST(SSEParser, ALineOrAnEventPastTheCapIsTooLarge) {
    const std::string mebibyte(std::size_t{1} << 20, 'x');
    // Reaching ADD_FAILURE means that nothing was thrown. An exception of another type isn't
    // caught here and fails the test by itself.
    const auto expectTooLarge = [](auto&& feedAll) {
        try {
            feedAll();
            ADD_FAILURE() << "no error";
        } catch (const ChatError& e) {
            EXPECT_EQ(e, ChatError::badResponse("the reply was too large"));
        }
    };
    // One line grows to 17 MiB plus its field name without a line feed.
    expectTooLarge([&] {
        SSEParser parser;
        parser.feed("data: ");
        for (int i = 0; i < 17; ++i)
            parser.feed(mebibyte);
    });
    // Here each line ends after about 1 MiB, but no blank line closes the event, so its joined
    // data keeps growing.
    expectTooLarge([&] {
        SSEParser parser;
        for (int i = 0; i < 17; ++i)
            parser.feed("data: " + mebibyte + "\n");
    });
    // Exactly at the cap is still accepted.
    SSEParser parser;
    // The 6 is the length of "data: ", so the line as a whole is exactly maxLine bytes long.
    const std::string atCap(SSEParser::maxLine - 6, 'y');
    // Nothing comes out yet because the line has no end. finish() must then hand over the full
    // text, and at(0) throws if it gives no event.
    EXPECT_TRUE(parser.feed("data: " + atCap).empty());
    EXPECT_EQ(parser.finish().at(0).data.size(), atCap.size());
}

} // namespace
} // namespace quarn
