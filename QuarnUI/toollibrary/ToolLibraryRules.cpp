/*
 * Turns a list of tools and typed input into what a tool library screen needs: the bit to select,
 * the bits to list, the texts, the values to store and the changed tool lists. The functions keep
 * no state between calls and hand results back by return value, so a caller's own list changes
 * only when it stores what comes back. Selection first narrows the list to bits that pass the
 * filter, then lets ToolLibrary or ToolTreeNode put them in order. Material work takes two steps:
 * materialScopes gathers ids, and the functions that tick, count or mark look those ids up again
 * in the list they are given.
 */
#include "QuarnUI/toollibrary/ToolLibraryRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Tools/ToolShank.h"
#include "QuarnCore/Tools/ToolTreeNode.h"

namespace quarn::ToolLibraryRules {

namespace {

// Shared by joinPieces and splitPieces, which must agree on it because rowDetail takes apart what
// detail put together. The dot is more than one byte in UTF-8, so code steps over it by size(),
// not by three.
constexpr std::string_view pieceSeparator = " \u00B7 ";

std::string trimmedBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\n\r");
    // Text of blanks alone ends here, since substr would throw if it were given npos as its start.
    // For "  6 mm " b is 2 and the last non-blank is at 5, so four characters are kept.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\n\r") - b + 1);
}

// Gives at least one piece, an empty one for empty text, so rowDetail can always pop the last.
std::vector<std::string> splitPieces(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const auto next = text.find(pieceSeparator, at);
        out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + pieceSeparator.size();
    }
    return out;
}

std::string joinPieces(const std::vector<std::string>& pieces) {
    std::string out;
    // The separator depends on whether any text has been written yet, not on the index, so empty
    // pieces at the front leave no separator behind.
    for (const auto& p : pieces) out += (out.empty() ? "" : std::string(pieceSeparator)) + p;
    return out;
}

// The same five types get an angle row in editorRows, under different titles. A type added here
// needs its row there too.
bool showsAngle(ToolType t) {
    return t == ToolType::vBit || t == ToolType::drill || t == ToolType::engraving || t == ToolType::chamfer ||
           t == ToolType::taperedBallNose;
}

bool showsRadius(ToolType t) {
    return t == ToolType::radiusedEndMill || t == ToolType::taperedBallNose || t == ToolType::roundover;
}

// The pointer leads into `tools` and lasts only until that vector changes; it is null when no tool
// has the id.
const Tool* findTool(const std::vector<Tool>& tools, const Uuid& id) {
    for (const Tool& t : tools)
        if (t.id == id) return &t;
    return nullptr;
}

// Walks the full list of materials rather than the set, so equal sets always give equal lists,
// whatever order they were filled in.
std::vector<ToolMaterial> inFixedOrder(const ToolMaterialSet& set) {
    std::vector<ToolMaterial> out;
    for (auto m : ToolMaterial::allCases)
        if (set.contains(m)) out.push_back(m);
    return out;
}

} // namespace

bool isBit(const Tool& tool) { return !tool.isLaser(); }

int bitCount(const std::vector<Tool>& tools) {
    return static_cast<int>(std::count_if(tools.begin(), tools.end(), isBit));
}

std::optional<Uuid> openOnABit(const std::vector<Tool>& tools, std::optional<Uuid> selected, const std::string& search,
                               const Filter& only, bool keepCurrent) {
    // Only existence is checked here: a kept selection may be a laser setting, or a bit that the
    // filter or the search leaves out.
    if (keepCurrent && selected && findTool(tools, *selected)) return selected;
    std::vector<Tool> candidates;
    for (const Tool& t : tools)
        if (isBit(t) && (!only || only(t))) candidates.push_back(t);
    std::optional<Uuid> pick;
    // A search of blanks alone counts as no search. One that finds nothing does not try the folder
    // tree but leaves `pick` empty for the fallback below.
    if (!trimmedBlanks(search).empty()) {
        const auto found = ToolLibrary::matching(candidates, search);
        if (!found.empty()) pick = found.front().id;
    } else {
        const auto tree = ToolTreeNode::tree(candidates);
        if (!tree.empty())
            for (const Tool& t : tree.front().allTools())
                if (isBit(t)) {
                    pick = t.id;
                    break;
                }
    }
    // Last resort, ignoring both filter and search, so the result is empty only when the library
    // holds no bit at all.
    if (!pick)
        for (const Tool& t : tools)
            if (isBit(t)) {
                pick = t.id;
                break;
            }
    return pick;
}

