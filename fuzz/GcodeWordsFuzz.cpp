#include "FuzzTarget.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QuarnCore/Machine/GcodeWords.h"

// Program lines from outside, through the one word reader every scan uses:
// it never throws, and what it gives holds together.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const std::size_t eol = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(std::min(eol + 1, text.size()));
        const GcodeLine l = GcodeWords::read(line);
        for (const GcodeWord& w : l.words) {
            if (w.letter < 'A' || w.letter > 'Z') std::abort();
            if (w.value.find_first_of(" \t\r\n(;") != std::string::npos) std::abort();
            if (w.number != GcodeWords::number(w.value)) std::abort();
            if (w.number && !std::isfinite(*w.number)) std::abort();
        }
        // Its words written out again read as the same words.
        std::string again;
        for (const GcodeWord& w : l.words) {
            again += w.letter;
            again += w.value;
            again += ' ';
        }
        const GcodeLine back = GcodeWords::read(again);
        if (back.words != l.words || back.strayBefore) std::abort();
        (void)hasGWord(line, {2, 3});
        (void)GcodeWords::number(line);
    }
    return 0;
}
