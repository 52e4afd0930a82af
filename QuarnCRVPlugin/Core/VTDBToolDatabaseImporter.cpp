/*
 * Turns the rows of an SQLite tool database into library tools with names, groups, sizes, feeds
 * and warnings. importTools first reads the folder tree and the cutting data whole into maps, then
 * streams the geometry rows through VtdbImport, which looks each one up in those maps, so both
 * have to be complete before the first geometry row. VtdbImport gathers tools, per-tool warnings
 * and skip counters; finish turns the counters into summary lines and hands the result over. Sizes
 * and rates end up in millimetres and millimetres per minute, while names are built from the row's
 * own units.
 */
#include "QuarnCRVPlugin/Core/VTDBToolDatabaseImporter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "QuarnCore/Import/ImportError.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCRVPlugin/Core/CRVOutline.h"
#include "QuarnCRVPlugin/Core/SQLiteReader.h"

namespace quarn::crv {

namespace {

using Row = SQLiteReader::Row;

constexpr double vtdbInch = 25.4;
// Four inches is 101.6 mm; the extra millionth keeps a bit of exactly that size from failing the
// comparison through rounding.
constexpr double vtdbMaxDiameter = 101.600001;

// The presets apply when a column is NULL: rate code 4 is inches per minute, and length code 0
// leaves stepdown and stepover unscaled. An empty optional means the database gave no value, and
// applyCutting then picks one.
struct VtdbCutting {
    int rateUnits = 4;
    std::int64_t lengthUnits = 0;
    std::optional<double> feed, plunge, stepdown, stepover;
    std::optional<std::int64_t> rpm;
};

// The first two maps are keyed by tree entry, the last two by geometry. An entry missing from
// parent sits at the top level; a geometry missing from placedBy is in no folder.
struct VtdbTree {
    std::unordered_map<std::string, std::string> name;
    std::unordered_map<std::string, std::string> parent;
    std::unordered_map<std::string, std::string> placedBy;   // geometry → entry
    std::unordered_map<std::string, std::string> placedName; // geometry → non-empty entry name
};

// Tallied while rows are read and worded once at the end, so a thousand skipped tools give one
// warning line.
struct VtdbCounts {
    int duplicates = 0, unreadableForms = 0, unsupported = 0, inchFlagged = 0, oversize = 0, placeholders = 0;
};

std::string trimmedName(std::string_view s) {
    // This fixed ASCII set does not depend on the locale and leaves the bytes of UTF-8 characters
    // alone.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// An unlisted code such as 7 or 12 gives nothing, and geometry counts the row as unsupported.
// Codes 3 and 9 share a type, so labels and notes go by the code instead.
std::optional<ToolType> vtdbToolType(std::int64_t code) {
    switch (code) {
    case 0: return ToolType::ballNose;
    case 1: return ToolType::endMill;
    case 2: return ToolType::radiusedEndMill;
    case 3: return ToolType::vBit;
    case 4: return ToolType::engraving;
    case 5: return ToolType::taperedBallNose;
    case 6: return ToolType::drill;
    case 8: return ToolType::form;
    case 9: return ToolType::vBit;
    default: return std::nullopt;
    }
}

// "N tool was" / "N tools were" and the like.
std::string counted(int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + std::string(n == 1 ? one : many);
}

std::vector<std::string> summaryLines(const VtdbCounts& c) {
    std::vector<std::string> out;
    const auto was = [](int n) { return std::string(n == 1 ? "was" : "were"); };
    if (c.duplicates > 0)
        out.push_back(counted(c.duplicates, " tool was", " tools were") +
                      " listed twice in the same folder with identical settings; the extra cop" +
                      (c.duplicates == 1 ? "y was" : "ies were") + " skipped.");
    if (c.unreadableForms > 0)
        out.push_back(counted(c.unreadableForms, " form tool", " form tools") + " had a profile Tavren couldn't read and " +
                      was(c.unreadableForms) + " skipped.");
    if (c.unsupported > 0)
        out.push_back(counted(c.unsupported, " tool", " tools") + " of types Tavren doesn't support (laser, etc.) " +
                      was(c.unsupported) + " skipped.");
    if (c.inchFlagged > 0)
        out.push_back(counted(c.inchFlagged, " tool was", " tools were") +
                      " sized in millimeters but flagged as inches in the database; imported as millimeters.");
    if (c.oversize > 0)
        out.push_back(counted(c.oversize, " tool", " tools") + " had a size no router bit has (over 4 inches) and " +
                      was(c.oversize) + " skipped.");
    if (c.placeholders > 0)
        out.push_back(counted(c.placeholders, " tool", " tools") +
                      " had no feeds and speeds in the database; placeholder values were used — check them before "
                      "cutting.");
    return out;
}

VtdbTree readTree(SQLiteReader& db) {
    VtdbTree tree;
    db.query("select id, parent_group_id, tool_geometry_id, name from tool_tree_entry", [&](const Row& row) {
        const auto id = row.text("id");
        if (!id) return;
        const std::string name = row.text("name").value_or("");
        tree.name[*id] = name;
        if (const auto parent = row.text("parent_group_id")) tree.parent[*id] = *parent;
        if (const auto geometry = row.text("tool_geometry_id")) {
            // A geometry placed by several entries keeps the last one read for its folder and the
            // last non-empty name, so the two can come from different entries.
            tree.placedBy[*geometry] = *id;
            if (!name.empty()) tree.placedName[*geometry] = name;
        }
    });
    return tree;
}

std::unordered_map<std::string, VtdbCutting> readCutting(SQLiteReader& db) {
    std::unordered_map<std::string, VtdbCutting> out;
    // tool_entity pairs a geometry with its cutting data, so one geometry can come back in several
    // rows.
    db.query("select t.tool_geometry_id as gid, c.rate_units, c.length_units, c.feed_rate, c.plunge_rate, "
             "c.spindle_speed, c.stepdown, c.stepover\n"
             "from tool_entity t join tool_cutting_data c on c.id = t.tool_cutting_data_id",
             [&](const Row& row) {
                 const auto gid = row.text("gid");
                 if (!gid) return;
                 VtdbCutting c;
                 // The clamp keeps a huge stored number from changing its value in the cast to
                 // int; whatever lies outside 0 to 5 ends in mmPerMinute's default.
                 if (const auto units = row.integer("rate_units"))
                     c.rateUnits = static_cast<int>(std::clamp<std::int64_t>(*units, -1, 1000));
                 c.lengthUnits = row.integer("length_units").value_or(0);
                 c.feed = row.real("feed_rate");
                 c.plunge = row.real("plunge_rate");
                 c.rpm = row.integer("spindle_speed");
                 c.stepdown = row.real("stepdown");
                 c.stepover = row.real("stepover");
                 // The first row of a geometry wins unless it has no feed and a later one does.
                 // The whole record is then replaced, so a feed is never paired with another row's
                 // units.
                 const auto it = out.find(*gid);
                 if (it == out.end())
                     out.emplace(*gid, c);
                 else if (!it->second.feed && c.feed)
                     it->second = c;
             });
    return out;
}

// Folder names from the outermost down to the entry's parent; a cycle ends
// the walk at the first entry met twice.
std::vector<std::string> folderNames(const VtdbTree& tree, const std::string& entry) {
    std::vector<std::string> names;
    // The set starts with the entry itself, so a chain leading back to it stops too. Without the
    // set, a cycle in the file would loop forever.
    std::set<std::string> seen{entry};
    auto up = tree.parent.find(entry);
    while (up != tree.parent.end() && seen.insert(up->second).second) {
        const std::string& folder = up->second;
        // An unnamed folder is left out of the list, but the climb goes on to its parent.
        if (const auto n = tree.name.find(folder); n != tree.name.end() && !n->second.empty()) names.push_back(n->second);
        up = tree.parent.find(folder);
    }
    std::reverse(names.begin(), names.end());
    return names;
}

std::string joinedNames(const std::vector<std::string>& names, std::string_view glue) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? std::string(glue) : "") + names[i];
    return out;
}

bool toolsEqualButId(Tool a, const Tool& b) {
    // The first argument is a copy, so giving it the other's id limits the comparison to
    // everything else. Each tool gets a random id, which would otherwise hide duplicates.
    a.id = b.id;
    return a == b;
}

// Holds the state of one import. Call geometry once per row and then finish once: finish moves the
// result out, so the object is spent afterwards.
class VtdbImport {
public:
    VtdbImport(const std::filesystem::path& file, VtdbTree tree, std::unordered_map<std::string, VtdbCutting> cutting,
               bool hasFluteLength)
        : fileStem_(file.stem().string()), tree_(std::move(tree)), cutting_(std::move(cutting)),
          hasFluteLength_(hasFluteLength) {}

