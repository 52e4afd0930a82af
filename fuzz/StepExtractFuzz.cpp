#include "FuzzTarget.h"

#include <array>
#include <cmath>
#include <string_view>

#include "QuarnCore/STEP/STEPExtractor.h"

// A model read and seen from all six sides: the extraction never fails, and
// what it gives is finite. StepExtractAtLimits is the same target at the
// application's own budgets, one view at a time, so the caps a user meets are
// the ones fuzzed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    STEPFile f;
    try {
        f = STEPFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const STEPError&) {
        return 0;
    }
#ifdef QUARN_FUZZ_APPLICATION_LIMITS
    // The application traces one view at a time, each with the budgets of
    // the whole file: one view, chosen by the input's length, is what a user
    // meets (six would cost six budgets).
    const std::array views{STEPOutlines::allViews[size % STEPOutlines::allViews.size()]};
#else
    const auto& views = STEPOutlines::allViews;
#endif
    for (auto view : views) {
        STEPExtractor ex(f, view);
#ifndef QUARN_FUZZ_APPLICATION_LIMITS
        // Keeps a hostile file's sampling within a fuzzing run's time.
        ex.sampleBudget = 2'000'000;
#endif
        const auto r = ex.run();
        for (double v : {r.sizeMM.x, r.sizeMM.y, r.sizeMM.z, r.bounds.minX, r.bounds.maxY})
            if (!std::isfinite(v)) __builtin_trap();
        for (const auto& face : r.faces)
            if (!std::isfinite(face.depth)) __builtin_trap();
    }
    return 0;
}
