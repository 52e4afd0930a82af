/*
 * Converts a job's resume record to and from JSON and keeps it on disk beside a copy of the
 * program it belongs to. Both files are named by the record's machine key, so a machine has one
 * slot and a new job replaces the earlier one. Starting a job writes both files, while later saves
 * rewrite just the record. Loading reads the two back and gives a result only if the line count
 * and fingerprint in the record agree with the program text.
 */
#include "QuarnCore/JobRun/JobResumeStore.h"

#include <system_error>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

using json::Json;

double requireDate(const Json& j, const char* key) {
    const std::string text = json::requireString(j, key);
    const auto date = isodate::parse(text);
    if (!date) throw DecodingError::dataCorrupted(key, "not an ISO 8601 date");
    return *date;
}

} // namespace

// Line count, fingerprint, toolpaths and laser start come from the program itself, so the record
// describes exactly that program. startPosition has no parameter and stays empty until the caller
// sets it.
JobResumeRecord::JobResumeRecord(std::string job_, std::string machine_, std::optional<Uuid> machineID_,
                                 GrblFlavor flavor_, std::vector<std::string> steps_, const StreamProgram& program,
                                 long long acknowledged_, long long startedAt_, std::optional<Vec3> position_,
                                 std::optional<double> fraction_, double started_, std::optional<std::string> ended_,
                                 bool dismissed_)
    : job(std::move(job_)), machine(std::move(machine_)), machineID(machineID_), flavor(flavor_),
      steps(std::move(steps_)), lineCount(static_cast<long long>(program.lines.size())),
      fingerprint(program.fingerprint()), acknowledged(acknowledged_), startedAt(startedAt_), position(position_),
      fraction(fraction_), toolpaths(program.toolpaths), laserStart(program.laserStart), started(started_),
      updated(started_), ended(std::move(ended_)), dismissed(dismissed_) {}

std::string JobResumeRecord::fingerprintOf(const std::vector<std::string>& lines) {
    return StreamProgram::fingerprint(lines);
}

// Does not compare the lines with the record; load checks count and fingerprint before it calls
// this.
StreamProgram JobResumeRecord::program(std::vector<std::string> lines) const {
    return StreamProgram(std::move(lines), toolpaths, laserStart);
}

// The cheap count comparison comes first, so the fingerprint is computed only when the counts
// agree.
bool JobResumeRecord::matches(const StreamProgram& p) const {
    return static_cast<long long>(p.lines.size()) == lineCount && p.fingerprint() == fingerprint;
}

std::optional<ResumeStop> JobResumeRecord::stop(const StreamProgram& p) const {
    // acknowledged and startedAt count lines of the recorded program and mean nothing in another
    // one.
    if (!matches(p)) return std::nullopt;
    return ResumePoints::stopLine(p, acknowledged, position, startedAt, startPosition);
}

nlohmann::json JobResumeRecord::toJson() const {
    Json j = Json::object();
    j["job"] = job;
    j["machine"] = machine;
    // Optional fields are written only when set; fromJson reads a missing key back as an empty
    // value.
    if (machineID) j["machineID"] = json::uuid(*machineID);
    j["flavor"] = GrblFlavorInfo::rawValue(flavor);
    j["steps"] = steps;
    j["lineCount"] = lineCount;
    j["fingerprint"] = fingerprint;
    j["acknowledged"] = acknowledged;
    j["startedAt"] = startedAt;
    auto point = [](const Vec3& v) {
        return Json{{"x", json::number(v.x)}, {"y", json::number(v.y)}, {"z", json::number(v.z)}};
    };
    if (position) j["position"] = point(*position);
    if (startPosition) j["startPosition"] = point(*startPosition);
    if (fraction) j["fraction"] = json::number(*fraction);
    Json marks = Json::array();
    for (const auto& m : toolpaths) marks.push_back(m.toJson());
    j["toolpaths"] = marks;
    if (laserStart) j["laserStart"] = *laserStart;
    j["started"] = isodate::format(started);
    j["updated"] = isodate::format(updated);
    if (ended) j["ended"] = *ended;
    j["dismissed"] = dismissed;
    return j;
}