    void geometry(const Row& row) {
        // The limit counts tools kept, not rows read. The flag is set only when a further row
        // arrives, so exactly 10,000 tools with no row after them give no warning.
        if (out_.tools.size() >= VTDBToolDatabaseImporter::maxTools) {
            stoppedAtLimit_ = true;
            return;
        }
        const auto gid = row.text("id");
        const auto code = row.integer("tool_type");
        const auto storedDiameter = row.real("diameter");
        // Rows lacking an id, type or size are dropped without being counted. The negated
        // comparison also catches zero, negative numbers and NaN.
        if (!gid || !code || !storedDiameter || !(*storedDiameter > 0)) return;

        // A size flagged as inches is believed up to 4: 0.25 becomes 6.35 mm. A flagged 6 is taken
        // as 6 mm and counted, since six inches would be over the size limit anyway.
        const bool flaggedInches = row.integer("units") == 1;
        const bool inches = flaggedInches && *storedDiameter <= 4;
        if (flaggedInches && !inches) ++counts_.inchFlagged;
        const double scale = inches ? vtdbInch : 1;

        const auto type = vtdbToolType(*code);
        if (!type) {
            ++counts_.unsupported;
            return;
        }
        std::vector<Vec2> profile;
        // The outline is decoded with the diameter's scale, so both are in millimetres.
        if (*code == 8) {
            const auto blob = row.blob("outline");
            auto decoded = blob ? CRVOutline::decode(*blob, scale) : std::nullopt;
            if (!decoded) {
                ++counts_.unreadableForms;
                return;
            }
            profile = std::move(*decoded);
        }
        const double diameter = *storedDiameter * scale;
        if (diameter > vtdbMaxDiameter) {
            ++counts_.oversize;
            return;
        }

        // These values stay unscaled so that a quarter-inch bit can be named 1/4 instead of 6.35.
        // The scale is applied when the Tool's own fields are set.
        VTDBToolDatabaseImporter::NameFields fields;
        fields.typeCode = *code;
        fields.type = *type;
        fields.diameter = *storedDiameter;
        fields.inches = inches;
        fields.angle = row.real("included_angle");
        fields.tipRadius = row.real("tip_radius");
        fields.flatDiameter = row.real("flat_diameter");
        fields.flutes = row.integer("num_flutes");

        Tool tool;
        tool.type = *type;
        // The tree entry's name comes first, then the filled-in format. If the chosen one is blank
        // after trimming, label and size are used: code 1 at 0.25 inches gives End Mill (1/4").
        if (const auto placed = tree_.placedName.find(*gid); placed != tree_.placedName.end())
            tool.name = trimmedName(placed->second);
        else
            tool.name = trimmedName(VTDBToolDatabaseImporter::expandName(row.text("name_format").value_or(""), fields));
        if (tool.name.empty())
            tool.name = VTDBToolDatabaseImporter::typeLabel(*code) + " (" +
                        VTDBToolDatabaseImporter::format(*storedDiameter, inches) + (inches ? "\"" : "mm") + ")";

        std::optional<std::string> note;
        if (*code == 9) note = "diamond drag bit imported as a V-bit";
        // vtdbToolType yields no keyhole type, so an end mill's name is the only sign of one. This
        // has to follow the naming above.
        if (*code == 1 && VTDBToolDatabaseImporter::looksLikeKeyhole(tool.name)) {
            tool.type = ToolType::keyhole;
            note = "keyhole bit: set its neck diameter in the Tool Library so the preview shows the slot";
        }

        std::vector<std::string> folders;
        const auto placing = tree_.placedBy.find(*gid);
        // A top-level entry is grouped under the file's name, like a geometry in no folder. In
        // both cases folders stays empty, and so does its part of the key below.
        if (placing != tree_.placedBy.end() && tree_.parent.contains(placing->second)) {
            folders = folderNames(tree_, placing->second);
            tool.group = joinedNames(folders, " / ");
        } else {
            tool.group = fileStem_;
        }

        tool.diameter = diameter;
        // A missing angle becomes 118 degrees for a drill and 90 for the rest. Tip radius and flat
        // diameter are read only for the codes listed, so a stray value on an end mill does not
        // reach the tool.
        tool.angle = fields.angle.value_or(*code == 6 ? 118 : 90);
        tool.tipRadius = (*code == 2 || *code == 5) ? fields.tipRadius.value_or(0) * scale : 0;
        tool.flatDiameter = *code == 4 ? fields.flatDiameter.value_or(0) * scale : 0;
        if (hasFluteLength_)
            if (const auto flute = row.real("flute_length"); flute && *flute > 0) tool.fluteLength = *flute * scale;
        tool.profile = std::move(profile);
        // Type and diameter must be set by now, because the fallback stepdown and the stepover are
        // worked out from them.
        applyCutting(tool, *gid);
        tool.id = Uuid::random();

        // The NUL separates folder from name: tool C in folder A/B and tool B/C in folder A get
        // different keys.
        const std::string key = joinedNames(folders, "/") + '\0' + tool.name;
        const std::string plainName = tool.name;
        if (const auto first = firstOfKey_.find(key); first != firstOfKey_.end()) {
            // Compared while the name is still without a suffix, and with the first tool of this
            // key.
            if (toolsEqualButId(tool, out_.tools[first->second])) {
                ++counts_.duplicates;
                return;
            }
            // The counter starts at 0, so the first differing tool gets (2) and the next (3),
            // while the earliest one keeps the plain name.
            tool.name += " (" + std::to_string(++suffixOfKey_[key] + 1) + ")";
        } else {
            // An index stays valid when the vector reallocates; a pointer would not.
            firstOfKey_.emplace(key, out_.tools.size());
        }
        out_.tools.push_back(std::move(tool));
        // tool has been moved from at this point, so the warning uses the saved name.
        if (note) out_.warnings.push_back(plainName + ": " + *note + ".");
    }

