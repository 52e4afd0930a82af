#include "QuarnCore/Foundation/ShapeableText.h"

#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

namespace quarn::characters {

namespace {

icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) throw std::runtime_error("No character break iterator");
        return made;
    }();
    return *it;
}

// Only a run of this many code units outside ASCII can hold a character too
// long: past its first scalar a character is made of marks, joiners and the
// like, none of them ASCII (a CR LF pair is the one ASCII character of two).
bool mayHoldLongCharacter(std::u16string_view text) {
    std::size_t run = 0;
    for (const char16_t c : text) {
        run = c < 0x80 ? 0 : run + 1;
        if (run + 1 > mostShapedScalars) return true;
    }
    return false;
}

} // namespace

std::optional<std::u16string> shapeable(std::u16string_view text) {
    if (!mayHoldLongCharacter(text)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::BreakIterator& it = characterIterator();
    it.setText(ut, status);
    std::optional<std::u16string> out;
    std::size_t copied = 0; // of `text`, into `out`
    std::int32_t start = it.first();
    for (std::int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
        // The first scalars of the character, counted over its code units.
        auto kept = static_cast<std::size_t>(start);
        std::size_t scalars = 0;
        while (kept < static_cast<std::size_t>(end) && scalars < mostShapedScalars) {
            const bool pair = U16_IS_LEAD(text[kept]) && kept + 1 < static_cast<std::size_t>(end) &&
                              U16_IS_TRAIL(text[kept + 1]);
            kept += pair ? 2 : 1;
            ++scalars;
        }
        if (kept == static_cast<std::size_t>(end)) continue;
        if (!out) out.emplace().reserve(text.size());
        out->append(text.substr(copied, kept - copied));
        out->push_back(leftOutSign);
        copied = static_cast<std::size_t>(end);
    }
    utext_close(ut);
    if (out) out->append(text.substr(copied));
    return out;
}

} // namespace quarn::characters
