// Writes the seed corpus of every fuzz target into fuzz/corpus/<Name>/ with the
// program's own writers, so the seeds are files the readers really meet.
// Run after a build with tests: build/release/fuzz/FuzzSeeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/PushRegistration.h"
#include "QuarnCore/Cloud/SyncedPrefs.h"
#include "QuarnCore/Import/VectorClipboard.h"
#include "QuarnCore/JobRun/JobResumeStore.h"
#include "QuarnCore/Library/RecentDesigns.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ThreeMFWriter.h"
#include "QuarnCore/Models/ZipArchive.h"
#include "QuarnCore/Platform/PngCodec.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Tool.h"

namespace fs = std::filesystem;
using namespace quarn;

namespace {

// main sets it once, before the first put; both overloads of put build their paths under it.
fs::path root;

// Makes the target's folder on demand and replaces a seed of the same name, so a second run
// overwrites its own files and leaves others in the folder alone. The length comes from the
// string, so NUL bytes inside a seed are written too.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(root / target);
    std::ofstream(root / target / name, std::ios::binary) << bytes;
}
void put(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    put(target, name, std::string(bytes.begin(), bytes.end()));
}

// The off-centre pyramid of the model fixtures.
const float V[5][3] = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}, {1, 1, 1.5f}};
// Zero-based corners in V. The first two triangles split the base at z = 0, the other four join
// each base edge to the apex, vertex 4. Corners run counter-clockwise seen from outside: 0, 2, 1
// faces down, as a base must.
const int T[6][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};

// Builds one 3MF model part as text. Object 1 is the pyramid; object 2 places it 5 along x and
// adds object 7 of another part, which resolves only in a package that holds 3D/other.model. The
// build places object 2, then object 1 turned a quarter about z, then object 9, which no caller
// defines, so a reader meets a dangling reference. `extra` lands just before the closing resources
// tag and must be whole XML elements.
std::string modelPart(const std::string& extra) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" "
                    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
                    "xmlns:p=\"http://schemas.microsoft.com/3dmanufacturing/production/2015/06\">"
                    "<resources><object id=\"1\" type=\"model\"><mesh><vertices>";
    for (const auto& v : V)
        x += "<vertex x=\"" + std::to_string(v[0]) + "\" y=\"" + std::to_string(v[1]) + "\" z=\"" +
             std::to_string(v[2]) + "\"/>";
    x += "</vertices><triangles>";
    for (const auto& t : T)
        x += "<triangle v1=\"" + std::to_string(t[0]) + "\" v2=\"" + std::to_string(t[1]) + "\" v3=\"" +
             std::to_string(t[2]) + "\"/>";
    x += "</triangles></mesh></object><object id=\"2\"><components><component objectid=\"1\" "
         "transform=\"1 0 0 0 1 0 0 0 1 5 0 0\"/><component p:path=\"/3D/other.model\" objectid=\"7\"/>"
         "</components></object>" +
         extra + "</resources><build><item objectid=\"2\"/><item objectid=\"1\" transform=\"0 1 0 -1 0 0 0 0 1 0 0 0\"/>"
                 "<item objectid=\"9\"/></build></model>";
    return x;
}

} // namespace

