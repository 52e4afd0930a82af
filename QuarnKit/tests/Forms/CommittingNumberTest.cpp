/*
 * Tests number entry without any widgets: NumberText converts between text and numbers,
 * CommittingNumber decides when typed text reaches its binding, and UnitFields wraps a binding to
 * convert units. The tests play the part of the widget by calling appear, focusGained, textEdited
 * and then returnPressed, focusLost or disappear. Most behaviour is laid out in tables of input
 * and expected result. Parsing, formatting and committing are also run under a decimal comma
 * locale, because their results must not depend on it.
 */
#include <gtest/gtest.h>

#include "QuarnKit/Forms/CommittingNumber.h"
#include "QuarnKit/Forms/NumberText.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Runs the body under the C locale and again under a German one (decimal
// comma), when the system has it.
template <class Body> void inBothLocales(Body&& body) {
    // Copied into a string because the buffer setlocale returns may be overwritten by the next
    // call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    body("C");
    // setlocale returns null and changes nothing when the locale is not installed, so the second
    // run is skipped.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) body("de_DE");
    // A failed ASSERT inside the body leaves only that lambda, so the old locale is still
    // restored.
    std::setlocale(LC_ALL, saved.c_str());
}

// A single comma is a decimal point, but a comma together with a point is refused. Blanks and tabs
// around the number are trimmed, line breaks are not. A number too large for a double gives
// infinity rather than no result, so callers have to check for it.
TEST(NumberText, Parse) {
    struct Row { const char* text; std::optional<double> expected; };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"2,5", 2.5}, {" 12\t", 12}, {"1e2", 100}, {"-3.25", -3.25}, {"+4", 4}, {".5", 0.5}, {"5.", 5},
        {"1E-3", 0.001}, {"12 mm", std::nullopt}, {"1/2", std::nullopt}, {"1,000.5", std::nullopt},
        {"", std::nullopt}, {"   ", std::nullopt}, {"12\n", std::nullopt}, {"\n12", std::nullopt},
        {"--1", std::nullopt}, {"+-1", std::nullopt}, {"-", std::nullopt}, {"abc", std::nullopt},
        {"1e", std::nullopt}, {"inf", inf}, {"1e999", inf},
    };
    inBothLocales([&](const char* locale) {
        for (const auto& r : rows) {
            const auto got = NumberText::parse(r.text);
            ASSERT_EQ(got.has_value(), r.expected.has_value()) << locale << " '" << r.text << "'";
            if (r.expected) { EXPECT_EQ(*got, *r.expected) << locale << " '" << r.text << "'"; }
        }
        // NaN is never equal to itself, so it cannot go in the table.
        const auto n = NumberText::parse("nan");
        EXPECT_TRUE(n && std::isnan(*n)) << locale;
    });
}

// Trailing zeros are dropped after the decimal point only: 40 with two decimals gives "40", and
// 1e6 keeps all its zeros. A value that rounds to zero loses its minus sign, so -0.004 gives "0".
TEST(NumberText, Format) {
    struct Row { double value; int decimals; const char* expected; };
    const Row rows[] = {
        {3.14159, 2, "3.14"}, {2.5, 2, "2.5"}, {40, 2, "40"}, {-0.004, 2, "0"}, {-0.0, 3, "0"},
        {0.125, 1, "0.1"}, {12.5, 1, "12.5"}, {1e6, 3, "1000000"}, {-7.25, 0, "-7"}, {39.37007874, 1, "39.4"},
        {0.00049, 3, "0"}, {-0.0005, 3, "-0.001"},
    };
    inBothLocales([&](const char* locale) {
        for (const auto& r : rows)
            EXPECT_EQ(NumberText::format(r.value, r.decimals), r.expected) << locale << " " << r.value;
    });
}

TEST(NumberText, OneLine) {
    struct Row { const char* in; const char* out; };
    // Each break becomes one space, so two line feeds give two spaces while a CR LF pair gives
    // one. Some literals are split before the "b" because it is a hex digit and would otherwise be
    // read as part of the escape.
    const Row rows[] = {
        {"a\nb", "a b"}, {"a\r\nb", "a b"}, {"a\rb", "a b"}, {"a\n\nb", "a  b"}, {"a\xE2\x80\xA8" "b", "a b"},
        {"a\xC2\x85" "b", "a b"}, {"plain", "plain"}, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, {"\r\n", " "},
    };
    for (const auto& r : rows) EXPECT_EQ(NumberText::oneLine(r.in), r.out) << r.in;
}

