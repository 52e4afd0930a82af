/*
 * Runs a fixed converter (STEP to mesh bytes) and a fixed exporter (design JSON to STEP bytes) and
 * checks what reaches the caller. Both take a delay and a ManualTaskQueue, so nothing sleeps: a
 * test starts a conversion, advances the queue by hand and reads an Outcome, which the progress
 * and done callbacks fill in. The remaining tests cover the size limit, the JSON form of a report
 * and the choice of converter or exporter by file extension.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/STEP/STEPConversion.h"

using namespace quarn;

namespace {

// Both callbacks capture this, so an Outcome must stay where it is and outlive the work they were
// given to.
struct Outcome {
    std::vector<std::string> progress;
    std::optional<ConvertedFile> file;
    std::exception_ptr error;
    int calls = 0;
    ConversionProgress onProgress() {
        return [this](const std::string& s) { progress.push_back(s); };
    }
    ConversionDone onDone() {
        return [this](std::optional<ConvertedFile> f, std::exception_ptr e) {
            ++calls;
            file = std::move(f);
            error = e;
        };
    }
};

TEST(StepConversion, SizeLimit) {
    // The limit is inclusive: 50 × 1024 × 1024 = 52,428,800 bytes pass. One byte more is refused,
    // though its size still rounds to 50.0 MB in the message.
    EXPECT_NO_THROW(STEPMeshConversion::checkSize(std::string(52'428'800, 'x')));
    try {
        STEPMeshConversion::checkSize(std::string(52'428'801, 'x'));
        FAIL();
    } catch (const CloudError& e) {
        EXPECT_EQ(e, CloudError(413, "too_large", "The STEP file is 50.0 MB; Quarn Cloud converts files up to 50 MB."));
        EXPECT_FALSE(e.body);
    }
    try {
        STEPMeshConversion::checkSize(std::string(62'914'560, 'x'));
        FAIL();
    } catch (const CloudError& e) {
        EXPECT_EQ(e.description(), "The STEP file is 60.0 MB; Quarn Cloud converts files up to 50 MB.");
    }
}

TEST(StepConversion, FixedConverterOnAManualClock) {
    ManualTaskQueue queue;
    // A binary STL has an 80-byte header and then a little-endian 32-bit triangle count, so 12 in
    // byte 80 reads as 12 triangles although no facets follow.
    std::string stl(84, '\0');
    stl[80] = 12;
    FixedSTLConverter converter(stl, 0.5, queue);
    Outcome o;
    converter.convertSTEP("ISO-10303-21;", "plate.step", o.onProgress(), o.onDone());
    EXPECT_EQ(o.progress, std::vector<std::string>{"Converting plate.step\u2026"});
    EXPECT_EQ(o.calls, 0);
    queue.advance(0.4);
    EXPECT_EQ(o.calls, 0);
    // 0.4 + 0.1 lands on the 0.5 delay itself, and work due at that moment runs.
    queue.advance(0.1);
    ASSERT_EQ(o.calls, 1);
    ASSERT_TRUE(o.file);
    EXPECT_EQ(o.file->bytes, stl);
    EXPECT_EQ(o.file->report.triangles, 12);

    Outcome cancelled;
    auto task = converter.convertSTEP("x", "plate.step", cancelled.onProgress(), cancelled.onDone());
    queue.advance(0.2);
    task->cancel();
    // Passes the original due time, to show that cancelling used up the one call to done.
    queue.advance(1);
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_FALSE(cancelled.file);
    EXPECT_THROW(std::rethrow_exception(cancelled.error), CancelledError);

    Outcome big;
    FixedSTLConverter(std::string(83, 'a'), 0, queue)
        .convertSTEP(std::string(STEPMeshConversion::maxBytes + 1, 'x'), "big.step", big.onProgress(), big.onDone());
    EXPECT_TRUE(big.progress.empty()) << "the size check comes before any progress";
    EXPECT_THROW(std::rethrow_exception(big.error), CloudError);

    Outcome shortStl;
    // 83 bytes are one too few to hold the count, which gives 0 triangles rather than a failure. A
    // null progress callback is accepted.
    FixedSTLConverter(std::string(83, 'a'), 0, queue).convertSTEP("x", "a.step", nullptr, shortStl.onDone());
    ASSERT_TRUE(shortStl.file);
    EXPECT_EQ(shortStl.file->report.triangles, 0);
}

TEST(StepConversion, FixedExporterCountsCuts) {
    ManualTaskQueue queue;
    FixedSTEPExporter exporter("STEP BYTES", 0.5, queue);
    Outcome o;
    exporter.exportSTEP(R"({"stock":{},"cuts":[{"kind":"drill"},{"kind":"pocket"},{"kind":"profile"}]})", o.onProgress(),
                        o.onDone());
    EXPECT_EQ(o.progress, std::vector<std::string>{"Building the STEP file\u2026"});
    queue.advance(0.5);
    ASSERT_TRUE(o.file);
    EXPECT_EQ(o.file->report.includedCuts, 3);
    EXPECT_EQ(o.file->report.solids, 1);
    Outcome bad;
    // Design text that doesn't parse is still exported, with no cuts counted.
    FixedSTEPExporter("S", 0, queue).exportSTEP("not json", nullptr, bad.onDone());
    ASSERT_TRUE(bad.file);
    EXPECT_EQ(bad.file->bytes, "S");
    EXPECT_EQ(bad.file->report.includedCuts, 0);
}

TEST(StepConversion, Reports) {
    // The size is the box's far corner less its near one: 10 - 0, 20 - 0, 5 - 0. A null field is
    // tolerated, but a string where a number belongs throws.
    auto r = ConversionReport::fromJson(nlohmann::json::parse(R"({"bboxMM":[0,0,0,10,20,5],"faces":null})"));
    EXPECT_EQ(r.sizeMM, (std::vector<double>{10, 20, 5}));
    EXPECT_EQ(r.units, "mm");
    EXPECT_EQ(r.solids, 0);
    EXPECT_TRUE(ConversionReport::fromJson(nlohmann::json::parse(R"({"bboxMM":[0,0,10,20]})")).sizeMM.empty());
    EXPECT_THROW(ConversionReport::fromJson(nlohmann::json::parse(R"({"solids":"3"})")), nlohmann::json::type_error);
    ConversionReport full;
    full.warnings = {"w"};
    full.triangles = 7;
    auto written = full.toJson();
    std::vector<std::string> keys;
    // This order isn't alphabetical, so toJson() must return a type that keeps insertion order;
    // plain nlohmann::json sorts its keys.
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"units", "sizeMM", "solids", "faces", "triangles", "seconds", "bboxMM",
                                              "deflectionMM", "includedCuts", "warnings"}));
    EXPECT_EQ(ConversionReport::fromJson(nlohmann::json::parse(written.dump())), full);
}

TEST(StepConversion, LaunchOverrideByExtension) {
    ManualTaskQueue queue;
    auto dir = scratchFolder("quarn-convert");
    std::filesystem::create_directories(dir);
    // Each temporary stream closes at the end of its statement, so the file is complete before it
    // is looked up. The upper-case name shows that the extension's case is ignored.
    std::ofstream(dir / "PART.STP") << "step";
    std::ofstream(dir / "mesh.stl") << "stl";
    auto a = fixedConversionOverride((dir / "PART.STP").string(), queue);
    EXPECT_TRUE(a.exporter && !a.converter);
    auto b = fixedConversionOverride((dir / "mesh.stl").string(), queue);
    EXPECT_TRUE(b.converter && !b.exporter);
    auto c = fixedConversionOverride((dir / "missing.step").string(), queue);
    EXPECT_TRUE(!c.converter && !c.exporter);
    std::filesystem::remove_all(dir);
}

} // namespace
