#include "QuarnCore/Foundation/LocalizedCompare.h"

#include <memory>
#include <string>
#include <string_view>

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace quarn {

namespace {

// Collators are cheap to share within a thread; one per thread avoids any
// question about concurrent use, and a change of default locale makes a new one.
icu::Collator* threadCollator() {
    thread_local std::unique_ptr<icu::Collator> collator;
    thread_local std::string localeName;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (!collator || localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        // A process under the C or POSIX locale (what containers and CI run
        // with) gets ICU's en_US_POSIX, whose order is the code points':
        // case-sensitive. The root order is what such a user expects.
        const bool posix = std::string_view(locale.getVariant()) == "POSIX";
        collator.reset(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : locale, status));
        if (U_FAILURE(status) || !collator) {
            collator.reset();
            return nullptr;
        }
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        localeName = locale.getName();
    }
    return collator.get();
}

} // namespace

int localizedStandardCompare(std::string_view a, std::string_view b) {
    if (icu::Collator* c = threadCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            c->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                           icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

std::string localizedStandardSortKey(std::string_view text) {
    if (icu::Collator* c = threadCollator()) {
        const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
        std::string key(64, '\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::int32_t needed =
                c->getSortKey(s, reinterpret_cast<std::uint8_t*>(key.data()), std::int32_t(key.size()));
            if (needed <= 0) break;
            if (needed <= std::int32_t(key.size())) {
                key.resize(std::size_t(needed - 1)); // without the closing zero byte
                return "\1" + key;
            }
            key.assign(std::size_t(needed), '\0');
        }
    }
    return "\2" + std::string(text);
}

} // namespace quarn