// Unlike openOnABit this never falls back to a bit outside the matches: a search without a match
// returns none. With a blank search the selection comes back unchecked, even if its tool is gone.
std::optional<Uuid> followSearch(const std::vector<Tool>& tools, std::optional<Uuid> selected,
                                 const std::string& search, const Filter& only) {
    if (trimmedBlanks(search).empty()) return selected;
    std::vector<Tool> candidates;
    for (const Tool& t : tools)
        if (isBit(t) && (!only || only(t))) candidates.push_back(t);
    const auto found = ToolLibrary::matching(candidates, search);
    if (found.empty()) return std::nullopt;
    if (selected && std::any_of(found.begin(), found.end(), [&](const Tool& t) { return t.id == *selected; }))
        return selected;
    return found.front().id;
}

std::vector<Tool> listed(const std::vector<Tool>& tools, const Filter& only, std::optional<double> shank) {
    std::vector<Tool> out;
    // An empty filter lets every bit through; it is tested first because calling an empty
    // std::function throws.
    for (const Tool& t : tools)
        if (isBit(t) && (!only || only(t)) && ToolShank::matches(t, shank)) out.push_back(t);
    return out;
}

std::string detail(const Tool& tool, Units units) {
    // The stored feed is metric, so for inches it is divided by 25.4: 1500 is shown as 59.
    const double feed = units == Units::inches ? tool.feedRate / 25.4 : tool.feedRate;
    std::vector<std::string> pieces{std::string(tool.type.label())};
    if (tool.isLaser()) {
        // Laser power is stored as a fraction, so 0.8 reads "80% power". The beam width below
        // stays in millimetres whichever units are chosen.
        pieces.push_back(fmt::format("{:.0f}% power", tool.laserPower * 100));
        pieces.push_back(fmt::format("{:.0f} {}", feed, units.feedAbbreviation()));
        pieces.push_back(fmt::format("beam {:g} mm", tool.diameter));
    } else {
        pieces.push_back(units.format(tool.diameter) + " " + std::string(units.abbreviation()));
        if (showsAngle(tool.type)) pieces.push_back(fmt::format("{:g}\u00B0", tool.angle));
        if (showsRadius(tool.type) && tool.tipRadius > 0) pieces.push_back("R " + units.format(tool.tipRadius));
        pieces.push_back(fmt::format("F {:.0f} {}", feed, units.feedAbbreviation()));
    }
    // The folder has to stay the last piece, because rowDetail drops the last piece to get rid of
    // it.
    pieces.push_back(ToolHierarchy::breadcrumb(tool.group));
    return joinPieces(pieces);
}

// Reworks the text from detail: type, diameter, feed, folder becomes part number, type, diameter,
// shank, feed. The shank and the part number appear only when the tool has them.
std::string rowDetail(const Tool& tool, Units units) {
    auto pieces = splitPieces(detail(tool, units));
    pieces.pop_back();
    if (auto shank = ToolShank::rowText(tool, units))
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(pieces.size(), 2)), *shank);
    if (auto part = ToolNaming::partNumber(tool))
        if (ToolNaming::shortName(tool).find(*part) == std::string::npos) pieces.insert(pieces.begin(), *part);
    return joinPieces(pieces);
}

Tool newTool() {
    Tool t;
    t.id = Uuid::random();
    t.name = "New Tool";
    t.type = ToolType::endMill;
    t.diameter = 6.35;
    t.angle = 90;
    t.stepdown = 2.5;
    // A fraction of the diameter's percentage entry, in the form stepoverFromPercent returns: 0.4
    // is 40 percent.
    t.stepover = 0.4;
    t.feedRate = 1500;
    t.plungeRate = 500;
    t.spindleRPM = 18000;
    return t;
}

