#include "FuzzTarget.h"

#include "QuarnPlatform/Pdf/PdfText.h"
#ifdef QUARN_FUZZ_THROUGH_READER
#include "ReaderProgram.h"
#endif

// A PDF's text as the reading program reads it for the chat, at a small
// budget so the fuzzer moves on: what comes back must be within what the
// application's side takes from the program (two bytes a character kept, and
// a page's characters past the limit), or a real file's text would be refused
// there. With QUARN_FUZZ_THROUGH_READER it is read by the reading program.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    pdfText::Limits limits;
    limits.maxTextBytes = 4096;
    limits.maxPages = 20;
    limits.maxSeconds = 0.2;
#ifdef QUARN_FUZZ_THROUGH_READER
    fuzz::startInput();
    const auto read = fuzz::readingProgram()->pdfText(fuzz::bytes(data, size), limits);
    // A program that ended by itself traps: its report is kept.
    fuzz::trapUnlessLimited(read);
#else
    const auto read = pdfText::extract(fuzz::bytes(data, size), limits);
#endif
    if (read && read->text.size() > limits.maxTextBytes * 2 + 65536) __builtin_trap();
    return 0;
}
