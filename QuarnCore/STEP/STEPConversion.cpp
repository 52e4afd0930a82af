/*
 * Turns conversion reports to and from JSON, enforces the upload size limit, and answers
 * conversion requests from prepared bytes. Both fixed converters wrap the caller's callback in a
 * DelayedAnswer, report progress, then start it with a closure that builds the file and its report
 * when the timer fires. Completion, failure and cancellation all pass through one function,
 * finish, which calls the callback at most once. The task queue is held by reference throughout,
 * so it must outlive the converters and their tasks.
 */
#include "QuarnCore/STEP/STEPConversion.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/STEP/CutList.h"

namespace quarn {

namespace {

// A null key counts as absent; a value of the wrong type throws nlohmann's type error.
template <class T> void readKey(const nlohmann::json& j, const char* key, T& into) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    into = it->get<T>();
}

// One pending answer: the timer fires it, cancel ends it early; whichever comes first wins.
class DelayedAnswer : public ConversionTask, public std::enable_shared_from_this<DelayedAnswer> {
public:
    DelayedAnswer(TaskQueue& queue, ConversionDone done) : queue_(queue), done_(std::move(done)) {}

    void start(double delay, std::function<ConvertedFile()> answer) {
        answer_ = std::move(answer);
        // The timer's closure holds this reference, so the answer still arrives if the caller
        // drops the returned task.
        auto self = shared_from_this();
        if (delay > 0) {
            // Held while the timer is armed: a timer firing at once on another thread waits in
            // finish until timer_ is stored.
            std::lock_guard lock(mutex_);
            timer_ = queue_.after(delay, [self] { self->finish(false); });
        } else {
            // With no delay the callback runs on the calling thread, before the caller has
            // received the task.
            finish(false);
        }
    }
    void cancel() override { finish(true); }

private:
    void finish(bool cancelled) {
        ConversionDone done;
        {
            std::lock_guard lock(mutex_);
            // An empty done_ means the answer was already claimed, so a late or repeated cancel
            // does nothing.
            if (!done_) return;
            done = std::move(done_);
            // A moved-from std::function has an unspecified state; clearing it makes the check
            // above reliable.
            done_ = nullptr;
            if (cancelled && timer_) queue_.cancel(*timer_);
        }
        // The lock is released by now, so the callback may call cancel on this task without
        // deadlocking.
        if (cancelled) {
            done(std::nullopt, std::make_exception_ptr(CancelledError()));
            return;
        }
        std::optional<ConvertedFile> result;
        try {
            result = answer_();
        } catch (...) {
            done(std::nullopt, std::current_exception());
            return;
        }
        // Outside the try, so an exception thrown by the callback itself can't make it run a
        // second time.
        done(std::move(result), nullptr);
    }

    TaskQueue& queue_;
    ConversionDone done_;
    // Not guarded by the mutex: it is set before the timer is armed and read only by the call that
    // claimed done_.
    std::function<ConvertedFile()> answer_;
    std::optional<TaskQueue::TimerId> timer_;
    std::mutex mutex_;
};

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("unreadable");
    std::stringstream s;
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("unreadable");
    return s.str();
}

} // namespace

ConversionReport ConversionReport::fromJson(const nlohmann::json& j) {
    ConversionReport r;
    readKey(j, "units", r.units);
    readKey(j, "bboxMM", r.bboxMM);
    // An explicit sizeMM wins, even an empty one. Otherwise it is max minus min per axis, so
    // bboxMM must be read first: {10, 0, 5, 110, 40, 25} gives {100, 40, 20}. A box without
    // exactly six numbers leaves the size empty.
    if (auto it = j.find("sizeMM"); it != j.end() && !it->is_null()) {
        r.sizeMM = it->get<std::vector<double>>();
    } else if (r.bboxMM.size() == 6) {
        r.sizeMM = {r.bboxMM[3] - r.bboxMM[0], r.bboxMM[4] - r.bboxMM[1], r.bboxMM[5] - r.bboxMM[2]};
    }
    readKey(j, "solids", r.solids);
    readKey(j, "faces", r.faces);
    readKey(j, "triangles", r.triangles);
    readKey(j, "seconds", r.seconds);
    readKey(j, "deflectionMM", r.deflectionMM);
    readKey(j, "includedCuts", r.includedCuts);
    readKey(j, "warnings", r.warnings);
    return r;
}

