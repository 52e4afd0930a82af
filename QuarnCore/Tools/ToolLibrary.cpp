/*
 * Holds the tool list in memory and keeps one JSON file in step with it. load() reads, repairs and
 * migrates the file; afterwards the list changes through setTools and editTool, and both end in
 * changed(), which writes at once or, after deferWrites, starts a timer that leads to a background
 * write. The list sits behind a shared pointer so that a running write keeps its own view. due_
 * marks an unwritten change, writing_ the running write and writeTimer_ the next look at them.
 */
#include "QuarnCore/Tools/ToolLibrary.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Tools/MyTools.h"
#include "QuarnCore/Tools/ToolHierarchyMigration.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Tools/ToolSyncFiles.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

enum class LibraryRead { missing, bytes, unreadable };

struct LibraryBytes {
    LibraryRead kind = LibraryRead::missing;
    std::string bytes;
    std::string reason; // why an existing file could not be read
};

LibraryBytes readLibraryFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return {};
    if (std::filesystem::is_directory(status)) return {LibraryRead::unreadable, {}, "it is a folder"};
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked before reading so that an oversized file is not loaded into memory; the
    // shift by 20 turns bytes into megabytes.
    if (!ec && size > ToolLibrary::maxFileBytes)
        return {LibraryRead::unreadable, {}, fmt::format("it is larger than {} MB", ToolLibrary::maxFileBytes >> 20)};
    auto bytes = fileio::readFile(path);
    if (!bytes) return {LibraryRead::unreadable, {}, "it could not be read"};
    return {LibraryRead::bytes, std::move(*bytes), {}};
}

