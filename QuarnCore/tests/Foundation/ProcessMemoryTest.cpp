// Freed memory of a worker thread goes back to the kernel: measured in a
// child process of this program, whose allocator nothing else has touched.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/ProcessMemory.h"
#include "ChildRun.h"
#include "ResidentMemory.h"

using namespace quarn;
using quarn::testing::residentKilobytes;
using quarn::testing::sanitizedAllocator;

namespace {

constexpr const char* childVariable = "QUARN_PROCESS_MEMORY_CHILD";

// What a preview build or a generation does: a large block freed on the
// main thread (which by itself raises the allocator's thresholds, to 24 and
// 48 MB here), then a worker that fills 40 MB in blocks of 256 KB and frees
// them before it ends. Prints what is still resident after the C library was
// asked to give back.
int runChild() {
    ProcessMemory::keepFreedPagesShort();
    const long before = residentKilobytes();
    {
        std::vector<char> large(std::size_t{24} << 20, 'x');
    }
    std::thread worker([] {
        std::vector<std::vector<char>> pieces;
        for (int i = 0; i < 160; ++i) pieces.emplace_back(std::size_t{256} << 10, 'y');
        while (!pieces.empty()) pieces.pop_back();
    });
    worker.join();
    ProcessMemory::giveBack();
    const long kept = residentKilobytes() - before;
    // The same 40 MB held by one object that a worker lets go of while a
    // later, smaller block of its arena still lives: the space lies below
    // that block, free but resident until given back.
    std::thread holder([] {
        using Pieces = std::vector<std::vector<char>>;
        std::shared_ptr<Pieces> pieces(new Pieces, ProcessMemory::DeleteAndGiveBack{});
        for (int i = 0; i < 160; ++i) pieces->emplace_back(std::size_t{256} << 10, 'z');
        std::vector<char> later(std::size_t{64} << 10, 'w');
        const long held = residentKilobytes();
        pieces.reset();
        std::printf("process-memory fragmented-kb=%ld\n", residentKilobytes() - (held - 40 * 1024));
    });
    holder.join();
    std::printf("process-memory kept-kb=%ld\n", kept);
    return 0;
}

TEST(ProcessMemory, AWorkersFreedBlocksGoBackToTheKernel) {
    if (sanitizedAllocator) GTEST_SKIP() << "resident memory is the sanitizer's here";
    if (std::getenv(childVariable)) {
        const int code = runChild();
        std::fflush(nullptr);
        ::_exit(code);
    }
    const quarn::testing::ChildRun run =
        quarn::testing::runTestInChild(childVariable, "ProcessMemory.AWorkersFreedBlocksGoBackToTheKernel");
    EXPECT_TRUE(run.succeeded()) << run.output;
    const std::string& output = run.output;
    long kept = -1;
    const auto at = output.find("process-memory kept-kb=");
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "process-memory kept-kb=%ld", &kept), 1);
    EXPECT_LT(kept, 8 * 1024) << "kilobytes of the worker's 40 MB still resident";
    long fragmented = -1;
    const auto other = output.find("process-memory fragmented-kb=");
    ASSERT_NE(other, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + other, "process-memory fragmented-kb=%ld", &fragmented), 1);
    EXPECT_LT(fragmented, 8 * 1024) << "kilobytes of the 40 MB let go of by its deleter still resident";
}

} // namespace
