/*
 * Turns raw toolpath records into toolpath specs, and tells the user in notes what was assumed,
 * changed or refused. The read function drives it: it parses the stream, replaces groups by their
 * members, and hands each record that owns a node to the maker for replayed moves, laser work or
 * router work. The small lookup helpers treat a missing parameter and one of the wrong type alike,
 * so the makers can fall back to a default. Lengths from parameters are multiplied by the file's
 * scale, whereas bit sizes follow the bit's own metric flag. Clearance pockets are paired with
 * their parents last, once all specs exist.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Import/ImportReport.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ImportedMovesStrategy.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Project/detail/ToolText.h"
#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"
#include "QuarnCRVPlugin/Core/VTDBToolDatabaseImporter.h"

namespace quarn::crv {

namespace {
namespace specparams {

using Reader = CrvToolpathReader;
using Value = Reader::Value;

// Null means the parameter is absent, and the converters below accept null, so calls can be nested
// without a check. The pointer refers into raw.params and is valid while that map is unchanged.
const Value* exact(const Reader::RawToolpath& raw, std::string_view key) {
    const auto it = raw.params.find(std::string(key));
    return it == raw.params.end() ? nullptr : &it->second;
}

// The value of the first key, in ascending order, ending with `suffix`.
const Value* bySuffix(const Reader::RawToolpath& raw, std::string_view suffix) {
    // The first match ends the search even if its value has the wrong type; a later key with the
    // same ending is not tried.
    for (const auto& [key, value] : raw.params)
        if (key.ends_with(suffix))
            return &value;
    return nullptr;
}

// Here the caller's order sets the priority, unlike bySuffix, where the sorted keys do.
const Value* firstOf(const Reader::RawToolpath& raw, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        if (const auto* v = exact(raw, key))
            return v;
    return nullptr;
}

// Absent, not a text, and empty all read as the empty string.
std::string textOf(const Value* v) {
    const auto* t = v ? v->text() : nullptr;
    return t ? *t : std::string();
}

// A double, or an int converted. Values that are not finite count as missing:
// a project cannot hold them.
std::optional<double> numberOf(const Value* v) {
    if (!v)
        return std::nullopt;
    if (const auto* d = v->real())
        return std::isfinite(*d) ? std::optional(*d) : std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&v->payload))
        return static_cast<double>(*i);
    // A bool is not a number here, although integerOf turns it into 1 or 0.
    return std::nullopt;
}

// Bools and ints can switch a flag on. A missing value, a text or a double, even 1.0, reads as
// false.
bool flagOf(const Value* v) {
    if (!v)
        return false;
    if (const auto* b = v->flag())
        return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v->payload))
        return *i != 0;
    return false;
}

std::optional<std::int64_t> integerOf(const Value* v) { return v ? v->integer() : std::nullopt; }

bool anyKeyBegins(const Reader::RawToolpath& raw, std::string_view prefix) {
    return std::any_of(raw.params.begin(), raw.params.end(), [&](const auto& e) { return e.first.starts_with(prefix); });
}

// Rounded half away from zero; a value too large for an integer keeps its digits.
std::string wholeNumber(double v) {
    // 44.6 becomes "45" and −2.5 becomes "−3" with a plain minus sign. The bound keeps the cast
    // within int64.
    const double r = std::round(v);
    if (std::abs(r) < 9.0e18)
        return std::to_string(static_cast<std::int64_t>(r));
    // The largest double has 309 digits before the point, so 400 bytes also hold the sign and the
    // terminator.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", r);
    return buffer;
}

// Both callers ask for this text just when m is above zero; m = 1 takes the singular form.
std::string missingShapesNote(std::size_t m, std::string_view verb) {
    return std::to_string(m) + (m == 1 ? " shape wasn't" : " shapes weren't") + " imported, so it may " +
           std::string(verb) + " less than in the original file.";
}

// Gives the spec a fresh random id, so two records of the same name stay distinct. The tab sizes
// are those makeSpec assumes in inches: 0.25 × 25.4 = 6.35 and 0.125 × 25.4 = 3.175.
ToolpathSpec baseSpec(const Reader::RawToolpath& raw, ToolpathKind kind) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = raw.name;
    s.kind = std::move(kind);
    s.tabs = TabSettings{false, 4, 6.35, 3.175};
    s.vStepover = ToolpathSpec::defaultVStepover;
    return s;
}

// The path ids of the vectors that came in, in order, and how many did not.
std::pair<std::vector<Uuid>, std::size_t> pathsOf(const Reader::RawToolpath& raw, const Reader::PathIDs& pathIDs) {
    // A vector listed twice gives its path twice. Callers decide what an empty list means:
    // makeSpec and makeLaserSpec refuse the toolpath, makeImportedSpec does not.
    std::vector<Uuid> ids;
    std::size_t missing = 0;
    for (const auto& key : raw.vectors) {
        if (auto it = pathIDs.find(key); it != pathIDs.end())
            ids.push_back(it->second);
        else
            ++missing;
    }
    return {std::move(ids), missing};
}

// A run of numeric characters and points read as one decimal number.
std::optional<double> decimalRun(std::string_view run) {
    // Accepts "60", ".5" and "1.5" but not "1.2.3" or a lone point. A numeric character other than
    // 0 to 9 refuses the whole run, so it is not read up to that character and cut off there.
    if (run.empty() || std::count(run.begin(), run.end(), '.') > 1 ||
        !std::all_of(run.begin(), run.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) ||
        run == ".")
        return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), v);
    if (ec != std::errc() || end != run.data() + run.size())
        return std::nullopt;
    return v;
}

// The offsets count bytes from the start of the text that was split, so a caller working on a part
// of a string has to add that part's position.
struct CodePoint {
    std::int32_t c;
    std::size_t begin, end;
};

std::vector<CodePoint> codePoints(std::string_view s) {
    std::vector<CodePoint> out;
    tooltext::forEachCodePoint(s, [&](std::int32_t c, std::size_t b, std::size_t e) { out.push_back({c, b, e}); });
    return out;
}

bool numericOrPoint(std::int32_t c) { return c == '.' || tooltext::isNumeric(c); }

// With lo above hi the result is hi, because the upper bound is applied last.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Profile side from the stored code, else from the type's name.
ProfileSide profileSide(std::optional<std::int64_t> code, const std::string& type) {
    // A missing code equals none of the three, so it falls through to the type's name just as an
    // unknown code does. If the name says nothing either, the cut is on the line.
    if (code == 0)
        return ProfileSide::outside;
    if (code == 1)
        return ProfileSide::inside;
    if (code == 2)
        return ProfileSide::on;
    if (type.find("Inside") != std::string::npos)
        return ProfileSide::inside;
    if (type.find("Outside") != std::string::npos)
        return ProfileSide::outside;
    return ProfileSide::on;
}

// " [Clear n]" at the very end: the length of that suffix, or 0.
std::size_t clearSuffix(std::string_view name) {
    // For "Pocket 1 [Clear 2]", 18 characters long, the digit is at 16 and the opening at 8, so
    // the result is 10 and cutting that off leaves "Pocket 1".
    if (!name.ends_with(']'))
        return 0;
    std::size_t i = name.size() - 1;
    std::size_t digits = 0;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') {
        --i;
        ++digits;
    }
    constexpr std::string_view opening = " [Clear ";
    // At least one digit is required. The size test comes before the subtraction, which would
    // otherwise wrap for a short name such as "2]".
    if (digits == 0 || i < opening.size() || name.substr(i - opening.size(), opening.size()) != opening)
        return 0;
    return name.size() - (i - opening.size());
}

// Comparing with <= also turns away NaN, since any comparison with it is false. An empty list
// passes.
bool coordinatesFit(const std::vector<Move>& moves) {
    return std::all_of(moves.begin(), moves.end(), [](const Move& m) {
        return std::abs(m.to.x) <= PathCurve::maxCoordinate && std::abs(m.to.y) <= PathCurve::maxCoordinate &&
               std::abs(m.to.z) <= PathCurve::maxCoordinate;
    });
}

} // namespace specparams
} // namespace

using namespace specparams;

// Looks only behind the first opening bracket, so digits earlier in the name are ignored. "(1.5°
// Tip 0.25)" gives an angle of 1.5 and a tip of 0.25; either can be absent on its own.
CrvToolpathReader::NameShape CrvToolpathReader::nameShape(std::string_view name) {
    NameShape out;
    const auto open = name.find('(');
    if (open == std::string_view::npos)
        return out;
    const std::string_view tail = name.substr(open + 1);
    const auto points = codePoints(tail);

    // The run of numeric characters and points right before the first degree sign.
    for (std::size_t k = 0; k < points.size(); ++k) {
        // Compared as a code point, because in UTF-8 the degree sign takes two bytes.
        if (points[k].c != 0x00B0)
            continue;
        // Walks back from the sign over the number. In "V-Bit (60°)" the sign is at index 2 behind
        // the bracket, so the run is the two characters "60".
        std::size_t first = k;
        while (first > 0 && numericOrPoint(points[first - 1].c))
            --first;
        if (first < k) {
            const auto run = tail.substr(points[first].begin, points[k].begin - points[first].begin);
            if (auto v = decimalRun(run); v && *v > 0 && *v < 180)
                out.angle = v;
        }
        // Later degree signs are not tried, even if nothing usable stood before the first.
        break;
    }

    // "Tip " in any letter case.
    std::size_t at = std::string::npos;
    // The space is part of the match, so "Tip0.25" and "Tipped" are passed over.
    for (std::size_t i = 0; i + 4 <= tail.size(); ++i) {
        const auto piece = tail.substr(i, 4);
        if ((piece[0] == 't' || piece[0] == 'T') && (piece[1] == 'i' || piece[1] == 'I') &&
            (piece[2] == 'p' || piece[2] == 'P') && piece[3] == ' ') {
            at = i + 4;
            break;
        }
    }
    if (at != std::string::npos) {
        std::size_t end = at;
        for (const auto& p : codePoints(tail.substr(at))) {
            if (!numericOrPoint(p.c))
                break;
            // The offset p.end counts from at, since just that part of the text was split.
            end = at + p.end;
        }
        if (auto v = decimalRun(tail.substr(at, end - at)); v && *v > 0)
            out.tip = v;
    }
    return out;
}

// Does not refuse a bit: what is missing or out of range gets a default or a floor, and shape data
// that could not be read adds a note.
Tool CrvToolpathReader::makeTool(const RawTool& raw, std::vector<std::string>& notes) {
    const auto shapeNote = [](std::string_view what) {
        return "the bit's " + std::string(what) +
               " is not stored where Tavren can read it yet, so it previews as a flat end mill. A bit of the same name "
               "in your Tool Library supplies the real shape.";
    };
    const std::string angleNote = "the bit's angle is not stored where Tavren can read it yet; 90\u00B0 was assumed. A "
                                  "bit of the same name in your Tool Library supplies the real shape.";
    // Millimetres per unit of this bit. The bit carries its own flag, so the file's scale plays no
    // part.
    const double u = raw.metric ? 1.0 : 25.4;

    Tool t;
    t.id = Uuid::random();
    t.angle = 90;
    t.tipRadius = 0;
    // The angle of 90 and the tip radius of 0 set above stand unless a case replaces them. A type
    // code not listed becomes an end mill without a note.
    switch (raw.type) {
    case 0: t.type = ToolType::ballNose; break;
    case 2:
        t.type = ToolType::radiusedEndMill;
        notes.push_back(shapeNote("tip radius"));
        break;
    case 3:
    case 4: {
        t.type = raw.type == 3 ? ToolType::vBit : ToolType::engraving;
        // A name such as "V-Bit (60°)" supplies the angle; without one the 90 stays and the note
        // says so.
        if (auto a = nameShape(raw.name).angle)
            t.angle = *a;
        else
            notes.push_back(angleNote);
        break;
    }
    case 5: {
        t.type = ToolType::taperedBallNose;
        const auto shape = nameShape(raw.name);
        // Both numbers are needed, since one alone does not describe the shape. The name's angle
        // is doubled, so 1.5° gives 3, and the tip is a length in the bit's units: 0.25 inch
        // becomes 6.35 mm.
        if (shape.angle && shape.tip) {
            t.angle = 2 * *shape.angle;
            t.tipRadius = *shape.tip * u;
        } else {
            notes.push_back(shapeNote("tip radius"));
        }
        break;
    }
    case 6:
        t.type = ToolType::drill;
        t.angle = 118;
        break;
    case 8:
        t.type = ToolType::form;
        notes.push_back(shapeNote("profile"));
        break;
    default: t.type = ToolType::endMill; break;
    }
    t.name = raw.name.empty() ? "Imported tool" : raw.name;
    // The diameter must be set before the stepover, which is divided by it; the floor of 0.1 rules
    // out a division by zero. A 0.25 inch bit with a stepover of 0.1 inch gives 2.54 / 6.35 = 0.4.
    t.diameter = std::max(raw.diameter * u, 0.1);
    t.stepdown = std::max(raw.passDepth * u, 0.05);
    t.stepover = clampTo(u * raw.stepover / t.diameter, 0.01, 0.95);
    // Feeds have a unit code of their own, so they go through the converter and are not multiplied
    // by u.
    t.feedRate = std::max(VTDBToolDatabaseImporter::mmPerMinute(raw.feed, raw.rateUnits), 1.0);
    t.plungeRate = std::max(VTDBToolDatabaseImporter::mmPerMinute(raw.plunge, raw.rateUnits), 1.0);
    t.spindleRPM = raw.rpm > 0 ? raw.rpm : 18000;
    return t;
}

// Replays the stored moves instead of calculating new ones. One toolpath may be spread over
// several records, so the first block of each range is read and the blocks are joined in stream
// order.
CrvToolpathReader::MakingImported CrvToolpathReader::makeImportedSpec(const RawToolpath& raw,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      const std::vector<ByteRange>& objects,
                                                                      const PathIDs& pathIDs, double scale,
                                                                      const CrvMoveReader::Placement& placement,
                                                                      CrvBudget* budget) {
    std::vector<CrvMoveReader::Record> records;
    std::size_t unread = 0;
    for (const auto& range : objects) {
        auto first = CrvMoveReader::firstBlock(bytes, range, budget);
        if (first.records)
            records.insert(records.end(), first.records->begin(), first.records->end());
        else
            ++unread;
    }
    std::vector<std::string> notes;
    // If no part could be read, this note is left out, because the refusal below already says it.
    if (unread > 0 && !records.empty())
        notes.push_back(std::to_string(unread) + " of its parts had no moves Tavren could read; they were left out.");
    const auto moves = CrvMoveReader::moves(records, placement);
    // Moves that are all rapids cut nothing and are refused. An empty list meets the same test, so
    // the code below has at least one move.
    if (std::none_of(moves.begin(), moves.end(), [](const Move& m) { return m.kind != MoveKind::rapid; }))
        return Skip{"its calculated moves couldn't be read"};
    if (!coordinatesFit(moves))
        return Skip{"its calculated moves lie outside the range a project holds"};

    Tool tool = makeTool(raw.tool, notes);
    // The first move sets the value, so 0 is not mistaken for a height that was reached.
    double lowest = 0;
    bool anyMove = false;
    for (const auto& m : moves) {
        lowest = anyMove ? std::min(lowest, m.to.z) : m.to.z;
        anyMove = true;
    }
    // Depth is positive downwards: a lowest point of −6 gives 6, and moves that stay above zero
    // give 0.
    const double cutDepth = std::max(-lowest, 0.0);
    const double start = numberOf(exact(raw, "_vcpdStartDepth")).value_or(0) * scale;
    ToolpathSpec spec = baseSpec(raw, ToolpathKind(std::string(ImportedMovesStrategy::kindID)));
    spec.tool = tool;
    // Vectors that were not imported are left out without a note, and the toolpath is kept even if
    // none came in.
    spec.pathIDs = pathsOf(raw, pathIDs).first;
    spec.cutDepth = cutDepth;
    // Kept between 0 and the cut depth. Finiteness is tested after scaling, because the
    // multiplication can overflow.
    spec.startDepth = std::isfinite(start) ? std::min(std::max(start, 0.0), cutDepth) : 0;
    // The moves are tied to the spec by its id, so this has to be built before the spec is moved
    // away in the return.
    ImportedMoves record(spec.id, moves, std::nullopt, std::nullopt, ImportedMoves::ImportedTool(tool));
    return MadeImported{std::move(spec), std::move(record), std::move(notes)};
}

// Builds a fill or an outline from a laser record. The record itself does not say which, so the
// choice rests on the scan of its stored moves, and values that had to be assumed go into the
// notes.
CrvToolpathReader::Making CrvToolpathReader::makeLaserSpec(const RawToolpath& raw, const PathIDs& pathIDs,
                                                           double scale,
                                                           const std::optional<CrvMoveReader::ScanStats>& scan) {
    if (textOf(exact(raw, "EditingDialog")).find("Image") != std::string::npos)
        return Skip{"laser picture toolpath; place the picture in Tavren and use Laser Image"};
    auto [ids, missing] = pathsOf(raw, pathIDs);
    if (ids.empty())
        return Skip{"its vectors were not imported"};
    std::vector<std::string> notes;
    if (missing > 0)
        notes.push_back(missingShapesNote(missing, "burn"));

    double power = 0.3;
    // The file holds percent and the tool a fraction: 45 becomes 0.45. A value of 0 or above 100
    // counts as missing and leaves the 0.3.
    if (auto p = numberOf(exact(raw, "_ptdMaxPower")); p && *p > 0 && *p <= 100)
        power = *p / 100;
    else
        notes.push_back("the power isn't in the file, so 30% was set. Check it.");
    if (auto minimum = numberOf(exact(raw, "_ptdMinPower")); minimum && *minimum > 0)
        notes.push_back("The file's minimum power (" + wholeNumber(*minimum) + "%) isn't used by Tavren.");
    double speed = VTDBToolDatabaseImporter::mmPerMinute(raw.tool.feed, raw.tool.rateUnits);
    // Written as a negation so that a NaN speed also takes the default.
    if (!(speed > 0) || !std::isfinite(speed)) {
        speed = 3000;
        notes.push_back("the speed isn't in the file, so 3000 mm/min was set. Check it.");
    }

    Tool laser = Tool::laser(raw.tool.name.empty() ? "Imported laser" : raw.tool.name, "", power, speed,
                             raw.tool.diameter > 0
                                 ? std::max(raw.tool.diameter * (raw.tool.metric ? 1.0 : 25.4), 0.01)
                                 : 0.1);
    laser.group.reset(); // an imported laser sits in no folder of the library

    // Stays a fill if there is no scan to judge by.
    bool fill = true;
    // A fill has at least 60% of its feed length along the scan angle: 70 of 100 is a fill, 50 of
    // 100 an outline. A total of zero is an outline, and testing it first avoids the division.
    if (!scan)
        notes.push_back("fill or outline couldn't be read, so it's a fill. Check it.");
    else
        fill = scan->totalLength > 0 && scan->alongLength / scan->totalLength >= 0.6;

    ToolpathSpec spec = baseSpec(raw, fill ? LaserEngraveStrategy::kindID() : LaserCutStrategy::kindID());
    spec.tool = laser;
    spec.pathIDs = std::move(ids);
    if (fill) {
        spec.side = ProfileSide::on;
        spec.parameters.set(LaserEngraveStrategy::mode().key,
                            flagOf(exact(raw, "DoOutline")) ? std::string("fillLine") : std::string("fill"));
        // The spacing has its own millimetre flag; without it the file's scale applies, so 0.004
        // at 25.4 gives 0.1016 mm. The result is held between 0.02 and 5.
        if (auto step = numberOf(exact(raw, "_lftdStepover")); step && *step > 0)
            spec.parameters.set(LaserEngraveStrategy::interval().key,
                                clampTo(*step * (flagOf(exact(raw, "_lftdInMM")) ? 1.0 : scale), 0.02, 5.0));
        else
            notes.push_back("the line spacing isn't in the file, so Tavren's 0.1 mm was set.");
        // The remainder keeps its sign, hence the correction: −30 becomes 150, and 200 becomes 20.
        // Lines at 180° apart are the same lines.
        double angle = std::fmod(numberOf(exact(raw, "_lftdLineAngle")).value_or(0), 180.0);
        if (angle < 0)
            angle += 180;
        spec.parameters.set(LaserEngraveStrategy::angle().key, angle);
        spec.parameters.set(LaserEngraveStrategy::crossHatch().key, flagOf(exact(raw, "_lftdIsCrossHatch")));
        // Counts as two-way if a quarter or more of the length along the angle runs backwards.
        // Without a scan the parameter is not set.
        if (scan)
            spec.parameters.set(LaserEngraveStrategy::bidirectional().key,
                                scan->alongLength > 0 && scan->reversedLength / scan->alongLength >= 0.25);
        // Zero percent means the same in any unit and is carried over. Another percentage has no
        // known length, so it is reported, and an absent one changes nothing.
        if (auto overscan = numberOf(exact(raw, "_lftdOverscanPct"))) {
            if (std::abs(*overscan) < 1e-9)
                spec.parameters.set(LaserParameters::overscan().key, 0.0);
            else
                notes.push_back("The file's overscan (" + wholeNumber(*overscan) +
                                "%) can't be converted, so Tavren's 2 mm was set.");
        }
    } else {
        // A missing or unknown code means on the line. The note below is added in all three cases,
        // as the code's meaning is unconfirmed.
        const auto code = integerOf(exact(raw, "_lftdProfileType"));
        spec.side = code == 0 ? ProfileSide::outside : code == 1 ? ProfileSide::inside : ProfileSide::on;
        const char* side = code == 0 ? "outside" : code == 1 ? "inside" : "on the line";
        notes.push_back(std::string("cut ") + side + " from an unconfirmed part of the file. Check the side.");
    }
    // Clamped to 1 to 50, so a stored 0 still burns once and 80 becomes 50.
    const auto repeats = integerOf(exact(raw, "_mctddNumRepeats")).value_or(1);
    spec.parameters.set(LaserParameters::passes().key, std::clamp<std::int64_t>(repeats, 1, 50));
    spec.parameters.set(LaserParameters::followSurface().key,
                        flagOf(exact(raw, "_lftdProjectOntoModel")) ? std::string("auto") : std::string("off"));
    notes.push_back("the file doesn't say constant (M3) or dynamic (M4) power; your laser's setting in Tavren is used.");
    return Made{std::move(spec), std::move(notes)};
}

// Builds a roughing or finishing toolpath over the imported models. It works on the model frames,
// so it is made even if none of its own vectors came in.
CrvToolpathReader::Made CrvToolpathReader::make3DSpec(const RawToolpath& raw, bool roughing,
                                                      const std::vector<Uuid>& frames, double scale,
                                                      const PathIDs& pathIDs) {
    std::vector<std::string> notes;
    Tool tool = makeTool(raw.tool, notes);
    ToolpathSpec spec = baseSpec(
        raw, ToolpathKind(roughing ? Relief3DRoughingStrategy::kindID : Relief3DFinishingStrategy::kindID));
    spec.tool = tool;
    spec.pathIDs = frames;
    // The first key so ending in the order the file stored them.
    const Value* boundary = nullptr;
    // Uses paramOrder because bySuffix would take the first key in sorted order. The search stops
    // at the first match, whatever its value.
    for (const auto& key : raw.paramOrder)
        if (key.ends_with("BoundaryType")) {
            boundary = exact(raw, key);
            break;
        }
    // In this case the toolpath's vectors join the frames. Ids already in the list are left out,
    // so a path does not appear twice.
    if (numberOf(boundary) == 2.0)
        for (const auto& id : pathsOf(raw, pathIDs).first)
            if (std::find(spec.pathIDs.begin(), spec.pathIDs.end(), id) == spec.pathIDs.end())
                spec.pathIDs.push_back(id);

    const double a =
        numberOf(exact(raw, roughing ? "_pkpdRoughingRasterAngle" : "_pkpdRasterAngle")).value_or(0);
    // Folds the angle and picks the nearer axis: −30 gives 30 and runs along X, 100 runs along Y,
    // and 150 is past 135, so it runs along X again.
    const double t = std::abs(std::fmod(a, 180.0));
    const bool alongX = t <= 45 || t >= 135;
    // Angles within 1° of an axis pass without a note: 89.5 quietly becomes Y, while 60 becomes Y
    // and is reported with the angle as stored.
    if (t > 1 && std::abs(t - 90) > 1 && t < 179)
        notes.push_back("The file's " + wholeNumber(a) + "\u00B0 raster angle isn't available; Tavren runs along " +
                        (alongX ? "X" : "Y") + ".");
    // Roughing sets its direction under this same key.
    const std::string& direction = Relief3DFinishingStrategy::rasterDirection.key;
    if (roughing) {
        spec.parameters.set(direction, std::string(alongX ? "x" : "y"));
        if (auto allowance = numberOf(exact(raw, "_pkpdRoughingAllowance")))
            spec.parameters.set(Relief3DRoughingStrategy::allowance.key, *allowance * scale);
    } else {
        // A second raster outranks the angle and gives both directions.
        spec.parameters.set(direction, std::string(flagOf(exact(raw, "_pkpdDo2ndRaster")) ? "xy" : alongX ? "x" : "y"));
    }
    return Made{std::move(spec), std::move(notes)};
}

// Picks the kind from the stored type and dialog names, then fills in depths and options from the
// parameters. Refusals come back as a Skip with the reason.
CrvToolpathReader::Making CrvToolpathReader::makeSpec(const RawToolpath& raw, const PathIDs& pathIDs, double scale,
                                                      bool inches, const std::vector<Uuid>& modelFrames) {
    const std::string type = textOf(exact(raw, "ToolpathType"));
    const std::string dialog = textOf(exact(raw, "EditingDialog"));
    // Lower case is used for the carving and drilling tests alone; the other tests compare the
    // names as stored.
    const std::string combined = tooltext::lower(type + " " + dialog);
    const auto has = [](const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; };

    ToolpathKind kind;
    std::optional<std::string> kindNote;
    // The first match wins, so the order matters: a profile or pocket is recognized before the
    // looser word searches below can claim it. The read function sends laser records elsewhere, so
    // from there the laser branch is not reached.
    if (dialog == "uiProfileMachineForm" || type.starts_with("Profile"))
        kind = ToolpathKind::profile;
    else if (has(dialog, "Pocket") || type == "Pocket" || type == "AreaClearToolpath")
        kind = ToolpathKind::pocket;
    else if (has(dialog, "Laser") || anyKeyBegins(raw, "_lftd"))
        return Skip{"laser toolpath"};
    else if (has(combined, "vcarve") || has(combined, "v-carve") || has(combined, "engrav")) {
        kind = ToolpathKind::vcarve;
        kindNote = "depth and bit come from an unconfirmed part of the file. Check them.";
    } else if (has(combined, "drill")) {
        kind = ToolpathKind::drill;
        kindNote = "depth and pecking come from an unconfirmed part of the file. Check them.";
    } else if (type == "RoughMachine" || type == "FinishMachine") {
        // 3D work returns from here, ahead of the test for imported vectors, because it needs
        // models instead.
        if (modelFrames.empty())
            return Skip{"3D toolpath without a 3D model Tavren could read"};
        return make3DSpec(raw, type == "RoughMachine", modelFrames, scale, pathIDs);
    } else if (type == "Fluting")
        return Skip{"fluting toolpaths aren't supported yet"};
    else if (has(dialog, "Extruded") || has(type, "Roughing") || has(type, "Finishing"))
        return Skip{"3D toolpath"};
    else if (has(dialog, "Imported") || has(type, "lua"))
        return Skip{"imported or gadget toolpath"};
    else if (!type.empty())
        return Skip{"unsupported type \u201C" + type + "\u201D"};
    else
        return Skip{"unrecognized type"};

    // Some missing vectors lead to a note, but with none left there is nothing to cut along.
    auto [ids, missing] = pathsOf(raw, pathIDs);
    if (ids.empty())
        return Skip{"its vectors were not imported"};
    std::vector<std::string> notes;
    if (missing > 0)
        notes.push_back(missingShapesNote(missing, "cut"));
    if (kindNote)
        notes.push_back(*kindNote);
    Tool tool = makeTool(raw.tool, notes);

    // The prefix of these keys varies, hence the search by ending.
    const double start = numberOf(bySuffix(raw, "StartDepth")).value_or(0);
    const auto storedCut = numberOf(bySuffix(raw, "CutDepth"));
    // The flag matters in inch files alone. There a depth of 3 with the flag stays 3 mm, and
    // without it 0.25 at a scale of 25.4 becomes 6.35 mm.
    const bool cutInMM = flagOf(bySuffix(raw, "InMM")) && inches;
    // NaN marks a missing depth and is caught by the finiteness test further down.
    const double cut = storedCut ? *storedCut * (cutInMM ? 1.0 : scale) : std::nan("");
    double startDepth = start * scale;
    // Negative, NaN and infinite starts all become 0.
    if (!(startDepth >= 0) || !std::isfinite(startDepth))
        startDepth = 0;
    // The cut ends at least 0.01 mm below the start: a start of 5 with a cut of 3 gives 5.01, as
    // does a start of 5 with no stored cut.
    const double cutDepth = std::isfinite(cut) ? std::max(cut, startDepth + 0.01) : startDepth + 0.01;

    ToolpathSpec spec = baseSpec(raw, kind);
    spec.tool = tool;
    spec.pathIDs = std::move(ids);
    spec.startDepth = startDepth;
    spec.cutDepth = cutDepth;

    // The two known keys are asked first, since a search by ending might meet some other key
    // earlier in sorted order.
    auto direction = integerOf(firstOf(raw, {"_ppdCutDirection", "_mtpkptpdCutDirection"}));
    if (!direction)
        direction = integerOf(bySuffix(raw, "CutDirection"));
    // A stored 1 is conventional and any other number climb. Without a number the spec keeps its
    // own default.
    if (direction)
        spec.direction = *direction == 1 ? CutDirection::conventional : CutDirection::climb;

    std::optional<std::string> lastNote;
    if (kind == ToolpathKind::profile) {
        spec.side = profileSide(integerOf(bySuffix(raw, "ProfileType")), type);
        if (flagOf(exact(raw, "_ppdUseTabs"))) {
            // A count below 2, zero and negative numbers included, becomes one tab. The default
            // sizes are in file units and are scaled like stored ones.
            const auto count = integerOf(exact(raw, "tabsNumTabs")).value_or(4);
            const double width = numberOf(exact(raw, "_ppdTabLength")).value_or(0.25);
            const double thickness = numberOf(exact(raw, "_ppdTabThickness")).value_or(0.125);
            spec.tabs = TabSettings{true, count < 2 ? 1 : count, width * scale, thickness * scale};
        }
        // An allowance that is practically zero is not set, which also avoids the note below.
        if (auto allowance = numberOf(exact(raw, "_ppdAllowance")); allowance && std::abs(*allowance) > 1e-12) {
            spec.parameters.set(ProfileStrategy::allowance.key, *allowance * scale);
            if (spec.side == ProfileSide::on)
                lastNote = "its allowance only applies to inside and outside profiles.";
        }
    } else if (kind == ToolpathKind::pocket) {
        const auto strategy = integerOf(exact(raw, "_mtpkpdStrategy"));
        // Either the raster flag or strategy 1 chooses raster clearing. Strategy 0 or none leaves
        // the default without a word, and any other number is reported.
        if (flagOf(exact(raw, "_mtpkpdDoRaster")) || strategy == 1) {
            spec.parameters.set(PocketStrategy::clearing.key, std::string("raster"));
            spec.parameters.set(PocketStrategy::rasterAngle.key,
                                numberOf(exact(raw, "_mtpkpdRasterAngle")).value_or(0));
        } else if (strategy && *strategy != 0) {
            lastNote = "its clearing strategy (" + std::to_string(*strategy) +
                       ") is not understood; offset clearing was used.";
        }
    } else if (kind == ToolpathKind::vcarve) {
        // Replaces the start depth taken from the parameters above.
        spec.startDepth = 0;
        std::optional<double> flat;
        // Looks for the words anywhere in the key, not just at its end, and stops at the first
        // match even if it is no number.
        for (const auto& [key, value] : raw.params)
            if (key.find("FlatDepth") != std::string::npos) {
                if (auto n = numberOf(&value))
                    flat = *n * scale;
                break;
            }
        // Without a flat depth, a V-bit goes as deep as its cone is high: 12 mm at 60° gives 6 /
        // tan 30° ≈ 10.39. The clamp to 1 to 179 keeps the tangent away from zero and from its
        // pole.
        if (flat && *flat > 0 && std::isfinite(*flat))
            spec.cutDepth = *flat;
        else if (tool.type == ToolType::vBit)
            spec.cutDepth = (tool.diameter / 2) / std::tan(clampTo(tool.angle, 1, 179) / 2 * std::numbers::pi / 180);
        else
            spec.cutDepth = 1.0;
    } else if (kind == ToolpathKind::drill) {
        // Goes on past values that are not numbers, so a pecking switch stored as a bool does not
        // hide the depth behind it.
        for (const auto& [key, value] : raw.params)
            if (tooltext::lower(key).find("peck") != std::string::npos)
                if (auto n = numberOf(&value)) {
                    spec.peckDepth = *n * scale;
                    break;
                }
    }
    if (kind == ToolpathKind::profile || kind == ToolpathKind::pocket) {
        if (flagOf(firstOf(raw, {"_mcrdDoRamping", "_mtpkptpdDoRamping"}))) {
            spec.parameters.set(ToolpathGenerator::rampParameter().key, true);
            // Without a positive angle, ramping is on with its default angle.
            if (auto angle = numberOf(exact(raw, "_mcrdRampingAngle")); angle && *angle > 0)
                spec.parameters.set(ToolpathGenerator::rampAngleParameter().key, clampTo(*angle, 1, 45));
        }
    }
    // Held back until now so that it follows the notes on shapes, kind and bit.
    if (lastNote)
        notes.push_back(*lastNote);
    return Made{std::move(spec), std::move(notes)};
}

// Any one of three signs is enough: the dialog's name, a laser parameter, or the bit's type code.
// The order just puts the more telling signs first and does not change the answer.
bool CrvToolpathReader::isLaser(const RawToolpath& raw) {
    if (textOf(exact(raw, "EditingDialog")).find("Laser") != std::string::npos)
        return true;
    if (anyKeyBegins(raw, "_lftd"))
        return true;
    return raw.tool.type == 14;
}

std::vector<ByteRange> CrvToolpathReader::objectRanges(const std::vector<RawToolpath>& raws, std::size_t i,
                                                       std::size_t n) {
    std::vector<ByteRange> out;
    // With headers at 100, 300 and 700, of which the last owns a node, record 0 gets [100, 300)
    // and [300, 700). The last record of the stream runs to n.
    for (std::size_t k = i; k < raws.size(); ++k) {
        const bool last = k + 1 == raws.size();
        out.push_back({raws[k].start, last ? n : raws[k + 1].start});
        if (last || raws[k + 1].ownsNode)
            break;
    }
    return out;
}

std::optional<CrvMoveReader::ScanStats> CrvToolpathReader::scanStats(const RawToolpath& raw,
                                                                     std::span<const std::uint8_t> bytes,
                                                                     const std::vector<ByteRange>& objects,
                                                                     CrvBudget* budget) {
    // Missing parameters mean an angle of 0 and no cross-hatching, the same defaults makeLaserSpec
    // uses for them.
    return CrvMoveReader::scanStats(bytes, objects, numberOf(exact(raw, "_lftdLineAngle")).value_or(0),
                                    flagOf(exact(raw, "_lftdIsCrossHatch")), CrvMoveReader::maxScanRecords, budget);
}

std::vector<ToolpathSpec> CrvToolpathReader::pairClearances(const std::vector<ToolpathSpec>& specs,
                                                            const std::function<bool(const ToolpathSpec&)>& isClearance,
                                                            std::vector<ImportNote>& notes) {
    // Parents are looked up in the untouched input, so a clearance already replaced in the copy
    // cannot influence a later match.
    std::vector<ToolpathSpec> out = specs;
    // As sets, the paths compare equal whatever their order and however often one is listed.
    const auto pathSet = [](const ToolpathSpec& s) { return std::set<Uuid>(s.pathIDs.begin(), s.pathIDs.end()); };
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const ToolpathSpec& c = specs[i];
        if (!isClearance(c))
            continue;
        const std::size_t suffix = clearSuffix(c.name);
        if (suffix == 0)
            continue;
        const std::string parentName = c.name.substr(0, c.name.size() - suffix);
        const auto cPaths = pathSet(c);
        // The name alone is not enough: the parent must also be of a kind that supports clearing,
        // not be a clearance itself, and machine the same paths. The first such spec is taken;
        // without one the pocket stays as it is.
        const auto parent = std::find_if(specs.begin(), specs.end(), [&](const ToolpathSpec& p) {
            return p.id != c.id && p.name == parentName && AreaClearanceStrategy::supportedKinds.contains(p.kind.rawValue) &&
                   !isClearance(p) && pathSet(p) == cPaths;
        });
        if (parent == specs.end())
            continue;
        out[i] = AreaClearanceStrategy::make(*parent, c.tool, std::nullopt);
        // Carving toolpaths come from an unconfirmed reading, so their pairing is shown as
        // something to check.
        if (parent->kind == ToolpathKind::vcarve)
            notes.push_back(ImportNote::check(
                "came in as the clearance bit of " + parent->name + ", from an unconfirmed part of the file. Check it.",
                c.name));
        else
            notes.push_back(ImportNote::imported("the clearance bit of " + parent->name, c.name));
    }
    return out;
}

std::vector<ImportNote> CrvToolpathReader::counts(const std::vector<ToolpathSpec>& specs) {
    std::vector<ImportNote> out;
    const auto laser = std::count_if(specs.begin(), specs.end(), [](const ToolpathSpec& s) { return s.tool.isLaser(); });
    const auto router = static_cast<std::ptrdiff_t>(specs.size()) - laser;
    if (auto line = ImportReport::toolpathCountLine(static_cast<int>(router), static_cast<int>(laser)))
        out.push_back(ImportNote::imported(*line));
    // Replayed moves are the one kind that keeps the file's own motion; all others are calculated
    // anew.
    const auto recalculated = std::count_if(specs.begin(), specs.end(), [](const ToolpathSpec& s) {
        return s.kind.rawValue != ImportedMovesStrategy::kindID;
    });
    // Also the way out for an empty list, so the wording below deals with at least one toolpath.
    if (recalculated == 0)
        return out;
    const bool all = static_cast<std::size_t>(recalculated) == specs.size();
    const std::string phrase = all ? (specs.size() == 1 ? "the toolpath" : "every toolpath")
                                   : std::to_string(recalculated) + " of the toolpaths";
    out.push_back(ImportNote::check("Tavren recalculates " + phrase + ". Check depths, bits and feeds."));
    return out;
}

CrvToolpathReader::Result CrvToolpathReader::read(std::span<const std::uint8_t> bytes, const PathIDs& pathIDs,
                                                  const Groups& groups, double scale, bool inches,
                                                  const std::vector<Uuid>& modelFrames,
                                                  const std::optional<CrvMoveReader::Placement>& placement,
                                                  CrvBudget* budget, const Limits& limits) {
    Result result;
    // Groups count as known too, because a toolpath's list may name a group instead of its
    // members, and parse accepts a list by the identifiers it knows.
    std::set<ObjectKey> known;
    for (const auto& entry : pathIDs)
        known.insert(entry.first);
    for (const auto& entry : groups)
        known.insert(entry.first);
    auto parsed = parse(bytes, known, budget);
    result.workBudgetSpent = parsed.workBudgetSpent;
    auto& raws = parsed.toolpaths;

    // Replaces groups by their members, one level deep, and in place, so the makers see plain
    // vectors. Paths are marked as used here for all records, including those refused later.
    for (auto& raw : raws) {
        std::vector<ObjectKey> expanded;
        expanded.reserve(raw.vectors.size());
        for (const auto& key : raw.vectors) {
            if (auto g = groups.find(key); g != groups.end())
                expanded.insert(expanded.end(), g->second.begin(), g->second.end());
            else
                expanded.push_back(key);
        }
        for (const auto& key : expanded)
            if (auto it = pathIDs.find(key); it != pathIDs.end())
                result.usedPathIDs.insert(it->second);
        raw.vectors = std::move(expanded);
    }

    // Without a placement the moves are scaled but not shifted.
    const CrvMoveReader::Placement place = placement.value_or(CrvMoveReader::Placement{scale, 0, 0, 0});
    std::vector<ToolpathSpec> specs;
    std::unordered_set<Uuid> clearances;
    // Kept apart while the records are read, since the final list groups the notes by sort and not
    // by toolpath.
    std::vector<ImportNote> checks, imported, refusals;
    std::size_t pastLimit = 0, movesSoFar = 0;
    const auto addChecks = [&](const std::string& subject, std::vector<std::string>& texts) {
        for (auto& t : texts)
            checks.push_back(ImportNote::check(std::move(t), subject));
    };
    for (std::size_t i = 0; i < raws.size(); ++i) {
        const RawToolpath& raw = raws[i];
        // A record without a node is no toolpath of its own; objectRanges adds its bytes to the
        // record before it.
        if (!raw.ownsNode)
            continue;
        if (budget && budget->cancelled())
            throw CancelledError();
        // Counts the specs made, so refused records take up no place. The loop runs on to learn
        // how many are left over.
        if (specs.size() >= limits.toolpaths) {
            ++pastLimit;
            continue;
        }
        const auto objects = objectRanges(raws, i, bytes.size());
        std::optional<Skip> skip;
        if (!raw.params.empty() && textOf(exact(raw, "EditingDialog")) == "ui3CarvingForm") {
            auto made = makeImportedSpec(raw, bytes, objects, pathIDs, scale, place, budget);
            if (auto* m = std::get_if<MadeImported>(&made)) {
                // Taking the smaller value keeps the subtraction from wrapping. At a limit of
                // 20,000,000 with 19,999,000 used, 1,000 more moves fit; a refused toolpath adds
                // nothing, so a shorter one after it can still get in.
                if (m->moves.count() > limits.importedMoves - std::min(movesSoFar, limits.importedMoves)) {
                    skip = Skip{"its calculated moves are more than Tavren keeps in one project"};
                } else {
                    movesSoFar += m->moves.count();
                    imported.push_back(ImportNote::imported("The file's own moves, replayed as saved. Change its bit or "
                                                            "depths in the program that made the file.",
                                                            m->spec.name));
                    // Uses the spec's name, so it has to run before the spec is moved into the
                    // list.
                    addChecks(m->spec.name, m->notes);
                    result.importedMoves.push_back(std::move(m->moves));
                    specs.push_back(std::move(m->spec));
                }
            } else {
                skip = std::get<Skip>(std::move(made));
            }
        } else {
            // The scan is run for laser records alone, as its cost grows with the stored moves.
            auto made = isLaser(raw) ? makeLaserSpec(raw, pathIDs, scale, scanStats(raw, bytes, objects, budget))
                                     : makeSpec(raw, pathIDs, scale, inches, modelFrames);
            if (auto* m = std::get_if<Made>(&made)) {
                // Remembered by id, which the copy into the list keeps. An ordinary pocket that
                // happens to be named like a clearance is therefore not paired.
                if (!isLaser(raw) && textOf(exact(raw, "ToolpathType")) == "AreaClearToolpath")
                    clearances.insert(m->spec.id);
                addChecks(m->spec.name, m->notes);
                specs.push_back(std::move(m->spec));
            } else {
                skip = std::get<Skip>(std::move(made));
            }
        }
        if (skip)
            refusals.push_back(ImportNote::notImported(raw.name, std::move(skip->message)));
    }
    if (pastLimit > 0)
        refusals.push_back(ImportNote::notImported(
            "Toolpaths", std::to_string(pastLimit) + " more were left out; a project holds at most " +
                             std::to_string(limits.toolpaths) + " toolpaths"));

    // Move blocks and scans that stopped at the budget said nothing themselves.
    if (budget && budget->examinedBytes >= budget->workLimit)
        result.workBudgetSpent = true;

    std::vector<ImportNote> paired;
    // Runs after the loop because a parent may be stored behind its clearance.
    result.toolpaths = pairClearances(
        specs, [&](const ToolpathSpec& s) { return clearances.contains(s.id); }, paired);
    // Notes to check come first, then the counts, pairings, imports and refusals. The counts are
    // taken from the paired list, which is the one returned.
    result.notes = std::move(checks);
    const auto countNotes = counts(result.toolpaths);
    for (const std::vector<ImportNote>* list : std::array<const std::vector<ImportNote>*, 4>{&countNotes, &paired, &imported, &refusals})
        result.notes.insert(result.notes.end(), list->begin(), list->end());
    return result;
}

} // namespace quarn::crv