// A list of tools, or none when the bytes are not one.
std::optional<std::vector<Tool>> decodeToolList(const std::string& bytes) {
    // One element that fails to decode rejects the whole list, so a damaged file is not mistaken
    // for a shorter one.
    try {
        const auto json = quarn::json::parse(bytes);
        if (!json.is_array()) return std::nullopt;
        std::vector<Tool> tools;
        tools.reserve(json.size());
        for (const auto& element : json) tools.push_back(Tool::fromJson(element));
        return tools;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> splitDropping(std::string_view text, const std::function<bool(char)>& isSeparator) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (isSeparator(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::shared_ptr<std::vector<Tool>> sharedList(std::vector<Tool> tools) {
    return std::make_shared<std::vector<Tool>>(std::move(tools));
}

std::set<Uuid> idsOf(const std::vector<Tool>& tools) {
    std::set<Uuid> ids;
    for (const Tool& t : tools) ids.insert(t.id);
    return ids;
}

} // namespace

ToolLibrary::ToolLibrary(std::filesystem::path fileURL, SettingsStore& defaults, Clock now, std::string timeZone)
    : fileURL_(std::move(fileURL)), defaults_(defaults), now_(std::move(now)), timeZone_(std::move(timeZone)) {
    load();
}

std::filesystem::path ToolLibrary::defaultURL(const std::filesystem::path& appData) {
    std::error_code ignored;
    std::filesystem::create_directories(appData, ignored);
    return appData / "tools.json";
}

std::string ToolLibrary::laserFlagKey(const std::filesystem::path& file) {
    return "library.laserToolsAdded:" + file.string();
}

std::string ToolLibrary::stamp() const { return ToolSyncFiles::stamp(now_(), timeZone_); }

void ToolLibrary::load() {
    const LibraryBytes read = readLibraryFile(fileURL_);
    if (read.kind == LibraryRead::unreadable) {
        // Writing the defaults would destroy a library that may be fine once
        // the disk or the permissions are: keep it and hold every write.
        loadFailed_ = true;
        // mayWrite() lifts the hold later, when the file is no longer unreadable.
        writesHeld_ = true;
        tools_ = sharedList(Tool::defaults());
        loadProblems_.push_back(
            {"The tool library could not be read",
             fmt::format("Tavren could not read {} ({}), so it shows the starter bits and leaves the file as it is. "
                         "Changes are saved once the file can be read again.",
                         fileURL_.string(), read.reason)});
        return;
    }
    const std::optional<std::vector<Tool>> decoded =
        read.kind == LibraryRead::bytes ? decodeToolList(read.bytes) : std::nullopt;
    // An empty list is treated like no library: the starter bits replace it, without a failure
    // flag or a copy.
    if (decoded && !decoded->empty()) {
        std::vector<Tool> kept;
        kept.reserve(decoded->size());
        for (const Tool& t : *decoded) {
            if (t.hasPlausibleSize())
                kept.push_back(t);
            else
                removedImpossible_.push_back(t.name);
        }
        if (!removedImpossible_.empty()) {
            // The dropped bits are gone from the rewritten file; keep the file as it was.
            const auto backup = fileURL_.parent_path() / (fileURL_.stem().string() + ".backup-" + stamp() + "-removed.json");
            try {
                fileio::writeFileAtomically(backup, read.bytes);
                removedBackup_ = backup;
            } catch (const Error&) {
            }
        }
        tools_ = sharedList(std::move(kept));
        const std::string laserKey = laserFlagKey(fileURL_);
        if (!defaults_.boolean(laserKey).value_or(false)) {
            // The flag is set whether or not lasers are added, so lasers deleted later do not come
            // back at the next load.
            defaults_.setValue(laserKey, true);
            // The list as read is searched, so a laser dropped for its size still counts as
            // present.
            if (std::none_of(decoded->begin(), decoded->end(), [](const Tool& t) { return t.isLaser(); })) {
                auto withLasers = *tools_;
                withLasers.insert(withLasers.end(), Tool::laserDefaults().begin(), Tool::laserDefaults().end());
                setTools(std::move(withLasers));
            }
        }
        // The backup gets the bytes read at the start, because adding lasers may already have
        // rewritten the file. A migrated list is written by setTools, so the check below is
        // skipped.
        if (auto migrated = ToolHierarchyMigration::runOnce(*tools_, fileURL_, read.bytes, defaults_, now_(), timeZone_)) {
            setTools(std::move(*migrated));
            return;
        }
    } else {
        tools_ = sharedList(Tool::defaults());
        // The undecodable text is copied aside before the final check replaces it with the starter
        // bits. An empty file holds nothing to copy.
        if (read.kind == LibraryRead::bytes && !read.bytes.empty() && !decoded) {
            loadFailed_ = true;
            const auto copy = fileURL_.parent_path() / (fileURL_.stem().string() + ".unreadable-" + stamp() + ".json");
            try {
                fileio::writeFileAtomically(copy, read.bytes);
            } catch (const Error&) {
            }
        }
    }
    // Final check: the file must hold what the list holds.
    const LibraryBytes again = readLibraryFile(fileURL_);
    // Comparing counts catches a first run without a file and a list that lost impossible bits: 10
    // in the file against 9 in memory leads to a rewrite.
    if (again.kind == LibraryRead::bytes)
        if (auto back = decodeToolList(again.bytes); back && back->size() == tools_->size()) return;
    try {
        writeFile(*tools_);
    } catch (const Error&) {
    }
}

// While writes are held, each call looks at the file again. The hold ends once the file is
// readable or gone, and from then on it is not checked here.
bool ToolLibrary::mayWrite() {
    if (!writesHeld_) return true;
    if (readLibraryFile(fileURL_).kind == LibraryRead::unreadable) return false;
    writesHeld_ = false;
    return true;
}

void ToolLibrary::writeFile(const std::vector<Tool>& tools) const {
    fileio::writeFileAtomically(fileURL_, Tool::libraryData(tools));
}

void ToolLibrary::setTools(std::vector<Tool> tools) {
    // The old list is kept alive through changed(), which compares it with the new one to find
    // removed ids.
    const std::shared_ptr<const std::vector<Tool>> before = std::move(tools_);
    tools_ = sharedList(std::move(tools));
    ++revision_;
    // Recorded positions mean nothing in a replaced list; with the record empty, editedSince
    // answers none for older revisions.
    edits_.clear();
    changed(before.get());
}

bool ToolLibrary::editTool(const Uuid& id, const std::function<void(Tool&)>& edit) {
    const auto at = std::find_if(tools_->begin(), tools_->end(), [&](const Tool& t) { return t.id == id; });
    if (at == tools_->end()) return false;
    // The edit runs on a copy so that one that changes nothing leaves revision, file and listeners
    // alone.
    Tool edited = *at;
    edit(edited);
    if (edited == *at) return false;
    const auto index = static_cast<std::size_t>(at - tools_->begin());
    // Copying a large list costs more than a keystroke may: only a write
    // under way, which must see the list as it was, makes one.
    if (tools_.use_count() > 1) tools_ = sharedList(*tools_);
    (*tools_)[index] = std::move(edited);
    ++revision_;
    edits_.emplace_back(revision_, index);
    if (edits_.size() > editsKept) edits_.pop_front();
    changed(nullptr);
    return true;
}

std::optional<std::vector<std::size_t>> ToolLibrary::editedSince(std::uint64_t revision) const {
    if (revision > revision_) return std::nullopt;
    if (revision == revision_) return std::vector<std::size_t>{};
    // With edits 5, 6 and 7 on record, revision 4 can be answered, but 3 cannot, since edit 4 is
    // gone. None means the changed positions are not known, so the whole list may differ.
    if (edits_.empty() || edits_.front().first > revision + 1) return std::nullopt;
    std::vector<std::size_t> positions;
    for (const auto& [made, index] : edits_)
        if (made > revision && std::find(positions.begin(), positions.end(), index) == positions.end())
            positions.push_back(index);
    return positions;
}

ToolLibrary::~ToolLibrary() {
    // Nothing is lost on quit: what is due is written now, and nobody is told.
    onProblem = nullptr;
    onChange = nullptr;
    // This also cancels the timer, whose callback holds this object, and waits for a running
    // write.
    flush();
}

// The queue is kept by pointer and used up to the destructor, so it must outlive the library.
void ToolLibrary::deferWrites(TaskQueue& main, double delay) {
    writeQueue_ = &main;
    writeDelay_ = delay;
}

void ToolLibrary::writeFinished(const std::optional<std::string>& error) {
    const bool wasFailing = writeFailing_;
    if (!error) {
        writeFailing_ = false;
        return;
    }
    // One alert per failing run of writes; the next change tries again.
    due_ = true;
    writeFailing_ = true;
    if (!wasFailing && onProblem)
        onProblem({"The tool library could not be saved",
                   fmt::format("Tavren could not write {}: {} Your bits stay as they are while Tavren runs, "
                               "and the next change tries again.",
                               fileURL_.string(), *error)});
}

void ToolLibrary::writeNow() {
    due_ = false;
    if (!mayWrite()) return;
    try {
        writeFile(*tools_);
        writeFinished(std::nullopt);
    } catch (const Error& e) {
        writeFinished(e.what());
    }
}

// True means no write is running any more. get() empties the future, so one outcome is handled
// once.
bool ToolLibrary::collectWrite(bool wait) {
    if (!writing_.valid()) return true;
    if (!wait && writing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    writeFinished(writing_.get());
    return true;
}

void ToolLibrary::writeTick() {
    writeTimer_.reset();
    const bool wasFailing = writeFailing_;
    if (!collectWrite(false)) {
        writeTimer_ = writeQueue_->after(writePoll, [this] { writeTick(); });
        return;
    }
    // Listeners that show whether the library is saved hear of the recovery.
    if (wasFailing && !writeFailing_ && onChange) onChange();
    // After a failure the timer does not retry: due_ stays set for the next change or flush().
    if (!due_ || writeFailing_) return;
    // Cleared before the write starts, so an edit made during it sets due_ again and the tick that
    // collects this write can start another.
    due_ = false;
    if (!mayWrite()) return;
    // Encoding and writing a large list takes far longer than a keystroke may:
    // a background thread writes the list as it is now, and this thread
    // looks back for the outcome.
    writing_ = std::async(std::launch::async, [list = std::shared_ptr<const std::vector<Tool>>(tools_),
                                               file = fileURL_]() mutable -> std::optional<std::string> {
        std::optional<std::string> error;
        try {
            fileio::writeFileAtomically(file, Tool::libraryData(*list));
        } catch (const std::exception& e) {
            error = e.what();
        }
        // A list an edit has copied meanwhile is freed here, off the main thread.
        list.reset();
        return error;
    });
    // With this timer pending, changed() starts no second one, which keeps writes from
    // overlapping.
    writeTimer_ = writeQueue_->after(writePoll, [this] { writeTick(); });
}

void ToolLibrary::flush() {
    if (writeTimer_) writeQueue_->cancel(*writeTimer_);
    writeTimer_.reset();
    // A failure collected here sets due_, so the next line tries once more.
    collectWrite(true);
    if (due_) writeNow();
}

// before is null for an edit in place, and no ids are reported as removed then.
void ToolLibrary::changed(const std::vector<Tool>* before) {
    if (!writeQueue_) {
        writeNow();
    } else {
        due_ = true;
        // After a failure the next change writes at once, so that it is told.
        if (writeFailing_) {
            if (writeTimer_) writeQueue_->cancel(*writeTimer_);
            writeTimer_.reset();
            // The running write is awaited first, as it could otherwise land after the newer one.
            collectWrite(true);
            writeNow();
        } else if (!writeTimer_) {
            // Started when none is pending, so a burst of edits shares one write, timed from the
            // first edit.
            writeTimer_ = writeQueue_->after(writeDelay_, [this] { writeTick(); });
        }
    }
    // Changes that arrive through sync are not reported as edits, while onChange still hears of
    // them.
    if (!applyingSync_ && onEdit) {
        std::set<Uuid> removed;
        if (before) {
            const std::set<Uuid> after = idsOf(*tools_);
            for (const Tool& t : *before)
                if (!after.contains(t.id)) removed.insert(t.id);
        }
        onEdit(removed);
    }
    if (onChange) onChange();
}

// A zero byte between parts keeps group "ab" with name "c" apart from "a" with "bc". A tool
// without a shank size gets no third part.
std::string ToolLibrary::key(const Tool& tool) {
    std::string k = tool.group.value_or("");
    k.push_back('\0');
    k += tool.name;
    if (tool.shank) {
        k.push_back('\0');
        k += ToolNaming::number(*tool.shank);
    }
    return k;
}

std::vector<Tool> ToolLibrary::merge(const std::vector<Tool>& incoming) {
    std::set<std::string> keys;
    for (const Tool& t : *tools_) keys.insert(key(t));
    std::vector<Tool> added;
    // New keys go into the same set, so duplicates within incoming are dropped too and the first
    // one stays.
    for (const Tool& t : incoming)
        if (keys.insert(key(t)).second) added.push_back(t);
    if (!added.empty()) {
        auto next = *tools_;
        next.insert(next.end(), added.begin(), added.end());
        setTools(std::move(next));
    }
    return added;
}

void ToolLibrary::removeGroup(const std::string& group) {
    // The separator keeps "Acme Pro" when "Acme" is removed, while "Acme / Metric" goes.
    const std::string below = group + " / ";
    std::vector<Tool> rest;
    for (const Tool& t : *tools_)
        if (!t.group || (*t.group != group && !t.group->starts_with(below))) rest.push_back(t);
    setTools(std::move(rest));
    if (tools_->empty()) setTools(Tool::defaults());
}

std::string ToolLibrary::normalizedName(std::string_view name) {
    const auto words = splitDropping(characters::lowerCased(name), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out.push_back(' ');
        out += w;
    }
    return out;
}

// Finds the first tool of the same normalised name whose diameter lies within 1 percent or 0.02,
// whichever is larger: 0.06 for a diameter of 6, 0.02 for a diameter of 1. A blank name, or a tool
// whose id is already in the library, matches nothing.
std::optional<Tool> ToolLibrary::geometryMatch(const Tool& tool) const {
    if (std::any_of(tools_->begin(), tools_->end(), [&](const Tool& t) { return t.id == tool.id; })) return std::nullopt;
    const std::string name = normalizedName(tool.name);
    if (name.empty()) return std::nullopt;
    // A hair of slack so that sizes typed in decimals (1.02 against 1) meet
    // the tolerance as written, not as binary fractions.
    const double tolerance = std::max(0.01 * tool.diameter, 0.02) + 1e-9;
    for (const Tool& t : *tools_)
        if (std::abs(t.diameter - tool.diameter) <= tolerance && normalizedName(t.name) == name) return t;
    return std::nullopt;
}

// Every search word must occur somewhere in name, folder or type label, in any order and also
// inside words; a blank search returns the whole list.
std::vector<Tool> ToolLibrary::matching(const std::vector<Tool>& tools, std::string_view search) {
    const auto words = splitDropping(characters::lowerCased(search), [](char c) { return c == ' '; });
    if (words.empty()) return tools;
    std::vector<Tool> found;
    for (const Tool& t : tools) {
        const std::string text =
            characters::lowerCased(t.name + " " + t.group.value_or("") + " " + std::string(t.type.label()));
        if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return text.find(w) != std::string::npos; }))
            found.push_back(t);
    }
    return found;
}

std::vector<Tool> ToolLibrary::markUsed(const std::vector<Tool>& used) {
    auto copied = MyTools::copyingUsed(used, *tools_);
    if (!copied.added.empty()) setTools(std::move(copied.library));
    return copied.added;
}

void ToolLibrary::replaceSyncedTools(const std::vector<Tool>& synced) {
    // A write under way must not land after this one.
    if (writeTimer_) writeQueue_->cancel(*writeTimer_);
    writeTimer_.reset();
    collectWrite(true);
    applyingSync_ = true;
    try {
        if (!mayWrite()) throw Error(fmt::format("The tool library {} cannot be read, so it is not replaced.", fileURL_.string()));
        // The file is written before the list changes, so a failure throws with the old list still
        // in place.
        writeFile(synced);
    } catch (...) {
        applyingSync_ = false;
        throw;
    }
    // applyingSync_ is still set here so that setTools does not report the synced list through
    // onEdit.
    setTools(synced);
    applyingSync_ = false;
}

} // namespace quarn