    // Warnings end up in this order: per-tool notes, counters, the limit, the caller's lines, and
    // last the notice that nothing was usable.
    ImportedTools finish(std::vector<std::string> extraWarnings) {
        for (std::string& line : summaryLines(counts_)) out_.warnings.push_back(std::move(line));
        if (stoppedAtLimit_) out_.warnings.emplace_back("Only the first 10,000 tools were imported.");
        for (std::string& line : extraWarnings) out_.warnings.push_back(std::move(line));
        if (out_.tools.empty()) out_.warnings.emplace_back("No usable tools were found.");
        out_.tools = ToolHierarchy::normalizeTools(out_.tools, false).first;
        return std::move(out_);
    }

private:
    void applyCutting(Tool& tool, const std::string& gid) {
        const auto it = cutting_.find(gid);
        const VtdbCutting* c = it == cutting_.end() ? nullptr : &it->second;
        // The cutting data has its own length units, so a bit sized in millimetres can have its
        // stepdown in inches.
        const double lengthScale = c && c->lengthUnits == 1 ? vtdbInch : 1;
        tool.stepdown = std::max(c && c->stepdown ? *c->stepdown * lengthScale : tool.diameter / 2, 0.05);
        if (c && c->stepover) {
            // The database holds stepover as a length, the tool as a share of its diameter: 0.1
            // inch on a 6.35 mm bit is 2.54 / 6.35 = 0.4. The 0.01 floor bounds the divisor away
            // from zero.
            tool.stepover = std::clamp(*c->stepover * lengthScale / std::max(tool.diameter, 0.01), 0.01, 0.95);
        } else {
            const bool fine = tool.type == ToolType::ballNose || tool.type == ToolType::vBit ||
                              tool.type == ToolType::engraving || tool.type == ToolType::chamfer ||
                              tool.type == ToolType::taperedBallNose;
            tool.stepover = fine ? 0.1 : 0.4;
        }
        if (c && c->feed) {
            tool.feedRate = VTDBToolDatabaseImporter::mmPerMinute(*c->feed, c->rateUnits);
        } else {
            // A missing feed alone counts as a placeholder; missing plunge, speed, stepdown or
            // stepover fall back without a warning.
            tool.feedRate = 1000;
            ++counts_.placeholders;
        }
        tool.plungeRate = c && c->plunge ? VTDBToolDatabaseImporter::mmPerMinute(*c->plunge, c->rateUnits) : 300;
        tool.spindleRPM = c && c->rpm ? *c->rpm : 18000;
    }

