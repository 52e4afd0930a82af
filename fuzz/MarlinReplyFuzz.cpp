#include "FuzzTarget.h"

#include <string>
#include <string_view>

#include "QuarnCore/Marlin/Marlin.h"

// Every line a board sends back, through each reader of replies, and the
// whole input as a program to vet before a job.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string_view line(all.data() + start, end - start);
        Marlin::parse(line);
        Marlin::position(line);
        Marlin::clean(line);
        lines.emplace_back(line);
        start = end + 1;
    }
    Marlin::jobProblem(lines);
    return 0;
}
