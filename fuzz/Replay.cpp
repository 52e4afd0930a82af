// Runs every file of the folders (or files) named on the command line through
// one target's entry once, so the corpus is checked by the sanitizer build
// without clang or libFuzzer. It ends with what the costliest input cost this
// process (the application's side, when the target reads through the reading
// program) and the process's peak memory.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/resource.h>

#include "FuzzTarget.h"

namespace {
double cpuSeconds() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
}
} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(p)) {
            files.push_back(p);
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", p.c_str());
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "the corpus is empty\n");
        return 2;
    }
    double costliest = 0;
    const fs::path* worst = nullptr;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<char> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const double before = cpuSeconds();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
        if (const double spent = cpuSeconds() - before; spent >= costliest) costliest = spent, worst = &f;
    }
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    std::printf("%zu inputs replayed; the costliest, %s, took %.3f s of this process's CPU; its peak %ld MB\n",
                files.size(), worst->filename().c_str(), costliest, used.ru_maxrss / 1024);
    return 0;
}
