#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/JobRun/ResumePoints.h"
#include "QuarnCore/JobRun/StreamProgram.h"
#include "QuarnCore/Machine/Grbl.h"

namespace quarn {

// What a streaming job leaves on disk so it can be resumed after a stop, a
// disconnect or a crash. Dates are seconds since 2001, kept in whole seconds
// on disk.
struct JobResumeRecord {
    std::string job;
    std::string machine; // the key of the resume slot
    std::optional<Uuid> machineID;
    GrblFlavor flavor = GrblFlavor::grbl11;
    std::vector<std::string> steps;
    long long lineCount = 0;
    std::string fingerprint;
    long long acknowledged = 0; // program lines acknowledged, from the first line
    long long startedAt = 0;    // the line this run started at
    std::optional<Vec3> position; // work position of the last status report, mm
    std::optional<Vec3> startPosition; // work position before the run's first line, mm
    std::optional<double> fraction;
    std::vector<ResumeMark> toolpaths;
    std::optional<int> laserStart;
    double started = 0;
    double updated = 0;
    std::optional<std::string> ended; // why the run ended; absent while it runs
    bool dismissed = false;

    JobResumeRecord() = default;
    JobResumeRecord(std::string job, std::string machine, std::optional<Uuid> machineID, GrblFlavor flavor,
                    std::vector<std::string> steps, const StreamProgram& program, long long acknowledged,
                    long long startedAt, std::optional<Vec3> position, std::optional<double> fraction, double started,
                    std::optional<std::string> ended, bool dismissed);

    static std::string fingerprintOf(const std::vector<std::string>& lines);
    StreamProgram program(std::vector<std::string> lines) const;
    bool matches(const StreamProgram& program) const;
    // The line the machine was making when the run ended, found from the
    // acknowledged count and the last position; none when the program is not
    // this record's. The offer and the resume sheet both name this line.
    std::optional<ResumeStop> stop(const StreamProgram& program) const;

    nlohmann::json toJson() const;
    // Throws on a missing required key or a wrong type.
    static JobResumeRecord fromJson(const nlohmann::json& j);

    bool operator==(const JobResumeRecord&) const = default;
};

// The folder of resume records, their program copies and kept copies. Blocking
// file work on the caller's thread; writes are atomic.
class JobResumeStore {
public:
    enum class CopyKind { card, stream };

    explicit JobResumeStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
    // "<application data>/Resume", from the folder the application resolves at start-up.
    static JobResumeStore standard(const std::filesystem::path& applicationData);

    const std::filesystem::path& directory() const { return directory_; }

    // Writes the program copy, then the record. Throws on a file error.
    void begin(const JobResumeRecord& record, const std::vector<std::string>& lines) const;
    void save(const JobResumeRecord& record) const;
    // The record with a program copy that still matches it; none otherwise.
    std::optional<std::pair<JobResumeRecord, StreamProgram>> load(const std::string& key) const;
    // Never fails from the caller's view.
    void clear(const std::string& key) const;
    std::filesystem::path copyURL(const std::string& key, CopyKind kind) const;
    void keepCopy(std::string_view bytes, const std::string& key, CopyKind kind) const;

private:
    void ensureDirectory() const;
    std::filesystem::path file(const std::string& name) const;

    std::filesystem::path directory_;
};

} // namespace quarn
