#pragma once

#include <string_view>

#include <QString>

#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

// Outside text (a reply, a file's name, an imported text) as a view may hand
// it to Qt's text layout: no character longer than the shaper can take in a
// moment. The same text when nothing is too long.
inline QString shapeable(const QString& text) {
    const auto bounded =
        characters::shapeable(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())));
    if (!bounded) return text;
    return QString::fromUtf16(bounded->data(), qsizetype(bounded->size()));
}

inline QString shapeable(std::string_view utf8) {
    return shapeable(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

} // namespace quarn
