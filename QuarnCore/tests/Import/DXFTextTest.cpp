/*
 * Checks how DXF text records become placed, plain texts, from one record up to a whole import.
 * The first tests wrap a single TEXT, ATTRIB or MTEXT record in a small drawing, read it and look
 * at the resulting string, font family, height, alignment and transform. Others call the parsers
 * of inline codes, font file names and style tables directly. The last ones build full drawings
 * with drawingWith and run importDXF, the vector importer or a Walker, where block inserts, units,
 * layers and the output budget come into play. Style names are keyed in capitals throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/DXF/DXFVectorImporter.h"

using namespace quarn;
using D = DXFImporter;
using Codes = std::vector<std::pair<int, std::string>>;

namespace {

// One record read from its group pairs, kept with the text it views.
struct EntityRecord {
    std::string source;
    D::Document doc;
    D::Entity entity;
    // The record goes through the real reader, so its values are split and trimmed as in a
    // drawing. The text is complete before it is read and is not touched afterwards, because the
    // entity views what was read.
    EntityRecord(const std::string& type, const Codes& codes) {
        source = "0\nSECTION\n2\nENTITIES\n0\n" + type + "\n";
        for (const auto& [c, v] : codes) source += std::to_string(c) + "\n" + v + "\n";
        source += "0\nENDSEC\n0\nEOF\n";
        doc = D::readDocument(source);
        // If no entity is read, at throws and the test fails here rather than on an empty record.
        entity = D::sectionEntities(doc.pairs, "ENTITIES").at(0);
    }
};

// With no styles at hand, not even STANDARD, a text has a family only if its own inline codes name
// one.
const D::TextStyles noStyles;

// Types other than MTEXT go to the single-line reader, which also handles ATTRIB. The layer "L" is
// handed in and not read from code 8. The record is gone when this returns, so the result must not
// view its text.
std::optional<D::RawText> readText(const std::string& type, const Codes& codes, const D::TextStyles& styles = noStyles,
                                   const std::optional<Transform2D>& insert = std::nullopt) {
    const EntityRecord r(type, codes);
    return type == "MTEXT" ? D::mtext(r.entity, styles, "L", insert) : D::text(r.entity, styles, "L", insert);
}

// Angle of the x axis alone, between -180 and 180. A mirrored y axis does not show in it, so tests
// that care also look at c, d or the determinant.
double degrees(const Transform2D& t) { return std::atan2(t.b, t.a) * 180 / std::numbers::pi; }

TEST(DXFText, PlainTextCodes) {
    struct Case {
        std::string value;
        std::optional<std::string> expected; // none: the record gives no text
    };
    // Letters of percent codes work in either case, and toggles such as %%u vanish. Replaced text
    // is not scanned again: in "%%%%d" the first three signs become one, and the result "%%d"
    // stays as it is. \U+ takes exactly four hex digits, so the C after 00B0 is kept although it
    // is a hex digit too. What is empty after decoding and trimming gives no text.
    const std::vector<Case> cases{
        {"%%c12", "Ø12"},
        {"100%%d", "100°"},
        {"%%p0.1", "±0.1"},
        {"%%uName%%u", "Name"},
        {"%%O%%K%%kx", "x"},
        {"%%065", "A"},
        {"%%1234", "{4"},   // at most three digits
        {"%%000B", "B"},    // code 0 is removed
        {"50%", "50%"},
        {"a%%", "a%%"},     // at the very end
        {"%%%", "%"},
        {"%%x1", "%%x1"},   // not a code
        {"%%%%d", "%%d"},
        {"\\U+00B0C", "°C"},
        {"\\u+00e9t\\u00e9", "ét\\u00e9"},
        {"\\U+00ZZ", "\\U+00ZZ"},
        {"\\U+D800", "\\U+D800"}, // a surrogate is not a character
        {"x\\", "x\\"},
        {" \t x\u00A0 ", "x"},
        {"  ", std::nullopt},
        {"%%u", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t = readText("TEXT", {{1, c.value}});
        // Must stop the test on a mismatch, since the next line reads the expected string whenever
        // a text came back.
        ASSERT_EQ(t.has_value(), c.expected.has_value()) << c.value;
        if (t) { EXPECT_EQ(t->text, *c.expected) << c.value; }
    }
    EXPECT_FALSE(readText("TEXT", {{40, "3"}})); // no string at all
    EXPECT_EQ(D::trimmedText("\u00A0x\r\n"), "x\r"); // carriage return is not trimmed
}

TEST(DXFText, TextPlacement) {
    struct Case {
        const char* what;
        std::string type;
        Codes codes;
        std::optional<std::string> alignment, vertical; // none: no text
        Vec2 anchor;
        // In degrees. The fields a and d are the x part of the x axis and the y part of the y
        // axis; 2.5 is the height of a record without a usable code 40.
        double rotation = 0;
        double a = 1, d = 1, height = 2.5;
    };
    const Codes p12{{1, "T"}, {10, "1"}, {20, "2"}, {11, "5"}, {21, "6"}};
    const auto with = [](Codes a, const Codes& b) {
        a.insert(a.begin() + 1, b.begin(), b.end()); // the first pair of a code wins
        return a;
    };
    // Left on the baseline uses the first point, other settings the second if there is one; an
    // unknown 73 still counts as set, so it reads "baseline" but sits at (5, 6). Aligned text runs
    // from (1, 1) to (1, 2), which gives 90 degrees and overrides code 50. Backward text negates
    // the width factor: 0.8 becomes an x axis of -0.8, an angle of 180. A width of 0 falls back to
    // 1 and a height of -2 to 2.5. The attribute with 70 set to 1 is hidden, the one with 8 is
    // not.
    const std::vector<Case> cases{
        {"defaults", "TEXT", {{1, "T"}}, "left", "baseline", {0, 0}},
        {"left baseline uses the first point", "TEXT", p12, "left", "baseline", {1, 2}},
        {"middle", "TEXT", with(p12, {{72, "4"}}), "center", "middle", {5, 6}},
        {"right without a second point", "TEXT", {{1, "T"}, {72, "2"}, {10, "1"}, {20, "2"}}, "right", "baseline", {1, 2}},
        {"top right", "TEXT", with(p12, {{72, "2"}, {73, "3"}}), "right", "top", {5, 6}},
        {"bottom", "TEXT", with(p12, {{73, "1"}}), "left", "bottom", {5, 6}},
        {"vertical 2", "TEXT", with(p12, {{73, "2"}}), "left", "middle", {5, 6}},
        {"unknown vertical", "TEXT", with(p12, {{73, "9"}}), "left", "baseline", {5, 6}},
        {"aligned follows the two points", "TEXT",
         {{1, "T"}, {72, "3"}, {50, "30"}, {10, "1"}, {20, "1"}, {11, "1"}, {21, "2"}}, "left", "baseline", {1, 1}, 90},
        {"fit with equal points keeps 50", "TEXT",
         {{1, "T"}, {72, "5"}, {50, "30"}, {10, "1"}, {20, "1"}, {11, "1"}, {21, "1"}}, "left", "baseline", {1, 1}, 30},
        {"rotation", "TEXT", {{1, "T"}, {50, "-45"}}, "left", "baseline", {0, 0}, -45},
        {"backward", "TEXT", {{1, "T"}, {71, "2"}, {41, "0.8"}}, "left", "baseline", {0, 0}, 180, -0.8, 1},
        {"upside down", "TEXT", {{1, "T"}, {71, "4"}}, "left", "baseline", {0, 0}, 0, 1, -1},
        {"zero width factor", "TEXT", {{1, "T"}, {41, "0"}, {40, "-2"}}, "left", "baseline", {0, 0}},
        {"height", "TEXT", {{1, "T"}, {40, "7"}}, "left", "baseline", {0, 0}, 0, 1, 1, 7},
        {"invisible attribute", "ATTRIB", {{1, "T"}, {70, "1"}}, std::nullopt, std::nullopt, {0, 0}},
        {"visible attribute", "ATTRIB", {{1, "T"}, {70, "8"}}, "left", "baseline", {0, 0}},
        {"attribute takes 74", "ATTRIB", with(p12, {{73, "2"}, {74, "3"}}), "left", "top", {5, 6}},
        {"mirrored by its extrusion", "TEXT", {{1, "T"}, {10, "2"}, {20, "3"}, {230, "-1"}}, "left", "baseline",
         {-2, 3}, 180, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = readText(c.type, c.codes);
        ASSERT_EQ(t.has_value(), c.alignment.has_value());
        if (!t) continue;
        EXPECT_EQ(t->alignment, *c.alignment);
        EXPECT_EQ(t->vertical, *c.vertical);
        EXPECT_NEAR(t->transform.tx, c.anchor.x, 1e-12);
        EXPECT_NEAR(t->transform.ty, c.anchor.y, 1e-12);
        // The difference is taken modulo 360, so 180 and -180 count as the same direction.
        EXPECT_NEAR(std::remainder(degrees(t->transform) - c.rotation, 360), 0, 1e-9);
        // For other angles a and d mix in the cosine, so there the angle is checked alone.
        if (c.rotation == 0 || c.rotation == 180) {
            EXPECT_NEAR(t->transform.a, c.a, 1e-12);
            EXPECT_NEAR(t->transform.d, c.d, 1e-12);
        }
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->layer, "L");
        EXPECT_FALSE(t->bold || t->italic);
    }
}

TEST(DXFText, InsertTransformAndStyles) {
    // Three outcomes of a lookup are set apart: a style with a family, a known style without one,
    // and a name that is not in the map.
    const D::TextStyles styles{{"STANDARD", "Arial"}, {"PLAIN", std::nullopt}, {"LABEL", "Futura"}};
    const struct {
        Codes codes;
        std::optional<std::string> family;
    } families[]{
        {{{1, "T"}}, "Arial"},
        {{{1, "T"}, {7, "label"}}, "Futura"},
        {{{1, "T"}, {7, "Plain"}}, std::nullopt},
        {{{1, "T"}, {7, "Missing"}}, std::nullopt},
    };
    // A text without code 7 uses STANDARD. The name "label" finds LABEL because lookup ignores
    // case, but an unknown name does not fall back to STANDARD.
    for (const auto& f : families) EXPECT_EQ(readText("TEXT", f.codes, styles)->family, f.family);
    EXPECT_EQ(readText("TEXT", {{1, "T"}})->family, std::nullopt);

    // An insert scaling by 2 and moving by (10, 20): axes through its linear part, anchor through it.
    const auto t = readText("TEXT", {{1, "T"}, {10, "1"}, {20, "1"}, {50, "90"}}, noStyles,
                            Transform2D(2, 0, 0, 2, 10, 20));
    ASSERT_TRUE(t);
    // Turned by 90 degrees the axes are (0, 1) and (-1, 0), doubled to (0, 2) and (-2, 0). If the
    // move were applied to them as well, the x axis would come out as (10, 22).
    EXPECT_NEAR(t->transform.a, 0, 1e-12);
    EXPECT_NEAR(t->transform.b, 2, 1e-12);
    EXPECT_NEAR(t->transform.c, -2, 1e-12);
    EXPECT_NEAR(t->transform.d, 0, 1e-12);
    // The anchor does take the move: (1, 1) becomes (2 + 10, 2 + 20).
    EXPECT_NEAR(t->transform.tx, 12, 1e-12);
    EXPECT_NEAR(t->transform.ty, 22, 1e-12);
}

TEST(DXFText, MTextInlineCodes) {
    struct Case {
        std::string raw;
        std::string text;
        std::optional<std::string> family{};
        bool bold = false, italic = false;
        std::optional<double> height{};
        // Set when the height ends in x: it is then a factor on the record's own height instead of
        // a height.
        bool relative = false;
    };
    // Font and height count while no text has come yet, so in "Hello{\\fTimes;X}" and "x\\H5;"
    // they change nothing. The first usable one wins: \Habc is passed over, then \H2X gives a
    // factor of 2. A font without a name still sets bold. The parameter runs to the semicolon, and
    // its backslashes are not codes. Stacked fractions are written with a slash, and \M+ swallows
    // five characters, leaving the A.
    const std::vector<Case> cases{
        {"{\\fArial|b1|i0|c0|p34;\\H2.5x;Hello\\PWorld}", "Hello\nWorld", "Arial", true, false, 2.5, true},
        {"Hello{\\fTimes;X}", "HelloX"},
        {"\\S1^2;", "1/2"},
        {"\\S1#4;", "1/4"},
        {"a\\~b", "a b"},
        {"a\\\\b", "a\\b"},
        {"\\{x\\}", "{x}"},
        {"x\\", "x\\"},
        {"\\A1;\\C3;\\Q10;\\T2;\\W0.8;\\c255;\\pxqc;x", "x"},
        {"\\Lun\\lder\\Oover\\oline\\Kk\\k", "underoverlinek"},
        {"\\M+C8140A", "A"},
        {"a\\Nb\\Xc", "a\nb\nc"},
        {"\\U+00B0", "°"},
        {"\\Uzz", "Uzz"},
        {"\\Q", ""},
        {"\\P\\fArial|i1;x", "\nx", "Arial", false, true},          // a line feed does not start the text
        {"\\fArial;\\fTimes;x", "x", "Arial"},                     // only the first font
        {"\\fC:\\Fonts\\Arial.ttf;x", "x", "Arial"},                 // a parameter is taken as written
        {"\\fArial Bold.TTF|b0;x", "x", "Arial Bold"},
        {"\\fromans.shx;x", "x"},
        {"\\f|b1;x", "x", std::nullopt, true},
        {"\\H3;x", "x", std::nullopt, false, false, 3.0},
        {"\\Habc;\\H2X;x", "x", std::nullopt, false, false, 2.0, true},
        {"\\H2;\\H4;x", "x", std::nullopt, false, false, 2.0},
        {"x\\H5;", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        // Works on the raw string alone; percent codes, trimming and the record's base height are
        // applied later, by mtext.
        const D::MTextPlain p = D::mtextPlain(c.raw);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.family, c.family);
        EXPECT_EQ(p.bold, c.bold);
        EXPECT_EQ(p.italic, c.italic);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.relativeHeight, c.relative);
    }
}

TEST(DXFText, MTextRecords) {
    const D::TextStyles styles{{"STANDARD", "Helvetica"}};
    // The example: family and weight from the codes, height relative to 40.
    const auto a = readText("MTEXT", {{1, "{\\fArial|b1|i0|c0|p34;\\H2.5x;Hello\\PWorld}"}, {40, "4"}}, styles);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "Hello\nWorld");
    EXPECT_EQ(a->family, "Arial");
    EXPECT_TRUE(a->bold);
    EXPECT_FALSE(a->italic);
    // The factor 2.5 times the record's height of 4.
    EXPECT_DOUBLE_EQ(a->height, 10);
    const auto b = readText("MTEXT", {{1, "Hello{\\fTimes;X}"}}, styles);
    EXPECT_EQ(b->text, "HelloX");
    // The inline font comes after the text has begun, so the family is that of the STANDARD style.
    EXPECT_EQ(b->family, "Helvetica");
    EXPECT_EQ(b->height, 2.5);
    // Pieces of 3 come first, in order, then 1; percent codes and trimming after the inline codes.
    EXPECT_EQ(readText("MTEXT", {{3, "Hel"}, {1, "%%d"}, {3, "lo"}})->text, "Hello°");
    // Once the braces are dropped a lone line feed is left, which trims to nothing.
    EXPECT_FALSE(readText("MTEXT", {{1, "{\\P}"}}));
    EXPECT_EQ(readText("MTEXT", {{1, "\\H0;x"}, {40, "3"}})->height, 3);  // not above 0: the base
    // A negative factor is refused like 0, and with no code 40 the base is 2.5.
    EXPECT_EQ(readText("MTEXT", {{1, "\\H-2x;x"}})->height, 2.5);

    struct Attachment {
        const char* n;
        const char* alignment;
        const char* vertical;
    };
    // Numbers run along the rows from 1, top left, to 9: 3 is top right, 5 the centre. Values
    // outside act like the nearest end, so 12 is read as 9 and 0 as 1, and an unreadable one gives
    // top left. The bottom row reports "baseline", not the "bottom" a TEXT can have.
    for (const Attachment& c : {Attachment{"8", "center", "baseline"}, Attachment{"0", "left", "top"},
                                Attachment{"12", "right", "baseline"}, Attachment{"5", "center", "middle"},
                                Attachment{"3", "right", "top"}, Attachment{"x", "left", "top"}}) {
        const auto t = readText("MTEXT", {{1, "x"}, {71, c.n}});
        EXPECT_EQ(t->alignment, c.alignment) << c.n;
        EXPECT_EQ(t->vertical, c.vertical) << c.n;
    }

    struct Axes {
        const char* what;
        Codes codes;
        double rotation;
        Vec2 origin;
    };
    // A direction counts when both 11 and 21 are there and not both zero; otherwise code 50 gives
    // the angle. Extruded down, 30 degrees becomes (-cos 30, sin 30), which is 150, while the
    // origin (4, 5) stays put. The mirrored TEXT above differs: its point goes through the
    // extrusion as well.
    const std::vector<Axes> axes{
        {"direction vector", {{11, "0"}, {21, "1"}, {50, "30"}}, 90, {0, 0}},
        {"zero direction uses 50", {{11, "0"}, {21, "0"}, {50, "30"}}, 30, {0, 0}},
        {"half a direction uses 50", {{11, "1"}, {50, "30"}}, 30, {0, 0}},
        // The origin is a world point; the angle goes through the extrusion's axes.
        {"extruded down", {{10, "4"}, {20, "5"}, {50, "30"}, {230, "-1"}}, 150, {4, 5}},
    };
    for (const Axes& c : axes) {
        SCOPED_TRACE(c.what);
        Codes codes{{1, "x"}};
        codes.insert(codes.end(), c.codes.begin(), c.codes.end());
        const auto t = readText("MTEXT", codes);
        EXPECT_NEAR(std::remainder(degrees(t->transform) - c.rotation, 360), 0, 1e-9);
        EXPECT_EQ(Vec2(t->transform.tx, t->transform.ty), c.origin);
    }
    // Extruded down, the y axis is mirrored too: the frame keeps its handedness flipped.
    const auto down = readText("MTEXT", {{1, "x"}, {230, "-1"}});
    EXPECT_NEAR(down->transform.determinant(), -1, 1e-12);
    // A direction with a normal of its own: y axis = N × X.
    const auto tilted = readText("MTEXT", {{1, "x"}, {11, "1"}, {21, "0"}, {230, "-1"}});
    // N × X = (0, 0, -1) × (1, 0, 0) = (0, -1, 0): the x axis given in the record stays and the y
    // axis turns over.
    EXPECT_NEAR(tilted->transform.c, 0, 1e-12);
    EXPECT_NEAR(tilted->transform.d, -1, 1e-12);

    const auto placed = readText("MTEXT", {{1, "x"}, {10, "1"}, {20, "0"}}, noStyles, Transform2D(0, 3, -3, 0, 1, 1));
    // The insert takes (1, 0) to (0 + 1, 3 + 1) and the x axis (1, 0) to (0, 3).
    EXPECT_NEAR(placed->transform.tx, 1, 1e-12);
    EXPECT_NEAR(placed->transform.ty, 4, 1e-12);
    EXPECT_NEAR(placed->transform.b, 3, 1e-12);
}

TEST(DXFText, FontFilesAndStyles) {
    // A family is the file name up to its last dot, for font extensions in either case; a path may
    // use either slash. There is none for .shx files, for names without an extension, or when
    // nothing stands before the dot.
    const struct {
        const char* file;
        std::optional<std::string> family;
    } files[]{
        {"C:\\Fonts\\Arial Bold.TTF", "Arial Bold"},
        {"/usr/share/fonts/DejaVuSans.otf", "DejaVuSans"},
        {"goth.ttc", "goth"},
        {"Type1.PFB", "Type1"},
        {"a.b.pfm", "a.b"},
        {"romans.shx", std::nullopt},
        {"Arial", std::nullopt},
        {".ttf", std::nullopt},
        {"fonts\\.ttf", std::nullopt},
        {"arial.ttf/", "arial"}, // the last non-empty piece
        {"", std::nullopt},
    };
    for (const auto& f : files) EXPECT_EQ(D::fontFileFamily(f.file), f.family) << f.file;

    // The string 1000 under ACAD names the family ahead of the file, so Simplex gives Arial
    // although its file has none. An empty one falls back to the file, and one under another
    // application is ignored.
    const std::string tables = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n"
                               "0\nSTYLE\n2\nSimplex\n3\nsimplex.shx\n1001\nACAD\n1000\nArial\n"
                               "0\nSTYLE\n2\nfile\n3\nverdana.ttf\n1001\nACAD\n1000\n\n"
                               "0\nSTYLE\n2\nOther\n3\ntimes.ttf\n1001\nOTHERAPP\n1000\nComic\n"
                               "0\nSTYLE\n2\nCad\n3\nromans.shx\n"
                               "0\nSTYLE\n2\nTwice\n3\na.ttf\n"
                               "0\nSTYLE\n2\nTWICE\n3\nb.ttf\n"
                               "0\nSTYLE\n3\nnameless.ttf\n"
                               "0\nENDTAB\n0\nENDSEC\n0\nEOF\n";
    const D::Document doc = D::readDocument(tables);
    // A style without a family keeps its entry, which sets it apart from an unknown name. TWICE
    // holds the later record's font, and the record without a name is left out.
    const D::TextStyles want{{"SIMPLEX", "Arial"},       {"FILE", "verdana"}, {"OTHER", "times"},
                             {"CAD", std::nullopt}, {"TWICE", "b"}};
    EXPECT_EQ(D::textStyles(D::sectionEntities(doc.pairs, "TABLES")), want);
}

std::string drawingWith(const std::string& header, const std::string& tables, const std::string& blocks,
                        const std::string& entities) {
    // The arguments are raw pairs and, unless empty, must end in a line break, because the fixed
    // text that follows begins with a code line.
    return "0\nSECTION\n2\nHEADER\n" + header + "0\nENDSEC\n0\nSECTION\n2\nTABLES\n" + tables +
           "0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

TEST(DXFText, ImportedTexts) {
    // A text of height 2.5 in a block inserted at twice the size: cap height 5, unit second column.
    const std::string blocks = "0\nBLOCK\n2\nB\n10\n0\n20\n0\n0\nTEXT\n8\n0\n1\nIn block\n10\n1\n20\n0\n0\nENDBLK\n";
    const std::string styles = "0\nTABLE\n2\nSTYLE\n0\nSTYLE\n2\nStandard\n3\nDejaVuSans.ttf\n0\nENDTAB\n";
    const auto r = D::importDXF(drawingWith("", styles, blocks,
                                            "0\nINSERT\n8\nNotes\n2\nB\n10\n10\n20\n0\n41\n2\n42\n2\n"
                                            "0\nATTRIB\n8\nNotes\n1\nTag\n10\n3\n20\n4\n40\n1\n"
                                            "0\nSEQEND\n"));
    // The block's text comes first, then the attribute that follows the INSERT.
    ASSERT_EQ(r.texts.size(), 2u);
    ASSERT_EQ(r.layers.size(), 1u); // a layer used by texts alone is kept
    EXPECT_EQ(r.layers[0].name, "Notes");
    const ImportedText& t = r.texts[0];
    EXPECT_EQ(t.text, "In block");
    EXPECT_EQ(t.family, "DejaVuSans");
    // The insert's scale goes into the height, 2.5 × 2, and is taken out of both axes, so the
    // placement itself has unit columns.
    EXPECT_DOUBLE_EQ(t.capHeight, 5);
    EXPECT_DOUBLE_EQ(std::hypot(t.placement.c, t.placement.d), 1);
    EXPECT_DOUBLE_EQ(t.placement.a, 1);
    // The text stands at x = 1 in the block: 10 + 2 × 1 = 12.
    EXPECT_EQ(Vec2(t.placement.tx, t.placement.ty), Vec2(12, 0));
    // The text is on layer "0" inside the block and so takes the layer of its INSERT.
    EXPECT_EQ(t.layerID, r.layers[0].id);
    EXPECT_EQ(r.texts[1].text, "Tag");
    // The attribute's own point is kept; the move to (10, 0) and the doubling of its INSERT are
    // not applied to it.
    EXPECT_EQ(Vec2(r.texts[1].placement.tx, r.texts[1].placement.ty), Vec2(3, 4));
    EXPECT_TRUE(r.warnings.empty());

    // Inches: placement and height scaled to millimetres; only layer "0" gives no layers.
    const auto inch = D::importDXF(drawingWith("9\n$INSUNITS\n70\n1\n", "", "",
                                               "0\nTEXT\n1\nA\n10\n1\n20\n0\n40\n0.5\n71\n2\n"
                                               "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n"));
    ASSERT_EQ(inch.texts.size(), 1u);
    EXPECT_TRUE(inch.layers.empty());
    EXPECT_FALSE(inch.texts[0].layerID);
    // 0.5 × 25.4. The unit scale goes into height and position, while the axes keep length 1.
    EXPECT_DOUBLE_EQ(inch.texts[0].capHeight, 12.7);
    EXPECT_DOUBLE_EQ(inch.texts[0].placement.tx, 25.4);
    EXPECT_DOUBLE_EQ(inch.texts[0].placement.a, -1); // backward
    EXPECT_DOUBLE_EQ(inch.texts[0].placement.d, 1);

    // Squashed to nothing (two inserts at 1e-200 underflow to 0) a text keeps its place
    // and has no height; squashed almost to nothing its placement would overflow, and it is
    // dropped as geometry that overflows is.
    const std::string squash = "0\nBLOCK\n2\nF\n10\n0\n20\n0\n0\nTEXT\n1\nF\n0\nENDBLK\n"
                               "0\nBLOCK\n2\nG\n10\n0\n20\n0\n0\nINSERT\n2\nF\n42\n1e-200\n10\n0\n20\n0\n0\nENDBLK\n";
    const auto flat = D::importDXF(drawingWith("", "", squash,
                                               "0\nINSERT\n2\nG\n10\n5\n20\n5\n42\n1e-200\n"
                                               "0\nINSERT\n2\nF\n10\n5\n20\n5\n42\n1e-320\n"));
    // The text kept is the one nested in G, where 1e-200 × 1e-200 falls below the smallest double.
    // The direct insert at 1e-320 is not zero, and 1 / 1e-320 lies beyond the largest double,
    // about 1.8e308.
    ASSERT_EQ(flat.texts.size(), 1u);
    EXPECT_EQ(flat.texts[0].capHeight, 0);
    // With a zero y axis there is no length to divide by, so the x axis stays 1 and the y column
    // 0.
    EXPECT_EQ(flat.texts[0].placement, Transform2D(1, 0, 0, 0, 5, 5));

    const DXFVectorImporter importer;
    const ImportedVectors v = importer.importVectors(drawingWith("", "", "", "0\nMTEXT\n1\nHi\n"), "x.dxf");
    ASSERT_EQ(v.textBlocks.size(), 1u);
    EXPECT_EQ(v.textBlocks[0].text, "Hi");
    // Without code 71 an MTEXT hangs from its top left corner, and this reaches the importer's
    // result unchanged.
    EXPECT_EQ(v.textBlocks[0].vertical, "top");
}

TEST(DXFText, TextBudgetStopsRepeatedTexts) {
    // A 1,000-character text (70 units) inserted 1,000 times, under a budget of 7,000 units.
    const std::string blocks = "0\nBLOCK\n2\nT\n10\n0\n20\n0\n0\nTEXT\n1\n" + std::string(1000, 'x') + "\n0\nENDBLK\n";
    const std::string dxf = drawingWith("", "", blocks, "0\nINSERT\n2\nT\n70\n1000\n10\n0\n20\n0\n0\nTEXT\n1\nafter\n");
    const D::Document doc = D::readDocument(dxf);
    const D::Blocks blocksRead = D::readBlocks(D::sectionEntities(doc.pairs, "BLOCKS"));
    const D::TextStyles styles;
    const D::PictureFiles pictures;
    D::Walker w(blocksRead, styles, pictures);
    // Lowered so that the test meets it: all 1,000 copies come to 70,000 units, far below the
    // default checked at the end.
    w.outputLimit = 7000;
    w.walk(D::sectionEntities(doc.pairs, "ENTITIES"), D::Context{});
    EXPECT_TRUE(w.budgetHit);
    // 7,000 / 70 = 100 copies fit. The one more is the text standing directly among the entities,
    // which is still taken after the budget has cut the insert short.
    EXPECT_EQ(w.texts.size(), 100u + 1);
    EXPECT_EQ(w.texts.back().text, "after");
    EXPECT_EQ(D::Walker(blocksRead, styles, pictures).outputLimit, 40'000'000u);
}

} // namespace
