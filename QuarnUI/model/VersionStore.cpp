/*
 * Keeps earlier states of a project as files in one folder per project, each named after its date,
 * with an optional label in a file of the same stem. Recording compares the new state with the
 * newest version, writes it if needed and then removes the oldest beyond the limit. The folder is
 * the only record: listing it parses the dates back out of the names, so writing and parsing of
 * names must stay exact opposites. Saves can hand the work to the writing thread, where failures
 * are swallowed.
 */
#include "QuarnUI/model/VersionStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include <QStringDecoder>
#include <fmt/format.h>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

// Milliseconds from 1970 to the 2001 reference date of stored dates.
constexpr std::int64_t referenceMilliseconds = 978307200000;

std::filesystem::path withExtension(std::filesystem::path path, std::string_view extension) {
    return path.replace_extension(std::string(".") + std::string(extension));
}

// The text is decoded only to check that it is valid UTF-8; the original bytes are returned. A
// missing, empty or malformed label file counts as no label.
std::optional<std::string> readLabel(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = fileio::readFile(path);
    if (!bytes || bytes->empty()) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size())));
    if (decoder.hasError()) return std::nullopt;
    return bytes;
}

} // namespace

VersionStore::VersionStore(std::filesystem::path root, std::size_t maxVersions)
    : root_(std::move(root)), maxVersions_(maxVersions) {}

std::filesystem::path VersionStore::folder(const Uuid& projectID) const { return root_ / projectID.string(); }

// The date is in seconds from the start of 2001, UTC: 1.5 gives "20010101-000001-500". The fixed
// width makes names sort by time for four-digit years.
std::string VersionStore::stamp(double date) {
    using namespace std::chrono;
    const auto ms = sys_time<milliseconds>(milliseconds(std::llround(date * 1000.0) + referenceMilliseconds));
    const auto day = floor<days>(ms);
    const year_month_day ymd(day);
    const hh_mm_ss<milliseconds> time(ms - day);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

std::optional<double> VersionStore::parseStamp(std::string_view text) {
    using namespace std::chrono;
    // The length check comes first and keeps every index below within the text.
    if (text.size() != 19 || text[8] != '-' || text[15] != '-') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto y = number(0, 4), mo = number(4, 2), d = number(6, 2);
    const auto h = number(9, 2), mi = number(11, 2), s = number(13, 2), ms = number(16, 3);
    if (!y || !mo || !d || !h || !mi || !s || !ms) return std::nullopt;
    const year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // Digits alone are not enough: "20230230-120000-000" has the right form but is no real day and
    // is refused.
    if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const auto at = sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*s) + milliseconds(*ms);
    return static_cast<double>(at.time_since_epoch().count() - referenceMilliseconds) / 1000.0;
}

// Newest first, which record and prune both rely on. A folder that cannot be opened gives an empty
// list, and files whose names do not parse are passed over, so prune never removes them.
std::vector<VersionStore::Version> VersionStore::versions(const Uuid& projectID) const {
    std::vector<Version> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder(projectID), ec);
    if (ec) return out;
    for (const std::filesystem::directory_entry& entry : it) {
        const std::filesystem::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (path.extension().string() != "." + std::string(versionExtension)) continue;
        const std::optional<double> date = parseStamp(path.stem().string());
        if (!date) continue;
        std::error_code sizeError;
        const auto size = entry.file_size(sizeError);
        out.push_back(Version{path.string(), *date, sizeError ? 0 : static_cast<std::int64_t>(size),
                              readLabel(withExtension(path, labelExtension))});
    }
    std::stable_sort(out.begin(), out.end(), [](const Version& a, const Version& b) { return a.date > b.date; });
    return out;
}

// Returns the path of the new file, or nothing when an unlabelled state equals the newest version.
// A labelled one is written even if nothing changed.
std::optional<std::string> VersionStore::record(const Project& project, std::string_view data, double date,
                                                const std::optional<std::string>& label) const {
    const std::filesystem::path dir = folder(project.projectID);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Error(fmt::format("The folder “{}” couldn't be created: {}.", dir.filename().string(), ec.message()));
    if (!label) {
        const std::vector<Version> existing = versions(project.projectID);
        if (!existing.empty()) {
            // A newest version that cannot be read never stops a new one.
            try {
                // The change log is left out on both sides, so a difference in the log alone does
                // not make a new version.
                if (const auto bytes = fileio::readFile(existing.front().url);
                    bytes && Project::decode(*bytes).withoutChangeLog() == project.withoutChangeLog())
                    return std::nullopt;
            } catch (const std::exception&) {
            }
        }
    }
    const std::filesystem::path file = dir / (stamp(date) + "." + std::string(versionExtension));
    // The version goes first, so a failed label write cannot cost the version itself.
    fileio::writeFileAtomically(file, data);
    if (label) {
        try {
            fileio::writeFileAtomically(withExtension(file, labelExtension), *label);
        } catch (const Error&) {
            // The version stands without its label.
        }
    }
    prune(project.projectID);
    return file.string();
}

// Everything is taken by value, the store included, so the job does not depend on the caller's
// objects still being there. kept runs after the attempt, whether or not a version was written.
void VersionStore::recordLater(Project project, std::string data, double date, std::function<void()> kept) const {
    writeLater([store = *this, project = std::move(project), data = std::move(data), date, kept = std::move(kept)] {
        try {
            store.record(project, data, date, std::nullopt);
        } catch (const std::exception&) {
            // A version that cannot be kept never fails the save.
        }
        if (kept) kept();
    });
}

void VersionStore::prune(const Uuid& projectID) const {
    const std::vector<Version> all = versions(projectID);
    // With a limit of 3 and five versions, entries 3 and 4, the two oldest, are removed along with
    // their labels. Failures are ignored, and a file left behind is tried again at the next prune.
    for (std::size_t i = maxVersions_; i < all.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(all[i].url, ignored);
        std::filesystem::remove(withExtension(all[i].url, labelExtension), ignored);
    }
}

} // namespace quarn
