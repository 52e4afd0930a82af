/*
 * Keeps the sync state and a bounded set of library backups in the library file's folder, with
 * names built from its stem. Loading turns a missing or unusable state file into a fresh state.
 * Both ways of making a backup run the same course: pick a free name, write the file, set its time
 * to the given moment, then prune. Pruning relies on that time and on the stamp in the name, so
 * naming and pruning have to change together.
 */
#include "QuarnCore/Tools/ToolSyncFiles.h"

#include <algorithm>
#include <memory>
#include <regex>
#include <system_error>

#include <fmt/format.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "QuarnCore/Foundation/FileIO.h"

namespace quarn {

namespace fs = std::filesystem;

std::string ToolSyncFiles::stamp(std::chrono::system_clock::time_point moment, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size()))));
    icu::GregorianCalendar calendar(zone, status); // takes the zone
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    // Moves the Julian changeover to the earliest date, leaving the Gregorian rules in force
    // throughout.
    calendar.setGregorianChange(U_DATE_MIN, status);
    calendar.setTime(static_cast<UDate>(ms), status);
    auto field = [&](UCalendarDateFields f) { return calendar.get(f, status); };
    const int year = field(UCAL_EXTENDED_YEAR), month = field(UCAL_MONTH) + 1, day = field(UCAL_DATE);
    const int hour = field(UCAL_HOUR_OF_DAY), minute = field(UCAL_MINUTE), second = field(UCAL_SECOND);
    // ICU calls pass a failure along in status, so this one check covers the steps above. The
    // fallback has the same shape as a real stamp, so pruning still recognises files named with
    // it.
    if (U_FAILURE(status)) return "00000000-000000";
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", year, month, day, hour, minute, second);
}

std::string ToolSyncFiles::base() const { return libraryURL.stem().string(); }
fs::path ToolSyncFiles::folder() const { return libraryURL.parent_path(); }
fs::path ToolSyncFiles::stateURL() const { return folder() / (base() + ".sync.json"); }

ToolSyncState ToolSyncFiles::loadState(TimePoint now) const {
    const auto bytes = fileio::readFile(stateURL());
    if (!bytes) return ToolSyncState(false);
    try {
        ToolSyncState state = ToolSyncState::decode(*bytes);
        // A newer format leaves the try block without returning and so meets the same rename as a
        // failed decode.
        if (state.format <= ToolSyncState::currentFormat) return state;
    } catch (const std::exception&) {
    }
    std::error_code ec;
    // Moving the file keeps its contents from being replaced by the next saveState(). A failed
    // move is ignored and the fresh state is still returned.
    fs::rename(stateURL(), folder() / (base() + ".sync.unreadable-" + stamp(now, timeZone) + ".json"), ec);
    return ToolSyncState(true);
}

void ToolSyncFiles::saveState(const ToolSyncState& state) const {
    fileio::writeFileAtomically(stateURL(), state.encoded());
}

fs::path ToolSyncFiles::nextBackupURL(TimePoint now) const {
    const std::string prefix = base() + ".backup-" + stamp(now, timeZone);
    fs::path candidate = folder() / (prefix + ".json");
    std::error_code ec;
    // A second backup within the same second gets -2, the next -3, so an existing backup is not
    // overwritten.
    for (int n = 2; fs::exists(candidate, ec); ++n) candidate = folder() / (prefix + "-" + std::to_string(n) + ".json");
    return candidate;
}

namespace {
// Pruning goes by file time: a copy keeps its source's time on some systems,
// so the backup takes the moment it was made.
void setWritten(const fs::path& backup, ToolSyncFiles::TimePoint now) {
    std::error_code ec;
    fs::last_write_time(backup, std::chrono::file_clock::from_sys(now), ec);
}
} // namespace

fs::path ToolSyncFiles::backup(const std::vector<Tool>& current, TimePoint now) const {
    const fs::path target = nextBackupURL(now);
    std::error_code ec;
    if (fs::exists(libraryURL, ec))
        fs::copy_file(libraryURL, target, fs::copy_options::none);
    else
        fileio::writeFileAtomically(target, Tool::libraryData(current));
    setWritten(target, now);
    // Comes last: the new file already counts among those kept, and a copy or write that throws
    // leaves the older backups in place.
    pruneBackups();
    return target;
}

fs::path ToolSyncFiles::backupTools(const std::vector<Tool>& tools, TimePoint now) const {
    const fs::path target = nextBackupURL(now);
    fileio::writeFileAtomically(target, Tool::libraryData(tools));
    setWritten(target, now);
    pruneBackups();
    return target;
}

std::vector<fs::path> ToolSyncFiles::backups() const {
    std::vector<fs::path> out;
    const std::string prefix = base() + ".backup-";
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test guarantees room for both the prefix and the 5 characters of .json, which
        // pruneBackups() subtracts without checking.
        if (name.size() >= prefix.size() + 5 && name.starts_with(prefix) && name.ends_with(".json"))
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return out;
}

void ToolSyncFiles::pruneBackups() const {
    static const std::regex stampForm(R"(^\d{8}-\d{6}(-\d+)?$)");
    const std::string prefix = base() + ".backup-";
    struct Dated {
        fs::path path;
        fs::file_time_type written;
    };
    std::vector<Dated> dated;
    for (const fs::path& p : backups()) {
        const std::string name = p.filename().string();
        const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 5);
        // A file named tools.backup-old.json leaves "old" here, so it is neither counted nor
        // deleted.
        if (!std::regex_match(middle, stampForm)) continue;
        std::error_code ec;
        const auto written = fs::last_write_time(p, ec);
        // A file whose time cannot be read sorts as the oldest and is among the first to go.
        dated.push_back({p, ec ? fs::file_time_type::min() : written});
    }
    if (dated.size() <= backupsKept) return;
    // Oldest by the file's own time, so a clock turned back an hour (a daylight
    // saving change) never makes the newest backup look like the oldest.
    std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
        if (a.written != b.written) return a.written < b.written;
        return a.path.filename().string() < b.path.filename().string();
    });
    // With 12 dated backups i takes 0 and 1, leaving the 10 newest; a file that cannot be removed
    // is skipped.
    for (std::size_t i = 0; i + backupsKept < dated.size(); ++i) {
        std::error_code ec;
        fs::remove(dated[i].path, ec);
    }
}

} // namespace quarn
