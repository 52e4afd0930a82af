/*
 * Composes UTF-8 text through ICU and compares texts by their composed form, with shortcuts for
 * ASCII.
 */
#include "QuarnCore/Foundation/Normalization.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace quarn::unicode {

namespace {

bool isAscii(std::string_view text) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would compare as
    // negative.
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

} // namespace

std::string nfc(std::string_view text) {
    if (isAscii(text)) return std::string(text); // already composed; skips ICU for the common case
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer) return std::string(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int(text.size())));
    if (source.isBogus()) return std::string(text);
    icu::UnicodeString composed = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both must be ASCII, as the Kelvin sign U+212A composes to a plain "K".
    if (isAscii(a) && isAscii(b)) return false;
    return nfc(a) == nfc(b);
}

} // namespace quarn::unicode
