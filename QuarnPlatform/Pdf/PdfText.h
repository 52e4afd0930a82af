#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <cstddef>

#include "QuarnCore/Platform/DocumentText.h"

namespace quarn::pdfText {

// See DocumentTextLimits and DocumentTextRead.
using Limits = DocumentTextLimits;
using Extracted = DocumentTextRead;

// The text of the pages of a PDF file, in UTF-8, pages ended by a form feed
// as pdftotext ends them, until a limit is reached (the text then stops at the
// page passing maxTextBytes); empty for a PDF without text, or a locked one.
// None when the bytes are not a PDF that opens, or name more objects or pages than they hold.
std::optional<Extracted> extract(std::span<const std::uint8_t> data, const Limits& limits = {});

// A PDF's text through the installed DocumentText: the reading program's in
// the application.
ReadResult<Extracted> read(std::span<const std::uint8_t> data, const Limits& limits = {});

} // namespace quarn::pdfText
