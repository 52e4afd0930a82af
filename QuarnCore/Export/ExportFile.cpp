/*
 * Renders one planned file to G-code, taking a different path for a plain file, one with several
 * bits and one that also carries laser module work. The file keeps its toolpaths in one flat list;
 * sections() cuts that list into a stretch per bit for the post, and tools() reads the first
 * toolpath of each stretch. The notes at the end work on a whole plan instead of one file.
 */
#include "QuarnCore/Export/ExportFile.h"

#include <algorithm>

#include "QuarnCore/Post/LaserModuleOutput.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn {

// Each stretch runs up to the next part's start, the last to the end of `items`: 5 items with
// starts 0 and 3 give [0, 3) and [3, 5). The next start is clamped to at least `from`, so starts
// out of order give an empty section, never a reversed range.
std::vector<PostProcessor::BitSection> ExportFile::sections() const {
    std::vector<PostProcessor::BitSection> out;
    for (std::size_t k = 0; k < bitParts.size(); ++k) {
        const BitPart& part = bitParts[k];
        const bool last = k + 1 == bitParts.size();
        const auto from = std::clamp<std::int64_t>(part.start, 0, std::int64_t(items.size()));
        const auto to = last ? std::int64_t(items.size())
                             : std::clamp<std::int64_t>(bitParts[k + 1].start, from, std::int64_t(items.size()));
        PostProcessor::BitSection s;
        s.toolNumber = part.toolNumber;
        s.clearedFloor = part.clearedFloor;
        s.toolpaths.assign(items.begin() + from, items.begin() + to);
        s.toolChange = last ? toolChange : part.toolChange;
        out.push_back(std::move(s));
    }
    return out;
}

// A bit that comes back in a later part is listed again, and a part whose start lies outside
// `items` is left out.
std::vector<Tool> ExportFile::tools() const {
    if (items.empty()) return {};
    if (bitParts.empty()) return {firstTool()};
    std::vector<Tool> out;
    for (const BitPart& p : bitParts)
        if (p.start >= 0 && p.start < std::int64_t(items.size())) out.push_back(items[std::size_t(p.start)].spec.tool);
    return out;
}

ExportFile::Rendered ExportFile::renderMarked(const ExportFile& file, const PostProcessor& post) {
    if (!file.bitParts.empty() && !file.laserPart) {
        auto r = post.renderOneFileMarked(file.job, file.sections());
        return {std::move(r.text), std::move(r.toolpathLines), std::nullopt};
    }
    if (file.laserPart && file.toolChange) {
        const ModuleLaserPart& laser = *file.laserPart;
        if (file.bitParts.empty()) {
            auto c = LaserModuleOutput::render(post, file.job, file.items, *file.toolChange, file.clearedFloor,
                                               file.toolNumber, laser.post, laser.job, laser.items);
            return {std::move(c.text), std::move(c.toolpathLines), c.laserStart};
        }
        // Bits and a module part: the bit sections as one program, whose last
        // section parks for the module, then the module part as the module
        // output writes it after a plain router file.
        PostProcessor router = post;
        // Only the local copy loses its programEnd; appendLaserPart below still gets the post as
        // passed in.
        router.programEnd.reset();
        const auto bits = router.renderOneFileMarked(file.job, file.sections());
        auto c = LaserModuleOutput::appendLaserPart(post, bits.text, bits.toolpathLines, laser.post, laser.job,
                                                    laser.items);
        return {std::move(c.text), std::move(c.toolpathLines), c.laserStart};
    }
    auto r = post.renderMarked(file.job, file.items, file.toolChange, file.clearedFloor, file.toolNumber);
    return {std::move(r.text), std::move(r.toolpathLines), std::nullopt};
}

namespace ExportNotes {

// Applies only to a job zeroed on the material top, and names the bit of the first file with a
// cleared floor; later such files add nothing. The depth is stored as a positive distance, hence
// the minus sign put before it in the text.
std::optional<std::string> clearedFloorNote(const std::vector<ExportFile>& files, const JobSetup& job) {
    if (job.zOrigin != ZOrigin::materialTop) return std::nullopt;
    const auto f = std::find_if(files.begin(), files.end(), [](const ExportFile& e) { return e.clearedFloor; });
    if (f == files.end() || f->items.empty()) return std::nullopt;
    const std::string d =
        job.units.trimmed(*f->clearedFloor) + " " + (job.units == Units::millimeters ? "mm" : "in");
    return "After the bit change to the " + ToolNaming::shortName(f->firstTool()) +
           ", touch the bit off on the cleared floor and set Z to -" + d + ", not 0: the first bit cuts the top away, "
           "and the floor is " + d + " below the original top. Or set Z zero to the machine bed in Job Setup.";
}

// Recognises the files by the exact text of their notes, so ExportPlan::basic has to add the two
// constants unchanged, with nothing put before or after them.
bool burnsOnAModel(const std::vector<ExportFile>& files) {
    return std::any_of(files.begin(), files.end(), [](const ExportFile& f) {
        return std::any_of(f.notes.begin(), f.notes.end(),
                           [](const std::string& n) { return n == burnOnModelTop || n == burnOnModelBed; });
    });
}

} // namespace ExportNotes

} // namespace quarn
