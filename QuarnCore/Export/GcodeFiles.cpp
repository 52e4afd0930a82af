/*
 * Produces the bytes, names and messages of a G-code save and puts a set of files on disk. A
 * chosen path gives a stem, fileName adds the file's suffix and the post's extension, and writeSet
 * calls back for the bytes of one file at a time. writeSet works in two phases, temporaries first
 * and renames after, and touches the disk through a FileSink, so another sink can stand in for the
 * file operations. staleFiles only lists leftovers and reportMessage only builds text; neither
 * changes a file.
 */
#include "QuarnCore/Export/GcodeFiles.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include <fmt/format.h>

#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Post/RenderStop.h"

namespace quarn::GcodeFiles {

namespace {

[[noreturn]] void failedOn(const std::filesystem::path& path, int err) {
    throw Error(fmt::format("The file “{}” couldn't be saved: {}.", path.filename().string(), std::strerror(err)));
}

std::string namesOf(const std::vector<std::filesystem::path>& paths) {
    std::string out;
    for (const auto& p : paths) {
        if (!out.empty()) out += ", ";
        out += p.filename().string();
    }
    return out;
}

bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "-N-" right after the stem: a numbered file of an earlier save.
bool numberedAfter(std::string_view rest) {
    if (rest.size() < 3 || rest[0] != '-') return false;
    std::size_t i = 1;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    // At least one digit and a closing dash are required: "-2-tile" passes, while "-2024.nc" stops
    // at the dot and "--a" has no digit.
    return i > 1 && i < rest.size() && rest[i] == '-';
}

} // namespace

// The output can't be longer than the input, since each character takes at least one byte. One
// buffer of the input's size is therefore filled through o and cut to length at the end.
std::string asciiBytes(std::string_view utf8) {
    std::string out(utf8.size(), ' ');
    std::size_t o = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out[o++] = static_cast<char>(b);
            ++i;
            continue;
        }
        // One space per character: skip the continuation bytes its lead byte announces.
        const std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        ++i;
        // The bytes E2 80 93 announce two continuation bytes and become one space together.
        // Skipping stops at a byte that isn't a continuation, so a cut-off character can't swallow
        // the ASCII after it. A stray continuation byte announces none and becomes a space itself.
        for (std::size_t k = 0; k < extra && i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80;
             ++k)
            ++i;
        out[o++] = ' ';
    }
    out.resize(o);
    return out;
}

std::string fileBytes(const ExportFile& file, const PostProcessor& post, const std::vector<std::string>& header) {
    const std::string text = post.addingHeader(header, ExportFile::renderMarked(file, post).text);
    // The post and the header cleaning write ASCII; anything else is a fault upstream.
    assert(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // The assert vanishes when NDEBUG is defined; this conversion keeps the result ASCII in such
    // builds too.
    return asciiBytes(text);
}

// A ")" inside the note would end the comment early and leave the rest to be read as code, so "top
// (2 mm)" becomes "(top [2 mm])".
std::string noteComment(const std::string& note) {
    std::string inner = note;
    for (char& c : inner) {
        if (c == '(') c = '[';
        else if (c == ')') c = ']';
    }
    return "(" + inner + ")";
}

std::string proposedName(const std::string& jobName, const std::string& extension) {
    std::string name = ExportPlan::safeTitle(jobName);
    if (name.empty()) name = "job";
    return name + "." + extension;
}

std::string panelMessage(std::size_t files) {
    if (files < 2) return {};
    return std::to_string(files) + " files will be saved, numbered in the order to run them.";
}

// Only the last extension goes: "sign.v2.nc" gives "sign.v2".
std::string stem(const std::filesystem::path& chosen) { return chosen.filename().stem().string(); }

std::string fileName(const std::string& stem, const ExportFile& file, const PostProcessor& post) {
    return stem + file.suffix + "." + post.fileExtension;
}

// A folder that can't be opened gives an empty list, and an error while stepping ends the scan
// with what was found so far. With the stem "sign", "sign-2-tile.nc" and "sign-router.nc" are
// candidates, but "sign-2024.nc" and "signage-2-x.nc" are not.
std::vector<std::filesystem::path> staleFiles(const std::filesystem::path& folder, const std::string& stem,
                                              const std::vector<std::string>& extensions,
                                              const std::vector<std::filesystem::path>& targets) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (!it->is_regular_file(ec)) continue;
        const std::string name = p.filename().string();
        const std::string ext = p.extension().string();
        // extension() includes the dot while the entries of extensions are compared without it; a
        // size under 2 means no extension or a bare dot.
        if (ext.size() < 2 ||
            std::find(extensions.begin(), extensions.end(), ext.substr(1)) == extensions.end())
            continue;
        if (!hasPrefix(name, stem)) continue;
        const std::string_view rest = std::string_view(name).substr(stem.size());
        if (!numberedAfter(rest) && !hasPrefix(rest, "-router") && !hasPrefix(rest, "-laser")) continue;
        if (std::any_of(targets.begin(), targets.end(),
                        [&](const std::filesystem::path& t) { return t.filename() == p.filename(); }))
            continue;
        out.push_back(folder / p.filename());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string reportMessage(const std::vector<std::filesystem::path>& saved, const std::vector<SavePlan>& plans,
                          const std::function<std::optional<std::int64_t>(const std::filesystem::path&)>& sizeOnDisk,
                          const std::optional<std::string>& clearedFloorNote) {
    std::string message = "Saved " + namesOf(saved);
    std::size_t files = 0;
    bool router = false, laser = false, bitParts = false;
    for (const SavePlan& p : plans) {
        files += p.plan.size();
        (p.post.machine() == MachineKind::laser ? laser : router) = true;
        for (const ExportFile& f : p.plan) bitParts = bitParts || !f.bitParts.empty();
    }
    if (files >= 2)
        message += std::string("\n\nRun the files in order. Each file's first lines say which tile or board it is for") +
                   (router ? "; change the bit and re-zero Z when the bit changes." : ".");
    if (bitParts)
        message += "\n\nThe bit changes are in the file: the controller stops at each one for you to fit the next bit.";
    // Saved paths follow the plans in order, so each plan's own files are a run of them.
    std::size_t at = 0;
    // With plans of 3 and 2 files, the first looks at saved[0] to saved[2] and the second at
    // saved[3] and saved[4]. The index at moves on before any continue, so a plan without a size
    // limit still uses up its share of the paths.
    for (const SavePlan& p : plans) {
        const std::size_t first = at;
        at += p.plan.size();
        const ControllerProfile* profile = ControllerProfile::profile(p.post.id);
        if (!profile || !profile->maxFileBytes) continue;
        std::optional<std::int64_t> largest;
        for (std::size_t i = first; i < at && i < saved.size(); ++i) {
            if (saved[i].extension().string() != "." + p.post.fileExtension) continue;
            if (const auto size = sizeOnDisk(saved[i])) largest = std::max(largest.value_or(0), *size);
        }
        if (!largest) continue;
        if (const auto warning = profile->sizeWarning(*largest)) message += "\n\n" + warning->message;
    }
    if (clearedFloorNote) message += "\n\n" + *clearedFloorNote;
    if (router) message += "\n\nTip: do an air cut first (zero Z above the material) to check the job.";
    if (laser)
        message += router ? "\n\nThen frame the job first (Zided Evureru → Frame) to check where the laser will burn."
                          : "\n\nTip: frame the job first (Zided Evureru → Frame) to check where it will burn.";
    return message;
}

void FileSink::create(const std::filesystem::path& path, std::string_view bytes, const std::filesystem::path& like) {
    fileio::writeNewFile(path, bytes, like, like.empty() ? path : like);
}

void FileSink::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) failedOn(to, errno);
}