// Takes the corpus folder as its one optional argument; the default is relative, so it suits a run
// from the repository's root. Nothing is caught here: an exception ends the run with the seeds
// before it already written.
int main(int argc, char** argv) {
    root = argc > 1 ? argv[1] : "fuzz/corpus";

    // Binary STL: an 80-byte header, a 32-bit count, then 50 bytes a triangle. Six triangles make
    // 84 + 6 × 50 = 384 bytes. Spaces in the header keep it from starting with "solid", the word
    // that opens an ASCII file.
    std::string binary(80, ' ');
    // Copies the number in the machine's own byte order, which matches STL's little-endian on the
    // usual desktop processors.
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    binary += u32(6);
    for (const auto& t : T) {
        // A zero normal leaves the reader to work it out from the corners.
        binary += std::string(12, '\0');
        for (int k : t) binary += std::string(reinterpret_cast<const char*>(V[k]), 12);
        // The attribute count that closes each record; without these two bytes every later
        // triangle would be read out of step.
        binary += std::string(2, '\0');
    }
    put("Stl", "pyramid-binary.stl", binary);
    std::string ascii = "solid p\n";
    for (const auto& t : T) {
        ascii += " facet normal 0 0 0\n  outer loop\n";
        for (int k : t)
            ascii += "   vertex " + std::to_string(V[k][0]) + " " + std::to_string(V[k][1]) + " " + std::to_string(V[k][2]) + "\n";
        ascii += "  endloop\n endfacet\n";
    }
    put("Stl", "pyramid-ascii.stl", ascii + "endsolid p\n");

    std::string obj = "# pyramid\no p\nvt 0 0\nvn 0 0 1\n";
    for (const auto& v : V) obj += "v " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
    // OBJ counts vertices from 1, and from the end when negative: with five vertices, -4 -3 -1
    // means 2 3 5. The faces cover plain, v/vt and v//vn corners, and the last has four corners,
    // so it needs splitting into triangles.
    obj += "f 1 3 2\nf 1/1 4/1 3/1\nf 1//1 2//1 5//1\nf -4 -3 -1\nf 3 4 5\nf 4 1 5 2\n";
    put("Obj", "pyramid.obj", obj);

    const std::string part = modelPart("");
    put("ThreeMFPart", "model.xml", part);
    // A document type with an entity of its own, used in the body: the reader has to refuse or
    // expand it.
    put("ThreeMFPart", "entity.xml", "<!DOCTYPE m [<!ENTITY e \"x\">]><model>&e;</model>");

    ZipWriter package;
    package.add("[Content_Types].xml", std::vector<std::uint8_t>(ThreeMFWriter::contentTypes().begin(), ThreeMFWriter::contentTypes().end()), true);
    package.add("_rels/.rels", std::vector<std::uint8_t>(ThreeMFWriter::rels().begin(), ThreeMFWriter::rels().end()), true);
    package.add("3D/3dmodel.model", std::vector<std::uint8_t>(part.begin(), part.end()), true);
    // Holds the object 7 that object 2 of the main part points to. It is in inches while the main
    // part is in millimetres, so the two parts' units differ.
    const std::string other = "<model unit=\"inch\"><resources><object id=\"7\"><mesh><vertices><vertex x=\"0\" y=\"0\" "
                              "z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"1\"/></vertices>"
                              "<triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\"/></triangles></mesh></object></resources></model>";
    package.add("3D/other.model", std::vector<std::uint8_t>(other.begin(), other.end()), false);
    const auto threeMF = package.finish();
    put("ThreeMF", "components.3mf", threeMF);
    put("Zip", "components.3mf", threeMF);
    // A pyramid placed a million times through three levels of components:
    // a kilobyte that asks for millions of triangles.
    std::string repeated = modelPart("");
    std::string levels;
    // Object 3 holds 100 pyramids, object 4 holds 100 of object 3, and object 5 holds 100 of
    // object 4: 100 × 100 × 100 = 1,000,000 pyramids, or 6,000,000 triangles. Each level names
    // only the one before it, so there is no cycle.
    for (int level = 3; level <= 5; ++level) {
        levels += "<object id=\"" + std::to_string(level) + "\"><components>";
        for (int k = 0; k < 100; ++k)
            levels += "<component objectid=\"" + std::to_string(level == 3 ? 1 : level - 1) + "\" transform=\"1 0 0 0 1 0 0 0 1 " +
                      std::to_string(k) + " 0 0\"/>";
        levels += "</components></object>";
    }
    // The counts 12 and 7 are the lengths of the tags replaced. Both tags must occur in
    // modelPart's text, since replace throws when find comes back empty-handed.
    repeated.replace(repeated.find("</resources>"), 12, levels + "</resources>");
    repeated.replace(repeated.find("<build>"), 7, "<build><item objectid=\"5\"/>");
    ZipWriter repeatedPackage;
    repeatedPackage.add("3D/3dmodel.model", std::vector<std::uint8_t>(repeated.begin(), repeated.end()), true);
    put("ThreeMF", "repeated-components.3mf", repeatedPackage.finish());
    const HeightMap map(4, 3, {0, 0.25f, 0.5f, 1, 0.1f, 0.2f, 0.3f, 0.4f, 1, 0.9f, 0.8f, 0.7f},
                        HeightMap::Mask{1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1});
    put("PngHeights", "heights.png", *map.pngData());
    put("PngHeights", "mask.png", *map.maskPNGData());
    put("Picture", "grey8.png", *PngCodec::encodeGray8(3, 2, std::vector<std::uint8_t>{0, 128, 255, 30, 60, 90}));
    put("Picture", "heights16.png", *map.pngData());

    Project project = Project::newJob();
    project.paths.push_back(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 5}}, true));
    project.paths.push_back(VectorPath(Uuid::random(), PathCurve::circle({20, 20}, 5), true));
    // Kept in a variable because the relief below names this rectangle by its id. Its 4 × 3 sides
    // match the 4 × 3 samples of the height map.
    const Uuid frame = Uuid::random();
    project.paths.push_back(VectorPath(frame, {{30, 30}, {34, 30}, {34, 33}, {30, 33}}, true));
    project.models.mutate().push_back(PlacedModel(Uuid::random(), frame, *map.pngData(), 3, "Relief"));
    put("Project", "job.quarn", project.encoded());

    // Walks through changes of modal state: arcs by centre and by radius, a half circle in the XZ
    // plane, a relative move, then inches. The relative move goes from X0 Y20 to X-5 Y15; after
    // G90 G20, X1 Y1 means 25.4 mm each way.
    put("GcodeMotion", "job.nc",
        "G21 G90\nG0 Z5\nG0 X0 Y0\nG1 Z-1 F300\nG1 X10 Y0 F1200\nG2 X20 Y10 I10 J0\nG3 X10 Y20 R10\n"
        "G18 G2 X0 Z-1 I-5 K0\nG17 G91 G1 X-5 Y-5\nG90 G20 G1 X1 Y1\nG4 P0.5\nM3 S1000\nG1 X2 (comment) ; tail\nM5\nM2\n");
    put("GrblReply", "session.txt",
        "Grbl 1.1h ['$' for help]\nok\nerror:9\nALARM:2\n[VER:1.1h.20190825:]\n[OPT:VZL,15,128]\n$0=10\n"
        "$32=1 (laser mode)\n[MSG:Caution: Unlocked]\n<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>\n"
        "$J=G91 X1 F100\nG0 X1 (move) ; done\n");
    // Calls written as prose rather than JSON: bare keys and words, a print wrapper, nested braces
    // and two calls on one line. "Note: hi" has a colon inside a quoted value, where a search for
    // bare keys could mistake it for one.
    put("AssistantReply", "calls-as-text.txt",
        "Here you go:\n<tool_code>\nprint(default_api.create_rectangle({x: 10, y: 10, width: 50, height: 30, "
        "intent: pocket}));\n</tool_code>\ndefault_api.create_text({\"text\": \"Note: hi\"}) // a comment\n\n\n\n"
        "default_api.create_ellipse({intent: lasercut}) default_api.f({a: {b: 1}})\nDone.");
    put("AssistantReply", "quoted-words.txt",
        "write \u201cOAK\u201d and \"ELM\" above the shelf, then V-carve them\n**none**");
    // A tool name on the first line and its arguments after it, as the decoder's tables have them.
    put("AssistantReply", "decode-line.txt", "create_line\n{\"points\":[[-50,50],[150,50],[\"5\",\"5\"],{\"x\":1e308,\"y\":-1e308}]}");
    // Numbers at the edges of their types: 18446744073709551616 is one more than 64 unsigned bits
    // hold, 9007199254740993 is 2^53 + 1 and has no exact double, and 4.9e-324 is the smallest
    // double above zero. The key "points" also comes twice.
    put("AssistantReply", "decode-pairs.txt",
        "create_line\n{\"points\":[[-0,-0.0],[1E+2, 18446744073709551616 ],\n[9007199254740993,4.9e-324]],"
        "\"closed\":true,\"points\":[[1,2],[3,4e-1]]}");
    // The centre's x is a string in hexadecimal float form, 16 if read as such; the number of
    // sides fits no integer type.
    put("AssistantReply", "decode-polygon.txt", "create_polygon\n{\"cx\":\"0x1p4\",\"cy\":1e308,\"radius\":-1e300,\"sides\":1e300}");
    // Each value is finite, but the width divided by the spacing, 1e308 / 0.1, overflows to
    // infinity, while the height alone gives 50,000 steps.
    put("AssistantReply", "decode-pattern.txt",
        "create_pattern\n{\"type\":\"Hexagon\",\"x\":-1e308,\"y\":0,\"width\":1e308,\"height\":5000,\"spacing\":0.1}");
    put("AssistantReply", "decode-text.txt",
        "create_text\n{\"text\":\"OAK\",\"capHeight\":1e300,\"x\":300,\"y\":-5,\"align\":\"Center\"}");
    put("AssistantReply", "decode-transform.txt", "transform_group\n{\"group\":\"G3\",\"dx\":1e300,\"scale\":true}");
    // Vector drawings: the clipboard's own SVG, the import fixtures (made by
    // programs of the field) and a small drawing of every DXF record kind read.
    put("Svg", "clipboard.svg",
        VectorClipboard::svg({VectorPath(Uuid::random(), PathCurve::circle({5, 5}, 4), true),
                              VectorPath(Uuid::random(), {{0, 0}, {20, 0}}, false)}));
    // The radius is a finite double, but the diameter, 2e308, is past the largest one (about
    // 1.8e308), so the bounds overflow.
    put("Svg", "circle-radius-1e308.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"1e308\"/></svg>");
    // Copied byte for byte from the fixtures folder set at build time. A fixture that cannot be
    // opened gives an empty seed, not an error.
    for (const char* name : {"crosscheck.svg", "illustrator.svg", "layers-inkscape.svg"}) {
        std::ifstream in(fs::path(QUARN_FIXTURES_DIR) / "import" / name, std::ios::binary);
        put("Svg", name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    for (const char* name : {"crosscheck-inkscape.dxf", "drawing-r12.dxf"}) {
        std::ifstream in(fs::path(QUARN_FIXTURES_DIR) / "import" / name, std::ios::binary);
        put("Dxf", name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // DXF is pairs of lines, a group code and its value, so an edit must keep lines in twos. Block
    // B inserts itself, which a reader must cut short. The later INSERT asks for 2 × 2 copies of
    // it, 5 apart, stretched twice in x and turned by 30 degrees. The ellipse's -1 in code 230
    // flips its plane, and IMAGE points to a handle, 2A, that nothing here defines.
    put("Dxf", "records.dxf",
        "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n1\n0\nENDSEC\n"
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nCut\n62\n1\n0\nENDTAB\n"
        "0\nTABLE\n2\nSTYLE\n0\nSTYLE\n2\nLabel\n3\nromans.shx\n1001\nACAD\n1000\nArial\n0\nENDTAB\n0\nENDSEC\n"
        "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n1\n20\n1\n"
        "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n2\n0\nTEXT\n1\n%%c4\n10\n3\n20\n0\n7\nLabel\n"
        "0\nINSERT\n2\nB\n10\n0\n20\n0\n0\nENDBLK\n0\nENDSEC\n"
        "0\nSECTION\n2\nENTITIES\n"
        "0\nLINE\n8\nCut\n10\n0\n20\n0\n11\n10\n21\n0\n"
        "0\nARC\n8\nCut\n10\n10\n20\n5\n40\n5\n50\n-90\n51\n90\n"
        "0\nELLIPSE\n10\n0\n20\n20\n11\n6\n21\n0\n40\n0.5\n41\n0\n42\n3.14\n230\n-1\n"
        "0\nLWPOLYLINE\n70\n1\n10\n0\n20\n30\n42\n0.5\n10\n5\n20\n30\n10\n5\n20\n35\n"
        "0\nPOLYLINE\n70\n8\n0\nVERTEX\n10\n0\n20\n40\n0\nVERTEX\n10\n4\n20\n44\n0\nSEQEND\n"
        "0\nSPLINE\n70\n0\n71\n2\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n"
        "10\n0\n20\n50\n10\n5\n20\n55\n10\n10\n20\n50\n"
        "0\nHATCH\n91\n1\n92\n2\n72\n1\n73\n1\n93\n3\n10\n20\n20\n0\n10\n25\n20\n0\n10\n25\n20\n5\n97\n0\n"
        "0\nINSERT\n8\nCut\n2\nB\n41\n2\n50\n30\n70\n2\n71\n2\n44\n5\n45\n5\n10\n30\n20\n30\n"
        "0\nATTRIB\n1\nTag\n10\n30\n20\n30\n74\n3\n0\nSEQEND\n"
        "0\nMTEXT\n1\n{\\fArial|b1;\\H2x;Hello}\\PWorld \\S1^2;\n10\n0\n20\n60\n71\n5\n11\n0\n21\n1\n"
        "0\nIMAGE\n340\n2A\n0\nENDSEC\n0\nEOF\n");
    // The stores read at start, each behind the byte that picks its reader.
    const auto store = [](char which, const std::string& name, const std::string& bytes) {
        // LocalStoresFuzz takes this byte modulo 7, so 0 to 6 pick its cases directly. Building
        // the string by count keeps the byte even when it is NUL.
        put("LocalStores", name, std::string(1, which) + bytes);
    };
    // Between them the two entries have each optional field once filled and once empty.
    RecentDesign local{"Sign.quarn", 788'000'000.5, "/home/u/Sign.quarn", std::vector<std::uint8_t>{1, 2, 3}, {}, {}};
    RecentDesign cloud{"Box.quarn", 789'000'000, {}, {}, "c-41", "Workshop PC"};
    store('\0', "recent-designs", RecentDesigns::encode({local, cloud}));
    const std::vector<std::string> lines = {"G21 G90", "G0 Z5", "G0 X0 Y0", "G1 Z-1 F300", "G1 X10", "G0 Z5", "M2"};
    const JobResumeRecord record("Sign", "m", Uuid::random(), GrblFlavor::grbl11, {"Profile 1"},
                                 StreamProgram(lines, {}, std::nullopt), 4, 0, Vec3{10, 0, -1}, 0.5, 788'000'000,
                                 "stopped", false);
    std::string program;
    for (const auto& line : lines) program += line + "\n";
    // The target splits at the first form feed. JSON escapes control characters inside strings, so
    // the record cannot contain a raw one and the split falls here. The program is made from the
    // same lines as the record, so the two agree.
    store('\1', "resume-record", record.toJson().dump(2) + "\f" + program);
    for (const auto& [which, name] : {std::pair{'\2', "fake-routers.json"}, std::pair{'\3', "fake-lasers.json"}}) {
        std::ifstream in(fs::path(QUARN_FIXTURES_DIR) / "machines" / name, std::ios::binary);
        store(which, name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The minimum keeps the end of the range within the list should there be fewer than three
    // default tools. A laser tool is added so both kinds are read.
    std::vector<Tool> tools(Tool::defaults().begin(), Tool::defaults().begin() + std::min<std::size_t>(3, Tool::defaults().size()));
    tools.push_back(Tool::laserDefaults().front());
    store('\4', "tools.json", Tool::libraryData(tools));
    store('\5', "push-categories", PushCategories{true, false, true}.jsonObject().dump());
    SyncedPrefsState prefs;
    prefs.revision = 7;
    prefs.accountID = "u1";
    // The value is JSON text, not a bool: the four letters of true here, and null in the entry
    // below, whose last flag is set.
    prefs.entries["export.spindleOn"] = {"true", std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)), 3, false};
    prefs.entries["units"] = {"null", std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'100)), 4, true};
    store('\6', "synced-prefs", prefs.jsonText());

    // Pasted vectors (even first byte) and a cut list (odd).
    VectorClipboard copied({VectorPath(Uuid::random(), PathCurve::circle({5, 5}, 4), true),
                            VectorPath(Uuid::random(), {{0, 0}, {20, 0}, {20, 10}}, false)});
    // The literal "\0" would add nothing, as a C string ends at its first NUL; a count of one adds
    // the byte. The odd "\1" below needs no such care.
    put("PastedVectors", "two-paths", std::string(1, '\0') + copied.encoded());
    {
        std::ifstream in(fs::path(QUARN_FIXTURES_DIR) / "cutlist" / "golden.json", std::ios::binary);
        put("PastedVectors", "cut-list", "\1" + std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // Thumbnail takes the bare picture, with no leading byte, unlike PastedPictures below.
    put("Thumbnail", "grey8.png", *PngCodec::encodeGray8(3, 2, std::vector<std::uint8_t>{0, 128, 255, 30, 60, 90}));
    put("Thumbnail", "heights16.png", *map.pngData());
    // Pasted or dropped pictures: the first byte names the offered type (0 is PNG).
    {
        const auto grey = PngCodec::encodeGray8(3, 2, std::vector<std::uint8_t>{0, 128, 255, 30, 60, 90});
        put("PastedPictures", "grey8.png", std::string(1, '\0') + std::string(grey->begin(), grey->end()));
        const auto heights = map.pngData();
        put("PastedPictures", "heights16.png", std::string(1, '\0') + std::string(heights->begin(), heights->end()));
    }
    // A ring and a dot on a 12 x 10 picture, then the same traced inverted and blurred.
    std::string picture = {char(11), char(9), char(128), char(0), char(0), char(3), char(20)};
    // Adds 12 × 10 = 120 pixels, row by row, after the seven leading bytes, 127 in all.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const int d2 = (x - 5) * (x - 5) + (y - 5) * (y - 5);
            // Dark where the squared distance from (5, 5) is 6 to 16: (8, 5) gives 9 and is dark,
            // (7, 5) gives 4 and stays light, as the hole. The dot at (10, 2) gives 34, well clear
            // of the ring.
            picture += (d2 >= 6 && d2 <= 16) || (x == 10 && y == 2) ? char(10) : char(240);
        }
    put("Tracing", "ring-and-dot", picture);
    // Only two of the leading bytes change, so both seeds trace the same pixels under different
    // settings.
    picture[3] = 1;
    picture[4] = char(60);
    put("Tracing", "ring-inverted-blurred", picture);
    std::puts("seeds written");
    return 0;
}
