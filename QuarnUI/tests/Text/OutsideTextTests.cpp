/*
 * Runs extreme and ordinary outside text through OutsideText's name, body and message makers and
 * checks what text(), wasCut(), isolated() and elided() give back. A name is shortened in two
 * ways: too many characters are dropped from its end, and one character of too many scalars keeps
 * its start and gains a U+FFFD. Either way the name then ends in U+2026. The later tests take a
 * made name on to the direction marks put around it and to its fit in a pixel width.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

QString repeated(const QString& piece, qsizetype times) { return piece.repeated(times); }

qsizetype occurrences(const QString& text, QChar c) { return text.count(c); }

// What outside hands us at its worst, each too long for a row in its own way.
struct Hostile {
    const char* what;
    QString text;
    qsizetype replacements; // U+FFFD a name of it shows
};

std::vector<Hostile> hostileSet() {
    const QString mark = QString(QChar(0x0301));
    const QString zwjFamily = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    QString tags = QString::fromUcs4(U"\U0001F3F4");
    // Tag scalars extend the flag before them, so this is a single character of 100,001 scalars.
    // Each scalar takes a surrogate pair, which makes 200,002 code units.
    for (int i = 0; i < 100'000; ++i) tags.append(QString::fromUcs4(U"\U000E0061"));
    // The third value tells the two kinds of excess apart. A single huge character is cut inside
    // and shows one sign. The joined family is 8 code units, repeated 65,536 times, and each one
    // is small enough to stay whole, so only their number is cut and no sign appears. Overrides
    // are likewise one character each.
    return {
        {"one 256 KiB character", QStringLiteral("a") + repeated(mark, 256 * 1024 - 1), 1},
        {"1 MiB of joined emoji", repeated(zwjFamily, 1024 * 1024 / zwjFamily.size() / 2), 0},
        {"a 100,000-character tag sequence", tags, 1},
        {"10,000 right-to-left overrides", repeated(QString(QChar(0x202E)), 10'000) + QStringLiteral("abc"), 0},
        {"a line without spaces", repeated(QStringLiteral("x"), 1024 * 1024), 0},
    };
}

TEST(OutsideText, AHostileNameIsHeldToARowsWorthOfWholeCharacters) {
    for (const Hostile& h : hostileSet()) {
        SCOPED_TRACE(h.what);
        const OutsideText name = OutsideText::name(h.text);
        EXPECT_TRUE(name.wasCut());
        EXPECT_TRUE(name.text().endsWith(QChar(0x2026)));
        // Each kept character is at most its first scalars and one sign.
        EXPECT_LE(name.text().size(), OutsideText::mostNameCharacters * 63 + 1);
        // An exact count, so a sign added where characters were merely dropped fails as surely as
        // a missing one.
        EXPECT_EQ(occurrences(name.text(), QChar(0xFFFD)), h.replacements);
        EXPECT_FALSE(name.text().back().isHighSurrogate());
    }
}

TEST(OutsideText, ARealNameComesThroughAsItCame) {
    for (const char* real : {"Pocket 1", "Väggklocka – ek", "木工ルーター", "שלום", "🏳️‍🌈 flag",
                             "👨‍👩‍👧 family", "한국어"}) {
        SCOPED_TRACE(real);
        const OutsideText name = OutsideText::name(std::string_view(real));
        EXPECT_EQ(name.text(), QString::fromUtf8(real));
        EXPECT_FALSE(name.wasCut());
    }
}

TEST(OutsideText, ANameIsOneLineAndABodyKeepsItsLines) {
    const QString text = QStringLiteral("one\ntwo\r\nthree\x01") + QChar(0x2028) + QStringLiteral("four");
    // A name swaps each control or line separator for one space, so "\r\n" leaves two. A body or
    // message turns "\r\n" and U+2028 into one "\n" each, and only \x01 becomes a space.
    EXPECT_EQ(OutsideText::name(text).text(), QStringLiteral("one two  three  four"));
    EXPECT_EQ(OutsideText::body(text).text(), QStringLiteral("one\ntwo\nthree \nfour"));
    EXPECT_EQ(OutsideText::message(text).text(), QStringLiteral("one\ntwo\nthree \nfour"));
}

// A message keeps its lines and is held to a row's worth of whole characters.
TEST(OutsideText, AHostileMessageIsHeldToWhatARowLaysOutInAMoment) {
    for (const Hostile& h : hostileSet()) {
        SCOPED_TRACE(h.what);
        const OutsideText message = OutsideText::message(h.text);
        EXPECT_LE(message.text().size(), OutsideText::mostMessageCharacters * 63 + 1);
        EXPECT_EQ(occurrences(message.text(), QChar(0xFFFD)), h.replacements);
        EXPECT_FALSE(message.text().back().isHighSurrogate());
    }
    const QString lines = repeated(QStringLiteral("a line\n"), 100);
    EXPECT_EQ(OutsideText::message(lines).text(), lines);
    // 7,000 characters are over the limit, while the 700 above pass untouched, final line break
    // included. The text is ASCII, so left(), which counts code units, also counts characters
    // here.
    const OutsideText cut = OutsideText::message(repeated(QStringLiteral("a line\n"), 1000));
    EXPECT_TRUE(cut.wasCut());
    EXPECT_EQ(cut.text(), repeated(QStringLiteral("a line\n"), 1000).left(OutsideText::mostMessageCharacters) + QChar(0x2026));
}

TEST(OutsideText, BrokenCodeUnitsAreShownAsTheReplacementSign) {
    // Neither half has its partner: the high surrogate is followed by "b" and the low one ends the
    // text. Each becomes its own sign and the letters stay.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
    EXPECT_EQ(OutsideText::name(lone).text(), QStringLiteral("a\uFFFDb\uFFFD"));
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    EXPECT_EQ(OutsideText::name(std::string_view("a\xFF" "b")).text(), QStringLiteral("a\uFFFDb"));
}

TEST(OutsideText, TheUtf8MakersCutAsTheTextMakersDo) {
    const std::string big(8 * 1024 * 1024, 'x');
    const OutsideText name = OutsideText::name(std::string_view(big));
    EXPECT_TRUE(name.wasCut());
    EXPECT_EQ(name.text().size(), OutsideText::mostNameCharacters + 1);
}

// Explicit direction marks of a name end where it ends, however many it
// opens and whatever it pops, so the words around it keep their order.
TEST(OutsideText, IsolatedEndsEveryDirectionItOpens) {
    const QChar lri(0x2066), rli(0x2067), fsi(0x2068), pdi(0x2069), rlo(0x202E);
    struct Row {
        const char* what;
        QString text;
    };
    const Row rows[] = {
        {"overrides", QString(10'000, rlo)},
        {"isolates left open", QString(300, rli) + QString(2, lri)},
        {"pops of nothing", QString(5, pdi) + QStringLiteral("x")},
        {"pop of nothing after a closed isolate", QString(fsi) + QString(pdi) + QString(pdi)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString isolated = OutsideText::name(row.text).isolated();
        ASSERT_FALSE(isolated.isEmpty());
        EXPECT_EQ(isolated.front(), fsi);
        qsizetype depth = 0;
        // Depth counts open isolates, ours included, and may reach 0 only at the last unit. Simply
        // wrapping FSI PDI PDI would run 1, 2, 1, 0 with one pop still to come, so the unmatched
        // pop must not survive unbalanced. Overrides need no count, since the PDI that closes an
        // isolate also ends the overrides opened inside it.
        for (qsizetype i = 0; i < isolated.size(); ++i) {
            const QChar c = isolated[i];
            if (c == lri || c == rli || c == fsi) ++depth;
            if (c == pdi) {
                --depth;
                // Only the last pop may close ours.
                EXPECT_TRUE(depth > 0 || i + 1 == isolated.size()) << "closed early at " << i;
            }
        }
        EXPECT_EQ(depth, 0);
    }
}

TEST(OutsideText, OnlyTextThatCouldTurnWordsAroundIsIsolated) {
    EXPECT_EQ(OutsideText::name(QStringLiteral("Coaster (oak) 2")).isolated(), QStringLiteral("Coaster (oak) 2"));
    for (const char* turning : {"שלום", "لوحة", "a\u202Eb", "x\u2067", "٣"}) {
        SCOPED_TRACE(turning);
        const QString text = QString::fromUtf8(turning);
        // Our own U+2068 takes one closing U+2069. The row with an open U+2067 needs a second,
        // because the first closes that inner isolate.
        EXPECT_EQ(OutsideText::name(text).isolated(), QChar(0x2068) + text + QString(text.contains(QChar(0x2067)) ? 2 : 1, QChar(0x2069)));
    }
}

TEST(OutsideText, ElidedFitsItsWidthAtAWholeCharacter) {
    testing::guiTestApp();
    const QFontMetrics metrics{QFont()};
    const OutsideText name = OutsideText::name(QStringLiteral("Depth 104.0 mm and a long name after it"));
    // The width fits the opening words alone, so the ellipsis has to take its room from them.
    // Adding it after a cut made to the full width would overflow.
    const int width = metrics.horizontalAdvance(QStringLiteral("Depth 104.0 mm"));
    const QString shown = name.elided(metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(shown), width);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
}

} // namespace
} // namespace quarn