    std::string fileStem_;
    VtdbTree tree_;
    std::unordered_map<std::string, VtdbCutting> cutting_;
    bool hasFluteLength_;
    ImportedTools out_;
    VtdbCounts counts_;
    std::unordered_map<std::string, std::size_t> firstOfKey_;
    std::unordered_map<std::string, int> suffixOfKey_;
    bool stoppedAtLimit_ = false;
};

// A missing file is reported through ec instead of an exception, so absent and empty files both
// give false.
bool nonEmptyFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > 0;
}

} // namespace

// Code 4 is handled by the default: 100 in/min gives 2540. Code 3 with 2 in/s gives 2 * 25.4 * 60
// = 3048.
double VTDBToolDatabaseImporter::mmPerMinute(double rate, std::optional<int> rateUnits) {
    switch (rateUnits.value_or(4)) {
    case 0: return rate * 60;
    case 1: return rate;
    case 2: return rate * 1000;
    case 3: return rate * 25.4 * 60;
    case 5: return rate * 304.8;
    default: return rate * 25.4;
    }
}

// Wider than vtdbToolType: 12 has a label although it is not imported. Unlisted codes read like 8.
std::string VTDBToolDatabaseImporter::typeLabel(std::int64_t code) {
    switch (code) {
    case 0: return "Ball Nose";
    case 1: return "End Mill";
    case 2: return "Radiused End Mill";
    case 3: return "V-Bit";
    case 4: return "Engraving";
    case 5: return "Tapered Ball Nose";
    case 6: return "Drill";
    case 9: return "Diamond Drag";
    case 12: return "Laser";
    default: return "Form Tool";
    }
}

