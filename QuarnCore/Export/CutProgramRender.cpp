/*
 * Turns the job's planned output files into programs for the cut simulation to play, and words the
 * title and the missing-machine message that go with them. jobRenders settles which machine posts
 * take part, renders plans the files for one post and wraps each in a CutProgramRender, and
 * render() later produces the G-code and splits it into programs. The SimulatePrograms functions
 * read the borrowed ExportContext up front, while render() works from the struct's own copies.
 */
#include "QuarnCore/Export/CutProgramRender.h"

#include <charconv>

#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/Export/LaserModulePlan.h"
#include "QuarnCore/Export/RunSheetSteps.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

// `items` must not be empty, because the front toolpath's result supplies the program's tool.
// `lines` must already count from the start of `text`, so a caller passing a piece of a file
// rebases its marks first.
CutProgram programOf(const CutProgramRender& r, std::string text, const std::vector<PostToolpath>& items,
                     std::vector<std::int64_t> lines) {
    CutProgram p;
    p.title = r.file.title;
    p.text = std::move(text);
    p.tool = items.front().result.tool;
    for (const auto& it : items) p.toolpathNames.push_back(it.spec.name);
    p.toolpathLines = std::move(lines);
    p.offset = CutProgram::boardOffset(r.file.job, r.file.tileCorner);
    p.rapidRate = r.rapidRate;
    p.maxPower = r.maxPower;
    p.dwellMilliseconds = r.post.dwellsInMilliseconds();
    p.units = r.post.units;
    p.laserMode = r.post.laserMode();
    return p;
}

// Shortest text that reads back as the number, with a digit after the point.
std::string shortest(double v) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    std::string s(buffer, end);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

} // namespace

// Module work is tried first and answered by LaserModulePlan; a file without bit parts then
// becomes one program. A file with bit parts is rendered once as a whole and its text cut at the
// section starts, so each program carries the lines the full file has there.
std::vector<CutProgram> CutProgramRender::render() const {
    if (auto module = LaserModulePlan::cutPrograms(file, post, rapidRate)) return *module;
    if (file.items.empty()) return {};
    if (file.bitParts.empty()) {
        auto r = post.renderMarked(file.job, file.items, file.toolChange, file.clearedFloor, file.toolNumber);
        CutProgram p = programOf(*this, std::move(r.text), file.items, std::move(r.toolpathLines));
        // Set for a plain file only; programs cut from bit parts keep CutProgram's default.
        p.beamArmed = post.laserFiresWithoutOn();
        return {std::move(p)};
    }
    const auto rendered = post.renderOneFileMarked(file.job, file.sections());
    // Has to match the line ending the post writes: looking for CRLF in text with bare LF would
    // find no break, leave a single line and make the line indexes below meaningless.
    const std::string sep = post.custom && post.custom->crlf ? "\r\n" : "\n";
    std::vector<std::string> lines;
    for (std::size_t at = 0;;) {
        const std::size_t next = rendered.text.find(sep, at);
        if (next == std::string::npos) {
            lines.push_back(rendered.text.substr(at));
            break;
        }
        lines.push_back(rendered.text.substr(at, next - at));
        at = next + sep.size();
    }
    // A text ending in a separator leaves an empty last piece that the join restores.
    const bool trailing = !lines.empty() && lines.back().empty();
    // "a\nb\n" splits into "a", "b" and an empty piece. Dropping that piece leaves lines.size() at
    // 2, which is the end bound of the last part below.
    if (trailing) lines.pop_back();

    std::vector<CutProgram> out;
    const std::size_t n = file.bitParts.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = std::size_t(file.bitParts[i].start);
        const std::size_t to = i + 1 < n ? std::size_t(file.bitParts[i + 1].start) : file.items.size();
        // Skips a part with no toolpaths, which programOf could not take. A negative start becomes
        // a huge size_t and fails the same test.
        if (from >= to || to > file.items.size()) continue;
        const std::size_t first = i == 0 ? 0 : std::size_t(rendered.bitLines.at(i));
        const std::size_t last = i + 1 < n ? std::size_t(rendered.bitLines.at(i + 1)) : lines.size();
        std::string text;
        for (std::size_t l = first; l < last && l < lines.size(); ++l) text += lines[l] + sep;
        std::vector<PostToolpath> items(file.items.begin() + std::ptrdiff_t(from), file.items.begin() + std::ptrdiff_t(to));
        std::vector<std::int64_t> marks;
        for (std::size_t k = from; k < to && k < rendered.toolpathLines.size(); ++k)
            marks.push_back(rendered.toolpathLines[k] - std::int64_t(first));
        out.push_back(programOf(*this, std::move(text), items, std::move(marks)));
    }
    return out;
}

