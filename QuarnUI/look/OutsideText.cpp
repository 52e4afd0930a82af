#include "QuarnUI/look/OutsideText.h"

#include <algorithm>

#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

namespace {

// No real character takes more than a few dozen code units, so this many
// hold every character a text may keep; reading past them would only cost
// time on what is cut anyway.
qsizetype codeUnitsRead(qsizetype mostCharacters) {
    return mostCharacters * 2 * qsizetype(characters::mostShapedScalars) + 2;
}

constexpr char16_t ellipsis = u'\u2026';
constexpr char16_t firstStrongIsolate = u'\u2068';
constexpr char16_t popDirectionalIsolate = u'\u2069';

bool opensIsolate(char16_t c) { return c == u'\u2066' || c == u'\u2067' || c == firstStrongIsolate; }

// What a row of ours cannot show as it came: controls (a name's line breaks
// among them) and halves of surrogate pairs that have lost their other half.
void settleCodeUnits(QString& text, bool oneLine) {
    if (!oneLine) text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const qsizetype n = text.size();
    QChar* c = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = c[i].unicode();
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < n && QChar::isLowSurrogate(c[i + 1].unicode())) {
                ++i;
                continue;
            }
            c[i] = QChar(characters::leftOutSign);
        } else if (QChar::isLowSurrogate(u)) {
            c[i] = QChar(characters::leftOutSign);
        } else if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029) {
            const bool kept = !oneLine && (u == u'\n' || u == u'\t');
            if (!kept) c[i] = (!oneLine && (u == 0x2028 || u == 0x2029)) ? QChar(u'\n') : QChar(u' ');
        }
    }
}

} // namespace

OutsideText OutsideText::made(QStringView text, qsizetype mostCharacters, bool oneLine) {
    const qsizetype read = codeUnitsRead(mostCharacters);
    bool cut = text.size() > read;
    QStringView head = cut ? text.first(read) : text;
    if (cut && head.back().isHighSurrogate()) head.chop(1);

    const std::u16string_view units(reinterpret_cast<const char16_t*>(head.utf16()), std::size_t(head.size()));
    const auto bounded = characters::shapeable(units);
    const std::u16string_view shaped = bounded ? std::u16string_view(*bounded) : units;
    const std::size_t kept = characters::firstCharactersLength(shaped, std::size_t(mostCharacters));
    cut = cut || kept < shaped.size();

    QString out = QString::fromUtf16(shaped.data(), qsizetype(kept));
    settleCodeUnits(out, oneLine);
    if (cut) out.append(QChar(ellipsis));
    return {std::move(out), cut};
}

OutsideText OutsideText::name(QStringView text) { return made(text, mostNameCharacters, true); }
OutsideText OutsideText::line(QStringView text) { return made(text, mostLineCharacters, true); }
OutsideText OutsideText::body(QStringView text) { return made(text, mostBodyCharacters, false); }
OutsideText OutsideText::message(QStringView text) { return made(text, mostMessageCharacters, false); }

namespace {

// Outside bytes are decoded no further than the text's reading goes: no more
// than three bytes make a code unit, so a text whose bytes were cut here is
// still longer than that and is marked cut.
QString fromOutsideUtf8(std::string_view utf8, qsizetype mostCharacters) {
    const std::size_t most = std::size_t(codeUnitsRead(mostCharacters)) * 3 + 4;
    return QString::fromUtf8(utf8.data(), qsizetype(std::min(utf8.size(), most)));
}

} // namespace

OutsideText OutsideText::name(std::string_view utf8) { return name(fromOutsideUtf8(utf8, mostNameCharacters)); }
OutsideText OutsideText::line(std::string_view utf8) { return line(fromOutsideUtf8(utf8, mostLineCharacters)); }
OutsideText OutsideText::body(std::string_view utf8) { return body(fromOutsideUtf8(utf8, mostBodyCharacters)); }
OutsideText OutsideText::message(std::string_view utf8) {
    return message(fromOutsideUtf8(utf8, mostMessageCharacters));
}

QString OutsideText::elided(const QFontMetrics& metrics, int width, Qt::TextElideMode mode) const {
    return metrics.elidedText(text_, mode, width);
}

namespace {

// Whether the text could move the words around it: a right-to-left letter
// or number, or an explicit direction of its own.
bool turnsWordsAround(const QString& text) {
    for (const char32_t c : QStringView(text).toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirR: case QChar::DirAL: case QChar::DirAN:
        case QChar::DirLRE: case QChar::DirLRO: case QChar::DirRLE: case QChar::DirRLO: case QChar::DirPDF:
        case QChar::DirLRI: case QChar::DirRLI: case QChar::DirFSI: case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

QString OutsideText::isolated() const {
    if (!turnsWordsAround(text_)) return text_;
    // A pop that ends nothing of its own would end our isolate early, and an
    // isolate it leaves open would outlast our own pop: both are settled here.
    QString out;
    out.reserve(text_.size() + 2);
    out.append(QChar(firstStrongIsolate));
    qsizetype open = 0;
    for (const QChar c : text_) {
        if (c.unicode() == popDirectionalIsolate) {
            if (open == 0) continue;
            --open;
        } else if (opensIsolate(c.unicode())) {
            ++open;
        }
        out.append(c);
    }
    out.append(QString(open + 1, QChar(popDirectionalIsolate)));
    return out;
}

} // namespace quarn
