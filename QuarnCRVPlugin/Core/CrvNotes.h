#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The texts the import shows for what a reader cut short. The readers only
// raise flags; the import turns them into notes with these texts.
namespace quarn::crv::notes {

// notImported, subject modelSubject: the models past the decoded-bytes budget.
inline constexpr std::string_view modelSubject = "3D model";
inline std::string modelsOverBudget(std::size_t keptModels) {
    return "left out after the first " + std::to_string(keptModels) +
           ": the 3D models unpack to more than 1 GB, the most Tavren reads";
}

// check: a model larger than a project holds, reduced.
inline std::string modelReduced(std::string_view name, std::int64_t w, std::int64_t h, std::int64_t newW,
                                std::int64_t newH) {
    return "The 3D model \u201C" + std::string(name) + "\u201D was reduced from " + std::to_string(w) + " \u00D7 " +
           std::to_string(h) + " to " + std::to_string(newW) + " \u00D7 " + std::to_string(newH) +
           " samples, the most a project holds.";
}

// check: compressed model data that ended before its output did; the model is damaged and left out.
inline std::string modelEndedEarly(std::string_view name) {
    return "The 3D model data of \u201C" + std::string(name) + "\u201D ended early, so the model is left out.";
}

// check: some scan stopped at the import's work budget.
inline constexpr std::string_view workBudgetSpent =
    "The file is unusually complex, so Tavren stopped searching it early; some vectors, models or toolpaths may be missing.";

} // namespace quarn::crv::notes