// Stands in for the owner of a number and logs every write, so a test can tell no write from a
// write of the same value. The binding captures this, so a Held must stay in place and outlive the
// CommittingNumber that uses it.
struct Held {
    double value = 0;
    std::vector<double> writes;
    RealBinding binding() {
        return {[this] { return value; }, [this](double v) {
                    value = v;
                    writes.push_back(v);
                }};
    }
};

TEST(CommittingNumber, CommitsAtReturnAndFocusLoss) {
    struct Row {
        const char* what;
        double start;
        int decimals;
        const char* typed;
        double stored;
        const char* shown;
        bool written;
    };
    const Row rows[] = {
        {"decimal comma", 1, 2, "2,5", 2.5, "2.5", true},
        {"blanks trimmed", 1, 2, " 12 ", 12, "12", true},
        {"exponent", 1, 2, "1e2", 100, "100", true},
        {"units rejected", 1.5, 2, "12 mm", 1.5, "1.5", false},
        {"fraction rejected", 1.5, 2, "1/2", 1.5, "1.5", false},
        {"thousands rejected", 1.5, 2, "1,000.5", 1.5, "1.5", false},
        {"empty restores", 1.5, 2, "", 1.5, "1.5", false},
        {"nan rejected", 1.5, 2, "nan", 1.5, "1.5", false},
        {"inf rejected", 1.5, 2, "inf", 1.5, "1.5", false},
        {"the same number is no write", 2.5, 2, "2.50", 2.5, "2.5", false},
    };
    inBothLocales([&](const char* locale) {
        for (const auto& r : rows)
            for (bool byReturn : {true, false}) {
                // Return and focus loss each start from a fresh owner, as they must give the same
                // result independently.
                Held h{r.start, {}};
                CommittingNumber f(h.binding(), r.decimals);
                f.appear();
                f.focusGained();
                f.textEdited(r.typed);
                EXPECT_TRUE(h.writes.empty()) << "not live: nothing while typing";
                if (byReturn) f.returnPressed();
                else f.focusLost();
                EXPECT_EQ(h.value, r.stored) << locale << " " << r.what;
                // Rejected text is replaced by the stored number. Accepted text is formatted anew,
                // so "2.50" turns into "2.5" although nothing was written.
                EXPECT_EQ(f.text(), r.shown) << locale << " " << r.what;
                EXPECT_EQ(!h.writes.empty(), r.written) << locale << " " << r.what;
            }
    });
}

TEST(CommittingNumber, ShowsWhatTheOwnerKept) {
    struct Row { const char* what; const char* typed; double kept; const char* shown; };
    // The owner keeps its old width for anything not above zero and clamps to 100.
    const Row rows[] = {
        {"refused", "0", 30, "30"},
        {"negative refused", "-5", 30, "30"},
        {"clamped", "250", 100, "100"},
        {"taken", "60", 60, "60"},
        {"not a number", "nan", 30, "30"},
        {"infinite", "-inf", 30, "30"},
    };
    for (const auto& r : rows) {
        double width = 30;
        // The setter may refuse or alter a value, so the field has to read it back after writing.
        // Typing 250 stores min(250, 100) = 100 and must show "100"; typing 0 leaves the width at
        // 30.
        CommittingNumber f({[&] { return width; }, [&](double v) { if (v > 0) width = std::min(v, 100.0); }}, 2);
        f.appear();
        f.focusGained();
        f.textEdited(r.typed);
        f.returnPressed();
        EXPECT_EQ(width, r.kept) << r.what;
        EXPECT_EQ(f.text(), r.shown) << r.what;
    }
}

TEST(CommittingNumber, RoundedDisplayCommitsTheRounding) {
    Held h{3.1416, {}};
    CommittingNumber f(h.binding(), 2);
    f.appear();
    EXPECT_EQ(f.text(), "3.14");
    f.focusGained();
    // By default the text is compared with the stored number. "3.14" differs from 3.1416, so
    // merely passing through the field writes 3.14.
    f.focusLost();
    EXPECT_EQ(h.value, 3.14);
}