Tool duplicateOf(const Tool& tool) {
    Tool t = tool;
    // The copy needs an id of its own: lookups by id stop at the first match, and edits to a
    // shared id would reach both tools.
    t.id = Uuid::random();
    t.name += " copy";
    t.group.reset();
    return t;
}

int folderToolCount(const std::vector<Tool>& tools, const std::string& path) {
    // The separator is part of the prefix, so for "Wood" the folder "Wood / Small" counts but
    // "Woodwork" does not. Tools without a folder are never counted.
    const std::string below = path + " / ";
    return static_cast<int>(std::count_if(tools.begin(), tools.end(), [&](const Tool& t) {
        return t.group && (*t.group == path || t.group->starts_with(below));
    }));
}

std::string removeFolderTitle(int count, const std::string& path) {
    return fmt::format("Remove {} tool{} in \u201C{}\u201D?", count, count == 1 ? "" : "s", path);
}

std::string importMessage(std::size_t added, std::size_t read, const std::vector<std::string>& warnings) {
    std::string text = fmt::format("Imported {} tool{}", added, added == 1 ? "" : "s");
    // The comparison also keeps the unsigned subtraction from wrapping. With 3 added of 5 read the
    // text is "Imported 3 tools (2 already in the library)."
    if (added < read) text += fmt::format(" ({} already in the library)", read - added);
    text += ".";
    if (!warnings.empty()) {
        text += "\n\n";
        // At most 12 warnings are written out; with 15, the closing line says that 3 more follow.
        const std::size_t shown = std::min<std::size_t>(warnings.size(), 12);
        for (std::size_t i = 0; i < shown; ++i) text += (i ? "\n" : "") + warnings[i];
        if (warnings.size() > 12) text += fmt::format("\n\u2026and {} more notes.", warnings.size() - 12);
    }
    return text;
}

std::string footerText(int bits, bool saved) {
    const std::string count = fmt::format("{} bit{}", bits, bits == 1 ? "" : "s");
    if (!saved)
        return count + ", not saved: the library file could not be written. Your changes are kept while Tavren runs.";
    return count + ", saved on this computer. Feeds and speeds are starting points \u2014 check them for your bits and "
                   "material.";
}

double stepoverFromPercent(double entered) {
    // Written as a negated comparison so that NaN fails it too and gives the minimum. An entry of
    // 40 gives 0.4, 0 gives 0.01, and 120 gives 0.95.
    if (!(entered >= 1)) return 0.01;
    return std::min(entered, 95.0) / 100;
}

std::int64_t rpmFromEntry(double entered) {
    if (!(entered >= 0)) return 0;
    // The cap comes before the cast, because converting a double too large for the integer type is
    // undefined. NaN and negative entries have already returned 0.
    return static_cast<std::int64_t>(std::round(std::min(entered, 1'000'000.0)));
}

double powerFromPercent(double entered, double old) {
    // NaN and infinity keep the old value, while finite entries out of range are clamped: 150
    // stores 1.0.
    if (!std::isfinite(entered)) return old;
    return std::clamp(entered, 0.0, 100.0) / 100;
}

double angleFromEntry(double entered, double old) {
    if (!std::isfinite(entered)) return old;
    // Keeps the angle strictly between 0 and 180 degrees, so an entry of 180 stores 179.99.
    return std::clamp(entered, 0.01, 179.99);
}

// Takes no old value: zero, negative and non-finite entries clear the shank instead of keeping it.
std::optional<double> shankFromEntry(double entered) {
    if (!(entered > 0) || !std::isfinite(entered)) return std::nullopt;
    return entered;
}

double diameterFromEntry(double entered, double old) {
    if (!std::isfinite(entered)) return old;
    // The store drops bits outside this range when it next loads the file.
    return std::clamp(entered, 0.01, Tool::maxRouterDiameter);
}

