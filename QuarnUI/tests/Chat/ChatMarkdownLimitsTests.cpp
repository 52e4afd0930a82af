#include <gtest/gtest.h>

#include <string>

#include "QuarnUI/assistant/views/ChatMarkdown.h"

namespace quarn {
namespace {

QString plainSpan(const std::string& text) {
    return "<span style=\"white-space:pre-wrap\">" + QString::fromStdString(text).toHtmlEscaped() + "</span>";
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Replies whose markers never close made every scan run to the end of the
// reply (minutes on the main thread for 50,000 of them); past a budget of
// steps the reply is shown as plain text, and ordinary replies keep their markup.
TEST(ChatMarkdownLimits, RepliesFullOfUnclosedMarkersAreShownAsTheirText) {
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"opening brackets", std::string(50000, '[')},
        {"emphasis that never closes", repeated("*a ", 30000)},
        {"links that never close", repeated("[a](", 20000)},
        {"links nested a thousand deep", std::string(1000, '[') + "a" + repeated("](https://e.x)", 1000)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatMarkdown::html(row.text), plainSpan(row.text));
    }
    // A long ordinary reply, with a lone marker that scans to its end, keeps its markup.
    const std::string ordinary = "~~x " + repeated("a **b** `c` ", 4000);
    const QString html = ChatMarkdown::html(ordinary);
    EXPECT_TRUE(html.contains("<b>b</b>"));
    EXPECT_TRUE(html.contains("<code style=\"font-family:monospace\">c</code>"));
}

// A backtick run after an opening "*" was measured again from each of its
// backticks, uncounted: 160 KB took 7 s. Every backtick is a step now and a
// run that opens nothing is passed at once.
TEST(ChatMarkdownLimits, ABacktickRunAfterAnOpeningStarCostsStepsLinearInItsLength) {
    for (const char* opening : {"*a", "**a", "~~a", "[a"}) {
        SCOPED_TRACE(opening);
        const std::string text = opening + std::string(100000, '`');
        EXPECT_EQ(ChatMarkdown::html(text), plainSpan(text));
        const std::size_t steps = ChatMarkdown::steps(text);
        EXPECT_LE(steps, 4u * text.size());
        const std::size_t twice = ChatMarkdown::steps(opening + std::string(200000, '`'));
        EXPECT_LE(twice, 2 * steps + 16);
    }
    // Code spans keep their markup inside emphasis.
    EXPECT_TRUE(ChatMarkdown::html("*a `b` c*").contains("<code style=\"font-family:monospace\">b</code>"));
    EXPECT_TRUE(ChatMarkdown::html("*a ``` c*").contains("<i>"));
}

} // namespace
} // namespace quarn
