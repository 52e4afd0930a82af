/*
 * Joins a router program and a laser program into one file with a pause between them, and words
 * the notes that go with the module. render produces the router part without its program end, then
 * appendLaserPart adds the spindle stop, the M0 and the laser part. Line numbers matter
 * throughout: the laser toolpaths' marks are moved by the number of lines written before them.
 */
#include "QuarnCore/Post/LaserModuleOutput.h"

#include <fmt/format.h>

#include "QuarnCore/Laser/LaserParameters.h"

namespace quarn::LaserModuleOutput {

namespace {

std::string_view unitWord(Units u) { return u == Units::inches ? "in" : "mm"; }

// The text's lines at CR LF, without the empty piece after the final break.
void appendLines(std::vector<std::string>& out, const std::string& text) {
    // "A\r\nB\r\n" gives A and B, while an empty line in the middle is kept, so the number of
    // entries matches the number of lines in the text. Empty text adds nothing.
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            return;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
}

} // namespace

// The laser part follows the router part in the same program, so one controller has to understand
// both sets of codes.
bool combines(const PostProcessor& routerPost, const LaserModule& module) {
    return routerPost.dialect == PostProcessor::Dialect::grbl && module.codes == LaserModule::Codes::grblLaser;
}

bool parks(const PostProcessor& routerPost) { return routerPost.dialect != PostProcessor::Dialect::custom; }

// The park stop is expressed as a tool change whose next tool is the text nextTool, which lets the
// router's renderer handle it like its other stops.
ToolChange park(Vec3 at) { return ToolChange(at, nextTool, std::nullopt, true, std::nullopt); }

std::string focusNote(const LaserModule& module, Units units) {
    return fmt::format("The laser works {} {} above the material top: keep the bit's Z zero.",
                       units.trimmed(module.focusHeight), unitWord(units));
}

std::vector<std::string> combinedRunSheetLines(const LaserModule& module, Vec3 p, Units units) {
    const auto u = unitWord(units);
    return {fmt::format("Laser module: the file stops parked {} {} across, {} {} up and {} {} above the material top, "
                        "with the spindle off.",
                        units.format(p.x), u, units.format(p.y), u, units.format(p.z), u),
            fmt::format("Fit the laser module, then press Resume (cycle start). Don't move X, Y or Z zero: the laser "
                        "works {} {} above the material top.",
                        units.trimmed(module.focusHeight), u)};
}

std::vector<std::string> laserOnlyRunSheetLines(const LaserModule& module, Units units) {
    return {"Fit the laser module. Set X/Y zero, and Z zero on the material top as for a bit.",
            fmt::format("The laser works {} {} above the material top.", units.trimmed(module.focusHeight),
                        unitWord(units))};
}

std::string parkRunSheetLine(Vec3 p, Units units) {
    const auto u = unitWord(units);
    return fmt::format("Laser module next: the file ends parked {} {} across, {} {} up and {} {} above the material "
                       "top.",
                       units.format(p.x), u, units.format(p.y), u, units.format(p.z), u);
}

// The origin decides where the beam is focused for Z zero: on the bed for a machineBed origin, on
// the material top for the others.
std::string nextWaveNote(const JobSetup& job) {
    return job.zOrigin == ZOrigin::machineBed ? nextWaveNoteBed : nextWaveNoteTop;
}

std::string nextRunHint(std::int64_t run) { return fmt::format("Next: fit the laser module, then Run {}.", run); }

std::optional<Warning> unsupported(const ToolpathSpec& spec, const LaserModule& module) {
    if (module.codes != LaserModule::Codes::nextWave) return std::nullopt;
    // Only a mode set to dynamic in the toolpath's own parameters brings the warning; a toolpath
    // without that choice passes silently, whatever the machine's default is.
    const auto mode = LaserParameters::powerModeFrom(spec.parameters.stringValue(LaserParameters::powerMode()));
    if (mode != LaserParameters::PowerMode::dynamic) return std::nullopt;
    return Warning{"Constant power on this module",
                   "The Next Wave laser codes have no dynamic power (M4), so this toolpath burns at constant power "
                   "(M3). Corners can come out a little darker; a slightly faster speed evens them out."};
}

Combined render(const PostProcessor& routerPost, const JobSetup& job, const std::vector<PostToolpath>& routerItems,
                const ToolChange& parkStop, std::optional<double> clearedFloor, std::int64_t toolNumber,
                const PostProcessor& laserPost, const JobSetup& laserJob,
                const std::vector<PostToolpath>& laserItems) {
    // The program end is removed from a copy, leaving the caller's post as it was. Left in, it
    // would finish the program before the laser part could run.
    PostProcessor router = routerPost;
    router.programEnd.reset();
    const auto routerPart = router.renderMarked(job, routerItems, parkStop, clearedFloor, toolNumber);
    return appendLaserPart(routerPost, routerPart.text, routerPart.toolpathLines, laserPost, laserJob, laserItems);
}

Combined appendLaserPart(const PostProcessor& routerPost, const std::string& routerText,
                         const std::vector<std::int64_t>& routerLines, const PostProcessor& laserPost,
                         const JobSetup& laserJob, const std::vector<PostToolpath>& laserItems) {
    Combined out;
    std::vector<std::string> lines;
    // The router text has to use CR LF. Lines joined by a bare LF would count as one entry here,
    // and laserStart would come out too small.
    appendLines(lines, routerText);
    // A post that writes no spindle codes gets its M5 here, ahead of the M0, because the user is
    // told that the spindle is off during the pause.
    if (!routerPost.spindleCodes) lines.push_back("M5");
    if (routerPost.includeComments) lines.push_back(std::string("(") + pauseComment + ")");
    lines.push_back("M0");
    // Taken after the M0 and before any laser line, so it is both the count of lines above the
    // laser part and the zero-based index of its first line.
    out.laserStart = static_cast<std::int64_t>(lines.size());
    const auto laserPart = laserPost.renderMarked(laserJob, laserItems, std::nullopt, std::nullopt, 1);
    appendLines(lines, laserPart.text);
    // Both parts are rebuilt with the same line ending, and the last line gets one too.
    for (const auto& l : lines) {
        out.text += l;
        out.text += "\r\n";
    }
    out.toolpathLines = routerLines;
    // Laser marks count from the start of the laser text. With laserStart at 122, a mark of 3
    // becomes 125 in the combined file; router marks need no shift because their part comes first.
    for (auto mark : laserPart.toolpathLines) out.toolpathLines.push_back(mark + out.laserStart);
    return out;
}

} // namespace quarn::LaserModuleOutput