std::string VTDBToolDatabaseImporter::format(double value, bool fraction) {
    // The bound keeps value * 64 far inside the range of long long, beyond which llround gives no
    // dependable result.
    if (fraction && std::isfinite(value) && std::abs(value) < 1e12) {
        const double scaled = value * 64;
        const auto n = std::llround(scaled);
        // Zero, negative sizes and anything off a 64th go on to the decimal form: 0.3 * 64 = 19.2
        // is not whole, so 0.3 prints as 0.3.
        if (std::abs(scaled - static_cast<double>(n)) < 1e-6 && n > 0) {
            const long long whole = n / 64;
            long long numerator = n % 64, denominator = 64;
            if (numerator == 0) return std::to_string(whole);
            // Halving is enough to reduce the fraction, as 64 has no prime factor but 2. For 1.5,
            // n is 96, whole is 1, and 32/64 shrinks to 1/2, giving 1-1/2.
            while (numerator % 2 == 0) {
                numerator /= 2;
                denominator /= 2;
            }
            const std::string part = std::to_string(numerator) + "/" + std::to_string(denominator);
            return whole == 0 ? part : std::to_string(whole) + "-" + part;
        }
    }
    // The largest double has 309 digits before the point, so 400 characters hold any value with
    // sign and three decimals.
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    std::string text(buffer, end.ec == std::errc() ? end.ptr : buffer);
    // 6.350 becomes 6.35 and 10.000 becomes 10. The check for a point protects the zeros of a
    // whole number.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

// Text outside braces is copied; an unknown key or a value the row lacks adds nothing. "{Tool
// Type} ({Diameter|F}{Units Short})" for code 1 at 0.25 inches gives End Mill (1/4").
std::string VTDBToolDatabaseImporter::expandName(std::string_view nameFormat, const NameFields& f) {
    if (nameFormat.find('{') == std::string_view::npos) return std::string(nameFormat);
    std::string out;
    std::size_t at = 0;
    while (at < nameFormat.size()) {
        const std::size_t open = nameFormat.find('{', at);
        if (open == std::string_view::npos) {
            out += nameFormat.substr(at);
            break;
        }
        out += nameFormat.substr(at, open - at);
        const std::size_t close = nameFormat.find('}', open + 1);
        // An opening brace without a partner ends the work: the rest is copied as it stands, and
        // the spaces are not collapsed.
        if (close == std::string_view::npos) return out + std::string(nameFormat.substr(open));
        std::string_view inside = nameFormat.substr(open + 1, close - open - 1);
        at = close + 1;

        // Split at the first bar, empty pieces dropped.
        while (!inside.empty() && inside.front() == '|') inside.remove_prefix(1);
        const std::size_t bar = inside.find('|');
        std::string_view keyText = inside.substr(0, bar);
        const std::string_view modifier = bar == std::string_view::npos ? std::string_view() : inside.substr(bar + 1);
        while (!keyText.empty() && (keyText.front() == ' ' || keyText.front() == '\t')) keyText.remove_prefix(1);
        while (!keyText.empty() && (keyText.back() == ' ' || keyText.back() == '\t')) keyText.remove_suffix(1);
        const std::string key = lowerAscii(std::string(keyText));
        // The modifier counts only for inch rows, so a 6 mm bit with Diameter|F prints 6.
        const bool fraction = f.inches && modifier.find_first_of("Ff") != std::string_view::npos;

        if (key == "tool type") out += typeLabel(f.typeCode);
        else if (key == "diameter") out += format(f.diameter, fraction);
        else if (key == "units short") out += f.inches ? "\"" : "mm";
        else if (key == "units") out += f.inches ? "inches" : "mm";
        else if ((key == "included angle" || key == "angle") && f.angle) out += format(*f.angle, false) + "°";
        else if ((key == "flutes" || key == "num flutes") && f.flutes) out += std::to_string(*f.flutes);
        else if (key == "tip radius" && f.tipRadius) out += format(*f.tipRadius, fraction);
        else if (key == "flat diameter" && f.flatDiameter) out += format(*f.flatDiameter, fraction);
    }
    // A placeholder that adds nothing leaves the spaces on both sides of it next to each other;
    // each such pair becomes one space here.
    std::string collapsed;
    collapsed.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        collapsed += out[i];
        if (out[i] == ' ' && i + 1 < out.size() && out[i + 1] == ' ') ++i;
    }
    return collapsed;
}