// job, machine, lineCount, fingerprint, acknowledged and started must be present; the other keys
// fall back to a default when absent, but still throw when present with a bad value.
JobResumeRecord JobResumeRecord::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "record");
    JobResumeRecord r;
    r.job = json::requireString(j, "job");
    r.machine = json::requireString(j, "machine");
    r.machineID = json::optionalUuid(j, "machineID");
    // A record without a flavor keeps the default grbl11, while an unknown name is refused.
    if (auto f = json::optionalString(j, "flavor")) {
        const auto flavor = GrblFlavorInfo::fromRawValue(*f);
        if (!flavor) throw DecodingError::typeMismatch("flavor", "grbl11 or nextWave");
        r.flavor = *flavor;
    }
    if (const Json* steps = json::optional(j, "steps")) {
        json::requireArray(*steps, "steps");
        for (const auto& s : *steps) r.steps.push_back(json::asString(s, "steps"));
    }
    r.lineCount = json::requireInt(j, "lineCount");
    r.fingerprint = json::requireString(j, "fingerprint");
    r.acknowledged = json::requireInt(j, "acknowledged");
    r.startedAt = json::optionalInt(j, "startedAt").value_or(0);
    // Pairs each key with the member it fills, so both points follow the same rules: an absent
    // point stays empty, and one lacking x, y or z throws.
    for (const auto& [key, field] : {std::pair{"position", &r.position}, std::pair{"startPosition", &r.startPosition}}) {
        if (const Json* p = json::optional(j, key)) {
            json::requireObject(*p, key);
            *field = Vec3{json::requireDouble(*p, "x"), json::requireDouble(*p, "y"), json::requireDouble(*p, "z")};
        }
    }
    r.fraction = json::optionalDouble(j, "fraction");
    if (const Json* marks = json::optional(j, "toolpaths")) {
        json::requireArray(*marks, "toolpaths");
        for (const auto& m : *marks) r.toolpaths.push_back(ResumeMark::fromJson(m));
    }
    if (auto l = json::optionalInt(j, "laserStart")) {
        // Checked before the cast, which would otherwise wrap silently: 4294967296 would become 0.
        if (*l < INT32_MIN || *l > INT32_MAX) throw DecodingError::dataCorrupted("laserStart", "out of range");
        r.laserStart = static_cast<int>(*l);
    }
    r.started = requireDate(j, "started");
    r.updated = json::optional(j, "updated") ? requireDate(j, "updated") : r.started;
    r.ended = json::optionalString(j, "ended");
    r.dismissed = json::optionalBool(j, "dismissed").value_or(false);
    return r;
}

JobResumeStore JobResumeStore::standard(const std::filesystem::path& applicationData) {
    return JobResumeStore(applicationData / "Resume");
}

std::filesystem::path JobResumeStore::file(const std::string& name) const { return directory_ / name; }

void JobResumeStore::ensureDirectory() const {
    // An existing folder is not an error here, so this can run before each write.
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec) throw Error("Couldn't create the folder " + directory_.string() + ": " + ec.message());
}

void JobResumeStore::begin(const JobResumeRecord& record, const std::vector<std::string>& lines) const {
    ensureDirectory();
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += '\n';
    }
    // If the job stops between the two writes, an older record may sit beside the new program;
    // load then finds the fingerprints differ and returns none.
    fileio::writeFileAtomically(file(record.machine + ".nc"), text);
    save(record);
}

void JobResumeStore::save(const JobResumeRecord& record) const {
    ensureDirectory();
    // dump throws on text that is not valid UTF-8, so job and step names have to be valid UTF-8.
    fileio::writeFileAtomically(file(record.machine + ".json"), record.toJson().dump(2));
}

std::optional<std::pair<JobResumeRecord, StreamProgram>> JobResumeStore::load(const std::string& key) const {
    const auto data = fileio::readFile(file(key + ".json"));
    if (!data) return std::nullopt;
    JobResumeRecord record;
    // A damaged record counts as nothing to resume, not as an error for the caller.
    try {
        record = JobResumeRecord::fromJson(quarn::json::parse(*data));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto program = fileio::readFile(file(key + ".nc"));
    if (!program) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // begin ends each line with a break, so start finally equals the size and no extra empty line
    // is added: "G0\nM5\n" gives two lines and stops at 6. A last line without a break is still
    // kept.
    while (start <= program->size()) {
        const std::size_t end = program->find('\n', start);
        if (end == std::string::npos) {
            if (start < program->size()) lines.emplace_back(program->substr(start));
            break;
        }
        lines.emplace_back(program->substr(start, end - start));
        start = end + 1;
    }
    if (static_cast<long long>(lines.size()) != record.lineCount ||
        JobResumeRecord::fingerprintOf(lines) != record.fingerprint) {
        return std::nullopt;
    }
    // Built before the record is moved from, because program() reads the record's toolpaths.
    StreamProgram p = record.program(std::move(lines));
    return std::make_pair(std::move(record), std::move(p));
}

void JobResumeStore::clear(const std::string& key) const {
    // Errors go into ec and are dropped. The record goes first, so if the second removal fails,
    // the leftover program has no record and load returns none. Kept copies stay.
    std::error_code ec;
    std::filesystem::remove(file(key + ".json"), ec);
    std::filesystem::remove(file(key + ".nc"), ec);
}

std::filesystem::path JobResumeStore::copyURL(const std::string& key, CopyKind kind) const {
    // The suffix keeps these apart from the program load reads: key "m1" gives m1-card.nc and
    // m1-stream.nc beside m1.nc.
    return file(key + (kind == CopyKind::card ? "-card.nc" : "-stream.nc"));
}

void JobResumeStore::keepCopy(std::string_view bytes, const std::string& key, CopyKind kind) const {
    ensureDirectory();
    fileio::writeFileAtomically(copyURL(key, kind), bytes);
}

} // namespace quarn
