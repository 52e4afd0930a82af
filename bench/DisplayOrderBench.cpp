// Display order of 1,000 mixed labels (sizes in both units, numbered names,
// placeholders and actions): keys are computed once per label, so the sort
// costs n keys plus n log n key comparisons.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Tools/DisplayOrder.h"
#include "Turns.h"

using namespace quarn;

namespace {

// Makes a repeatable mix of labels from the index alone, so runs sort the same input. Both
// benchmarks build their 1,000 labels before timing; one sorts them and the other computes just
// their keys, so the gap between the two shows roughly what comparing and moving cost.
std::vector<std::string> labels(int n) {
    std::vector<std::string> out;
    const char* words[] = {"Oak", "\u00C9rable", "Maple", "Walnut", "Bit", "Cherry", "Pine"};
    for (int i = 0; i < n; ++i) {
        switch (i % 6) {
        case 0: out.push_back(std::to_string((i * 37) % 97) + " mm"); break;
        // The fraction is not reduced: i = 1 gives 2/16 in.
        case 1: out.push_back(std::to_string(1 + i % 7) + "/" + std::to_string(8 << (i % 3)) + " in"); break;
        case 2: out.push_back(std::string(words[i % 7]) + " " + std::to_string((i * 7919) % 1000)); break;
        case 3: out.push_back(i % 12 == 3 ? "None" : "Custom bits " + std::to_string(i)); break;
        case 4: out.push_back("  " + std::string(words[(i / 3) % 7]) + " v" + std::to_string(i % 13) + "." + std::to_string(i % 5)); break;
        // The zeros vary the padding: i = 11 gives File 00011, and i = 17 gives File 017.
        default: out.push_back(i % 10 == 5 ? "Add tool\u2026" : "File " + std::string(i % 4, '0') + std::to_string(i)); break;
        }
    }
    return out;
}

void sortThousand(benchmark::State& state) {
    const auto in = labels(1000);
    for (auto _ : state) {
        auto sorted = DisplayOrder::sorted(in);
        benchmark::DoNotOptimize(sorted.data());
    }
    // Counted per label, so the rate can be set beside that of the keys alone.
    state.SetItemsProcessed(state.iterations() * 1000);
}

void keysOnly(benchmark::State& state) {
    const auto in = labels(1000);
    for (auto _ : state)
        for (const auto& l : in) benchmark::DoNotOptimize(DisplayOrder::key(l));
    state.SetItemsProcessed(state.iterations() * 1000);
}

} // namespace

BENCHMARK(sortThousand)->Unit(benchmark::kMicrosecond);
BENCHMARK(keysOnly)->Unit(benchmark::kMicrosecond);
