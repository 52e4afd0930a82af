/*
 * Produces small CRV files in memory, each paired with the JSON that an import of it is expected
 * to give. One description per case holds the drawing, the toolpaths and the material box, and
 * feeds two separate paths: the stream builders and the compound file writer make the bytes, while
 * expectedOf() computes outlines, layers and moves from the same numbers. The expected toolpath
 * specs and notes are written by hand in each description, so they have to change along with its
 * parameters. Drawings are in the file's units, expected lengths in millimetres.
 */
#include "QuarnCRVPlugin/tests/Support/CrvGoldenCases.h"

#include <cmath>
#include <numbers>

#include "QuarnCRVPlugin/tests/Support/CompoundFileWriter.h"
#ifdef QUARN_HAVE_LIBLZMA
#include "QuarnCRVPlugin/tests/Support/LzmaEncoder.h"
#endif

namespace quarn::crv::testing {

using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Writes the layer records, then each square as a contour of four lines. A square refers to its
// layer by the same 16 bytes that the layer record holds, both made from one byte. With bare set,
// the class name, object headers and references are left out, and with them the squares' ids and
// layers.
std::vector<std::uint8_t> squaresStream(const std::vector<std::pair<std::uint8_t, std::string>>& layers,
                                        const std::vector<DrawnSquare>& squares, bool bare, std::string_view extra) {
    RecordWriter w;
    for (const auto& [id, name] : layers)
        w.layerRecord(keyOf(id), name).zeros(4);
    if (!bare)
        w.zeros(5).u16(12).ascii("vcCadContour");
    bool first = true;
    for (const auto& s : squares) {
        // The first object follows the class name itself; each later one is introduced by a
        // two-byte reference instead.
        if (!bare) {
            if (!first)
                w.u16(0x8001);
            w.objectHeader(s.id, s.layer).zeros(6);
        } else {
            w.zeros(12);
        }
        first = false;
        // A square at (1, 1) with side 2 runs (1, 1), (3, 1), (3, 3), (1, 3) and back, so the last
        // span closes the contour on its starting point. expectedOf() lists the corners in the
        // same order.
        const double a = s.x, b = s.y, c = s.x + s.side, d = s.y + s.side;
        w.contourHeader(4).lineSpan({a, b}, {c, b}).lineSpan({c, b}, {c, d}).lineSpan({c, d}, {a, d}).lineSpan({a, d},
                                                                                                             {a, b});
    }
    w.zeros(8).ascii(extra).zeros(8);
    return w.data;
}

namespace {

using Motion = RecordWriter::Motion;
using Bit = RecordWriter::Bit;

// One stored parameter: a double, an int, a bool or a text.
struct Stored {
    std::string name;
    // The JSON type picks the parameter kind in toolpathStream(), so 30.0 is stored as a double
    // and 30 as an integer.
    json value;
};

struct DrawnToolpath {
    std::string name;
    Bit bit;
    std::vector<Stored> params;
    // First bytes of the keys of the squares it works on, matching DrawnSquare's id. When empty,
    // no vector list is written.
    std::vector<std::uint8_t> vectors;
    std::vector<Motion> moves = {};  // none: no move block
};

struct Description {
    std::string name;
    std::uint8_t units = 1;  // 0 inches
    // minX, minY, minZ, maxX, maxY, maxZ. expectedOf() measures x and y from the lower corner but
    // z from the top, box[5].
    std::array<double, 6> box{};
    std::vector<std::pair<std::uint8_t, std::string>> layers;
    std::vector<DrawnSquare> squares;
    std::vector<DrawnToolpath> toolpaths = {};
    bool relief = false;  // one 40 x 20 mm relief at (10, 30) mm, on Cherry
    // The expected toolpaths. Their path numbers index the paths that expectedOf() builds, squares
    // first and the relief last.
    json specs = json::array();
    json notes = json::array();
};

// Millimetres whatever the file's units, so expectedOf() scales the box corner but not these.
constexpr double reliefX = 10, reliefY = 30, reliefW = 40, reliefH = 20;

double scaleOf(const Description& d) { return d.units == 0 ? 25.4 : 1.0; }

Bytes toolpathStream(const Description& d) {
    RecordWriter w;
    for (const auto& t : d.toolpaths) {
        w.ownedToolpath(t.name, t.bit);
        for (const auto& p : t.params) {
            // Integers have to be tested before is_number(), which is true for them too and would
            // store them as doubles.
            if (p.value.is_boolean())
                w.flagParameter(p.name, p.value.get<bool>());
            else if (p.value.is_number_integer())
                w.integerParameter(p.name, p.value.get<std::int32_t>());
            else if (p.value.is_number())
                w.numberParameter(p.name, p.value.get<double>());
            else
                w.textParameter(p.name, p.value.get<std::string>());
        }
        if (!t.vectors.empty())
            w.vectorList(t.vectors);
        if (!t.moves.empty())
            w.moveBlock(t.moves);
    }
    return w.data;
}

#ifdef QUARN_HAVE_LIBLZMA
// Packs a relief of 2 x 2 heights. The decoded block has 64 bytes ahead of four floats, 80 in all,
// and that size is written beside the compressed stream. The text "Cherry" goes with the species
// that expectedOf() gives for a relief.
Bytes reliefObjectData() {
    RecordWriter w;
    w.ascii("LevelEffectDefault").zeros(4).wide("Cherry").zeros(8);
    RecordWriter block;
    block.reliefBlock(2, 2, static_cast<float>(reliefW), static_cast<float>(reliefH), static_cast<float>(reliefX),
                      static_cast<float>(reliefY), {0, 1, 2, 3});
    const auto packed = encodeLzma(block.data);
    w.wide("Rose").zeros(3).ascii("rlfModelRelief");
    w.reliefRecord(static_cast<std::uint32_t>(block.data.size()), packed.props, packed.stream);
    w.zeros(16);
    return w.data;
}
#endif

// What the description says the import gives, computed from it alone.
json expectedOf(const Description& d) {
    const double s = scaleOf(d);
    json paths = json::array();
    for (const auto& q : d.squares) {
        // The material's lower corner becomes the origin. In pocket-raster-mm the corner is (10,
        // 20), so the square of side 40 at (50, 50) spans (40, 30) to (80, 70). In
        // profile-tabs-inch the point (1, 1) becomes (25.4, 25.4).
        const double x0 = (q.x - d.box[0]) * s, y0 = (q.y - d.box[1]) * s, w = q.side * s;
        paths.push_back({{"closed", true},
                         {"outline", json::array({{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + w}, {x0, y0 + w}})}});
    }
    // The relief's rectangle comes after the squares. With one square it is path 1, the index used
    // by the specs of relief-3d.
    if (d.relief) {
        const double x0 = reliefX - d.box[0] * s, y0 = reliefY - d.box[1] * s;
        paths.push_back({{"closed", true},
                         {"outline", json::array({{x0, y0},
                                                  {x0 + reliefW, y0},
                                                  {x0 + reliefW, y0 + reliefH},
                                                  {x0, y0 + reliefH}})}});
    }
    // Named layers that hold a square, in record order, through the palette.
    static const char* colours[] = {"#000000", "#0000FF", "#FF0000"};
    json layers = json::array();
    for (const auto& layer : d.layers) {
        const std::uint8_t id = layer.first;
        const bool used = std::any_of(d.squares.begin(), d.squares.end(), [&](const auto& q) { return q.layer == id; });
        // The colour index is the number of layers kept so far, so a layer without squares uses up
        // no colour. The three colours allow for at most three used layers per case.
        if (used)
            layers.push_back({{"name", layer.second}, {"color", colours[layers.size()]}});
    }
    json moves = json::array();
    for (const auto& t : d.toolpaths) {
        bool carving = false;
        for (const auto& p : t.params)
            carving = carving || (p.name == "EditingDialog" && p.value == "ui3CarvingForm");
        // Laser cases have moves as well but use other dialogs, so they add nothing to
        // importedMoves.
        if (!carving)
            continue;
        // Joined records: the first record's end, then each end (starts join).
        json list = json::array();
        for (const auto& m : t.moves) {
            // In the cases below, types 9 and 10 stand first and last with points at zero, so they
            // give no end point.
            if (m.type == 9 || m.type == 10)
                continue;
            const int kind = m.type == 7 ? 1 : m.type == 3 ? 2 : 0;
            // In imported-moves the box corner is (10, 20) and the top is 18, so the type 7 record
            // ending at (15, 25, 16) gives [1, 5, 5, -2]. Points below the material's top have a
            // negative z.
            list.push_back({kind, (m.to[0] - d.box[0]) * s, (m.to[1] - d.box[1]) * s, (m.to[2] - d.box[5]) * s});
        }
        moves.push_back(list);
    }
    return {{"paths", paths},
            {"layers", layers},
            {"toolpaths", d.specs},
            {"notes", d.notes},
            {"importedMoves", moves},
            {"species", d.relief ? json("cherry") : json(nullptr)}};
}

// The subject is a toolpath's name, or null for a note on the whole import.
json note(std::string kind, json subject, std::string text) {
    return {{"kind", std::move(kind)}, {"subject", std::move(subject)}, {"text", std::move(text)}};
}

// The JSON arguments are built from braces at the call: {0} becomes the array [0], while a list of
// name and value pairs becomes an object. Depths are in millimetres.
json spec(std::string name, std::string kind, json pathIndices, json tool, double start, double cut, std::string side,
          json tabs, json parameters, double peck = 0) {
    return {{"name", std::move(name)}, {"kind", std::move(kind)}, {"paths", std::move(pathIndices)},
            {"tool", std::move(tool)}, {"startDepth", start},     {"cutDepth", cut},
            {"side", std::move(side)}, {"tabs", std::move(tabs)}, {"parameters", std::move(parameters)},
            {"peckDepth", peck}};
}

// The 90 degrees are also expected for tools such as end mills and lasers; the V-bit and drill
// cases pass their own angle.
json tool(std::string name, std::string type, double diameter, double angle = 90) {
    return {{"name", std::move(name)}, {"type", std::move(type)}, {"diameter", diameter}, {"angle", angle}};
}

// Expected for toolpaths that store no tab parameters: tabs are off, yet the count and sizes are
// still given.
const json noTabs = {{"enabled", false}, {"count", 4}, {"width", 6.35}, {"thickness", 3.175}};
const std::string recalcOne = "Tavren recalculates the toolpath. Check depths, bits and feeds.";
const std::string recalcAll = "Tavren recalculates every toolpath. Check depths, bits and feeds.";
const std::string powerMode =
    "the file doesn't say constant (M3) or dynamic (M4) power; your laser's setting in Tavren is used.";
// Each helper wraps a value in an object that names its type, so dbl(2) and intg(2) differ by key
// even though the bare numbers compare equal.
json dbl(double v) { return {{"double", v}}; }
json intg(std::int64_t v) { return {{"integer", v}}; }
json boolean(bool v) { return {{"bool", v}}; }
json str(std::string v) { return {{"string", std::move(v)}}; }

std::vector<Description> descriptions(bool withRelief) {
    std::vector<Description> out;
    {
        Description d{"profile-tabs-inch", 0, {0, 0, 0, 10, 8, 0.75}, {{0xA0, "Cuts"}}, {{1, 0xA0, 1, 1, 2}}};
        Bit quarter{.type = 1, .metric = false, .diameter = 0.25, .passDepth = 0.125, .stepover = 0.1, .feed = 100,
                    .plunge = 30, .rateUnits = 4, .rpm = 16000, .name = "Quarter"};
        d.toolpaths.push_back({"Profile 1", quarter,
                               {{"ToolpathType", "Profile"}, {"_ppdProfileType", 0}, {"_ppdCutDepth", 0.25},
                                {"_ppdUseTabs", true}, {"tabsNumTabs", 3}, {"_ppdTabLength", 0.5},
                                {"_ppdTabThickness", 0.125}},
                               {1}});
        // Converted from inches: the diameter and depth of 0.25 become 6.35, the tab length 0.5
        // becomes 12.7 and the thickness 0.125 becomes 3.175.
        d.specs.push_back(spec("Profile 1", "profile", {0}, tool("Quarter", "endMill", 6.35), 0, 6.35, "outside",
                               {{"enabled", true}, {"count", 3}, {"width", 12.7}, {"thickness", 3.175}}, json::object()));
        d.notes = {note("imported", nullptr, "1 router toolpath"), note("check", nullptr, recalcOne)};
        out.push_back(d);
    }
    {
        Description d{"pocket-raster-mm", 1, {10, 20, 0, 310, 220, 18}, {{0xA0, "Pockets"}}, {{1, 0xA0, 50, 50, 40}}};
        d.toolpaths.push_back({"Pocket 1",
                               Bit{},
                               {{"ToolpathType", "Pocket"}, {"_mtpkpdDoRaster", true}, {"_mtpkpdRasterAngle", 30.0},
                                {"_mtpkpdCutDepth", 6.0}, {"_mcrdDoRamping", true}, {"_mcrdRampingAngle", 10.0}},
                               {1}});
        // Depth, clearing, angle and ramp each match a stored parameter; the side and the tabs
        // have none here.
        d.specs.push_back(spec("Pocket 1", "pocket", {0}, tool("End Mill", "endMill", 6.35), 0, 6, "outside", noTabs,
                               {{"clearing", str("raster")},
                                {"rasterAngle", dbl(30)},
                                {"ramp", boolean(true)},
                                {"rampAngle", dbl(10)}}));
        d.notes = {note("imported", nullptr, "1 router toolpath"), note("check", nullptr, recalcOne)};
        out.push_back(d);
    }
    {
        Description d{"vcarve-clearance", 1, {0, 0, 0, 200, 100, 12}, {{0xA0, "Letters"}},
                      {{1, 0xA0, 10, 10, 30}, {2, 0xA0, 60, 10, 30}}};
        // The closing parenthesis ends the \xB0 escape, as it is no hex digit. A bit record has no
        // angle field, so the name is the one place in this case's data that states the 60 degrees
        // expected below.
        Bit vbit{.type = 3, .diameter = 12, .name = "V-Bit (60\xB0)"};  // a version-7 name is Latin-1
        Bit small{.type = 1, .diameter = 3, .name = "Clear 3mm"};
        d.toolpaths.push_back({"V-Carve 1", vbit, {{"ToolpathType", "VCarve"}}, {1, 2}});
        // The vectors are listed in reverse, 2 then 1, while the spec expects {0, 1}, the order in
        // which the squares are drawn.
        d.toolpaths.push_back({"V-Carve 1 [Clear 1]", small, {{"ToolpathType", "AreaClearToolpath"}}, {2, 1}});
        // No depth is stored, so the expected one follows from the bit's shape: the radius 6 over
        // the tangent of half of 60 degrees, about 10.39 mm.
        const double depth = 6 / std::tan(30 * std::numbers::pi / 180);
        d.specs.push_back(spec("V-Carve 1", "vcarve", {0, 1}, tool("V-Bit (60\u00B0)", "vBit", 12, 60), 0, depth,
                               "outside", noTabs, json::object()));
        d.specs.push_back(spec("V-Carve 1 clearance", "area-clearance", {0, 1}, tool("Clear 3mm", "endMill", 3), 0, 0,
                               "outside", noTabs, {{"clearFor", str("@0")}, {"board", str("")}}));
        d.notes = {note("check", "V-Carve 1", "depth and bit come from an unconfirmed part of the file. Check them."),
                   note("imported", nullptr, "2 router toolpaths"), note("check", nullptr, recalcAll),
                   note("check", "V-Carve 1 [Clear 1]",
                        "came in as the clearance bit of V-Carve 1, from an unconfirmed part of the file. Check it.")};
        out.push_back(d);
    }
    {
        Description d{"drill", 1, {0, 0, 0, 100, 100, 18}, {{0xA0, "Holes"}}, {{1, 0xA0, 10, 10, 2}}};
        Bit drill{.type = 6, .diameter = 3, .name = "Drill 3"};
        d.toolpaths.push_back({"Drill 1", drill, {{"ToolpathType", "DrillToolpath"}, {"_dpCutDepth", 10.0},
                                                  {"_dpPeckDepth", 2.0}}, {1}});
        // A drill is expected with 118 degrees, not tool()'s default. The last argument is the
        // stored peck depth.
        d.specs.push_back(spec("Drill 1", "drill", {0}, tool("Drill 3", "drill", 3, 118), 0, 10, "outside", noTabs,
                               json::object(), 2));
        d.notes = {note("check", "Drill 1", "depth and pecking come from an unconfirmed part of the file. Check them."),
                   note("imported", nullptr, "1 router toolpath"), note("check", nullptr, recalcOne)};
        out.push_back(d);
    }
    {
        Description d{"laser-fill", 1, {0, 0, 0, 100, 100, 3}, {{0xA0, "Burn"}}, {{1, 0xA0, 10, 10, 20}}};
        Bit diode{.type = 14, .diameter = 0.1, .feed = 3000, .name = "Diode"};
        // The three rows lie 0.1 apart and run in alternating directions, in agreement with the
        // expected line interval and bidirectional flag; no parameter stores the flag.
        d.toolpaths.push_back({"Fill 1",
                               diode,
                               {{"EditingDialog", "uiLaserFillForm"}, {"_ptdMaxPower", 60.0}, {"_lftdStepover", 0.1},
                                {"_lftdInMM", true}, {"_lftdLineAngle", 0.0}, {"_mctddNumRepeats", 2}},
                               {1},
                               {{9, {}, {}},
                                {3, {10, 10, 0}, {30, 10, 0}},
                                {3, {30, 10.1, 0}, {10, 10.1, 0}},
                                {3, {10, 10.2, 0}, {30, 10.2, 0}},
                                {10, {}, {}}}});
        d.specs.push_back(spec("Fill 1", "laser-fill", {0}, tool("Diode", "laser", 0.1), 0, 0, "on", noTabs,
                               {{"mode", str("fill")},
                                {"lineInterval", dbl(0.1)},
                                {"scanAngle", dbl(0)},
                                {"crossHatch", boolean(false)},
                                {"bidirectional", boolean(true)},
                                {"passes", intg(2)},
                                {"followSurface", str("off")}}));
        d.notes = {note("check", "Fill 1", powerMode), note("imported", nullptr, "1 laser toolpath"),
                   note("check", nullptr, recalcOne)};
        out.push_back(d);
    }
    {
        Description d{"laser-cut-inch", 0, {0, 0, 0, 12, 12, 0.25}, {{0xA0, "Cut"}}, {{1, 0xA0, 1, 1, 2}}};
        Bit beam{.type = 14, .metric = false, .diameter = 0.004, .feed = 20, .rateUnits = 4, .name = ""};
        d.toolpaths.push_back({"Cut 1",
                               beam,
                               {{"EditingDialog", "uiLaserProfileForm"}, {"_ptdMaxPower", 100.0},
                                {"_lftdProfileType", 1}},
                               {1},
                               {{9, {}, {}},
                                {3, {1, 1, 0}, {3, 1, 0}},
                                {3, {3, 1, 0}, {3, 3, 0}},
                                {3, {3, 3, 0}, {1, 3, 0}},
                                {3, {1, 3, 0}, {1, 1, 0}},
                                {10, {}, {}}}});
        // The diameter is 0.004 * 25.4 = 0.1016 mm. No repeat count is stored, and one pass is
        // expected.
        d.specs.push_back(spec("Cut 1", "laser-cut", {0}, tool("Imported laser", "laser", 0.1016), 0, 0, "inside",
                               noTabs, {{"passes", intg(1)}, {"followSurface", str("off")}}));
        d.notes = {note("check", "Cut 1", "cut inside from an unconfirmed part of the file. Check the side."),
                   note("check", "Cut 1", powerMode), note("imported", nullptr, "1 laser toolpath"),
                   note("check", nullptr, recalcOne)};
        out.push_back(d);
    }
    {
        Description d{"imported-moves", 1, {10, 20, 0, 110, 120, 18}, {{0xA0, "Cuts"}}, {{1, 0xA0, 12, 22, 5}}};
        d.toolpaths.push_back({"Carve",
                               Bit{},
                               {{"EditingDialog", "ui3CarvingForm"}},
                               {1},
                               {{9, {}, {}},
                                {2, {15, 25, 23}, {15, 25, 23}},
                                {7, {15, 25, 23}, {15, 25, 16}},
                                {3, {15, 25, 16}, {30, 25, 16}},
                                {2, {30, 25, 16}, {30, 25, 23}},
                                {10, {}, {}}}});
        // No depth parameter is stored. The expected cut depth of 2 is the material's top at 18
        // less the lowest point of the moves at 16.
        d.specs.push_back(spec("Carve", "imported-moves", {0}, tool("End Mill", "endMill", 6.35), 0, 2, "outside",
                               noTabs, json::object()));
        // No recalculation note is expected here, unlike in the other cases, since the moves are
        // replayed as saved.
        d.notes = {note("imported", nullptr, "1 router toolpath"),
                   note("imported", "Carve",
                        "The file's own moves, replayed as saved. Change its bit or depths in the program that made "
                        "the file.")};
        out.push_back(d);
    }
    if (withRelief) {
        Description d{"relief-3d", 1, {0, 0, 0, 200, 200, 20}, {{0xA0, "Cuts"}}, {{1, 0xA0, 100, 100, 20}}};
        d.relief = true;
        Bit ball{.type = 0, .diameter = 3, .name = "Ball 3"};
        // Both toolpaths leave their vectors empty and work on the relief instead. The stored
        // raster angle 0 is expected as direction x, and 90 as y.
        d.toolpaths.push_back({"Rough", Bit{},
                               {{"ToolpathType", "RoughMachine"}, {"_pkpdRoughingRasterAngle", 0.0},
                                {"_pkpdRoughingAllowance", 0.5}},
                               {}});
        d.toolpaths.push_back({"Finish", ball, {{"ToolpathType", "FinishMachine"}, {"_pkpdRasterAngle", 90.0}}, {}});
        d.specs.push_back(spec("Rough", "3d-rough", {1}, tool("End Mill", "endMill", 6.35), 0, 0, "outside", noTabs,
                               {{"rasterDirection", str("x")}, {"allowance", dbl(0.5)}}));
        d.specs.push_back(spec("Finish", "3d-finish", {1}, tool("Ball 3", "ballNose", 3), 0, 0, "outside", noTabs,
                               {{"rasterDirection", str("y")}}));
        d.notes = {note("imported", nullptr, "2 router toolpaths"), note("check", nullptr, recalcAll)};
        out.push_back(d);
    }
    return out;
}

} // namespace

// withRelief belongs to builds with QUARN_HAVE_LIBLZMA: without that macro no ObjectData stream is
// written, while the expected JSON would still hold the relief.
std::vector<GoldenCase> goldenCases(bool withRelief) {
    std::vector<GoldenCase> out;
    for (const auto& d : descriptions(withRelief)) {
        // Type and parent keep their defaults, so each entry is a stream directly under the root.
        // The data of the temporary writer is copied into its entry before that writer is
        // destroyed.
        std::vector<CfbEntry> streams{{"2dDataV2", squaresStream(d.layers, d.squares)},
                                      {"MaterialSize", RecordWriter().materialSize(d.units, d.box).data},
                                      {"ToolpathData", toolpathStream(d)}};
#ifdef QUARN_HAVE_LIBLZMA
        if (d.relief)
            streams.push_back({"ObjectData", reliefObjectData()});
#endif
        // With the default options, a stream under 4096 bytes is stored in the mini stream.
        out.push_back({d.name, writeCompoundFile(streams).file, expectedOf(d)});
    }
    return out;
}

} // namespace quarn::crv::testing