// The result is ignored: writeSet may ask to remove a temporary that was never made.
void FileSink::remove(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

// Syncing the directory makes the renamed entries themselves durable, not just the files'
// contents. A folder that can't be opened is passed over.
void FileSink::syncFolder(const std::filesystem::path& folder) noexcept {
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

SetResult writeSet(const std::vector<std::filesystem::path>& targets,
                   const std::function<std::string(std::size_t)>& bytesOf, FileSink& sink,
                   const std::atomic<bool>* stop) {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    SetResult result;
    std::vector<std::filesystem::path> temps;
    auto removeTemps = [&](std::size_t from) {
        for (std::size_t i = from; i < temps.size(); ++i) sink.remove(temps[i]);
    };
    try {
        std::optional<RenderStop> renders;
        // This lives inside the try block, so its scope ends before the renames begin.
        if (stop) renders.emplace(*stop);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            RenderStop::check(stop);
            const std::filesystem::path& target = targets[i];
            // Keeping the temporary in the target's own folder lets rename put it in place in one
            // step, as rename can't cross file systems. A bare file name has an empty parent,
            // which becomes ".".
            const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
            // A short name of its own: the target's name may be as long as a name can be.
            // Listed before it is made: a write that fails halfway leaves a part to remove.
            temps.push_back(folder / fmt::format(".tavren-{:012x}.tmp", engine() & 0xFFFFFFFFFFFFull));
            sink.create(temps.back(), bytesOf(i), target);
        }
        // Past here the set goes into place whole.
        RenderStop::check(stop);
    } catch (const RenderStopped&) {
        removeTemps(0);
        result.stopped = true;
        return result;
    } catch (const std::exception& e) {
        removeTemps(0);
        result.error = e.what();
        return result;
    }
    // temps[i] belongs to targets[i]. If the second of three renames fails, the first file stays
    // and is named in the error, and removeTemps(1) clears the last two temporaries. The stop flag
    // is no longer looked at here.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        try {
            sink.rename(temps[i], targets[i]);
        } catch (const std::exception& e) {
            removeTemps(i);
            result.error = e.what();
            if (!result.replaced.empty()) *result.error += " Already saved: " + namesOf(result.replaced) + ".";
            break;
        }
        result.replaced.push_back(targets[i]);
    }
    // Each folder is synced once, also after a failed rename, since the files already replaced
    // need it.
    std::vector<std::filesystem::path> folders;
    for (const auto& p : result.replaced)
        if (std::find(folders.begin(), folders.end(), p.parent_path()) == folders.end())
            folders.push_back(p.parent_path());
    for (const auto& f : folders) sink.syncFolder(f.empty() ? "." : f);
    return result;
}

} // namespace quarn::GcodeFiles
