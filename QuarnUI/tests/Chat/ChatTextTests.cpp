#include <gtest/gtest.h>

#include <cmath>

#include <QRegularExpression>

#include "QuarnUI/assistant/views/ChatMarkdown.h"
#include "QuarnUI/assistant/views/DesignChatText.h"

using namespace quarn;

namespace {

TEST(DesignChatText, SharedTexts) {
    EXPECT_EQ(DesignChatText::lastReply(1200, 350), "Last reply: 1200 tokens in, 350 out");
    EXPECT_EQ(DesignChatText::lastReply(0, 0), "Last reply: 0 tokens in, 0 out");
    EXPECT_EQ(DesignChatText::notice(std::nullopt),
              "Your requests, the files you attach, a summary of the design and (if you choose) a picture of the "
              "material are sent to the provider you pick, using your own account. Nothing is sent until you send a "
              "message.");
    EXPECT_NE(DesignChatText::notice(std::string("Google Gemini")).find("sent to Google Gemini, using"),
              std::string::npos);
}

TEST(DesignChatLayout, Fraction) {
    struct Row {
        double wanted, tab, fraction;
    };
    const Row rows[] = {
        {500, 0, 0.4}, {500, -5, 0.4}, {500, NAN, 0.4}, {500, 1000, 0.5}, {900, 1000, 0.72},
        {50, 1000, 0.12}, {50, 300, 0.4}, {900, 300, 0.4}, {NAN, 1000, 0.12},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(DesignChatLayout::fraction(r.wanted, r.tab), r.fraction, 1e-12) << r.wanted << " in " << r.tab;
}

QString body(const QString& html) {
    const QString open = "<span style=\"white-space:pre-wrap\">";
    EXPECT_TRUE(html.startsWith(open) && html.endsWith("</span>")) << html.toStdString();
    return html.mid(open.size(), html.size() - open.size() - 7);
}

TEST(ChatMarkdown, InlineOnlyAndEscaped) {
    struct Row {
        const char* text;
        const char* html;
    };
    const Row rows[] = {
        {"**bold** words", "<b>bold</b> words"},
        {"__also__", "<b>also</b>"},
        {"*em* and _em_", "<i>em</i> and <i>em</i>"},
        {"snake_case_name", "snake_case_name"},
        {"~~gone~~", "<s>gone</s>"},
        {"`code *not em*`", "<code style=\"font-family:monospace\">code *not em*</code>"},
        {"`` a`b ``", "<code style=\"font-family:monospace\">a`b</code>"},
        {"# not a heading", "# not a heading"},
        {"- not a list\n1. nor this", "- not a list\n1. nor this"},
        {"> quote", "&gt; quote"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"a & b", "a &amp; b"},
        {"  kept   spaces\n\nand lines", "  kept   spaces\n\nand lines"},
        {"**unclosed", "**unclosed"},
        {"* spaced *", "* spaced *"},
        {"\\*literal\\*", "*literal*"},
        {"[site](https://example.com/a?b=1&c=2)", "<a href=\"https://example.com/a?b=1&amp;c=2\">site</a>"},
        {"[mail](mailto:me@example.com)", "<a href=\"mailto:me@example.com\">mail</a>"},
        {"[run](javascript:alert(1))", "run"},
        {"[file](file:///etc/passwd)", "file"},
        {"[**bold** link](http://x.org)", "<a href=\"http://x.org\"><b>bold</b> link</a>"},
        {"[not a link]", "[not a link]"},
        {"[x](http://a.org\" onclick=\"y)", "[x](http://a.org&quot; onclick=&quot;y)"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(body(ChatMarkdown::html(r.text)).toStdString(), r.html) << r.text;
}

TEST(ChatMarkdown, OnlyWebAndMailLinks) {
    for (const char* ok : {"http://a.org", "https://a.org/x", "mailto:a@b.c", "HTTPS://A.ORG"})
        EXPECT_TRUE(ChatMarkdown::linkAllowed(ok)) << ok;
    for (const char* no : {"javascript:alert(1)", "file:///x", "ftp://a.org", "data:text/html,x", "http://", "mailto:",
                           "relative/path", "tavren://open"})
        EXPECT_FALSE(ChatMarkdown::linkAllowed(no)) << no;
}

} // namespace

namespace {

// The blocks of a reply read back as the whole: each block's inner text
// joined with the line breaks that were cut must be the whole text's.
TEST(ChatMarkdown, BlocksAreTheWholeCutAtFreeLineBreaks) {
    const QString open = "<span style=\"white-space:pre-wrap\">", close = "</span>";
    const auto inner = [&](const QString& html) {
        EXPECT_TRUE(html.startsWith(open) && html.endsWith(close)) << html.toStdString();
        return html.mid(open.size(), html.size() - open.size() - close.size());
    };
    struct Row {
        const char* text;
        int minChars;
        std::size_t blocks;
    };
    const Row rows[] = {
        {"one\ntwo\nthree", 0, 3},
        {"one\ntwo\nthree", 4, 2},          // "one\ntwo" reaches 4 only at its second break
        {"**bold\nstill bold** after\nnext", 0, 2}, // the span holds its line break
        {"`code\nspan` and\nmore", 0, 2},
        {"[a\nlink](https://example.com)\nx", 0, 2},
        {"*open\nnever closed\n", 0, 3},
        {"\\*escaped\n*real*\n", 0, 3},
        {"no breaks at all", 0, 1},
        {"", 0, 1},
        {"\n\n", 0, 3},
    };
    for (const auto& r : rows) {
        const auto blocks = ChatMarkdown::htmlBlocks(r.text, r.minChars);
        EXPECT_EQ(blocks.size(), r.blocks) << r.text;
        QString joined;
        for (std::size_t i = 0; i < blocks.size(); ++i) joined += (i ? "\n" : "") + inner(blocks[i]);
        EXPECT_EQ(joined, inner(ChatMarkdown::html(r.text))) << r.text;
    }
    // A span opened in a finished block that closes later joins the blocks.
    EXPECT_EQ(ChatMarkdown::htmlBlocks("*start\nmiddle\n", 0).size(), 3u);
    EXPECT_EQ(ChatMarkdown::htmlBlocks("*start\nmiddle\nend*", 0).size(), 1u);
}

} // namespace

namespace {

std::string lines(std::size_t bytes, const std::string& line) {
    std::string out;
    while (out.size() < bytes) out += line;
    return out;
}

// Pieces close where the text alone says, so a closed piece never changes as
// a reply grows, and a paragraph without breaks is still cut.
TEST(ChatMarkdown, PiecesCloseWhereTheTextSays) {
    const std::size_t n = ChatMarkdown::pieceBytes;
    const std::string line = "a line of a reply, about sixty bytes long or so, and on\n";
    const std::string words = lines(4 * n, "word ");
    const std::string solid = lines(4 * n, "\xC3\xA9"); // é: two bytes, no space
    struct Row {
        const char* name;
        std::string text;
        std::size_t end, next;
    };
    const std::size_t lineEnd = (n / line.size() + 1) * line.size() - 1; // the first break at or past n
    const std::size_t wordEnd = 2 * n + (4 + 5 - 2 * n % 5) % 5 + 1; // one past the first space at or past 2n
    const Row rows[] = {
        {"lines", lines(2 * n, line), lineEnd, lineEnd + 1},
        {"one long paragraph", words, wordEnd, wordEnd},
        {"no spaces", solid, 3 * n, 3 * n},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const ChatMarkdown::Piece p = ChatMarkdown::piece(r.text, 0);
        ASSERT_TRUE(p.closed);
        EXPECT_GE(p.end, n);
        EXPECT_LE(p.end, 3 * n);
        if (r.next) {
            EXPECT_EQ(p.end, r.end);
            EXPECT_EQ(p.next, r.next);
        }
        EXPECT_NE(static_cast<unsigned char>(r.text[p.next]) & 0xC0, 0x80u) << "cut inside a UTF-8 sequence";
        // The same piece whatever follows, and an open one while it is short of its cut.
        EXPECT_EQ(ChatMarkdown::piece(r.text.substr(0, p.next + 1), 0), p);
        EXPECT_FALSE(ChatMarkdown::piece(r.text.substr(0, p.end - 1), 0).closed);
    }
    // A paragraph cut at a space keeps the space on the first side and loses nothing.
    const ChatMarkdown::Piece w = ChatMarkdown::piece(words, 0);
    EXPECT_EQ(words[w.end - 1], ' ');
    EXPECT_EQ(w.next, w.end);
}

// A code fence longer than a piece keeps its code look on both sides of the
// cut, and the text after it is not turned inside out.
TEST(ChatMarkdown, AFenceCutByAPieceStaysCode) {
    const std::string code = lines(3 * ChatMarkdown::pieceBytes, "    x = x * 2 # *not em*\n");
    const std::string text = "Here:\n```python\n" + code + "```\nafter *em* and `c`";
    const auto blocks = ChatMarkdown::htmlBlocks(text, 512);
    ASSERT_GE(blocks.size(), 3u);
    for (std::size_t i = 1; i + 1 < blocks.size(); ++i) {
        EXPECT_TRUE(blocks[i].contains("<code")) << i;
        EXPECT_FALSE(blocks[i].contains("<i>")) << i;
        EXPECT_FALSE(blocks[i].contains("```")) << i;
    }
    EXPECT_TRUE(blocks.back().contains("after <i>em</i> and <code")) << blocks.back().toStdString();
}

} // namespace

namespace {

// A paragraph without line breaks is cut into blocks short enough to lay out,
// losing no character, and a block once finished stays the same as the
// paragraph grows, so a streaming paragraph re-lays only its last block.
TEST(ChatMarkdown, ALongParagraphIsCutIntoBlocks) {
    const QString open = "<span style=\"white-space:pre-wrap\">", close = "</span>";
    const auto inner = [&](const QString& html) { return html.mid(open.size(), html.size() - open.size() - close.size()); };
    struct Row {
        const char* name;
        std::string unit;
        std::size_t bytes; // within one piece of the reply
        std::size_t blocks;
    };
    const std::size_t n = ChatMarkdown::pieceBytes;
    const Row rows[] = {
        {"words", "a **down-cut** bit and `code` at 18000 rpm, ", 2 * n - 64, 3},
        // é and a wrench outside the BMP: a surrogate pair in every unit
        {"no spaces", "\xC3\xA9\xF0\x9F\x94\xA7", 3 * n - 64, 2},
        {"a span across many words", "*leaning words that go on and on and on* and plain ones ", 2 * n - 64, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string text;
        while (text.size() + r.unit.size() <= r.bytes) text += r.unit;
        ASSERT_FALSE(ChatMarkdown::piece(text, 0).closed);
        const auto blocks = ChatMarkdown::htmlBlocks(text, 512);
        EXPECT_GE(blocks.size(), r.blocks);
        QString joined;
        for (const QString& b : blocks) {
            QString plain = b;
            plain.remove(QRegularExpression("<[^>]*>"));
            plain.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
            EXPECT_LE(plain.size(), ChatMarkdown::solidChars + 64) << "a block too long to lay out";
            EXPECT_FALSE(plain.isEmpty());
            EXPECT_FALSE(plain.back().isHighSurrogate()) << "cut inside a surrogate pair";
            joined += inner(b);
        }
        EXPECT_EQ(joined, inner(ChatMarkdown::html(text)));
        // The paragraph cut shorter: every block but its last is one of the whole's.
        const auto shorter = ChatMarkdown::htmlBlocks(text.substr(0, text.size() * 3 / 4 / r.unit.size() * r.unit.size()), 512);
        ASSERT_GE(shorter.size(), 2u);
        for (std::size_t i = 0; i + 1 < shorter.size(); ++i) EXPECT_EQ(shorter[i], blocks[i]) << i;
    }
}

} // namespace
