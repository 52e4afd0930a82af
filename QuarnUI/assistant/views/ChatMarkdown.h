#pragma once

#include <string>

#include <QString>

namespace quarn {

// A reply's inline Markdown (emphasis, strong, code, strike-through and
// links) as escaped rich text for a label. Block syntax stays as typed and
// whitespace is kept; only http, https and mailto links are made clickable,
// any other shows as its text. Never fails: an unmatched marker is text.
namespace ChatMarkdown {
QString html(const std::string& text);
bool linkAllowed(const QString& url);
} // namespace ChatMarkdown

} // namespace quarn