TEST(CommittingNumber, MeasuredAgainstTheShownNumberOnlyAnEditWrites) {
    struct Row { const char* what; const char* typed; double stored; bool written; };
    const Row rows[] = {
        {"passing through", nullptr, 3.1416, false},
        {"the shown number typed again", "3.14", 3.1416, false},
        {"a real edit", "3.15", 3.15, true},
        {"the rounding's other side", "3.1", 3.1, true},
    };
    for (const auto& r : rows) {
        Held h{3.1416, {}};
        CommittingNumber f(h.binding(), 2);
        // Now the text is compared with the number as shown. 3.14 equals the shown 3.14 and leaves
        // 3.1416 untouched, while 3.15 or 3.1 is written.
        f.setMeasuresAgainstShown(true);
        f.appear();
        f.focusGained();
        if (r.typed) f.textEdited(r.typed);
        f.focusLost();
        EXPECT_EQ(h.value, r.stored) << r.what;
        EXPECT_EQ(!h.writes.empty(), r.written) << r.what;
    }
}

TEST(CommittingNumber, LiveTyping) {
    Held h{0, {}};
    CommittingNumber f(h.binding(), 2, true);
    f.appear();
    f.focusGained();
    // In live mode each parsed change is written at once. "1" and "12" write; "12." is still 12,
    // and "12.x" does not parse, so neither adds a write.
    for (const char* t : {"1", "12", "12.", "12.x"}) f.textEdited(t);
    EXPECT_EQ(h.writes, (std::vector<double>{1, 12}));
    EXPECT_EQ(f.text(), "12.x");
    f.textEdited("12.");
    // The text is left as typed during editing, or the point would vanish before a decimal could
    // follow. Return then tidies it to "12" without another write.
    EXPECT_EQ(f.text(), "12.");
    f.returnPressed();
    EXPECT_EQ(f.text(), "12");
    EXPECT_EQ(h.writes.size(), 2u);
    // Live typing needs focus.
    CommittingNumber unfocused(h.binding(), 2, true);
    unfocused.textEdited("40");
    EXPECT_EQ(h.value, 12);
}

TEST(CommittingNumber, OutsideChangesAndDisappearing) {
    Held h{5, {}};
    CommittingNumber f(h.binding(), 2);
    f.appear();
    h.value = 7;
    f.valueChangedOutside();
    EXPECT_EQ(f.text(), "7");
    f.focusGained();
    f.textEdited("9");
    h.value = 8;
    f.valueChangedOutside();
    EXPECT_EQ(f.text(), "9") << "the user's text stays while focused";
    // Going away while focused commits the typed 9 over the 8 the owner had set meanwhile.
    f.disappear();
    EXPECT_EQ(h.value, 9) << "a focused field commits when it goes";

    Held quiet{5, {}};
    CommittingNumber g(quiet.binding(), 2);
    g.appear();
    g.disappear();
    EXPECT_TRUE(quiet.writes.empty());
    CommittingNumber edited(quiet.binding(), 2);
    edited.appear();
    // There is no focusGained here: changed text alone is enough to commit on disappearing, while
    // the untouched field above writes nothing.
    edited.textEdited("6");
    edited.disappear();
    EXPECT_EQ(quiet.value, 6) << "changed text commits when the field goes";
}

TEST(UnitFields, LengthAndFeed) {
    inBothLocales([](const char* locale) {
        Held mm{25.4, {}};
        // The wrapped binding converts both ways, so the owner stays in millimetres: 25.4 shows as
        // 1, and 2 is stored as 50.8.
        CommittingNumber len(UnitFields::length(mm.binding(), Units::inches), UnitFields::lengthDecimals(Units::inches));
        len.appear();
        EXPECT_EQ(len.text(), "1") << locale;
        len.focusGained();
        len.textEdited("2");
        len.focusLost();
        EXPECT_NEAR(mm.value, 50.8, 1e-12) << locale;

        Held metric{3.175, {}};
        CommittingNumber m(UnitFields::length(metric.binding(), Units::millimeters), 2);
        m.appear();
        EXPECT_EQ(m.text(), "3.17") << locale; // 3.175 is stored just below the half, as printf sees it

        // 1000 / 25.4 is about 39.37, shown with one decimal as 39.4. Leaving the field commits
        // that rounded number, and 39.4 * 25.4 = 1000.76.
        Held feed{1000, {}};
        CommittingNumber f(UnitFields::feed(feed.binding(), Units::inches), UnitFields::feedDecimals);
        f.appear();
        EXPECT_EQ(f.text(), "39.4") << locale;
        f.focusGained();
        f.focusLost();
        EXPECT_NEAR(feed.value, 1000.76, 1e-9) << locale;
    });
    EXPECT_EQ(UnitFields::feedUnit(Units::inches), "in/min");
    EXPECT_EQ(UnitFields::lengthUnit(Units::millimeters), "mm");
}

} // namespace
