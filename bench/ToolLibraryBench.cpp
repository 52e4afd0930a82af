// The tool library's per-keystroke search and the normalisation of a large
// vendor import.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Tools/ToolSearch.h"

namespace {

// A vendor-like library: a few providers, shank tiers, materials and bit types.
std::vector<quarn::Tool> vendorLibrary(int count) {
    static const char* providers[] = {"Amana Tool Database V2", "Whiteside Tools Catalog 2024", "SpeTool",
                                      "Acme Router Bits", "IDC Tool Master"};
    static const char* tiers[] = {"1/4 in Shank", "1/2\" Shank", "8mm Shank", "Imperial", "Metric"};
    static const char* materials[] = {"Hardwood", "softwod", "Plastics", "Aluminum", "MDF"};
    static const char* types[] = {"End Mills", "down cut end mill", "V-Bits", "Ball Nose", "Compression"};
    std::vector<quarn::Tool> tools;
    for (int i = 0; i < count; ++i) {
        quarn::Tool t;
        t.id = quarn::Uuid::random();
        t.type = i % 3 == 0 ? quarn::ToolType::vBit : quarn::ToolType::endMill;
        t.diameter = (i % 2 ? 25.4 / 64 : 1.0) * (1 + i % 40);
        t.angle = 30 + 15 * (i % 5);
        t.name = std::string(i % 4 ? "Spiral " : "Downcut PN: ") + std::to_string(46000 + i) + " " +
                 std::to_string(1 + i % 8) + "/8 flute";
        t.group = std::string(providers[i % 5]) + " / " + tiers[(i / 5) % 5] + " / " + materials[(i / 25) % 5] +
                  " / " + types[(i / 125) % 5];
        tools.push_back(std::move(t));
    }
    return tools;
}

void BM_ToolSearchKeystroke(benchmark::State& state) {
    const auto tools = vendorLibrary(static_cast<int>(state.range(0)));
    const std::string query = "spiral 1/4 end";
    std::size_t n = 0;
    for (auto _ : state) {
        // The picker ranks on every keystroke: each prefix of the query in turn.
        n = n % query.size() + 1;
        auto matches = quarn::ToolSearch::rank(tools, query.substr(0, n), 12);
        benchmark::DoNotOptimize(matches.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NormalizeVendorImport(benchmark::State& state) {
    const auto tools = vendorLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = quarn::ToolHierarchy::normalizeTools(tools, false);
        benchmark::DoNotOptimize(result.first.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ToolSearchKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeVendorImport)->Arg(20000)->Unit(benchmark::kMillisecond);
