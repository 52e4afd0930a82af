#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

class TaskQueue;

// What a conversion on the service reports about its result.
struct ConversionReport {
    std::string units = "mm";
    std::vector<double> sizeMM;
    std::int64_t solids = 0;
    std::int64_t faces = 0;
    std::int64_t triangles = 0;
    double seconds = 0;
    std::vector<double> bboxMM; // min x, y, z, then max x, y, z
    double deflectionMM = 0;
    std::int64_t includedCuts = 0;
    std::vector<std::string> warnings;

    bool operator==(const ConversionReport&) const = default;

    // Every key optional, null as absent; a key of the wrong type throws the decoder's type error.
    static ConversionReport fromJson(const nlohmann::json& j);
    // All ten keys, in field order.
    nlohmann::ordered_json toJson() const;
};

namespace STEPMeshConversion {
inline constexpr std::size_t maxBytes = 52'428'800;
// Throws CloudError 413 "too_large" for a file over the limit.
void checkSize(std::string_view step);
} // namespace STEPMeshConversion

// A running conversion; cancelling ends it with CancelledError.
class ConversionTask {
public:
    virtual ~ConversionTask() = default;
    virtual void cancel() = 0;
};

// Progress texts may come from any thread and must not block.
using ConversionProgress = std::function<void(const std::string&)>;

struct ConvertedFile {
    std::string bytes; // STL for a mesh conversion, STEP for a design export
    ConversionReport report;
};
// Exactly one of the two is set.
using ConversionDone = std::function<void(std::optional<ConvertedFile>, std::exception_ptr)>;

class STEPMeshConverter {
public:
    virtual ~STEPMeshConverter() = default;
    virtual std::shared_ptr<ConversionTask> convertSTEP(std::string step, const std::string& filename,
                                                        ConversionProgress progress, ConversionDone done) = 0;
};

class STEPDesignExporter {
public:
    virtual ~STEPDesignExporter() = default;
    // `design` is the cut list's JSON.
    virtual std::shared_ptr<ConversionTask> exportSTEP(std::string design, ConversionProgress progress,
                                                       ConversionDone done) = 0;
};

// Answers with prepared STL bytes after a delay on the queue's clock, for runs without the service.
class FixedSTLConverter : public STEPMeshConverter {
public:
    FixedSTLConverter(std::string stl, double delaySeconds, TaskQueue& queue)
        : stl(std::move(stl)), delay(delaySeconds), queue_(queue) {}
    std::string stl;
    double delay;
    std::shared_ptr<ConversionTask> convertSTEP(std::string step, const std::string& filename,
                                                ConversionProgress progress, ConversionDone done) override;

private:
    TaskQueue& queue_;
};

// Answers with prepared STEP bytes after a delay, counting the design's cuts.
class FixedSTEPExporter : public STEPDesignExporter {
public:
    FixedSTEPExporter(std::string step, double delaySeconds, TaskQueue& queue)
        : step(std::move(step)), delay(delaySeconds), queue_(queue) {}
    std::string step;
    double delay;
    std::shared_ptr<ConversionTask> exportSTEP(std::string design, ConversionProgress progress,
                                               ConversionDone done) override;

private:
    TaskQueue& queue_;
};

// The fixed conformer a launch path asks for: an exporter for a .step or .stp
// file, else a converter; none when the file can't be read. Delay 0.5 s.
struct FixedConversionOverride {
    std::shared_ptr<STEPMeshConverter> converter;
    std::shared_ptr<STEPDesignExporter> exporter;
};
FixedConversionOverride fixedConversionOverride(const std::string& path, TaskQueue& queue);

} // namespace quarn
