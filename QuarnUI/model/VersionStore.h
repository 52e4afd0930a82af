#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

class Project;

// The saved versions of designs: one folder per project id under `root`,
// each version a project file named by its UTC time ("yyyyMMdd-HHmmss-SSS"),
// with an optional ".label" file beside it. Every call reads the folder afresh.
class VersionStore {
public:
    static constexpr std::size_t defaultMaxVersions = 50;
    static constexpr std::string_view versionExtension = "quarn";
    static constexpr std::string_view labelExtension = "label";

    struct Version {
        std::string url;
        double date = 0;       // seconds since 2001-01-01 UTC, from the file name
        std::int64_t size = 0; // 0 when unreadable
        std::optional<std::string> label;
        bool operator==(const Version&) const = default;
    };

    explicit VersionStore(std::filesystem::path root, std::size_t maxVersions = defaultMaxVersions);

    const std::filesystem::path& root() const { return root_; }
    std::size_t maxVersions() const { return maxVersions_; }
    std::filesystem::path folder(const Uuid& projectID) const;

    // Newest first; empty when the folder cannot be read.
    std::vector<Version> versions(const Uuid& projectID) const;
    // Stores `data` as a version of the project and returns its path; none
    // when an unlabelled version would repeat the newest one (change logs
    // aside). Throws Error when the folder or the version cannot be written.
    std::optional<std::string> record(const Project& project, std::string_view data, double date,
                                      const std::optional<std::string>& label) const;
    // The same, unlabelled, on the writing thread (WritingThread.h), a failure
    // unreported: reading the newest version back and writing this one with a
    // flush to disk take longer than a save in the window may wait. `kept` runs
    // there once it is done.
    void recordLater(Project project, std::string data, double date, std::function<void()> kept) const;
    // Deletes the versions beyond the newest maxVersions, with their labels.
    void prune(const Uuid& projectID) const;

    // The file-name stamp of a date, in UTC to the millisecond.
    static std::string stamp(double date);
    // The date of a stamp; none unless the text is exactly a stamp.
    static std::optional<double> parseStamp(std::string_view text);

private:
    std::filesystem::path root_;
    std::size_t maxVersions_;
};

} // namespace quarn
