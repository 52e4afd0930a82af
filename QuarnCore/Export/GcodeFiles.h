#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Export/ExportFile.h"

namespace quarn {

// Turning export plans into the bytes and names of saved G-code files, and
// writing a set of them so that a failure replaces nothing.
namespace GcodeFiles {

// One machine's share of a save: its post and its plan.
struct SavePlan {
    PostProcessor post;
    std::vector<ExportFile> plan;
};

// ASCII for the controller: each character outside it becomes one space.
// A "?" would be a status request to a streaming controller, so the lossy
// substitute is never a question mark.
std::string asciiBytes(std::string_view utf8);

// A file's saved bytes: the post's rendering with the header lines added,
// in ASCII. Touches nothing shared, so it may run on any thread.
std::string fileBytes(const ExportFile& file, const PostProcessor& post, const std::vector<std::string>& header);

// A note as one comment line, its own parentheses turned into brackets.
std::string noteComment(const std::string& note);

// The name the save panel proposes: the job's name made safe, "job" when
// that leaves nothing, then the extension.
std::string proposedName(const std::string& jobName, const std::string& extension);
// Empty for fewer than two files.
std::string panelMessage(std::size_t files);
// The chosen name without the extension the user typed.
std::string stem(const std::filesystem::path& chosen);
std::string fileName(const std::string& stem, const ExportFile& file, const PostProcessor& post);

// Earlier numbered or per-machine files of this stem and extension in the
// folder ("stem-2-…", "stem-router…", "stem-laser…") that the new set does
// not write.
std::vector<std::filesystem::path> staleFiles(const std::filesystem::path& folder, const std::string& stem,
                                              const std::vector<std::string>& extensions,
                                              const std::vector<std::filesystem::path>& targets);

// The "G-code saved" message. `sizeOnDisk` reads a saved file's size; none
// when it cannot be read.
std::string reportMessage(const std::vector<std::filesystem::path>& saved, const std::vector<SavePlan>& plans,
                          const std::function<std::optional<std::int64_t>(const std::filesystem::path&)>& sizeOnDisk,
                          const std::optional<std::string>& clearedFloorNote);

// Where a set of files is written. Every member reports failure by throwing
// Error with the system's own description.
class FileSink {
public:
    virtual ~FileSink() = default;
    // A new file, flushed and synced; `like` is the file whose permissions it takes, if any.
    virtual void create(const std::filesystem::path& path, std::string_view bytes,
                        const std::filesystem::path& like);
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual void remove(const std::filesystem::path& path) noexcept;
    virtual void syncFolder(const std::filesystem::path& folder) noexcept;
};

struct SetResult {
    std::optional<std::string> error; // none: every file is in place, or the set was stopped
    bool stopped = false; // stopped before the renames: nothing replaced, no temporary left
    std::vector<std::filesystem::path> replaced; // in place, in order, even after a failure
};

// Writes every file as a temporary beside its target, then renames them in
// order. A failure before the renames removes the temporaries and replaces
// nothing; a rename failing midway leaves the files before it in place and
// names them in the error. `bytesOf` makes file i's bytes when it is written,
// so only one file's text is held at a time. `stop`, once set before the
// renames (looked at before each file, and by the renders through
// RenderStop), ends the set as a failure does, but stopped and without an error.
SetResult writeSet(const std::vector<std::filesystem::path>& targets,
                   const std::function<std::string(std::size_t)>& bytesOf, FileSink& sink,
                   const std::atomic<bool>* stop = nullptr);

} // namespace GcodeFiles

} // namespace quarn
