// Runs the benchmark suite and prints its table, or its results as JSON.
//   quarn-bench [--cases a,b,…] [--scale S] [--repetitions N] [--workers N] [--json]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Diagnostics/BenchmarkSuite.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

using namespace quarn;

namespace {

// Turns the command line into a choice of cases, a scale, a repetition count and a compute budget,
// runs BenchmarkSuite once with them and prints the results. Arguments are read left to right, and
// a later option replaces an earlier one of the same name. The first bad argument ends the program
// through usage(), whose result 2 becomes the exit code, before any case has run.
int usage(const char* message) {
    fmt::print(stderr, "{}\nusage: quarn-bench [--cases a,b,…] [--scale S] [--repetitions N] [--workers N] [--json]\n",
               message);
    return 2;
}

bool parseNumber(std::string_view text, double& out) {
    const std::string s(text);
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // The whole text has to be a number: "1.5" passes, while "1.5x" stops strtod before the end.
    // The self-comparison is false only for NaN, which strtod would accept.
    return !s.empty() && end == s.c_str() + s.size() && out == out;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<BenchmarkSuite::Case> cases = BenchmarkSuite::allCases();
    double scale = 1, repetitions = 1, workers = 0;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option in last place has no value, so it falls through to the unknown-argument
        // message.
        const bool hasValue = i + 1 < argc;
        if (arg == "--json") {
            json = true;
        } else if (arg == "--cases" && hasValue) {
            cases.clear();
            std::string_view list = argv[++i];
            while (!list.empty()) {
                const auto comma = list.find(',');
                const auto name = list.substr(0, comma);
                const auto c = BenchmarkSuite::caseNamed(name);
                if (!c)
                    return usage(fmt::format("unknown case \"{}\"", name).c_str());
                cases.push_back(*c);
                // With "a,b" the first pass takes "a" and leaves "b"; the second finds no comma
                // and empties the list, which ends the loop.
                list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
            }
        } else if (arg == "--scale" && hasValue) {
            if (!parseNumber(argv[++i], scale) || !(scale > 0))
                return usage("the scale must be a positive number");
        } else if (arg == "--repetitions" && hasValue) {
            if (!parseNumber(argv[++i], repetitions))
                return usage("the repetitions must be a number");
        } else if (arg == "--workers" && hasValue) {
            if (!parseNumber(argv[++i], workers) || workers < 0)
                return usage("the workers must be a number (0: all)");
        } else {
            return usage(fmt::format("unknown argument \"{}\"", arg).c_str());
        }
    }
    ComputeBudget budget = ComputeBudget::defaultBudget();
    // Anything below 1 keeps the default budget, and fractions are cut off: 2.9 gives 2 workers.
    if (workers >= 1)
        budget.parallelWorkers = static_cast<int>(workers);
    const ToolpathRegistry registry(true);
    const auto results = BenchmarkSuite::run(cases, scale, static_cast<int>(repetitions), budget, registry);
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& r : results)
            list.push_back(r.toJson());
        fmt::print("{}\n", list.dump(2));
    } else {
        fmt::print("{}\n", BenchmarkSuite::table(results));
    }
    return 0;
}
