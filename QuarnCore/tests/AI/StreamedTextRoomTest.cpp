// A streamed reply's room is resident only where its text is, also where the
// C library offers its heap huge pages, as the application starts it to:
// measured in a child process started with that setting. And the process as
// a whole grows by little more than the reply's texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "ChildRun.h"
#include "ResidentMemory.h"
#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/ChatText.h"
#include "QuarnCore/Platform/HugePages.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

constexpr const char* childVariable = "QUARN_TEXT_ROOM_CHILD";
constexpr const char* growthChildVariable = "QUARN_TEXT_ROOM_GROWTH_CHILD";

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
    ChatText text;
    const std::string piece(16 * 1024, 'w');
    std::size_t most = 0;
    while (text.size() < (std::size_t{6} << 20)) {
        text.append(piece);
        const char* bytes = text.view().data();
        most = std::max(most, residentBytes(bytes + text.size(), bytes + text.capacity()));
    }
    std::printf("text-room capacity=%zu beyond-kb=%zu\n", text.capacity(), most / 1024);
    return 0;
}

// Kilobytes of this process's anonymous memory resident now.
long anonymousKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        long kb = 0;
        if (key == "RssAnon:" && status >> kb) return kb;
    }
    return -1;
}

// The growth child: a large block freed first moves the C library's threshold
// for blocks of their own past a reply's room, as a window's pictures do. Then
// a 1 MiB reply streams into the turn's collected text and the chat row's, in
// 16 KiB pieces, with the small blocks a view makes between them. Prints the
// anonymous memory the process grew by and the texts' bytes.
int runGrowthChild() {
    {
        void* volatile big = std::malloc(std::size_t{24} << 20);
        static_cast<char*>(big)[0] = 1;
        std::free(big);
    }
    ChatText collected, shown;
    const std::string piece(16 * 1024, 'w');
    std::vector<std::string> small;
    const long before = anonymousKilobytes();
    while (collected.size() < (std::size_t{1} << 20)) {
        collected.append(piece);
        shown.append(piece);
        for (int i = 0; i < 16; ++i) small.emplace_back(160, 'x');
    }
    const long grown = anonymousKilobytes() - before;
    std::printf("text-growth grown-kb=%ld text-kb=%zu\n", grown, (collected.size() + shown.size()) / 1024);
    return 0;
}

// In the child (`variable` set) runs `child` and ends the process; else
// runs the current test in a child started with the heap on huge pages, or
// says why it cannot.
std::optional<std::string> runWithHugePages(const char* variable, int (*child)(), ChildRun& run) {
    if (sanitizedAllocator) return "resident memory is the sanitizer's here";
    if (std::getenv(variable)) {
        const int code = child();
        std::fflush(nullptr);
        ::_exit(code);
    }
    std::ifstream choice("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string kernel((std::istreambuf_iterator<char>(choice)), std::istreambuf_iterator<char>());
    if (kernel.find("[never]") != std::string::npos || kernel.empty()) return "the kernel gives no process huge pages";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    run = runTestInChild(variable, std::string(test->test_suite_name()) + "." + test->name(),
                         {{"GLIBC_TUNABLES", std::string(HugePages::tunable) + "=1"}});
    return std::nullopt;
}

TEST(StreamedTextRoom, TwoRepliesGrowTheProcessByTheirTextWithTheHeapOnHugePages) {
    ChildRun run;
    if (const auto why = runWithHugePages(growthChildVariable, runGrowthChild, run)) GTEST_SKIP() << *why;
    long grown = 0;
    std::size_t text = 0;
    const auto at = run.output.find("text-growth ");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "text-growth grown-kb=%ld text-kb=%zu", &grown, &text), 2);
    EXPECT_TRUE(run.succeeded()) << run.output;
    EXPECT_EQ(text, 2048u);
    // The texts and the small blocks (about 100 KiB), never a 2 MB page
    // beside each room.
    EXPECT_LE(grown, long(text) + 512) << "KiB the process grew by for " << text << " KiB of text";
}

TEST(StreamedTextRoom, IsResidentOnlyWhereTheTextIsWithTheHeapOnHugePages) {
    ChildRun run;
    if (const auto why = runWithHugePages(childVariable, runChild, run)) GTEST_SKIP() << *why;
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