bool VTDBToolDatabaseImporter::looksLikeKeyhole(std::string_view name) {
    const std::string lower = lowerAscii(std::string(name));
    for (const char* word : {"keyhole", "key hole", "t-slot", "t slot"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

ImportedTools VTDBToolDatabaseImporter::importTools(const std::filesystem::path& file) const {
    SQLiteReader db(file);
    if (!db.tableExists("tool_geometry"))
        throw ImportError(std::string(errorDomain), 1,
                          "This file does not look like a tool database (.vtdb): it has no tool_geometry table.");
    // A view in place of a table could run anything; the file only ever holds tables.
    for (const char* table : {"tool_tree_entry", "tool_entity", "tool_cutting_data"})
        if (!db.tableExists(table))
            throw ImportError(std::string(SQLiteReader::errorDomain), 2,
                              std::string("Query failed: no such table: ") + table);

    VtdbTree tree = readTree(db);
    auto cutting = readCutting(db);
    bool hasFluteLength = false;
    try {
        db.query("pragma table_info(tool_geometry)", [&](const Row& row) {
            if (row.text("name") == "flute_length") hasFluteLength = true;
        });
    } catch (const ImportError&) {
        hasFluteLength = false;
    }

    VtdbImport import(file, std::move(tree), std::move(cutting), hasFluteLength);
    // Row order decides which of several tools with one name stays without a suffix and which
    // tools fall past the limit, so it is fixed by rowid.
    db.query(std::string("select id, name_format, tool_type, units, diameter, included_angle, flat_diameter, "
                         "num_flutes, tip_radius, outline") +
                 (hasFluteLength ? ", flute_length" : "") + "\nfrom tool_geometry order by rowid",
             [&](const Row& row) { import.geometry(row); });

    std::vector<std::string> extra;
    // SQLite ignores the -wal file of a database opened immutable, so a non-empty one may hold
    // changes this import did not see. A plain read-only open reads it and needs no warning.
    if (db.immutable() && nonEmptyFile(file.string() + "-wal"))
        extra.emplace_back("This tool database is open in another program; tools saved there recently may be missing. "
                           "Close it and import again.");
    return import.finish(std::move(extra));
}

} // namespace quarn::crv
