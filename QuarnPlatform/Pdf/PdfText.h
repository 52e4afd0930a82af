#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quarn::pdfText {

// The text of every page of a PDF file, in UTF-8, pages ended by a form feed
// as pdftotext ends them; empty for a PDF without text, or a locked one.
// None when the bytes are not a PDF that opens.
std::optional<std::string> extract(std::span<const std::uint8_t> data);

} // namespace quarn::pdfText