// Samples half the profile at 65 radii from the centre to the edge, scales it to the box and
// mirrors it. The points run from the top left down to the tip and up to the top right; the first
// is not repeated at the end, so the caller closes the shape. The box must be wider than 16 and
// higher than 14 for the scale to stay positive.
std::vector<Vec2> profileOutline(const Tool& tool, double width, double height) {
    // The lower limit keeps r above zero, since the scale below divides by it.
    const double r = std::max(0.01, tool.diameter / 2);
    std::vector<double> xs(65), hs(65);
    double best = 0;
    for (int i = 0; i <= 64; ++i) {
        xs[i] = i * r / 64;
        if (auto h = tool.profileHeight(xs[i])) best = std::max(best, *h);
        // Where the profile has no height, the greatest height met so far stands in, so the
        // outline runs on level instead of dropping to zero.
        hs[i] = tool.profileHeight(xs[i]).value_or(best);
    }
    double hmax = std::max(0.0, *std::max_element(hs.begin(), hs.end()));
    const bool keyhole = tool.type == ToolType::keyhole;
    // Half the width of the stem above the cutter. It equals the cutter's radius except on a
    // keyhole bit with a neck, which is never drawn wider than the cutter.
    double s = r;
    if (keyhole) {
        if (tool.neckDiameter > 0) s = std::min(tool.neckDiameter / 2, r);
        // Gives the keyhole cutter a visible thickness of at least half its radius, even if its
        // profile is flat.
        hmax = std::max(hmax, r / 2);
    }
    // Leaves a stem of at least 0.6 r above the profile and an overall height of at least 1.2 r.
    // For r = 3 a flat profile gives 3.6, and one 3 high gives 4.8.
    const double total = std::max(hmax + 0.6 * r, 1.2 * r);
    // The smaller scale wins, so the bit fits both ways with margins of 7 above and below and 8 at
    // each side. In a box 100 wide and 94 high, r = 3 and total = 3.6 allow 22.2 by height but 14
    // by width, so k is 14.
    const double k = std::min((height - 14) / total, (width - 16) / (2 * r));
    const double cx = width / 2, y0 = height - 7;
    std::vector<Vec2> out;
    out.push_back({cx - s * k, y0 - total * k});
    out.push_back({cx - s * k, y0 - hmax * k});
    if (keyhole) out.push_back({cx - r * k, y0 - hmax * k});
    // The left half runs from edge to centre and the right half back out, which keeps the path
    // unbroken; the centre point appears twice. Heights are subtracted because y grows downwards.
    for (int i = 64; i >= 0; --i) out.push_back({cx - xs[i] * k, y0 - hs[i] * k});
    for (int i = 0; i <= 64; ++i) out.push_back({cx + xs[i] * k, y0 - hs[i] * k});
    if (keyhole) out.push_back({cx + r * k, y0 - hmax * k});
    out.push_back({cx + s * k, y0 - hmax * k});
    out.push_back({cx + s * k, y0 - total * k});
    return out;
}

// The order of the pushes is the order of the rows. A tapered ball nose, for example, gets "Tip
// radius" and then "Taper angle (included)" between "Shank" and "Pass depth".
std::vector<std::string> editorRows(const Tool& tool) {
    std::vector<std::string> rows{"Name", "Folder"};
    // A laser setting ends here with five rows, without a type, shank or cutting rows.
    if (tool.isLaser()) {
        rows.insert(rows.end(), {"Beam width", "Speed", "Power"});
        return rows;
    }
    const ToolType t = tool.type;
    rows.push_back("Type");
    rows.push_back(t == ToolType::vBit || t == ToolType::engraving || t == ToolType::chamfer ||
                           t == ToolType::taperedBallNose
                       ? "Diameter (top)"
                   : t == ToolType::keyhole ? "Cutter diameter"
                                            : "Diameter");
    rows.insert(rows.end(), {"Flute length", "Shank"});
    if (t == ToolType::keyhole) rows.push_back("Neck diameter");
    if (t == ToolType::radiusedEndMill) rows.push_back("Corner radius");
    if (t == ToolType::taperedBallNose) rows.push_back("Tip radius");
    if (t == ToolType::roundover) rows.push_back("Roundover radius");
    if (t == ToolType::engraving || t == ToolType::chamfer || t == ToolType::roundover)
        rows.push_back("Flat tip diameter");
    if (t == ToolType::drill) rows.push_back("Point angle");
    if (t == ToolType::taperedBallNose) rows.push_back("Taper angle (included)");
    if (t == ToolType::vBit || t == ToolType::engraving || t == ToolType::chamfer) rows.push_back("Included angle");
    rows.insert(rows.end(), {"Pass depth", "Stepover", "Feed rate", "Plunge rate", "Spindle speed"});
    return rows;
}