nlohmann::ordered_json ConversionReport::toJson() const {
    nlohmann::ordered_json j;
    j["units"] = units;
    j["sizeMM"] = sizeMM;
    j["solids"] = solids;
    j["faces"] = faces;
    j["triangles"] = triangles;
    j["seconds"] = seconds;
    j["bboxMM"] = bboxMM;
    j["deflectionMM"] = deflectionMM;
    j["includedCuts"] = includedCuts;
    j["warnings"] = warnings;
    return j;
}

void STEPMeshConversion::checkSize(std::string_view step) {
    // Exactly 52,428,800 bytes still passes. The message divides by 1,048,576, so 60,000,000 bytes
    // reads as 57.2 MB.
    if (step.size() <= maxBytes) return;
    throw CloudError(413, "too_large",
                     fmt::format("The STEP file is {:.1f} MB; Quarn Cloud converts files up to 50 MB.",
                                 double(step.size()) / 1048576.0));
}

std::shared_ptr<ConversionTask> FixedSTLConverter::convertSTEP(std::string step, const std::string& filename,
                                                               ConversionProgress progress, ConversionDone done) {
    auto task = std::make_shared<DelayedAnswer>(queue_, std::move(done));
    try {
        STEPMeshConversion::checkSize(step);
    } catch (...) {
        auto error = std::current_exception();
        // A size error reaches the caller through the callback instead of being thrown: finish
        // catches the rethrow and passes it on, with no delay and no progress text.
        task->start(0, [error]() -> ConvertedFile { std::rethrow_exception(error); });
        return task;
    }
    if (progress) progress("Converting " + filename + "\u2026");
    // Copied so that the pending answer depends on neither the converter's lifetime nor later
    // changes to stl.
    std::string bytes = stl;
    task->start(delay, [bytes] {
        ConversionReport report;
        // Binary STL has an 80-byte header followed by a little-endian 32-bit triangle count.
        // Bytes 2C 01 00 00 give 44 + 256 = 300. Shorter data leaves the count at 0.
        if (bytes.size() >= 84) {
            // Going through unsigned char keeps bytes from 0x80 up from being sign-extended and
            // spoiling the OR.
            auto b = [&bytes](int i) { return std::uint32_t(static_cast<unsigned char>(bytes[std::size_t(80 + i)])); };
            report.triangles = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
        }
        return ConvertedFile{bytes, report};
    });
    return task;
}

std::shared_ptr<ConversionTask> FixedSTEPExporter::exportSTEP(std::string design, ConversionProgress progress,
                                                              ConversionDone done) {
    auto task = std::make_shared<DelayedAnswer>(queue_, std::move(done));
    if (progress) progress("Building the STEP file\u2026");
    std::string bytes = step;
    task->start(delay, [bytes, design = std::move(design)] {
        ConversionReport report;
        report.solids = 1;
        try {
            report.includedCuts = std::int64_t(CutList::parse(design).cuts.size());
        } catch (const std::exception&) {
            // A design that doesn't parse still exports, with zero cuts reported.
            report.includedCuts = 0;
        }
        return ConvertedFile{bytes, report};
    });
    return task;
}

FixedConversionOverride fixedConversionOverride(const std::string& path, TaskQueue& queue) {
    FixedConversionOverride out;
    std::string bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const std::exception&) {
        return out;
    }
    std::string ext = std::filesystem::path(path).extension().string();
    // Lower-casing lets .STEP match too; the unsigned char cast is needed because tolower is
    // undefined for negative values.
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".step" || ext == ".stp") out.exporter = std::make_shared<FixedSTEPExporter>(bytes, 0.5, queue);
    else out.converter = std::make_shared<FixedSTLConverter>(bytes, 0.5, queue);
    return out;
}

} // namespace quarn
