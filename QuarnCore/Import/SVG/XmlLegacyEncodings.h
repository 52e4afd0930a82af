#pragma once

struct XML_ParserStruct; // expat's parser, as its XML_Parser handle points to

namespace quarn {

// Lets `parser` read documents declared in any encoding ICU converts whose
// characters take at most four bytes and whose markup is plain ASCII
// (windows-1252, KOI8-R, Shift_JIS, ...). Expat itself knows only UTF-8,
// UTF-16, ISO-8859-1 and US-ASCII.
void acceptLegacyEncodings(XML_ParserStruct* parser);

} // namespace quarn