// Goes by the resulting material set, so a bit that gets its materials from its folder name is not
// counted as unmarked.
int unmarkedCount(const std::vector<Tool>& tools) {
    return static_cast<int>(
        std::count_if(tools.begin(), tools.end(), [](const Tool& t) { return isBit(t) && t.materialSet().empty(); }));
}

std::string browserCaption(const std::string& materialName, int unmarked) {
    std::string text = "Bits marked for " + materialName;
    if (unmarked > 0) text += std::string(pieceSeparator) + std::to_string(unmarked) + " unmarked hidden";
    return text;
}

MaterialScopes materialScopes(const std::vector<Tool>& tools, const Tool& tool) {
    MaterialScopes s;
    // A tool without a folder forms a scope by itself; other tools without a folder are not drawn
    // in, and `collection` stays empty.
    if (!tool.group) {
        s.folder = {tool.id};
        s.collectionIds = {tool.id};
        return s;
    }
    // The collection is the first part of the path: "A / B / C" belongs to "A".
    const auto cut = tool.group->find(" / ");
    s.collection = cut == std::string::npos ? *tool.group : tool.group->substr(0, cut);
    const std::string below = *s.collection + " / ";
    for (const Tool& t : tools) {
        // The folder scope takes only this exact folder, while the collection also takes
        // everything below it. Both lists come out in library order, which everyWithId depends on
        // for its single walk.
        if (t.group == tool.group) s.folder.push_back(t.id);
        if (t.group && (*t.group == *s.collection || t.group->starts_with(below))) s.collectionIds.push_back(t.id);
    }
    return s;
}

std::string materialsSummary(const Tool& tool) {
    const auto set = tool.materialSet();
    if (set.empty())
        return "Not marked for any material, so bit pickers don't offer it. Use Mark\u2026 to mark this bit, its "
               "folder, or its whole library at once.";
    std::string text;
    for (auto m : inFixedOrder(set)) text += (text.empty() ? "" : ", ") + std::string(ToolMaterials::label(m));
    // An own list takes precedence over the folder name, so its presence alone tells where the
    // materials came from.
    return text + (tool.materials ? " (marked by you)" : " (from its folder name)");
}

namespace {

// Whether `pred` holds for every tool whose id is listed, stopping at the
// first that fails; ids that vanished are skipped. Ids in library order (as
// the scopes give them) are met in one walk; a search per id would make a
// collection holding most of a large library cost its square on every
// keystroke.
template <class Pred> bool everyWithId(const std::vector<Tool>& tools, const std::vector<Uuid>& ids, Pred pred) {
    std::size_t next = 0;
    for (auto t = tools.begin(); t != tools.end() && next < ids.size(); ++t)
        if (t->id == ids[next]) {
            if (!pred(*t)) return false;
            ++next;
        }
    // Takes the ids the walk did not reach, because they are out of order or follow one that
    // vanished. With tools a, b, c and ids a, x, c, the walk stops advancing at x; here x is
    // skipped and c is found by search.
    for (; next < ids.size(); ++next)
        if (const Tool* t = findTool(tools, ids[next]); t && !pred(*t)) return false;
    return true;
}

} // namespace

