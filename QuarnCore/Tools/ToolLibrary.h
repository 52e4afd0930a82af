#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Cloud/ToolSyncService.h"

namespace quarn {

class SettingsStore;
class TaskQueue;

// The user's own bits and laser settings, kept in one JSON file that this
// object owns: read once when made, repaired, and rewritten whole after a
// change (at once, or coalesced once `deferWrites` is set). Main thread only.
class ToolLibrary : public ToolSyncLibrary {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Something the user should hear about the file.
    struct Problem {
        std::string title;
        std::string message;
        bool operator==(const Problem&) const = default;
    };

    // A larger file is not read: no tool list comes near it.
    static constexpr std::uintmax_t maxFileBytes = std::uintmax_t{64} << 20;

    // Reads the library; `timeZone` (IANA) names the stamps of the copies made beside it.
    ToolLibrary(std::filesystem::path fileURL, SettingsStore& defaults, Clock now, std::string timeZone);
    // Writes what is still due.
    ~ToolLibrary() override;
    ToolLibrary(const ToolLibrary&) = delete;
    ToolLibrary& operator=(const ToolLibrary&) = delete;

    // From now on a change only marks the file due: `delay` seconds later the
    // list as it then is gets encoded and written atomically off this thread,
    // so a run of changes costs one write. A failed write alerts once; the
    // next change writes at once and tries again.
    static constexpr double defaultWriteDelay = 0.5; // s
    void deferWrites(TaskQueue& main, double delay = defaultWriteDelay);
    // Writes what is due now, after waiting for a write under way.
    void flush();
    bool writeFailing() const { return writeFailing_; }
    // Tests: returns once the write under way off this thread, if any, has
    // ended; its outcome is still taken on this thread, as without the wait.
    void waitForWriteUnderWay() const {
        if (writing_.valid()) writing_.wait();
    }

    // "<appData>/tools.json"; the folder is created when missing (a failure is ignored).
    static std::filesystem::path defaultURL(const std::filesystem::path& appData);
    static std::string laserFlagKey(const std::filesystem::path& file);

    const std::vector<Tool>& tools() const { return *tools_; }
    // Grows with every change of the list: a cheap way to see that it changed.
    std::uint64_t revision() const { return revision_; }
    // Writes the file and tells onEdit which ids went.
    void setTools(std::vector<Tool> tools);
    // Applies `edit` to the tool with that id where it stands, in place
    // unless a write under way still reads the list; false when no tool has
    // the id or the edit changes nothing.
    bool editTool(const Uuid& id, const std::function<void(Tool&)>& edit);
    // The positions of the tools edited in place since `revision`, when only
    // such edits came after it; none when the list changed otherwise (or the
    // edits go back further than the store remembers).
    std::optional<std::vector<std::size_t>> editedSince(std::uint64_t revision) const;
    const std::filesystem::path& fileURL() const { return fileURL_; }
    bool loadFailed() const { return loadFailed_; }
    const std::vector<std::string>& removedImpossible() const { return removedImpossible_; }
    // The copy of the file as it was before impossible tools were dropped.
    const std::optional<std::filesystem::path>& removedBackup() const { return removedBackup_; }
    // Problems found while loading, in order; later ones go to onProblem.
    const std::vector<Problem>& loadProblems() const { return loadProblems_; }

    // Told after each local change which ids it removed (possibly none).
    std::function<void(const std::set<Uuid>&)> onEdit;
    // Told after every change of the list.
    std::function<void()> onChange;
    // A write failed after a change.
    std::function<void(const Problem&)> onProblem;

    // Adds the tools whose merge key is new; returns them, in input order.
    std::vector<Tool> merge(const std::vector<Tool>& incoming);
    // The folder and its sub-folders; the defaults come back when nothing is left.
    void removeGroup(const std::string& group);
    // The library bit an outside tool stands for: same name ignoring case and
    // spacing, diameter within 1 % (at least 0.02 mm); none for one of ours.
    std::optional<Tool> geometryMatch(const Tool& tool) const;
    // Every word (split at spaces only) somewhere in name, folder or type label.
    static std::vector<Tool> matching(const std::vector<Tool>& tools, std::string_view search);
    // Copies the used bits the library lacks; returns the copies.
    std::vector<Tool> markUsed(const std::vector<Tool>& used);
    // Installs a sync's outcome without telling onEdit. Throws when the file
    // cannot be written, changing nothing.
    void replaceSyncedTools(const std::vector<Tool>& synced) override;
    const std::vector<Tool>& syncTools() const override { return *tools_; }

    static std::string key(const Tool& tool);
    static std::string normalizedName(std::string_view name);

private:
    void load();
    // Tries the file once more while writes are held; true when writing may go ahead.
    bool mayWrite();
    // Throws the encoding or file error.
    void writeFile(const std::vector<Tool>& tools) const;
    // `before` is the replaced list, or none for an edit that removed nothing.
    void changed(const std::vector<Tool>* before);
    void writeNow();
    void writeTick();
    // Takes the outcome of a background write; false while it still runs.
    bool collectWrite(bool wait);
    void writeFinished(const std::optional<std::string>& error);
    std::string stamp() const;

    std::filesystem::path fileURL_;
    SettingsStore& defaults_;
    Clock now_;
    std::string timeZone_;
    // Shared with a background write, which reads it as it was when started:
    // an edit meanwhile copies it first.
    std::shared_ptr<std::vector<Tool>> tools_ = std::make_shared<std::vector<Tool>>();
    bool applyingSync_ = false;
    bool loadFailed_ = false;
    // Set when the file exists but cannot be read: it is never written over.
    bool writesHeld_ = false;
    bool writeFailing_ = false;
    std::vector<std::string> removedImpossible_;
    std::optional<std::filesystem::path> removedBackup_;
    std::vector<Problem> loadProblems_;

    static constexpr double writePoll = 0.05; // s, looking back for a background write
    TaskQueue* writeQueue_ = nullptr;
    double writeDelay_ = defaultWriteDelay;
    std::optional<std::uint64_t> writeTimer_;
    std::future<std::optional<std::string>> writing_;
    bool due_ = false;
    std::uint64_t revision_ = 0;
    // The latest in-place edits, oldest first: revision made and position.
    // Emptied by every other change, so they always run up to revision_.
    static constexpr std::size_t editsKept = 64;
    std::deque<std::pair<std::uint64_t, std::size_t>> edits_;
};

} // namespace quarn
