/*
 * Cuts the calculated toolpaths into the ordered list of files the operator runs for one post.
 * basic() builds the files tile by tile from the export groups, adds registration holes where
 * tiles need them, then passes over the finished list to set tool numbers, park moves, merged bit
 * changes, file-name suffixes and step IDs. Those passes depend on their order, since each reads
 * what the earlier ones left in the list.
 */
#include "QuarnCore/Export/ExportPlan.h"

#include <algorithm>
#include <unordered_map>

#include <unicode/uchar.h>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/JobMachines.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Toolpaths/ClearedFloor.h"

namespace quarn {

namespace {

// Counts UTF-8 bytes, not characters, and limits the title alone: the "-3-" and the machine prefix
// of a suffix come on top.
constexpr std::size_t maxTitleBytes = 120;

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : std::string()) + parts[i];
    return out;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty.
void replaceAllOf(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Tool number, park move, suffix and step ID are left unset here; the later passes of basic() fill
// them in once the file is in the plan.
ExportFile holeFileOf(const Tile& tile, std::int64_t count, const JobSetup& tileJob, const Tool& pinBit,
                      PostToolpath holes, const std::vector<std::string>& notes) {
    ExportFile f;
    f.title = "Tile " + std::to_string(tile.number) + " of " + std::to_string(count) +
              " \u00B7 Registration holes \u00B7 " + pinBit.name;
    f.job = tileJob;
    f.items = {std::move(holes)};
    f.notes = notes;
    f.tileCorner = tile.rect.minPoint();
    f.tile = tile.number;
    return f;
}

} // namespace

namespace ExportPlan {

// Gives nothing when registration is off, there are no tiles, the layout has no pins or no bit
// suits them; basic() then plans the tiles without any holes. Tile number 0 stands for the
// spoilboard, whose holes are laid out over the first tile's rectangle.
std::optional<RegistrationPlan> registrationPlan(const ExportContext& context, const JobSetup& job,
                                                 const std::vector<Tile>& tiles) {
    if (!job.tiling.registration || tiles.empty()) return std::nullopt;
    const RegistrationSettings settings = job.tiling.registration->sanitized();
    Registration::Layout layout = Registration::layout(job, job.tiling, tiles);
    if (layout.pins.empty()) return std::nullopt;
    const auto tool = Registration::pinBit(settings, CutGroups::jobBits(context));
    if (!tool) return std::nullopt;
    auto spoilboard = Registration::toolpath(0, layout, job, tiles.front().rect, settings, *tool);
    return RegistrationPlan{std::move(layout), settings, *tool, std::move(spoilboard)};
}

double toolChangeTravelZ(const ExportContext& context, const PostProcessor& post) {
    const auto choice = JobMachines::router(context.project.job, context.routers, context.selectedRouter);
    if (choice.machine) return choice.machine->travelZ;
    return post.dialect == PostProcessor::Dialect::nextWave ? RouterMachine::nextWaveShark().travelZ
                                                            : RouterMachine::generic().travelZ;
}

// Numbers and park moves are set while each file still holds one bit, because merging copies them
// into the bit parts. Suffixes and step IDs follow merging, as they count and name the files that
// remain.
std::vector<ExportFile> basic(const ExportContext& context, const PostProcessor& post, std::optional<double> travelZ) {
    const Project& project = context.project;
    const JobSetup& job = project.job;
    const bool router = post.machine() == MachineKind::router;
    // Checked on the count alone, before the list of tiles is built.
    if (Tiling::count(job, job.tiling) > Tiling::maxTiles) return {};
    const auto tiles = Tiling::tiles(job, job.tiling);
    const bool tiled = tiles.size() >= 2;
    auto groups = CutGroups::exportGroups(context, post);
    // Keyed by toolpath ID. Stays empty for a laser, so no laser file gets a cleared floor.
    const auto floors = router ? ClearedFloor::floors(project, context.registry) : std::unordered_map<Uuid, double>{};
    const auto reg = tiled && router ? registrationPlan(context, job, tiles) : std::nullopt;
    const std::int64_t count = std::int64_t(tiles.size());

    std::vector<ExportFile> plan;
    // Goes in ahead of all tiles with a job of its own: the size of one tile, the hole depth as
    // thickness, and zero at the bottom left and on top, whatever origin the user's job has.
    if (reg && reg->spoilboard) {
        ExportFile f;
        f.title = std::string(spoilboardTitle) + " \u00B7 " + reg->tool.name;
        f.job = job;
        f.job.name = (job.name.empty() ? std::string("Job") : job.name) + " spoilboard pin holes";
        f.job.width = tiles.front().rect.width();
        f.job.height = tiles.front().rect.height();
        f.job.thickness = reg->settings.holeDepth;
        f.job.xyOrigin = XYOrigin::bottomLeft;
        f.job.zOrigin = ZOrigin::materialTop;
        f.items = {PostToolpath{reg->spoilboard->spec, reg->spoilboard->result}};
        f.notes = Tiling::spoilboardNotes(reg->layout, job, reg->settings);
        f.tile = 0;
        plan.push_back(std::move(f));
    }
    const auto& specs = *project.toolpaths;
    const bool seamTest = std::any_of(specs.begin(), specs.end(),
                                      [](const ToolpathSpec& s) { return s.id == Tiling::seamTestSpecID(); });

    for (const Tile& tile : tiles) {
        std::vector<std::string> tileNotes;
        if (tiled) {
            tileNotes.push_back(Tiling::runSheetLine(tile, count, job, reg.has_value()));
            if (seamTest) tileNotes.emplace_back(Tiling::seamTestNote);
        }
        const JobSetup tileJob = tiled ? Tiling::job(job, tile) : job;
        std::vector<ExportFile> tileFiles;
        for (ExportGroup& g : groups) {
            std::vector<PostToolpath> items;
            // An untiled job has one pass over the groups: their results move into the files.
            if (!tiled) items = std::move(g.items);
            else
                for (const PostToolpath& it : g.items) {
                    // A toolpath for which clip returns nothing is left out of this tile, and a
                    // group with none left gives no file for it.
                    auto clipped = Tiling::clip(it.result, tile.rect, job.safeZ, floors.count(it.spec.id) > 0);
                    if (clipped) items.push_back(PostToolpath{it.spec, std::move(*clipped)});
                }
            if (items.empty()) continue;
            ExportFile f;
            std::vector<std::string> title;
            if (tiled) title.push_back("Tile " + std::to_string(tile.number) + " of " + std::to_string(count));
            if (g.file) title.push_back(*g.file);
            if (router) title.push_back(g.tool.name);
            f.title = joined(title, " \u00B7 ");
            f.notes = tileNotes;
            if (!router) {
                const bool overModel = std::any_of(items.begin(), items.end(), [&](const PostToolpath& p) {
                    return !project.modelFrameIDs(p.spec.pathIDs).empty();
                });
                if (overModel)
                    f.notes.emplace_back(job.zOrigin == ZOrigin::materialTop ? ExportNotes::burnOnModelTop
                                                                             : ExportNotes::burnOnModelBed);
            }
            f.job = tileJob;
            f.tileCorner = tiled ? tile.rect.minPoint() : Vec2();
            // The group's first toolpath decides, as its floor is what the bit is zeroed on; the
            // order inside a group therefore matters.
            if (const auto fl = floors.find(items.front().spec.id); fl != floors.end()) f.clearedFloor = fl->second;
            if (tiled) f.tile = tile.number;
            f.board = g.file;
            // Has to come after the lines that read `items`, which is empty once moved.
            f.items = std::move(items);
            tileFiles.push_back(std::move(f));
        }
        if (reg) {
            if (auto holes = Registration::toolpath(tile.number, reg->layout, job, tile.rect, reg->settings, reg->tool)) {
                PostToolpath hole{std::move(holes->spec), std::move(holes->result)};
                // Holes run first in the tile either way: ahead of the first file's toolpaths when
                // that file uses the pin bit, which spares a bit change, or else as a file of
                // their own in front.
                if (!tileFiles.empty() && ClearedFloor::sameBit(tileFiles.front().firstTool(), reg->tool))
                    tileFiles.front().items.insert(tileFiles.front().items.begin(), std::move(hole));
                else
                    tileFiles.insert(tileFiles.begin(),
                                     holeFileOf(tile, count, tileJob, reg->tool, std::move(hole), tileNotes));
            }
        }
        for (ExportFile& f : tileFiles) plan.push_back(std::move(f));
    }

    // The same bit keeps its number in every tile.
    std::vector<Tool> bits;
    // Numbers follow first use and are matched with sameBit, not by ID: files with bits A, B, A, B
    // over two tiles get 1, 2, 1, 2.
    for (ExportFile& f : plan) {
        const Tool& t = f.firstTool();
        auto it = std::find_if(bits.begin(), bits.end(), [&](const Tool& b) { return ClearedFloor::sameBit(b, t); });
        if (it == bits.end()) it = bits.insert(bits.end(), t);
        f.toolNumber = std::int64_t(it - bits.begin()) + 1;
    }

    if (router && context.park.enabled) {
        const double z = travelZ ? *travelZ : toolChangeTravelZ(context, post);
        // Each file parks for the one after it, so the last gets no park move.
        for (std::size_t k = 0; k + 1 < plan.size(); ++k) {
            ExportFile& f = plan[k];
            const ExportFile& n = plan[k + 1];
            // Worked out in the ending file's job, since its zero still applies when the head
            // parks.
            const Vec3 at = context.park.position(f.job, z);
            // A bit change comes before a tile change: A then B on the next tile gives a bit
            // change, while A then A on the next tile gives a tile move. The same bit on the same
            // tile, or in an untiled job, gets none.
            if (!ClearedFloor::sameBit(f.firstTool(), n.firstTool()))
                f.toolChange = ToolChange(at, n.firstTool().name, n.clearedFloor);
            else if (n.tile && f.tile != n.tile)
                f.toolChange = ToolChange::forTile(*n.tile, at, n.firstTool().name);
        }
    }

    if (router && ExportSettings::oneFileBitChanges(context.settings, post)) plan = mergingBitChanges(std::move(plan));

    // A plan of one file needs no number to tell it apart. The second of several becomes "-2-" and
    // its title.
    if (plan.size() >= 2)
        for (std::size_t i = 0; i < plan.size(); ++i)
            plan[i].suffix = "-" + std::to_string(i + 1) + "-" + safeTitle(plan[i].title);

    // When the other machine has output too, the kind goes before the number, as in "-router-2-"
    // and the title, so the two machines' files do not share names.
    if (CutGroups::hasOutputForOtherThan(context, post.machine())) {
        for (ExportFile& f : plan) f.suffix = (router ? "-router" : "-laser") + f.suffix;
        if (!router && !plan.empty())
            plan.front().notes.insert(plan.front().notes.begin(), RunSheetStep::switchToLaser);
    }

    std::vector<std::string> keys;
    keys.reserve(plan.size());
    for (const ExportFile& f : plan) keys.push_back(RunSheetStep::key(post.machine(), f.tile, f.firstTool().id, f.board));
    // uniqueKeys must return one key per file in the same order, because the keys are handed back
    // by index.
    keys = RunSheetStep::uniqueKeys(keys);
    for (std::size_t i = 0; i < plan.size(); ++i) plan[i].stepID = std::move(keys[i]);
    return plan;
}

// Joins a file to the one before it when tile and board agree, neither carries module work and it
// is not the spoilboard file. Only neighbours are compared, so the running order stays as it was.
std::vector<ExportFile> mergingBitChanges(std::vector<ExportFile> files) {
    std::vector<ExportFile> out;
    for (ExportFile& f : files) {
        if (!out.empty()) {
            ExportFile& last = out.back();
            if (last.tile == f.tile && last.board == f.board && last.tile != std::optional<std::int64_t>(0) &&
                !last.laserPart && !f.laserPart) {
                // The first join turns the plain file into a part starting at 0. This has to
                // happen before last.toolChange is overwritten below, or the first bit's own park
                // move would be lost.
                if (last.bitParts.empty())
                    last.bitParts.push_back({0, last.toolNumber, last.clearedFloor, last.toolChange});
                // The start is the item count before the new toolpaths are appended: joining files
                // of 2 and 3 toolpaths gives starts 0 and 2. The title also needs f.firstTool()
                // before f.items is moved from.
                last.bitParts.push_back({std::int64_t(last.items.size()), f.toolNumber, f.clearedFloor, f.toolChange});
                last.title += ", then " + f.firstTool().name;
                last.items.insert(last.items.end(), std::make_move_iterator(f.items.begin()),
                                  std::make_move_iterator(f.items.end()));
                // The joined file ends as its newest piece does, so it takes over that piece's
                // park move.
                last.toolChange = f.toolChange;
                continue;
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

// An inch mark becomes "in" and the spaced middle dot a dash before the single characters are
// checked, so `Tile 1 of 2 · 1/4" End Mill` comes out as `Tile 1 of 2-1-4in End Mill`. The result
// can be empty, for instance for a title made only of dots.
std::string safeTitle(const std::string& title) {
    std::string s = title;
    replaceAllOf(s, "\"", "in");
    replaceAllOf(s, " \u00B7 ", "-");
    std::string out;
    const std::u32string all = text::scalars(s);
    const auto pictograph = [](char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC); };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const char32_t c = all[i];
        const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
        // Control characters and those that file systems reserve turn into a dash instead of
        // vanishing, so the words on either side stay apart.
        if (control || std::u32string_view(U"/\\:?*<>|").find(c) != std::u32string_view::npos) {
            out += '-';
            continue;
        }
        // Direction controls are dropped, and every mark that draws nothing
        // (Unicode's default-ignorables: a zero-width space, a soft hyphen, a
        // Hangul filler, tag characters) and the line and paragraph
        // separators: two names that look alike must be alike. A joiner
        // between two emoji stays: it changes what is drawn.
        const bool emojiJoiner = c == 0x200D && i > 0 && i + 1 < all.size() && pictograph(all[i - 1]) && pictograph(all[i + 1]);
        const auto type = u_charType(UChar32(c));
        const bool invisible = u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                               type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
        // The emoji exception lifts only the invisible test; a character that hidesOrReorders
        // reports is dropped in any case.
        if (!text::hidesOrReorders(c) && (!invisible || emojiJoiner)) text::appendUtf8(out, c);
    }
    // Cuts at the last character boundary within the limit, so no character is split: with
    // boundaries at 118 and 121 bytes, 118 are kept. The boundaries must come in ascending order,
    // as the loop stops at the first one beyond the limit. Trailing dots and spaces are stripped
    // afterwards because the cut can expose new ones, and Windows does not keep them at the end of
    // a name.
    if (out.size() > maxTitleBytes) {
        std::size_t cut = 0;
        for (std::size_t b : characters::boundaries(out)) {
            if (b > maxTitleBytes) break;
            cut = b;
        }
        out.resize(cut);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out;
}

} // namespace ExportPlan

} // namespace quarn