namespace SimulatePrograms {

std::vector<CutProgramRender> renders(const ExportContext& c, const PostProcessor& post, std::int64_t tile) {
    std::optional<LaserMachine> laser;
    // The post's own laser wins, then the job's choice, then the generic profile. `laser` is
    // therefore set for every laser post and empty for every router post, which the two rate and
    // power lines below rely on.
    if (post.machine() == MachineKind::laser) {
        laser = post.laser;
        if (!laser) laser = JobOutputMachines::laserChoice(c).machine;
        if (!laser) laser = LaserMachine::generic();
    }
    const double rapid = laser ? laser->rapidRate : JobTimes::routerRapidRate(c, post);
    std::optional<double> maxPower;
    // The post's full power goes before the machine's maximum; router files leave the value empty.
    if (laser) maxPower = post.laserFullPower() ? post.laserFullPower() : std::optional<double>(double(laser->maxPower));
    std::vector<CutProgramRender> out;
    for (ExportFile& f : RunSheetSteps::outputPlan(c, post)) {
        // An absent tile compares unequal to 0, so an untiled job passes the second test. With
        // `tile` 0, files of tiles 1 and 2 stay and the spoilboard file goes; with `tile` 2, only
        // files of tile 2 stay.
        const bool keep = tile > 0 ? f.tile == tile : f.tile != std::optional<std::int64_t>(0);
        if (keep) out.push_back(CutProgramRender{std::move(f), post, rapid, maxPower});
    }
    return out;
}

bool hasRouterAndLaserWork(const ExportContext& c) {
    const auto kinds = JobOutputMachines::calculatedOutputKinds(c);
    return kinds.count(MachineKind::router) && kinds.count(MachineKind::laser);
}

// A dash marks an absent value, which keeps it apart from a real zero ("0.0"). An enabled park at
// x 10, y 0, without z or router, gives "true|10.0|0.0|-|-".
std::string parkKey(const ToolChangeSettings& park, const std::optional<RouterMachine>& router) {
    const auto opt = [](const std::optional<double>& v) { return v ? shortest(*v) : std::string("-"); };
    std::string s = std::string(park.enabled ? "true" : "false") + "|" + opt(park.x) + "|" + opt(park.y) + "|" +
                    opt(park.z) + "|";
    s += router ? shortest(router->travelZ) + "|" + router->id.string() : std::string("-");
    return s;
}

bool canSimulateBothMachines(const ExportContext& c) {
    return hasRouterAndLaserWork(c) && JobOutputMachines::jobRouterPost(c) && JobOutputMachines::jobLaserPost(c) &&
           !JobOutputMachines::moduleCombines(c);
}

std::vector<CutProgramRender> jobRenders(const ExportContext& c, bool wholeJob, MachineKind play, std::int64_t tile) {
    const auto kinds = JobOutputMachines::calculatedOutputKinds(c);
    const auto router = kinds.count(MachineKind::router) ? JobOutputMachines::jobRouterPost(c) : std::nullopt;
    const auto laser = kinds.count(MachineKind::laser) ? JobOutputMachines::jobLaserPost(c) : std::nullopt;
    // `play` matters only when both machines have calculated work and a post; with one machine,
    // its files are returned whatever `play` says.
    if (!wholeJob && router && laser) return renders(c, play == MachineKind::laser ? *laser : *router, tile);
    std::vector<CutProgramRender> out;
    if (router) out = renders(c, *router, tile);
    if (laser) {
        auto more = renders(c, *laser, tile);
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return out;
}

// The laser is checked first, so its message wins when both machines are missing. A laser choice
// with a cncModule needs no laser post.
std::optional<std::string> missingMachineMessage(const ExportContext& c) {
    const auto kinds = JobOutputMachines::calculatedOutputKinds(c);
    if (kinds.count(MachineKind::laser) && !JobOutputMachines::jobLaserPost(c) &&
        !JobOutputMachines::laserChoice(c).cncModule)
        return std::string(JobMachines::noLaserSimulate);
    if (kinds.count(MachineKind::router) && !JobOutputMachines::jobRouterPost(c))
        return std::string(JobMachines::noRouterSimulate);
    return std::nullopt;
}

std::string machinesTitle(const ExportContext& c, bool wholeJob, MachineKind play) {
    std::optional<std::string> routerName, laserName;
    if (JobOutputMachines::jobRouterPost(c)) {
        const auto m = JobOutputMachines::routerChoice(c).machine;
        routerName = m ? m->name : JobOutputMachines::legacyRouterPost(c, c.project.job.units).name;
    }
    if (JobOutputMachines::jobLaserPost(c))
        if (const auto m = JobOutputMachines::laserChoice(c).machine) laserName = m->name;
    const auto kinds = JobOutputMachines::calculatedOutputKinds(c);
    // Names are narrowed to machines with calculated work. If that leaves none, the last return
    // falls back to the names of all machines that have a post.
    const auto r = kinds.count(MachineKind::router) ? routerName : std::nullopt;
    const auto l = kinds.count(MachineKind::laser) ? laserName : std::nullopt;
    if (r || l) {
        if (!wholeJob && r && l) return play == MachineKind::laser ? *l : *r;
        return JobMachines::simulateTitle(r, l);
    }
    return JobMachines::simulateTitle(routerName, laserName);
}

} // namespace SimulatePrograms

} // namespace quarn