namespace {

using MaterialBits = std::uint16_t;
static_assert(ToolMaterial::allCases.size() <= 16, "each material needs a bit of its own");

// Each material's value is its bit position, so values 0 and 3 together give 9.
MaterialBits bitsOf(const std::set<ToolMaterial>& set) {
    MaterialBits bits = 0;
    for (ToolMaterial m : set) bits |= MaterialBits(1u << m.value);
    return bits;
}

// As the bit's material set, without building one: a collection's ticks look
// at thousands of bits on every keystroke.
MaterialBits materialBits(const Tool& t) {
    // The folder name counts only when there is no own list; an own list that is empty still
    // overrides it and gives no bits.
    if (!t.materials) return bitsOf(ToolMaterial::namedInFolder(t.group));
    MaterialBits bits = 0;
    for (ToolMaterial m : *t.materials) bits |= MaterialBits(1u << m.value);
    return bits;
}

} // namespace

std::array<bool, 4> familiesTicked(const std::vector<Tool>& tools, const std::vector<Uuid>& ids) {
    std::array<MaterialBits, 4> wanted{};
    for (std::size_t f = 0; f < wanted.size(); ++f)
        wanted[f] = bitsOf(ToolMaterialFamily(ToolMaterialFamily::allCases[f]).materials());
    // Every family starts ticked and can only lose its tick, so a scope with no ids, or only
    // vanished ones, reports all four as ticked.
    std::array<bool, 4> ticked{true, true, true, true};
    everyWithId(tools, ids, [&](const Tool& t) {
        const MaterialBits bits = materialBits(t);
        bool any = false;
        for (std::size_t f = 0; f < ticked.size(); ++f) {
            // A family needs all of its materials: with wanted bits 6 and a tool that has only 2,
            // the masked result is 2 and the tick goes.
            ticked[f] = ticked[f] && (bits & wanted[f]) == wanted[f];
            any = any || ticked[f];
        }
        // Stops the walk once no tick is left, as later bits could not bring one back.
        return any;
    });
    return ticked;
}

int folderSortedCount(const std::vector<Tool>& tools, const std::vector<Uuid>& ids) {
    int n = 0;
    everyWithId(tools, ids, [&](const Tool& t) {
        if (!t.materials && !ToolMaterial::namedInFolder(t.group).empty()) ++n;
        // Returns true even for tools that do not count, since false would end the walk and cut
        // the count short.
        return true;
    });
    return n;
}

std::string familyQuestion(bool on, int count, const std::optional<std::string>& collection, ToolMaterialFamily family) {
    std::string f(family.label());
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string c = collection.value_or("this collection");
    if (on) return fmt::format("Mark all {} bits in \u201C{}\u201D for {}?", count, c, f);
    return fmt::format("Take {} off all {} bits in \u201C{}\u201D?", f, count, c);
}

std::string familyInformative(int folderSorted) {
    return fmt::format("{} of them are already sorted by material in their folders (an aluminum bit, say, is only "
                       "offered for aluminum). This changes every bit in the collection, and the Tool Library can't "
                       "undo it.",
                       folderSorted);
}

// Replaces each listed tool's own list. An empty set is stored as an empty list, not as no list,
// so the folder name stops supplying materials.
std::vector<Tool> marked(std::vector<Tool> tools, const std::vector<Uuid>& ids, const ToolMaterialSet& materials) {
    for (Tool& t : tools)
        if (std::find(ids.begin(), ids.end(), t.id) != ids.end()) t.materials = inFixedOrder(materials);
    return tools;
}

std::vector<Tool> withFamily(std::vector<Tool> tools, const std::vector<Uuid>& ids, ToolMaterialFamily family, bool on) {
    for (Tool& t : tools) {
        if (std::find(ids.begin(), ids.end(), t.id) == ids.end()) continue;
        // Starts from the materials in effect, including those from the folder name, and stores
        // the result as the tool's own list. A bit sorted by its folder therefore keeps those
        // materials when a family is added, but no longer follows the folder name afterwards.
        auto set = t.materialSet();
        // Both branches are cast to void because insert and erase return different types, which
        // the conditional operator could not combine.
        for (auto m : family.materials()) on ? (void)set.insert(m) : (void)set.erase(m);
        t.materials = inFixedOrder(set);
    }
    return tools;
}

} // namespace quarn::ToolLibraryRules
