// A streamed reply's room is resident only where its text is, also where the
// C library offers its heap huge pages, as the application starts it to:
// measured in a child process started with that setting.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "ChildRun.h"
#include "ResidentMemory.h"
#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/Platform/HugePages.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

constexpr const char* childVariable = "QUARN_TEXT_ROOM_CHILD";

// Bytes resident in [from, to), from the kernel's own page table.
std::size_t residentBytes(const char* from, const char* to) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(to) / page * page;
    if (end <= begin) return 0;
    std::vector<unsigned char> pages((end - begin) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0) return std::size_t(-1);
    return page * std::size_t(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

// The child: a 6 MiB reply streamed in 16 KiB pieces; after each piece, the
// bytes resident in its room past the text. Prints the most of them.
int runChild() {
    std::string text;
    const std::string piece(16 * 1024, 'w');
    std::size_t most = 0;
    while (text.size() < (std::size_t{6} << 20)) {
        AssistantConversation::appendStreamed(text, piece);
        most = std::max(most, residentBytes(text.data() + text.size(), text.data() + text.capacity()));
    }
    std::printf("text-room capacity=%zu beyond-kb=%zu\n", text.capacity(), most / 1024);
    return 0;
}

TEST(StreamedTextRoom, IsResidentOnlyWhereTheTextIsWithTheHeapOnHugePages) {
    if (sanitizedAllocator) GTEST_SKIP() << "resident memory is the sanitizer's here";
    if (std::getenv(childVariable)) {
        const int code = runChild();
        std::fflush(nullptr);
        ::_exit(code);
    }
    std::ifstream choice("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string kernel((std::istreambuf_iterator<char>(choice)), std::istreambuf_iterator<char>());
    if (kernel.find("[never]") != std::string::npos || kernel.empty())
        GTEST_SKIP() << "the kernel gives no process huge pages";
    const ChildRun run = runTestInChild(childVariable, "StreamedTextRoom.IsResidentOnlyWhereTheTextIsWithTheHeapOnHugePages",
                                        {{"GLIBC_TUNABLES", std::string(HugePages::tunable) + "=1"}});
    std::size_t capacity = 0, beyond = 0;
    const auto at = run.output.find("text-room ");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "text-room capacity=%zu beyond-kb=%zu", &capacity, &beyond), 2);
    EXPECT_TRUE(run.succeeded()) << run.output;
    EXPECT_GE(capacity, AssistantConversation::maxReplyTextBytes) << "the room is taken for a whole reply";
    // A page or two past the text's end, never the rest of a 2 MB page.
    EXPECT_LE(beyond, 64u) << "KiB resident past the text";
}

} // namespace
