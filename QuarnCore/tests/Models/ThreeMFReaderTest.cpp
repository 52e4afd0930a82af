/*
 * Checks reading of 3MF packages with small ones built in memory, plus one fixture. Tests of a
 * single part pass XML text straight to parsePart; the others wrap the XML in a zip and go through
 * modelPartPath or read. Results are compared as a flat corner list, three corners to a triangle,
 * along with exact warnings and error reasons. Tests on bounded effort also hand in a Work record,
 * whose counters show how far the reader got before it finished or refused. Several expected
 * numbers follow from the exact text the helpers produce, so changing a helper can shift limits
 * and offsets further down.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ThreeMFReader.h"
#include "QuarnCore/Models/ZipArchive.h"
#include "ModelsTestSupport.h"
#include "QuarnCore/tests/Support/HandZip.h"

namespace quarn {
namespace {

using testing::bytes;
using Part = ThreeMFReader::Part;

// Parses one part that is expected to succeed. A reason string in the result is logged as a
// failure, and the std::get after it then throws std::bad_variant_access, which ends the test
// instead of letting it go on with an empty part.
Part parsed(const std::string& xml) {
    auto r = ThreeMFReader::parsePart(bytes(xml));
    if (auto* reason = std::get_if<std::string>(&r)) ADD_FAILURE() << *reason;
    return std::get<Part>(r);
}

// The counterpart of parsed: hands back the reason why parsing failed. An unexpected success is
// recorded without ending the test, and the empty string returned then fails the caller's text
// comparison as well.
std::string failure(const std::string& xml) {
    auto r = ThreeMFReader::parsePart(bytes(xml));
    if (auto* reason = std::get_if<std::string>(&r)) return *reason;
    ADD_FAILURE() << "expected a failure";
    return {};
}

// One triangle object with the given id, in model units.
std::string meshObject(const std::string& id, float x = 0) {
    // The offset x moves the first two vertices and leaves the third at (0, 1, 0), so x = 5 gives
    // (5, 0, 0), (6, 0, 0) and (0, 1, 0). Callers count on one usable triangle and three vertices
    // per call.
    return "<object id=\"" + id + "\"><mesh><vertices><vertex x=\"" + std::to_string(x) +
           "\" y=\"0\" z=\"0\"/><vertex x=\"" + std::to_string(x + 1) +
           "\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/></vertices>"
           "<triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\"/></triangles></mesh></object>";
}

// An empty unit leaves the attribute out altogether, which is a different case from an unknown
// unit. The p prefix is declared here so that inner text can use p:path. Some callers cut this
// text by length: the XML declaration is 21 characters and the closing model tag 8.
std::string model(const std::string& inner, const std::string& unit = "") {
    return "<?xml version=\"1.0\"?><model" + (unit.empty() ? "" : " unit=\"" + unit + "\"") +
           " xmlns:p=\"urn:p\">" + inner + "</model>";
}

// Entries go into the archive in the order listed, which matters to the tests where the first
// matching entry wins.
std::vector<std::uint8_t> package(std::initializer_list<std::pair<std::string, std::string>> entries) {
    ZipWriter w;
    for (const auto& [name, text] : entries) w.add(name, bytes(text), true);
    return w.finish();
}

// Unit names match in any letter case. An unknown name leaves the unit unset but keeps its text,
// which the reader later quotes in a warning; a missing attribute means millimeters with no text
// kept; a root element other than model leaves the unit unset.
TEST(ThreeMFParts, UnitsAndPrefixes) {
    EXPECT_EQ(parsed(model("", "MilliMeter")).unit, ThreeMFUnit::millimeter);
    const Part odd = parsed(model("", "furlong"));
    EXPECT_FALSE(odd.unit);
    EXPECT_EQ(odd.unitText, "furlong");
    const Part none = parsed(model(""));
    EXPECT_EQ(none.unit, ThreeMFUnit::millimeter);
    EXPECT_FALSE(none.unitText);
    EXPECT_FALSE(parsed("<other/>").unit);

    // Elements are recognised by local name under whatever prefix the document picks, here m
    // instead of the default namespace.
    const Part prefixed = parsed(
        "<m:model xmlns:m=\"urn:m\" xmlns:p=\"urn:p\"><m:resources><m:object id=\"1\"><m:mesh><m:vertices>"
        "<m:vertex x=\"1\" y=\"2\"/></m:vertices></m:mesh><m:components><m:component objectid=\"2\" p:path=\"/x.model\"/>"
        "</m:components></m:object></m:resources><m:build><m:item objectid=\"1\"/></m:build></m:model>");
    const auto& obj = *prefixed.objects.at("1");
    EXPECT_TRUE(obj.hasMesh);
    // Vertices are stored flat, three floats each, so one vertex gives a size of 3. The missing z
    // still takes its slot, as NaN, which keeps later vertices at the right index; triangles using
    // such a corner can then be dropped as non-finite.
    ASSERT_EQ(obj.vertices.size(), 3u);
    EXPECT_EQ(obj.vertices[1], 2.0f);
    EXPECT_TRUE(std::isnan(obj.vertices[2]));
    EXPECT_EQ(obj.components.at(0).path, "/x.model");
    EXPECT_EQ(prefixed.items.size(), 1u);
}

TEST(ThreeMFParts, IndicesAndDroppedContent) {
    // Mixes content in the wrong place with content that is incomplete: a vertex outside an
    // object, an object without an id, a component outside an object and an item outside the
    // build. What is checked is what remains after parsing.
    const Part p = parsed(model(
        "<resources><vertex x=\"1\" y=\"1\" z=\"1\"/><object><vertex x=\"5\" y=\"5\" z=\"5\"/></object>"
        "<object id=\"a\"><triangle v1=\"0\" v2=\"1\" v3=\"-2\"/><triangle v1=\"0\" v2=\"1\" v3=\"+2\"/>"
        "<triangle v1=\"0\" v2=\"1\" v3=\"-0\"/><triangle v1=\"0\" v2=\"1\" v3=\"4294967296\"/>"
        "<triangle v1=\"0\" v2=\"1\"/></object><object id=\"a\"/><component objectid=\"a\"/></resources>"
        "<item objectid=\"a\"/><build><item objectid=\"a\" transform=\"1 2 3 4 5 6 7 8 9 10 11\"/>"
        "<item objectid=\"a\" transform=\" 1 0 0  0 1 0\n0 0 1 10 20 30 \"/><item/></build>"));
    // Both objects with id a are listed in order, while the one without an id leaves no entry. The
    // map holds one object per id, and the later, empty one takes the place of the earlier.
    EXPECT_EQ(p.order, (std::vector<std::string>{"a", "a"}));
    EXPECT_TRUE(p.objects.at("a")->triangles.empty()) << "the second object a replaced the first";
    // Of the three items in the build, the one without an objectid is dropped. Eleven numbers are
    // not a transform, so the first item is kept without one; the second has twelve, split by
    // mixed spaces and a line break, and the eleventh is the shift of 20 along y.
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_FALSE(p.items[0].transform);
    ASSERT_TRUE(p.items[1].transform);
    EXPECT_EQ(p.items[1].transform->m[10], 20.0f);

    // The same index spellings without a second object to replace them: +2 reads as 2 and -0 as 0,
    // while -2 drops its whole triangle, leaving two triangles and six indices.
    const Part q = parsed(model("<object id=\"b\"><triangle v1=\"0\" v2=\"1\" v3=\"+2\"/>"
                                "<triangle v1=\"0\" v2=\"1\" v3=\"-0\"/><triangle v1=\"0\" v2=\"1\" v3=\"-2\"/></object>"));
    EXPECT_EQ(q.objects.at("b")->triangles, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 0}));
}

TEST(ThreeMFParts, Failures) {
    // The whole document is refused because of the declaration, whether or not the entity is used,
    // and the reason tells external entities from internal ones.
    EXPECT_EQ(failure("<!DOCTYPE m [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><model>&e;</model>"),
              "external entities aren't allowed");
    // Internal entities are refused too, so no expansion can run away.
    EXPECT_EQ(failure("<!DOCTYPE m [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><model>&b;</model>"),
              "entity declarations aren't allowed");
    // An element left open must give a reason that says where parsing stopped; the wording comes
    // from the XML parser, so just the word line is looked for. Empty input must give some reason
    // too.
    EXPECT_NE(failure("<model><object id=\"1\">").find("line"), std::string::npos);
    EXPECT_FALSE(failure("").empty());
}

TEST(ThreeMFTransform, ComposeAppliesInnerFirst) {
    using T = ThreeMFReader::Transform;
    // Points are treated as rows: the first three numbers are where the x axis goes, and the last
    // three are the shift. So (1, 0, 0) turns into (0, 1, 0), and the move then gives (10, 21,
    // 30).
    const T rotate{{0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0}}; // x -> y
    const T move{{1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30}};
    const Corner p{1, 0, 0};
    const Corner viaBoth = move.apply(rotate.apply(p));
    // The order of arguments matters: compose(outer, inner) applies the inner one first. The other
    // way round, the point would be moved to (11, 20, 30) and then turned to (-20, 11, 30).
    EXPECT_EQ(T::compose(move, rotate).apply(p), viaBoth);
    EXPECT_EQ(viaBoth, (Corner{10, 21, 30}));
    // A missing attribute and a malformed one both parse to nothing. The second text has twelve
    // fields, so it is refused for its last field and not for its count.
    EXPECT_FALSE(T::parse(std::nullopt));
    EXPECT_FALSE(T::parse("1 2 3 4 5 6 7 8 9 10 11 x"));
}

// The model part is looked for in a fixed order: package relationships, then content types, then
// the usual name 3D/3dmodel.model, then an entry ending in .model. Each case leaves out or breaks
// the earlier sources to reach the next one.
TEST(ThreeMFReader, FindsTheModelPart) {
    const std::string m = model("<resources>" + meshObject("1") + "</resources>");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> zip;
        const char* expected;
    };
    // The first relationship has the right type but points at no entry, so the search must go on
    // to the second instead of giving up.
    const char* rels = "<Relationships><Relationship Target=\"/missing.model\" Type=\"x/3dmodel\"/>"
                       "<Relationship Target=\"/b/real.model\" Type=\"http://x/3dmodel\"/></Relationships>";
    // The Override names a part that isn't in the package, so the Default has to decide. Its
    // extension is in capitals while the entry is z/p.mdl, so the match must ignore letter case.
    const char* types = "<Types><Override PartName=\"/none.model\" "
                        "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>"
                        "<Default Extension=\"MDL\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>";
    const Case cases[] = {
        {"relationship", package({{"_rels/.rels", rels}, {"b/real.model", m}, {"3D/3dmodel.model", m}}), "b/real.model"},
        {"content-type default, in archive order",
         package({{"[Content_Types].xml", types}, {"z/p.mdl", m}, {"3D/3dmodel.model", m}}), "z/p.mdl"},
        {"relationship target missing, usual name", package({{"_rels/.rels", "<Relationships><Relationship "
                                                                               "Target=\"/gone.model\" Type=\"/3dmodel\"/></Relationships>"},
                                                              {"a.model", m}, {"3D/3dmodel.model", m}}),
         "3D/3dmodel.model"},
        {"any .model in any case", package({{"readme.txt", "x"}, {"Parts/Thing.MODEL", m}}), "Parts/Thing.MODEL"},
    };
    // The usual name is present in the first two cases as well, which shows that relationships and
    // content types take precedence over it. In the third, it beats a.model even though that comes
    // earlier in the archive.
    for (const Case& c : cases) EXPECT_EQ(ThreeMFReader::modelPartPath(ZipArchive(c.zip)), c.expected) << c.what;
    try {
        // With no candidate from any source the search throws rather than returning an empty path.
        // FAIL covers the case where it returns.
        ThreeMFReader::modelPartPath(ZipArchive(package({{"x.txt", "x"}})));
        FAIL();
    } catch (const HeightMap::ImportError& e) {
        EXPECT_STREQ(e.what(), "The 3D model couldn't be read: the 3MF package has no 3D model part");
    }
}

TEST(ThreeMFReader, FixtureWithInchesTransformsAndASecondPart) {
    const auto r = ThreeMFReader::read(testing::fixture("pyramid-inch.3mf"));
    EXPECT_EQ(r.unit, ThreeMFUnit::inch);
    EXPECT_EQ(r.objectCount, 1);
    EXPECT_TRUE(r.warnings.empty());
    // Six triangles of three corners. Coordinates come out in millimeters although the file is in
    // inches, and the checks below allow a small tolerance because that scaling rounds.
    ASSERT_EQ(r.triangles.size(), 18u);
    // Base corner (0, 0, 0) moved by the item's (10, 20, 30) millimetres.
    EXPECT_NEAR(r.triangles[0].x, 10, 1e-4);
    EXPECT_NEAR(r.triangles[0].y, 20, 1e-4);
    EXPECT_NEAR(r.triangles[0].z, 30, 1e-4);
    // The last corner lies 1.5 mm above the base, which the item moved to z = 30.
    EXPECT_NEAR(r.triangles[17].z, 31.5, 1e-4);
}

TEST(ThreeMFReader, PlacementsWarningsAndScaling) {
    // Empty build: each mesh object once, untransformed; component-only objects are not placed.
    const auto all = ThreeMFReader::read(package({{"3D/3dmodel.model",
        model("<resources>" + meshObject("1") + meshObject("2", 5) +
              "<object id=\"3\"><components><component objectid=\"1\"/></components></object></resources>", "micron")}}));
    // Objects 1 and 2 are counted and object 3 is not, since it has no mesh of its own; placing it
    // would have repeated the triangle of object 1.
    EXPECT_EQ(all.objectCount, 2);
    ASSERT_EQ(all.triangles.size(), 6u);
    // Corner 4 is the second corner of the second triangle: x = 5 + 1 = 6 microns, which is 0.006
    // mm.
    EXPECT_FLOAT_EQ(all.triangles[4].x, 0.006f);

    // Neither problem stops the read. The unknown unit falls back to millimeters and the missing
    // object 9 is passed over, so object 1 still gives its three corners. The warnings are
    // compared in order, the unit first.
    const auto warned = ThreeMFReader::read(package({{"3D/3dmodel.model",
        model("<resources>" + meshObject("1") + "</resources><build><item objectid=\"9\"/><item objectid=\"1\"/></build>",
              "parsec")}}));
    EXPECT_EQ(warned.unit, ThreeMFUnit::millimeter);
    EXPECT_EQ(warned.warnings, (std::vector<std::string>{"Unknown unit \u201Cparsec\u201D; read as millimeters.",
                                                         "Object 9 isn't in 3D/3dmodel.model; it was skipped."}));
    EXPECT_EQ(warned.triangles.size(), 3u);
}

TEST(ThreeMFReader, ComponentsInOtherPartsAndSelfReference) {
    // Object 1 places object 7 of the second part twice, plainly and with a shift of 5 along z,
    // and then asks for an object 8 that the part doesn't have. The part gives its unit as meter
    // while the root gives none.
    const auto r = ThreeMFReader::read(package({
        {"3D/3dmodel.model",
         model("<resources><object id=\"1\"><components><component objectid=\"7\" p:path=\"/3D/o.model\"/>"
               "<component objectid=\"7\" p:path=\"/3D/o.model\" transform=\"1 0 0 0 1 0 0 0 1 0 0 5\"/>"
               "<component objectid=\"8\" p:path=\"/3D/o.model\"/></components></object></resources>"
               "<build><item objectid=\"1\"/></build>")},
        {"3D/o.model", model("<resources>" + meshObject("7") + "</resources>", "meter")},
    }));
    // Two copies of one triangle. Corner 3 starts the second copy, so its z is the mesh's 0 plus
    // the shift of 5.
    ASSERT_EQ(r.triangles.size(), 6u);
    EXPECT_FLOAT_EQ(r.triangles[3].z, 5) << "only the root part's unit counts";
    // The part is named as the component's path wrote it, with the leading slash; the root part
    // appears in such warnings without one.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"Object 8 isn't in /3D/o.model; it was skipped."}));

    // The object holds a mesh of one triangle and refers to itself twice, so each placement adds
    // one triangle and two more branches. With one triangle per placement, the number of objects
    // placed equals the triangle visits the budget allows.
    const auto loop = ThreeMFReader::read(package({{"3D/3dmodel.model",
        model("<resources><object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/>"
              "<vertex x=\"0\" y=\"1\" z=\"0\"/></vertices><triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\"/></triangles></mesh>"
              "<components><component objectid=\"1\"/><component objectid=\"1\"/></components></object></resources>"
              "<build><item objectid=\"1\"/></build>")}}));
    // Two branches per level would be 2^33 placements: the walk is bounded and
    // warned once each. A small file's walk stops at the floor of the size
    // budget.
    EXPECT_EQ(loop.objectCount, ThreeMFReader::minVisitBudget);
    EXPECT_EQ(loop.warnings,
              (std::vector<std::string>{"Components nested more than 32 deep were ignored.",
                                        "Components that repeat meshes past what a file of this size holds were ignored."}));
}

TEST(ThreeMFReader, LimitsNonFiniteAndEmpty) {
    // The fourth vertex has an infinite x and there is no vertex 9, so of the thirteen triangles
    // written below, eleven are usable.
    std::string eleven = "<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/>"
                         "<vertex x=\"0\" y=\"1\" z=\"0\"/><vertex x=\"inf\" y=\"0\" z=\"0\"/></vertices><triangles>";
    for (int i = 0; i < 11; ++i) eleven += "<triangle v1=\"0\" v2=\"1\" v3=\"2\"/>";
    eleven += "<triangle v1=\"0\" v2=\"1\" v3=\"3\"/><triangle v1=\"0\" v2=\"1\" v3=\"9\"/></triangles></mesh></object>";
    const auto zip = package({{"3D/3dmodel.model", model("<resources>" + eleven + "</resources>")}});
    try {
        // Eleven usable triangles exceed a limit of ten. The count is given in millions with one
        // decimal, so eleven reads as 0.0, and the comparison stops after 26 characters to leave
        // the rest of the sentence open.
        ThreeMFReader::read(zip, 10);
        FAIL();
    } catch (const HeightMap::ImportError& e) {
        EXPECT_EQ(e.reason().substr(0, 26), "it has 0.0 million triangl");
    }
    // A limit equal to the usable count is accepted, so neither of the two bad triangles counts
    // towards it. The one with the infinite corner is reported; the one with the index out of
    // range is dropped without a warning.
    const auto r = ThreeMFReader::read(zip, 11);
    EXPECT_EQ(r.triangles.size(), 33u);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"1 triangles with NaN or infinite coordinates were skipped."}));

    // One triangle is parsed but two are placed, so a limit of 1 holds during parsing and is
    // exceeded by the placements. The limit therefore applies to the output as well as to what the
    // file contains.
    const auto twice = package({{"3D/3dmodel.model", model("<resources>" + meshObject("1") +
                                                           "</resources><build><item objectid=\"1\"/><item objectid=\"1\"/></build>")}});
    EXPECT_THROW(ThreeMFReader::read(twice, 1), HeightMap::ImportError);
    EXPECT_EQ(ThreeMFReader::read(twice, 2).triangles.size(), 6u);

    // A readable package that yields no triangles is reported as empty, not as unreadable, so
    // callers can tell the two apart.
    const auto noTriangles = package({{"3D/3dmodel.model", model("<resources><object id=\"1\"><mesh/></object></resources>")}});
    try {
        ThreeMFReader::read(noTriangles);
        FAIL();
    } catch (const HeightMap::ImportError& e) {
        EXPECT_EQ(e.kind(), HeightMap::ImportError::Kind::empty);
    }
}

TEST(ThreeMFReader, PackageErrorsCarryTheirReasons) {
    struct Case {
        std::vector<std::uint8_t> data;
        const char* message;
    };
    // A missing part is an error, unlike a missing object, which gives a warning. The second
    // message ends where the XML parser's own text begins.
    const Case cases[] = {
        {bytes("not a zip at all, not at all"), "The 3D model couldn't be read: the file isn't a zip archive"},
        {package({{"3D/3dmodel.model", "<model><object"}}),
         "The 3D model couldn't be read: the model part 3D/3dmodel.model couldn't be read: "},
        {package({{"3D/3dmodel.model", model("<build><item objectid=\"1\" p:path=\"/3D/gone.model\"/></build>")}}),
         "The 3D model couldn't be read: the zip archive has no 3D/gone.model"},
    };
    for (const Case& c : cases) {
        try {
            ThreeMFReader::read(c.data);
            ADD_FAILURE() << c.message;
        } catch (const HeightMap::ImportError& e) {
            // Compares just as many characters as the expected message has, so that text from the
            // parser may follow it.
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.message)), c.message);
        }
    }
}

// Runs the call and returns the bare reason, without the opening words that what() puts in front
// of it. Other exception types pass through and fail the test; a call that doesn't throw is
// recorded as a failure and gives an empty string.
std::string reasonOf(auto&& call) {
    try {
        call();
    } catch (const HeightMap::ImportError& e) {
        return e.reason();
    }
    ADD_FAILURE() << "expected an import error";
    return {};
}

TEST(ThreeMFReader, MissingObjectsWarnOncePerObjectAndPart) {
    // A long id placed a thousand times gives one warning, not a thousand
    // copies of the id.
    const std::string longId(5000, 'q');
    std::string items;
    // Two missing ids take turns a thousand times, so repeats have to be recognised even when they
    // don't follow each other directly.
    for (int i = 0; i < 1000; ++i) items += "<item objectid=\"" + longId + "\"/><item objectid=\"x\"/>";
    const auto repeated = package({{"3D/3dmodel.model",
                                    model("<resources>" + meshObject("1") + "</resources><build><item objectid=\"1\"/>" +
                                          items + "</build>")}});
    const auto r = ThreeMFReader::read(repeated);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"Object " + longId + " isn't in 3D/3dmodel.model; it was skipped.",
                                                    "Object x isn't in 3D/3dmodel.model; it was skipped."}));

    // Many distinct missing ids: the first ones by name, the rest in one line.
    std::string distinct;
    // The 500 ids are placed twice over, 1000 items in all. The second round must add nothing,
    // neither named warnings nor another closing line.
    for (int i = 0; i < 500; ++i) distinct += "<item objectid=\"m" + std::to_string(i) + "\"/>";
    const auto many = package({{"3D/3dmodel.model", model("<resources>" + meshObject("1") +
                                                          "</resources><build><item objectid=\"1\"/>" + distinct +
                                                          distinct + "</build>")}});
    const auto w = ThreeMFReader::read(many).warnings;
    // The one extra warning is the closing line that stands for the ids past the cap.
    ASSERT_EQ(w.size(), ThreeMFReader::maxMissingWarnings + 1);
    EXPECT_EQ(w.front(), "Object m0 isn't in 3D/3dmodel.model; it was skipped.");
    EXPECT_EQ(w.back(), "More objects that aren't in their parts were skipped.");
}

TEST(ThreeMFReader, LimitCountsWhileParsingAcrossParts) {
    // Usable triangles are counted as parts are parsed, whether placed or not,
    // so a huge unplaced object stops the read without being held whole.
    std::string unplaced = "<object id=\"2\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/>"
                           "<vertex x=\"1\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/></vertices><triangles>";
    // Ten triangles here and one in object 1 make eleven parsed. A limit of 11 passes with just
    // the placed triangle in the output, while 10 is refused although a single triangle would have
    // come out.
    for (int i = 0; i < 10; ++i) unplaced += "<triangle v1=\"0\" v2=\"1\" v3=\"2\"/>";
    unplaced += "</triangles></mesh></object>";
    const auto zip = package({{"3D/3dmodel.model", model("<resources>" + meshObject("1") + unplaced +
                                                         "</resources><build><item objectid=\"1\"/></build>")}});
    EXPECT_EQ(ThreeMFReader::read(zip, 11).triangles.size(), 3u);
    EXPECT_EQ(reasonOf([&] { ThreeMFReader::read(zip, 10); }).substr(0, 9), "it has 0.");

    // Two parts of six triangles each, reached through components: the count
    // runs on from the first part into the second.
    std::string six = "<object id=\"5\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" "
                      "z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/></vertices><triangles>";
    // Six triangles in each part make twelve parsed, and object 9 places both meshes, so twelve
    // come out as 36 corners. A limit of 11 is met by either part alone but not by the two
    // together.
    for (int i = 0; i < 6; ++i) six += "<triangle v1=\"0\" v2=\"1\" v3=\"2\"/>";
    six += "</triangles></mesh></object>";
    const auto parts = package(
        {{"3D/3dmodel.model",
          model("<resources>" + six +
                "<object id=\"9\"><components><component p:path=\"/3D/b.model\" objectid=\"5\"/><component "
                "objectid=\"5\"/></components></object></resources><build><item objectid=\"9\"/></build>")},
         {"3D/b.model", model("<resources>" + six + "</resources>")}});
    EXPECT_EQ(ThreeMFReader::read(parts, 12).triangles.size(), 36u);
    EXPECT_THROW(ThreeMFReader::read(parts, 11), HeightMap::ImportError);

    // Vertices past three per allowed triangle cannot all be used.
    std::string vertices = "<object id=\"3\"><mesh><vertices>";
    // Seven vertices here and three in object 1 make ten. A limit of 4 triangles allows twelve
    // vertices and passes; a limit of 3 allows nine and is refused, although the file has a single
    // triangle.
    for (int i = 0; i < 7; ++i) vertices += "<vertex x=\"0\" y=\"0\" z=\"0\"/>";
    vertices += "</vertices></mesh></object>";
    const auto manyVertices = package({{"3D/3dmodel.model", model("<resources>" + meshObject("1") + vertices +
                                                                  "</resources><build><item objectid=\"1\"/></build>")}});
    EXPECT_EQ(ThreeMFReader::read(manyVertices, 4).triangles.size(), 3u);
    EXPECT_EQ(reasonOf([&] { ThreeMFReader::read(manyVertices, 3); }),
              "it has more vertices than 3 triangles can use. Reduce it in your modeling program and try again.");
}

TEST(ThreeMFReader, PartsPastTheirCapsAreRefusedOrPassedOver) {
    // A model part far longer than its triangle limit could need is refused
    // from the directory before it is inflated.
    const std::string padded = model("<resources>" + meshObject("1") + "</resources>" +
                                     std::string(ThreeMFReader::modelBytesPerTriangle * 10, ' '));
    // The padding alone uses up the whole allowance for ten triangles, so the markup around it
    // takes the part past that limit. A limit of 20 doubles the allowance and the same package
    // reads normally.
    const auto zip = package({{"3D/3dmodel.model", padded}});
    EXPECT_EQ(reasonOf([&] { ThreeMFReader::read(zip, 10); }),
              "3D/3dmodel.model in the zip archive is larger than Tavren reads");
    EXPECT_EQ(ThreeMFReader::read(zip, 20).triangles.size(), 3u);

    // Relationships just past the package-part cap are not read; the usual
    // model name is found instead of the one they point at.
    std::string rels = "<Relationships><Relationship Type=\"x/3dmodel\" Target=\"/other.model\"/>";
    // Pads to one byte past the cap: the closing tag added next is 16 characters long, so the text
    // before it must end at the cap plus 1 minus 16.
    rels += std::string(static_cast<std::size_t>(ThreeMFReader::maxPackagePartBytes) - rels.size() + 1 - 16, ' ');
    rels += "</Relationships>";
    ASSERT_EQ(rels.size(), static_cast<std::size_t>(ThreeMFReader::maxPackagePartBytes) + 1);
    ZipWriter w;
    w.add("_rels/.rels", bytes(rels), true);
    // The bodies needn't be XML, because the model part is chosen by entry name without parsing
    // it.
    w.add("other.model", bytes("x"), true);
    w.add("3D/3dmodel.model", bytes("y"), true);
    EXPECT_EQ(ThreeMFReader::modelPartPath(ZipArchive(w.finish())), "3D/3dmodel.model");
    // Removes the last padding space, the character just before the 16-character closing tag. The
    // text stays well formed and is now exactly as long as the cap.
    rels.erase(rels.size() - 17, 1);
    ZipWriter fits;
    fits.add("_rels/.rels", bytes(rels), true);
    fits.add("other.model", bytes("x"), true);
    EXPECT_EQ(ThreeMFReader::modelPartPath(ZipArchive(fits.finish())), "other.model");
}

TEST(ThreeMFReader, ContentTypeDefaultsPickTheFirstMatchingEntry) {
    // The first Default in order whose extension some entry has, and of those
    // entries the first in the directory; letter case is ignored on both sides.
    const std::string ct = "application/vnd.ms-package.3dmanufacturing-3dmodel+xml";
    // No entry has the extension none, so the second Default decides. It matches b.tar.mod and
    // C.TAR.MOD, and the earlier of them wins; a.mod comes first in the archive but matches just
    // the third Default.
    const std::string types = "<Types><Default Extension=\"none\" ContentType=\"" + ct +
                              "\"/><Default Extension=\"Tar.MOD\" ContentType=\"" + ct +
                              "\"/><Default Extension=\"mod\" ContentType=\"" + ct + "\"/></Types>";
    ZipWriter w;
    w.add("[Content_Types].xml", bytes(types), true);
    w.add("a.mod", bytes("x"), false);
    w.add("b.tar.mod", bytes("x"), false);
    w.add("C.TAR.MOD", bytes("x"), false);
    EXPECT_EQ(ThreeMFReader::modelPartPath(ZipArchive(w.finish())), "b.tar.mod");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

using Work = ThreeMFReader::Work;
const std::string modelType = "application/vnd.ms-package.3dmanufacturing-3dmodel+xml";

using testing::HandZip;

TEST(ThreeMFReader, LongDefaultExtensionsAreComparedByEndingOnly) {
    // Entry names of 8 KB full of dots, and model-type defaults whose
    // extensions are as long: only short extensions of the model type are
    // looked for, and each name is examined by its last few bytes.
    std::string dots;
    while (dots.size() < 8000) dots += "a.";
    // The first Default has the model type but an extension far too long to be looked for, the
    // second is as long and of another type, and the third is short and is the one that should
    // match.
    const std::string types = "<Types><Default Extension=\"" + dots + "\" ContentType=\"" + modelType +
                              "\"/><Default Extension=\"" + dots + "b\" ContentType=\"text/plain\"/>" +
                              "<Default Extension=\"Part\" ContentType=\"" + modelType + "\"/></Types>";
    ZipWriter w;
    w.add("[Content_Types].xml", bytes(types), true);
    std::vector<std::string> names;
    // Just the eighth name ends in .PART; the match has to ignore the capitals and pass over the
    // seven long names before it.
    for (int k = 0; k < 20; ++k) names.push_back("x." + dots + std::to_string(k) + (k == 7 ? ".PART" : ".b"));
    names.push_back("x." + dots); // ends with the long extension, which names no model part
    for (const auto& name : names) w.add(name, bytes("x"), false);
    const ZipArchive archive(w.finish());
    Work work;
    EXPECT_EQ(ThreeMFReader::modelPartPath(archive, &work), names[7]);
    // The bound counts entries, not name lengths: 22 entries at no more than one byte over the
    // longest extension each. Comparing whole names would cost about 8 KB per entry and break it
    // at once.
    EXPECT_LE(work.nameBytes,
              static_cast<std::int64_t>(archive.entries().size() * (ThreeMFReader::maxExtensionLength + 1)));
}

TEST(ThreeMFReader, EntriesSharingOneStreamAreRefused) {
    // Fifty names for one part's data, each placed by a component: refused at
    // the first shared one, without inflating the part fifty times.
    std::string root = "<resources><object id=\"9\"><components>";
    for (int k = 0; k < 50; ++k) root += "<component p:path=\"/3D/p" + std::to_string(k) + ".model\" objectid=\"1\"/>";
    root += "</components></object></resources><build><item objectid=\"9\"/></build>";
    std::string vertices;
    // Makes the shared part large, so that inflating it repeatedly would show clearly in the byte
    // count.
    for (int k = 0; k < 2000; ++k) vertices += "<vertex x=\"0\" y=\"0\" z=\"0\"/>";
    const std::string part = model("<resources>" + meshObject("1") + "<object id=\"2\"><mesh><vertices>" + vertices +
                                   "</vertices></mesh></object></resources>");
    HandZip zip;
    zip.add("3D/3dmodel.model", HandZip::stored(model(root)));
    const HandZip::Data shared = HandZip::stored(part);
    // add writes the data and returns where it lies; record then adds 49 more directory entries
    // that point to the same place under other names.
    const std::uint32_t at = zip.add("3D/p0.model", shared);
    for (int k = 1; k < 50; ++k) zip.record("3D/p" + std::to_string(k) + ".model", shared, at);
    Work work;
    EXPECT_EQ(reasonOf([&] { ThreeMFReader::read(zip.finish(), 1000, &work); }),
              "the zip archive uses entries that share their data, which isn't supported");
    // The bytes inflated are exactly those of the root part, so the refusal came before the first
    // shared part was read.
    EXPECT_EQ(work.inflatedBytes, static_cast<std::int64_t>(model(root).size()));

    // Parts that do not overlap share one budget: ten parts of 8 KB each are
    // more than a limit of 200 triangles lets the package hold, though each
    // alone would fit.
    std::string placeTen = "<resources><object id=\"9\"><components>";
    for (int k = 0; k < 10; ++k) placeTen += "<component p:path=\"/3D/p" + std::to_string(k) + ".model\" objectid=\"1\"/>";
    placeTen += "</components></object></resources><build><item objectid=\"9\"/></build>";
    ZipWriter ten;
    ten.add("3D/3dmodel.model", bytes(model(placeTen)), true);
    for (int k = 0; k < 10; ++k)
        ten.add("3D/p" + std::to_string(k) + ".model",
                bytes(model("<resources>" + meshObject("1") + "</resources>" + std::string(8000, ' '))), true);
    const auto tenParts = ten.finish();
    const std::int64_t budget = 200 * ThreeMFReader::modelBytesPerTriangle;
    Work spent;
    const std::string reason = reasonOf([&] { ThreeMFReader::read(tenParts, 200, &spent); });
    // Just the ending is compared, since which of the ten parts goes past the budget depends on
    // their exact sizes. The spending stays within the budget because a part that doesn't fit is
    // refused before it is inflated.
    EXPECT_TRUE(reason.ends_with(".model in the zip archive is larger than Tavren reads")) << reason;
    EXPECT_LE(spent.inflatedBytes, budget);
    // With twice the limit the budget holds all ten parts, and each gives one triangle: 30
    // corners.
    EXPECT_EQ(ThreeMFReader::read(tenParts, 400).triangles.size(), 30u);
}

TEST(ThreeMFReader, LongTextWithoutElementsIsRefused) {
    // One comment, attribute or run of text of 5 MB: refused once it passes
    // 4 MB, and expat never rescans more than a few times what it was given.
    const std::string five(5 << 20, 'x');
    const std::string mesh = "<resources>" + meshObject("1") + "</resources><build><item objectid=\"1\"/></build>";
    // Puts the long run in a comment, in an attribute and in element text. An XML declaration may
    // stand only at the very start, so the first case writes its own and cuts the 21 characters of
    // the one that model adds.
    const std::string cases[] = {
        "<?xml version=\"1.0\"?><!--" + five + "-->" + model(mesh).substr(21),
        "<?xml version=\"1.0\"?><model note=\"" + five + "\">" + mesh + "</model>",
        model("<metadata name=\"x\">" + five + "</metadata>" + mesh),
    };
    for (const std::string& text : cases) {
        // Labels failures with the first 40 characters, as the whole text is over 5 MB.
        SCOPED_TRACE(text.substr(0, 40));
        Work work;
        // The high triangle limit keeps the size allowance out of the way, so that the refusal
        // comes from the run of text itself. The run shows up during parsing, which is why more
        // than the 4 MB allowance has been inflated by then.
        EXPECT_EQ(reasonOf([&] { ThreeMFReader::read(package({{"3D/3dmodel.model", text}}), 5'000'000, &work); }),
                  "the model part 3D/3dmodel.model couldn't be read: it has more than 4 MB of text without an element");
        EXPECT_GT(work.inflatedBytes, ThreeMFReader::maxBytesWithoutElement);
        EXPECT_LE(work.xmlBytes, 4 * work.inflatedBytes);
    }
    // Three megabytes of comment are still read.
    const std::string three = "<?xml version=\"1.0\"?><!--" + std::string(3 << 20, 'x') + "-->" + model(mesh).substr(21);
    EXPECT_EQ(ThreeMFReader::read(package({{"3D/3dmodel.model", three}}), 5'000'000).triangles.size(), 3u);
}

TEST(ThreeMFReader, HostileWorkIsBoundedByTheLimit) {
    // A cube of unusable corners placed a million times through three levels
    // of components: every placement is work with no output, so the walk is
    // refused once it has mapped twice the limit.
    auto cube = [](const char* x) {
        std::string c = "<object id=\"1\"><mesh><vertices>";
        for (int v = 0; v < 8; ++v)
            c += "<vertex x=\"" + std::string(x) + "\" y=\"" + std::to_string(v & 1) + "\" z=\"" + std::to_string(v >> 1) + "\"/>";
        c += "</vertices><triangles>";
        for (int t = 0; t < 12; ++t)
            c += "<triangle v1=\"" + std::to_string(t % 8) + "\" v2=\"" + std::to_string((t + 1) % 8) + "\" v3=\"" +
                 std::to_string((t + 3) % 8) + "\"/>";
        return c + "</triangles></mesh></object>";
    };
    std::string levels;
    // Each level places the one below a hundred times: 100 x 100 x 100 placements of object 1, or
    // twelve million triangles, from a few kilobytes of XML.
    for (int level = 2; level <= 4; ++level) {
        levels += "<object id=\"" + std::to_string(level) + "\"><components>";
        for (int k = 0; k < 100; ++k) levels += "<component objectid=\"" + std::to_string(level - 1) + "\"/>";
        levels += "</components></object>";
    }
    const auto repeated = package(
        {{"3D/3dmodel.model", model("<resources>" + cube("nan") + levels + "</resources><build><item objectid=\"4\"/></build>")}});
    Work work;
    EXPECT_EQ(reasonOf([&] { ThreeMFReader::read(repeated, 1000, &work); }).substr(0, 9), "it has 0.");
    // The walk may pass twice the limit by at most one mesh of 12 triangles, giving 2012. The
    // placements are bounded to match: 2000 / 12 is 166 in whole numbers, plus 8 for the levels
    // and rounding.
    EXPECT_LE(work.trianglesVisited, 2 * 1000 + 12);
    EXPECT_LE(work.emits, 2 * 1000 / 12 + 8);

    // The same with usable corners, under the full limit: a package of a
    // kilobyte or two may repeat meshes to the floor of the size budget only,
    // and the rest is left out with a warning.
    const auto usable = package(
        {{"3D/3dmodel.model", model("<resources>" + cube("0") + levels + "</resources><build><item objectid=\"4\"/></build>")}});
    // Makes sure the floor is what applies: if the package grew until its size earned a larger
    // budget, the bounds below would no longer fit.
    ASSERT_LT(usable.size() * ThreeMFReader::visitsPerPackageByte, ThreeMFReader::minVisitBudget);
    Work placed;
    const auto r = ThreeMFReader::read(usable, 5'000'000, &placed);
    // The walk stops within one mesh of 12 triangles on either side of the floor, so it neither
    // overruns the budget nor gives up early.
    EXPECT_LE(placed.trianglesVisited, ThreeMFReader::minVisitBudget + 12);
    EXPECT_GE(placed.trianglesVisited, ThreeMFReader::minVisitBudget - 12);
    EXPECT_LE(placed.emits, ThreeMFReader::minVisitBudget);
    // With finite corners each triangle visited is also put out, unlike in the run with nan above.
    EXPECT_EQ(static_cast<std::int64_t>(r.triangles.size() / 3), placed.trianglesVisited);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings.front(), "Components that repeat meshes past what a file of this size holds were ignored.");

    // A vertex bomb: 27 MB of vertices in a package of a few dozen kilobytes
    // is past what the package can hold, refused before it is inflated.
    const std::string head = model("<resources>" + meshObject("1") + "<object id=\"2\"><mesh><vertices>");
    HandZip zip;
    zip.add("3D/3dmodel.model",
            HandZip::deflated(head.substr(0, head.size() - 8), "<vertex x=\"0\" y=\"0\" z=\"0\"/>", 1'000'000,
                              "</vertices></mesh></object></resources><build><item objectid=\"1\"/></build></model>"));
    const auto bombed = zip.finish();
    // Guards the premise: the package has to stay small for the contents to be out of proportion
    // to it. Zero bytes inflated then shows that the refusal needed nothing but the declared size.
    ASSERT_LT(bombed.size(), std::size_t{100'000});
    Work refused;
    EXPECT_EQ(reasonOf([&] { ThreeMFReader::read(bombed, 5'000'000, &refused); }),
              "3D/3dmodel.model in the zip archive is larger than Tavren reads");
    EXPECT_EQ(refused.inflatedBytes, 0);
}

} // namespace
} // namespace quarn
