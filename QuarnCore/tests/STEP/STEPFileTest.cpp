/*
 * Feeds small STEP texts, held as strings, to STEPFile::parse and checks either the exact error
 * description or the values and entities that come back. The tables of cases are data: one drives
 * a parameterized test of reading errors, another a loop over instance numbers. A shared helper
 * wraps bare DATA lines in a minimal file, so the line numbers expected in errors depend on its
 * layout. The later tests cover value decoding, equality, replacement of repeated instances,
 * lookup by number, the lifetime of values and independence from the C locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "QuarnCore/STEP/STEPFile.h"

using namespace quarn;

namespace {

std::string wrapData(const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AP214'));\nENDSEC;\nDATA;\n" + data + "\nENDSEC;\nEND-ISO-10303-21;\n";
}

struct ReadCase {
    const char* what;
    std::string text;
    // Empty: the file reads; otherwise the exact description of the error.
    std::string error;
};

class StepReadErrors : public testing::TestWithParam<ReadCase> {};

// One body serves both kinds of case. If parsing succeeds, the expected error must be empty; if it
// throws STEPError, the description must match, so a case meant to read also fails when it throws,
// because its expected text is empty.
TEST_P(StepReadErrors, GiveTheExactDescription) {
    const auto& c = GetParam();
    try {
        auto f = STEPFile::parse(c.text);
        EXPECT_EQ(c.error, "") << c.what << ": read without error";
    } catch (const STEPError& e) {
        EXPECT_EQ(e.description(), c.error) << c.what;
    }
}

const std::string truncatedText = "The STEP file ends too early; it may be incomplete.";
const std::string notStep = "This is not a STEP file (it doesn't start with ISO-10303-21).";
// Lines count from 1. The message is passed without its full stop, which is added here.
std::string atLine(int line, const std::string& m) {
    return "The STEP file can't be read at line " + std::to_string(line) + ": " + m + ".";
}

// The argument list of A opens one more parenthesis than depth, so nested(255) has 256 levels and
// is expected to read.
std::string nested(int depth) {
    return "#1=A(" + std::string(std::size_t(depth), '(') + "1" + std::string(std::size_t(depth), ')') + ");";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StepReadErrors,
    testing::Values(
        ReadCase{"BOM and blank lines before the marker", "\xEF\xBB\xBF\r\n\n  \t" + wrapData("#1=A(1);"), ""},
        ReadCase{"lower-case marker", "iso-10303-21;\nEND-ISO-10303-21;", notStep},
        ReadCase{"space before the marker's semicolon", "ISO-10303-21 ;\nEND-ISO-10303-21;", notStep},
        ReadCase{"marker past byte 256", std::string(250, ' ') + "ISO-10303-21;\nEND-ISO-10303-21;", notStep},
        ReadCase{"marker ending exactly at byte 256", std::string(243, ' ') + "ISO-10303-21;\nEND-ISO-10303-21;", ""},
        ReadCase{"missing END keyword", "ISO-10303-21;\nDATA;\n#1=A();\nENDSEC;\n", truncatedText},
        ReadCase{"unclosed comment", "ISO-10303-21;\n/* never closed\nEND-ISO-10303-21;", truncatedText},
        ReadCase{"missing semicolon found on the next line", wrapData("#1=A(1)\n#2=B();"), atLine(7, "expected \u201C;\u201D")},
        ReadCase{"bad number", wrapData("#1=A(1.2.3);"), atLine(6, "bad number \u201C1.2.3\u201D")},
        ReadCase{"overflowing real", wrapData("#1=A(1.E400);"), atLine(6, "bad number \u201C1.E400\u201D")},
        ReadCase{"Latin-1 byte", wrapData("#1=A(\xE9);"), atLine(6, "unexpected \u201C\u00E9\u201D")},
        ReadCase{"space after #", wrapData("#1=A(# 2);"), atLine(6, "expected a number")},
        ReadCase{"missing comma", wrapData("#5=FOO(1 2);"), atLine(6, "expected \u201C,\u201D or \u201C)\u201D")},
        ReadCase{"trailing comma", wrapData("#5=FOO(1,);"), atLine(6, "unexpected \u201C)\u201D")},
        ReadCase{"no entity and no ENDSEC", wrapData("FOO;"), atLine(6, "expected an entity or ENDSEC")},
        ReadCase{"unknown section", "ISO-10303-21;\nSTUFF;\nEND-ISO-10303-21;", atLine(2, "unexpected \u201CSTUFF\u201D")},
        ReadCase{"ANCHOR lines counted",
                 "ISO-10303-21;\nANCHOR;\n<a>=#1;\n<b>=#2;\nENDSEC;\nDATA;\n#1=A(1 2);\nENDSEC;\nEND-ISO-10303-21;",
                 atLine(7, "expected \u201C,\u201D or \u201C)\u201D")},
        ReadCase{"string spanning lines counts them", wrapData("#1=A('one\ntwo');\n#2=B(1 2);"),
                 atLine(8, "expected \u201C,\u201D or \u201C)\u201D")},
        ReadCase{"unclosed string", "ISO-10303-21;\nDATA;\n#1=A('abc", truncatedText},
        ReadCase{"unclosed enumeration", "ISO-10303-21;\nDATA;\n#1=A(.T", truncatedText},
        ReadCase{"unclosed bit string", "ISO-10303-21;\nDATA;\n#1=A(\"0AB", truncatedText},
        ReadCase{"10,000 nested lists", wrapData(nested(10000)), atLine(6, "lists nest too deeply")},
        ReadCase{"256 nested lists read", wrapData(nested(255)), ""},
        ReadCase{"instance number too large", wrapData("#99999999999999999999=A();"), atLine(6, "expected a number")},
        ReadCase{"name missing in a complex instance", wrapData("#1=(A() ());"), atLine(6, "expected a name")},
        ReadCase{"file ends inside a list", "ISO-10303-21;\nDATA;\n#1=A(1,", truncatedText},
        ReadCase{"fault on the third line", "ISO-10303-21;\nHEADER;\nX(1 2);\nENDSEC;\nEND-ISO-10303-21;",
                 atLine(3, "expected \u201C,\u201D or \u201C)\u201D")}));

TEST(StepReader, ValuesKeepWhatWasWritten) {
    // Backslashes are doubled for C++, so the parser sees half as many: 'C:\\\\dir' reaches it as
    // C:\\dir and decodes to C:\dir.
    auto f = STEPFile::parse(wrapData(
        "#1=A(12,-0,1.,1.E-3,99999999999999999999,1.E-400,-1.E-400,+5,'It''s',.t.,.U.,$,*,#7,\"0AB\");\n"
        "#2=B('\\X2\\00E9\\X0\\','\\X\\E9','\\S\\i','A\\PA\\B','C:\\\\dir','a\\qb','\\X4\\0001F600\\X0\\',"
        "'\\X2\\D83DDE00\\X0\\','\\X2\\D83D\\X0\\','\\S\\');\n"
        "#3=C(LENGTH_MEASURE(2.5),A(1,2),A(),(1,(2)));\n"
        "#9=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));"));
    const auto& a = *f.entity(1);
    EXPECT_EQ(a[0], STEPValue::integer(12));
    EXPECT_EQ(a[1], STEPValue::integer(0));
    EXPECT_EQ(a[2], STEPValue::real(1.0));
    EXPECT_EQ(a[3], STEPValue::real(0.001));
    // Twenty nines exceed the 64-bit integer range, so the number is expected as a real instead of
    // an error.
    EXPECT_EQ(a[4].kind, STEPValue::Kind::real);
    EXPECT_DOUBLE_EQ(*a[4].asDouble(), 1e20);
    EXPECT_EQ(a[5], STEPValue::real(0.0));
    // Equality can't check this, since 0.0 and -0.0 compare equal; only the sign bit tells them
    // apart.
    EXPECT_TRUE(std::signbit(a[6].realValue())) << "underflow keeps its sign";
    EXPECT_EQ(a[7], STEPValue::integer(5));
    EXPECT_EQ(*a[8].asString(), "It's");
    EXPECT_EQ(*a[9].enumValue(), "T");
    EXPECT_EQ(a[9].asBool(), true);
    // .U. is neither true nor false, so it gives no boolean.
    EXPECT_EQ(a[10].asBool(), std::nullopt);
    EXPECT_EQ(a[11], STEPValue::omitted());
    EXPECT_EQ(a[12], STEPValue::derived());
    EXPECT_NE(a[11], a[12]);
    EXPECT_EQ(a[13].refID(), 7);
    EXPECT_EQ(*a[14].asString(), "0AB");
    // Indexing an entity outside its arguments, even below zero, gives an omitted value, whereas
    // at() on a list throws, as checked further down.
    EXPECT_EQ(a[99], STEPValue::omitted());
    EXPECT_EQ(a[-1], STEPValue::omitted());

    const auto& b = *f.entity(2);
    // Four-digit hex codes are UTF-16: the pair D83D DE00 joins into U+1F600, while D83D alone
    // becomes U+FFFD. \S\i adds 80 hex to the letter's 69, giving E9, é. Escapes that are unknown
    // or cut short, such as \q or a final \S\, stay as written.
    const char* decoded[] = {"é", "é", "é", "AB", "C:\\dir", "a\\qb", "😀", "😀", "\uFFFD", "\\S\\"};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(*b[k].asString(), decoded[k]) << "string " << k;

    const auto& c = *f.entity(3);
    // A typed value is a pair of its type name, as an enumeration, and its content. One argument
    // is the content itself, as 2.5 here; two or none become a list, so A(1,2) holds (1,2) and A()
    // an empty list.
    const STEPValue measure[] = {STEPValue::enumeration("LENGTH_MEASURE"), STEPValue::real(2.5)};
    EXPECT_EQ(c[0], STEPValue::typed(measure));
    // Reading a number looks through the type name to the value inside.
    EXPECT_EQ(c[0].asDouble(), 2.5);
    EXPECT_EQ(c[0].asString(), std::nullopt);
    const STEPValue oneTwo[] = {STEPValue::integer(1), STEPValue::integer(2)};
    const STEPValue typedOneTwo[] = {STEPValue::enumeration("A"), STEPValue::list(oneTwo)};
    EXPECT_EQ(c[1], STEPValue::typed(typedOneTwo));
    const STEPValue typedEmpty[] = {STEPValue::enumeration("A"), STEPValue::list({})};
    EXPECT_EQ(c[2], STEPValue::typed(typedEmpty));
    EXPECT_NE(c[1], c[2]);
    EXPECT_EQ(c[3].asList()->at(1).asList()->at(0), STEPValue::integer(2));
    EXPECT_THROW(c[3].asList()->at(2), std::out_of_range);
    EXPECT_FALSE(c[0].asList());

    const auto& u = *f.entity(9);
    EXPECT_TRUE(u.isComplex());
    // A complex instance takes its name from the first part written; the others are reached
    // through part() or by position.
    EXPECT_EQ(u.name(), "LENGTH_UNIT");
    ASSERT_NE(u.part("SI_UNIT"), nullptr);
    const STEPValue milliMetre[] = {STEPValue::enumeration("MILLI"), STEPValue::enumeration("METRE")};
    EXPECT_EQ(u.part("SI_UNIT")->args, STEPList(milliMetre));
    EXPECT_EQ(u.parts[1].name, "NAMED_UNIT");
    EXPECT_EQ(f.schema, std::vector<std::string>{"AP214"});
}

TEST(StepReader, ValueEqualityAndAccessors) {
    EXPECT_EQ(STEPValue::real(0.0), STEPValue::real(-0.0));
    // Equal values must hash alike, or unordered containers would treat the two zeros as different
    // keys.
    EXPECT_EQ(std::hash<STEPValue>{}(STEPValue::real(0.0)), std::hash<STEPValue>{}(STEPValue::real(-0.0)));
    EXPECT_NE(STEPValue::real(NAN), STEPValue::real(NAN));
    EXPECT_NE(STEPValue::integer(1), STEPValue::real(1));
    EXPECT_EQ(STEPValue::real(3.0).asInt(), 3);
    EXPECT_EQ(STEPValue::real(3.5).asInt(), std::nullopt);
    // 2^63 is one more than the largest 64-bit signed integer, so it must give nothing instead of
    // overflowing in the conversion.
    EXPECT_EQ(STEPValue::real(0x1p63).asInt(), std::nullopt);
    const STEPValue typedTrue[] = {STEPValue::enumeration("X"), STEPValue::enumeration("T")};
    // Unlike asDouble, asBool does not look through a type name, even with .T. inside.
    EXPECT_EQ(STEPValue::typed(typedTrue).asBool(), std::nullopt);
    EXPECT_EQ(STEPValue::enumeration("X").asString(), std::nullopt);
    EXPECT_EQ(sizeof(STEPValue), 16u) << "a value is kept in sixteen bytes";
}

TEST(StepReader, LaterInstancesAndHeaderEntriesReplaceEarlierOnes) {
    auto f = STEPFile::parse("ISO-10303-21;\nHEADER;\nFILE_NAME('a');\nFILE_SCHEMA('X');\nENDSEC;\n"
                             "HEADER;\nFILE_NAME('b');\nENDSEC;\nDATA;\n#1=A(1);\n#1=B(2);\nENDSEC;\n"
                             "DATA(('x'));\n#2=C();\nENDSEC;\nEND-ISO-10303-21;\ntrailing bytes are not read ((");
    // The second HEADER section adds to the first, and its FILE_NAME replaces the earlier one.
    EXPECT_EQ(*f.header.at("FILE_NAME")[0].asString(), "b");
    EXPECT_TRUE(f.schema.empty()) << "a schema that is not a list gives none";
    EXPECT_EQ(f.entity(1)->name(), "B");
    // Two entities remain from three written, because both instances numbered 1 share one place;
    // #2 comes from a second DATA section, which has parameters.
    EXPECT_EQ(f.entities.size(), 2u);
    EXPECT_EQ(f.entity(STEPValue::ref(2))->name(), "C");
    // Only a reference finds an entity; a plain integer with the same number does not.
    EXPECT_EQ(f.entity(STEPValue::integer(2)), nullptr);
    EXPECT_EQ(f.entity(3), nullptr);
}

// Numbers in any order, repeated, or far apart (found by search rather than
// by the table), each found as the instance written last under it.
TEST(StepReader, FindsEveryInstanceByItsNumber) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> written;
    };
    const Case cases[] = {
        {"in order", {1, 2, 3, 4}},
        {"backwards", {9, 7, 5, 3, 1}},
        {"repeated out of order", {5, 2, 5, 1, 2, 5}},
        {"far apart", {0, 1'000'000'000'000LL, 3, 9'223'372'036'854'775'807LL}},
        {"dense after a gap", {100'000, 100'001, 100'002, 100'003}},
    };
    for (const auto& c : cases) {
        std::string data;
        std::map<std::int64_t, int> last;
        for (std::size_t k = 0; k < c.written.size(); ++k) {
            // Each instance carries its position in the written order as its argument, which shows
            // later which duplicate survived. For 5, 2, 5, 1, 2, 5 the survivors are 1 with 3, 2
            // with 4 and 5 with 5.
            data += "#" + std::to_string(c.written[k]) + "=A(" + std::to_string(k) + ");\n";
            last[c.written[k]] = int(k);
        }
        auto f = STEPFile::parse(wrapData(data));
        // Stops the test on a wrong count, since the loop below indexes entities once for each
        // distinct number. The map iterates in ascending order, which is the order expected of
        // entities.
        ASSERT_EQ(f.entities.size(), last.size()) << c.what;
        std::size_t at = 0;
        for (const auto& [id, k] : last) {
            EXPECT_EQ(f.entities[at++].id, id) << c.what << ": in the order of their numbers";
            const auto* e = f.entity(id);
            ASSERT_NE(e, nullptr) << c.what << " #" << id;
            EXPECT_EQ(e->id, id) << c.what;
            EXPECT_EQ((*e)[0].asInt(), k) << c.what << " #" << id << " is the one written last";
        }
        // In the far-apart case, 4,000 and 999,999,999,999 fall in the gap between 3 and
        // 1,000,000,000,000, so a search that returns the nearest neighbour would fail here.
        for (std::int64_t missing : {std::int64_t(-1), std::int64_t(4'000), std::int64_t(999'999'999'999)}) {
            if (last.contains(missing)) continue;
            EXPECT_EQ(f.entity(missing), nullptr) << c.what << " #" << missing;
        }
    }
}

// Values point into the file's own storage, which its copies share, so a copy
// outlives the original and a moved file keeps its values.
TEST(StepReader, ValuesLiveAsLongAsAnyCopyOfTheirFile) {
    std::optional<STEPFile> original = STEPFile::parse(wrapData("#1=A('some text',(1.5,(2,.X.)),B(3));"));
    STEPFile copy = *original;
    STEPFile moved = std::move(*original);
    // Destroys the original before anything is read, so the checks below rely on the storage held
    // by the copy and the moved file.
    original.reset();
    for (const STEPFile* f : {&copy, &moved}) {
        const auto& e = *f->entity(1);
        EXPECT_EQ(*e[0].asString(), "some text");
        EXPECT_EQ(*e[1].asList()->at(1).asList()->at(1).enumValue(), "X");
        EXPECT_EQ(e[2].typeName(), "B");
        EXPECT_EQ(e[2].inner(), STEPValue::integer(3));
    }
}

TEST(StepReader, ReadsAlikeUnderACommaDecimalLocale) {
    std::string text = wrapData("#1=A(1.5,2.5E-3,-7.25);");
    auto before = STEPFile::parse(text);
    // A null locale only asks for the current name. It is copied into a string because later
    // setlocale calls may overwrite the returned buffer.
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    auto after = STEPFile::parse(text);
    // The locale belongs to the whole process, so it is put back before the checks and later tests
    // don't inherit it.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(*before.entity(1), *after.entity(1));
    // Agreement alone would also hold if both readings were wrong in the same way, so one value is
    // checked outright.
    EXPECT_EQ(*(*after.entity(1))[0].asDouble(), 1.5);
}

} // namespace
