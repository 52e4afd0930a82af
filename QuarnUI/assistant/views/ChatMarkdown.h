#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <QString>

namespace quarn {

// A reply's inline Markdown (emphasis, strong, code, strike-through and
// links) as escaped rich text for a label. Block syntax stays as typed and
// whitespace is kept; only http, https and mailto links are made clickable,
// any other shows as its text. Never fails: an unmatched marker is text.
namespace ChatMarkdown {
QString html(const std::string& text);
// The same text cut into blocks at line breaks no span crosses, each block
// at least `minChars` long but the last, each as rich text like `html`; the
// breaks themselves are left out. Finished blocks stay the same as more text
// arrives unless a span opened in them closes later.
std::vector<QString> htmlBlocks(const std::string& text, qsizetype minChars);
bool linkAllowed(const QString& url);
// The steps `html` takes on `text`: its work, which grows linearly with the
// text (past 32 a character and 2,000,000 it gives up and shows plain text).
std::size_t steps(const std::string& text);
} // namespace ChatMarkdown

} // namespace quarn
