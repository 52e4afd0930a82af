#include "QuarnCore/Foundation/Transliteration.h"

#include <map>
#include <memory>

#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace quarn {

// ICU transforms are costly to build and not safe to share, so each thread keeps its own.
std::string icuTransformed(const std::string& text, const char* transformID) {
    thread_local std::map<std::string, std::unique_ptr<icu::Transliterator>> cache;
    auto& t = cache[transformID];
    if (!t) {
        UErrorCode status = U_ZERO_ERROR;
        t.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(transformID), UTRANS_FORWARD,
                                                    status));
        if (U_FAILURE(status)) t.reset();
        if (!t) return text;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    t->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace quarn
